/*
 * Runs the client's control connection against a real server process over loopback. A test starts
 * the server, opens the connection to the port it printed, sends built packets and then polls
 * get_update_control_report, because answers arrive outside the calls that ask for them. The
 * network library and its 'Inet' module must be running before a connection is opened, and the
 * connection must be gone before they are stopped.
 */
#include "online/update_client.h"

#include "network/tcp_module.h"
#include "network/yarl.h"
#include "peer_child.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace update_control_test {
namespace {

// The test update server as a child process; its port from its first line,
// the rest of its log read when it is stopped.
class started_update_peer : public started_peer
{
public:
    // Waits up to 20 seconds for the line that names the port. If it doesn't come, or reads
    // differently, port stays 0, which a test can check before connecting.
    explicit started_update_peer(const std::vector<std::string>& arguments)
        : started_peer(command(arguments))
    {
        std::string first;
        if (next_line(&first, 20000))
            std::sscanf(first.c_str(), "port %d", &port);
    }
    int port = 0;

private:
    // Static because it runs while the base class is still being constructed, when no member of
    // this object may be used. The caller's arguments follow the fixed ones.
    static std::vector<std::string> command(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = {VOSK2_BINARY_DIR "/tests/vosk2-test-update-peer",
                                        "--control-port", "0", "--exit-after", "15000"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }
};

class UpdateControl : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(NMInitialize());
        ASSERT_EQ(ProtocolStartModule('Inet'), 0);
    }
    void TearDown() override
    {
        close_update_control();
        // Sockets can stay registered for a while after the close, so this allows them about a
        // second, 100 waits of 10 ms, before demanding that none is left.
        for (int wait = 0; wait < 100 && tcp_registered_socket_count() != 0; wait++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(tcp_registered_socket_count(), 0);
        ProtocolStopModule('Inet');
        NMShutdown();
    }
    // Waits up to milliseconds for the report to hold.
    static bool wait_for(const std::function<bool(const update_control_report&)>& holds,
                         int milliseconds, update_control_report* report)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // The report is fetched at least once, even with a limit of 0. The last one fetched stays
        // in *report after a failure too, so callers can examine what had arrived.
        do {
            get_update_control_report(report);
            if (holds(*report))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    static void send_built(int32_t (*build)(void*))
    {
        uint8_t packet[16];
        // The builder runs while the arguments are evaluated, so the packet is filled before it is
        // sent. The 16 bytes are enough for the hello's 8 and the size request's 4.
        send_update_packet(packet, build(packet));
    }
};

// The versions must arrive without a size, which shows that the two answers are reported
// separately and the size comes only after its own request.
TEST_F(UpdateControl, HelloAndSizeRequestAreAnsweredOverLoopback)
{
    started_update_peer server({"--first-value", "3", "--application-version", "256",
                                "--last-patch", "7", "--size", "5000"});
    ASSERT_NE(server.port, 0);
    ASSERT_TRUE(open_update_control(0x7F000001, static_cast<uint16_t>(server.port)));
    update_control_report report;
    send_built(build_update_hello_packet);
    ASSERT_TRUE(wait_for([](auto& seen) { return seen.versions_received; }, 5000, &report));
    EXPECT_EQ(report.first_value, 3);
    EXPECT_EQ(report.application_version, 256);
    EXPECT_EQ(report.last_patch_number, 7);
    EXPECT_FALSE(report.size_received);
    send_built(build_update_size_request_packet);
    ASSERT_TRUE(wait_for([](auto& seen) { return seen.size_received; }, 5000, &report));
    EXPECT_EQ(report.size, 5000);
    EXPECT_FALSE(report.broken);
}

TEST_F(UpdateControl, WrongControlLengthsStallOrBreakTheConnection)
{
    struct length_case
    {
        const char* claimed;
        bool        broken;
    } cases[] = {{"600", false}, {"0", true}, {"3", true}};
    // A claimed length of 600 never completes, so the wait runs its full 1500 ms and returns
    // false, equal to entry.broken. Lengths 0 and 3 are below the header's four bytes and must end
    // the wait early with broken set.
    for (const length_case& entry : cases) {
        started_update_peer server({"--versions-length", entry.claimed});
        ASSERT_TRUE(open_update_control(0x7F000001, static_cast<uint16_t>(server.port)));
        update_control_report report;
        send_built(build_update_hello_packet);
        EXPECT_EQ(wait_for([](auto& seen) { return seen.broken || seen.versions_received; }, 1500,
                           &report),
                  entry.broken)
            << entry.claimed;
        EXPECT_EQ(report.broken, entry.broken) << entry.claimed;
        EXPECT_FALSE(report.versions_received) << entry.claimed;
        close_update_control();
    }
}

TEST_F(UpdateControl, AServerThatIsNotThereOpensNothing)
{
    // Relies on nothing listening at port 1 of the loopback address.
    EXPECT_FALSE(open_update_control(0x7F000001, 1));
}

} // namespace
} // namespace update_control_test
