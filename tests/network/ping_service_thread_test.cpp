/*
 * Sends pings over the loopback address through a real raw ICMP socket and checks what comes back.
 * The service reports each reply to record_reply on a thread of its own, with the test's reply
 * struct as the context, while the test polls the struct's atomics through wait_until. The struct
 * lives on the test's stack and has to outlast the open service. Tests that need a raw socket skip
 * themselves where the system refuses one, and the last runs without root on purpose.
 */
#include "network/ping_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// Other test programs may ping the loopback address at the same time with
// the same identifier, so a test looks for the sequence it sent.
struct reply
{
    // Not atomic, so it has to be set before the service opens and left alone afterwards.
    int16_t               wanted_sequence = 0;
    std::atomic<int>      count{0};
    std::atomic<bool>     wanted_seen{false};
    std::atomic<uint32_t> address{0};
    // Starts at -1, so the check for at least 0 fails unless a reply wrote a time here.
    std::atomic<int32_t>  echo_time{-1};
};

void record_reply(void* context, uint32_t address, int16_t sequence, int32_t echo_time)
{
    reply* received = static_cast<reply*>(context);
    // Counts foreign replies too; the closing test needs to know of any callback, whatever its
    // sequence.
    received->count++;
    if (sequence != received->wanted_sequence || received->wanted_seen)
        return;
    received->address = address;
    received->echo_time = echo_time;
    // Stored last: a test that sees the flag set then also sees the address and time of that same
    // reply.
    received->wanted_seen = true;
}

bool wait_until(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The condition is tested before the clock, so one that already holds returns without a sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Opens the service or skips the test where raw sockets are not allowed.
#define OPEN_PING_SERVICE_OR_SKIP(received)                                                        \
    if (!open_ping_service(record_reply, &(received)))                                             \
    GTEST_SKIP() << "raw ICMP sockets are not allowed here"

} // namespace

TEST(PingService, EchoTimesToLoopbackReachTheCallback)
{
    reply received;
    received.wanted_sequence = 4242;
    OPEN_PING_SERVICE_OR_SKIP(received);
    // The address goes in as a host order number, 0x7F000001, and the callback is expected to hand
    // it back in that order.
    send_ping(INADDR_LOOPBACK, 4242);
    EXPECT_TRUE(wait_until([&] { return received.wanted_seen.load(); }));
    EXPECT_EQ(received.address, uint32_t{INADDR_LOOPBACK});
    EXPECT_GE(received.echo_time, 0);
    EXPECT_LT(received.echo_time, 1000);
    close_ping_service();
}

// Captured by a raw socket of the test's own: identifier, sequence and marker
// in machine order, and a checksum that sums to zero with itself in place.
TEST(PingService, RequestCarriesItsFieldsAndAValidChecksum)
{
    // Open before the ping goes out, as a raw socket receives only packets that arrive after it
    // exists.
    const int capture = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (capture < 0)
        GTEST_SKIP() << "raw ICMP sockets are not allowed here";
    reply received;
    OPEN_PING_SERVICE_OR_SKIP(received);
    send_ping(INADDR_LOOPBACK, -2);

    uint8_t packet[500];
    bool    found = false;
    while (!found) {
        pollfd waiting = {capture, POLLIN, 0};
        // Each wait allows 2 seconds for the next ICMP packet of any kind, as the socket also sees
        // replies and other programs' pings.
        ASSERT_EQ(poll(&waiting, 1, 2000), 1);
        // 36 bytes are an IP header of 20 without options and 16 of ICMP, which the offsets below
        // rely on.
        if (recv(capture, packet, sizeof(packet), 0) < 36)
            continue;
        uint16_t identifier, sequence;
        std::memcpy(&identifier, packet + 24, 2);
        std::memcpy(&sequence, packet + 26, 2);
        // The echo reply repeats the identifier and sequence, so type 8, a request, tells the two
        // apart. The -2 sent above reads as 0xFFFE in an unsigned 16-bit field.
        found = packet[20] == 8 && identifier == 123 && sequence == 0xFFFE;
    }
    const uint8_t* request = packet + 20;
    EXPECT_EQ(request[1], 0);
    uint32_t marker;
    std::memcpy(&marker, request + 8, 4);
    EXPECT_EQ(marker, 0xDEADu);
    uint32_t sum = 0;
    for (int i = 0; i < 16; i += 2)
        sum += uint32_t(request[i] | request[i + 1] << 8);
    // Folds the carries back in, as ones' complement addition requires: 0x2FFFD becomes 0xFFFD + 2
    // = 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);
    close_ping_service();
    close(capture);
}

TEST(PingService, ClosingEndsTheThreadAndSendingStops)
{
    reply received;
    OPEN_PING_SERVICE_OR_SKIP(received);
    std::atomic<bool> closed{false};
    // Closing runs on a second thread, so a close that hangs fails the test after 2 seconds and
    // does not block it.
    std::thread       closer([&] {
        close_ping_service();
        closed = true;
    });
    const bool        ended = wait_until([&] { return closed.load(); });
    EXPECT_TRUE(ended);
    if (!ended)
        closer.detach();
    else
        closer.join();
    const int replies_before = received.count;
    send_ping(INADDR_LOOPBACK, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(received.count, replies_before);
    close_ping_service(); // closing again does nothing
}

// Run in a child that gives up root: the open fails, the warning comes once
// for the run and sending does nothing.
TEST(PingService, WithoutRightsTheServiceStaysOff)
{
    // The child's exit code names the failed step: 10 if root could not be given up, 11 if an open
    // succeeded, 12 if the warning did not appear exactly once. Standard error goes to an unlinked
    // temporary file meanwhile, so the warnings can be read back and counted.
    EXPECT_EXIT(
        {
            if (getuid() == 0 && setuid(65534) != 0)
                _exit(10);
            char      name[] = "/tmp/vosk2-ping-XXXXXX";
            const int log = mkstemp(name);
            const int saved = dup(2);
            unlink(name);
            dup2(log, 2);
            reply      received;
            const bool first = open_ping_service(record_reply, &received);
            const bool second = open_ping_service(record_reply, &received);
            send_ping(INADDR_LOOPBACK, 1);
            close_ping_service();
            dup2(saved, 2);
            char text[1024] = {};
            lseek(log, 0, SEEK_SET);
            const ssize_t length = read(log, text, sizeof(text) - 1);
            int           warnings = 0;
            for (const char* at = text; (at = std::strstr(at, "You need to run as root")); at++)
                warnings++;
            _exit(first || second ? 11 : length > 0 && warnings == 1 ? 0 : 12);
        },
        testing::ExitedWithCode(0), "");
}
