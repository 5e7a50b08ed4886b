// ICMP echo on a raw socket. The request's identifier, sequence, marker and
// send time are in machine order: the reply echoes them untouched, so the
// receiver reads them back the same way.
#include "network/ping_service.h"

#include "base/errors.h"

#include <SDL.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Sends ICMP echo requests from the caller's thread and reports matching replies from a receiver
// thread. Opening creates the socket, then a wake pipe, then the thread, all kept in one static
// record that both threads share. A request carries its own send time, so no table of pending
// pings is needed: the receiver subtracts the echoed time from the current one and passes the
// difference to the callback. Closing clears the running flag, wakes the thread through the pipe
// and joins it before any descriptor is closed.
enum
{
    echo_request_type = 8,
    echo_reply_type = 0,
    echo_identifier = 123,
    echo_marker = 0xDEAD,
    ip_header_size = 20,        // an IPv4 header without options
    ip_header_first_byte = 'E', // version 4, five words of header
    maximum_reply_size = 500
};

// Copied to and from the wire as raw bytes, so field order and sizes are the packet format: eight
// bytes of ICMP header, then eight of payload.
struct echo_request
{
    uint8_t  type;
    uint8_t  code;
    uint16_t checksum; // over the 16 bytes, computed with this field 0
    uint16_t identifier;
    uint16_t sequence;
    uint32_t marker;
    uint32_t send_time; // milliseconds of the time of day
};
static_assert(sizeof(echo_request) == 16);

static struct
{
    int                  socket = -1;
    // The receiver polls and reads end 0, close_ping_service writes to end 1. Both are open only
    // while thread is set.
    int                  wake_pipe[2];
    std::atomic<bool>    running;
    std::atomic<bool>    enabled;
    ping_reply_procedure callback;
    void*                context;
    SDL_Thread*          thread; // main thread only
    bool                 warned; // the missing-rights warning, once per run
} ping;

// The product wraps modulo 2^32, which unsigned subtraction tolerates: sent at 4294967290 and
// received at 10 gives 16 ms.
static uint32_t time_of_day_in_milliseconds()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_usec / 1000);
}

// The Internet checksum (RFC 1071); the ones'-complement sum does not depend
// on byte order, so words are summed and stored in machine order.
static uint16_t internet_checksum(const void* data, int32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t       sum = 0;
    for (int32_t i = 0; i + 1 < size; i += 2) {
        uint16_t word;
        std::memcpy(&word, bytes + i, sizeof(word));
        sum += word;
    }
    // One fold can carry again, hence the loop: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

static bool make_raw_socket()
{
    const protoent* protocol = getprotobyname("icmp");
    if (!protocol) {
        std::fputs("ping: unknown protocol icmp.\n", stderr);
        return false;
    }
    ping.socket = socket(AF_INET, SOCK_RAW, protocol->p_proto);
    if (ping.socket >= 0)
        return true;
    if (errno != EPERM) {
        perror("ping: socket");
    } else if (!ping.warned) {
        std::fputs("Warning: You need to run as root to be able to ping other computers.\n"
                   "The ping feature has been disabled for Quorvinet games.\n",
                   stderr);
        ping.warned = true;
    }
    return false;
}

static void report_echo_reply(const uint8_t* packet, ssize_t size, const sockaddr_in& source)
{
    // The IP header may precede the ICMP message. Without it the first byte is the ICMP type, 0
    // for a reply, which cannot be mistaken for 'E'.
    if (size >= ip_header_size && packet[0] == ip_header_first_byte) {
        packet += ip_header_size;
        size -= ip_header_size;
    }
    echo_request reply;
    if (size < static_cast<ssize_t>(sizeof(reply)))
        return;
    std::memcpy(&reply, packet, sizeof(reply));
    // A raw ICMP socket also receives messages meant for other programs, so type, identifier and
    // marker must all match.
    if (!ping.enabled.load() || reply.type != echo_reply_type ||
        reply.identifier != echo_identifier || reply.marker != echo_marker)
        return;
    // Runs on the receiver thread, with the address in host order. The cast restores negative
    // sequences: -1 travels as 65535 and returns as -1.
    ping.callback(ping.context, ntohl(source.sin_addr.s_addr), static_cast<int16_t>(reply.sequence),
                  static_cast<int32_t>(time_of_day_in_milliseconds() - reply.send_time));
}

static int ping_receiver_thread(void*)
{
    while (ping.running.load()) {
        // The wait has no timeout, so without the pipe a quiet network would keep the thread from
        // noticing that running was cleared.
        pollfd waiting[2] = {{ping.socket, POLLIN, 0}, {ping.wake_pipe[0], POLLIN, 0}};
        if (poll(waiting, 2, -1) < 0)
            continue;
        if (!(waiting[0].revents & POLLIN)) {
            char word[4];
            if (read(ping.wake_pipe[0], word, sizeof(word)) < 0)
                perror("read");
            continue;
        }
        uint8_t       packet[maximum_reply_size];
        sockaddr_in   source = {};
        socklen_t     length = sizeof(source);
        const ssize_t size = recvfrom(ping.socket, packet, sizeof(packet), 0,
                                      reinterpret_cast<sockaddr*>(&source), &length);
        if (size <= 0)
            perror("recvfrom() in ping");
        else
            report_echo_reply(packet, size, source);
    }
    // Both ends stay open for close_ping_service, which may still be writing
    // to the pipe when the thread sees the running flag cleared: a pipe
    // without a reader would end the program with SIGPIPE.
    return 0;
}

static void close_ping_socket()
{
    close(ping.socket);
    ping.socket = -1;
    ping.enabled = false;
}

bool open_ping_service(ping_reply_procedure callback, void* context)
{
    // Ends an earlier session first, so there is at most one receiver thread.
    close_ping_service();
    if (!make_raw_socket())
        return false;
    if (pipe(ping.wake_pipe) < 0) {
        perror("open_ping_service: pipe");
        close_ping_socket();
        return false;
    }
    // Everything the thread reads is set before it starts; with running still false its loop would
    // end at once.
    ping.callback = callback;
    ping.context = context;
    ping.enabled = true;
    ping.running = true;
    ping.thread = SDL_CreateThread(ping_receiver_thread, "ping", nullptr);
    // close_ping_service returns early when thread is null, so the pipe and socket must be
    // released here.
    if (!ping.thread) {
        print_warning("open_ping_service: %s", SDL_GetError());
        ping.running = false;
        close(ping.wake_pipe[0]);
        close(ping.wake_pipe[1]);
        close_ping_socket();
        return false;
    }
    return true;
}

void close_ping_service()
{
    if (!ping.thread)
        return;
    // Cleared before the write: otherwise the thread could consume the wake-up, still see running
    // set and block in poll again.
    ping.running = false;
    if (write(ping.wake_pipe[1], "DIE!", 4) != 4)
        perror("write");
    // The thread uses the socket and pipe until it ends, so they are closed after the join.
    // Calling this from the callback would make the thread wait for itself.
    SDL_WaitThread(ping.thread, nullptr);
    ping.thread = nullptr;
    if (close(ping.wake_pipe[0]) < 0)
        perror("close pipe[0]");
    if (close(ping.wake_pipe[1]) < 0)
        perror("close pipe[1]");
    close_ping_socket();
}

void send_ping(uint32_t address, int16_t sequence)
{
    if (!ping.enabled.load())
        return;
    echo_request request = {echo_request_type,
                            0,
                            0,
                            echo_identifier,
                            static_cast<uint16_t>(sequence),
                            echo_marker,
                            time_of_day_in_milliseconds()};
    // Computed last, over the filled request, while the checksum field is still 0.
    request.checksum = internet_checksum(&request, sizeof(request));
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    const ssize_t sent = sendto(ping.socket, &request, sizeof(request), 0,
                                reinterpret_cast<sockaddr*>(&to), sizeof(to));
    if (sent != static_cast<ssize_t>(sizeof(request)))
        print_warning("Didn't send all bytes: %d != %d", static_cast<int>(sent),
                      static_cast<int>(sizeof(request)));
}
