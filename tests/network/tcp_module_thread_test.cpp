/*
 * Runs the TCP module's endpoints over loopback, against each other and against plain sockets that
 * show what a peer sees. Events go through recorder::notify into one recorder each for the
 * listener, the accepted side and the client; their handlers accept connections and drain data
 * while the test thread waits on what was recorded. A test calls listen before connect, since
 * listen chooses the port and installs the accepted side's handler. The count of registered
 * sockets shows whether a close or a failed open left anything behind.
 */
#include "network/tcp_module.h"

#include "network_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace network_test;

namespace {

// Reads every waiting byte on the select thread, as a session's notifier does.
void read_waiting_bytes(recorder* into, NMEndpoint* endpoint, uint32_t code)
{
    if (code != kNMStreamReady && code != kNMDatagramReady)
        return;
    char buffer[4096];
    for (;;) {
        // Reset on each pass, because the receive call replaces the buffer's size with the number
        // of bytes it delivered.
        int32_t     length = sizeof(buffer);
        uint32_t    flags = 0;
        // Stream and datagram data wait on separate sockets, so the event's code decides which
        // call drains them.
        const NMErr error = code == kNMStreamReady
                                ? ProtocolReceive(endpoint, buffer, &length, &flags)
                                : ProtocolReceivePacket(endpoint, buffer, &length, &flags);
        // An empty socket is reported as an error too, which makes this the normal way out of the
        // loop.
        if (error)
            return;
        into->add_text(buffer, length);
    }
}

// "host:port", the form of IPaddr that names the port too.
std::string with_port(const char* host, uint16_t port)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%s:%u", host, unsigned{port});
    return text;
}

class TcpModule : public NetworkTest
{
  protected:
    void TearDown() override
    {
        // The fixture owns the configurations. They go before the base teardown, and a test that
        // disposes of them itself has to empty the list.
        for (NMConfig* config : configs)
            ProtocolDisposeConfig(config);
        NetworkTest::TearDown();
    }

    // The result stays owned by the fixture and lives until teardown, so callers pass it straight
    // to an open call and never dispose of it.
    NMConfig* config(int mode, const char* address, int port)
    {
        configs.push_back(make_config(mode, address, port));
        return configs.back();
    }

    // A listener on a free port that accepts every connection into `accepted`,
    // which collects the bytes that arrive, unless the test gave it a handler.
    void listen(int mode)
    {
        port = free_port();
        // A handler set before this call is kept, which is how a test refuses connections. The
        // request's cookie stands for the waiting connection and has to go back with the answer.
        if (!listener_events.handler)
            listener_events.handler = [this](NMEndpoint* endpoint, uint32_t code, void* cookie) {
                if (code == kNMConnectionRequest) {
                    EXPECT_EQ(
                        ProtocolAcceptConnection(endpoint, cookie, recorder::notify, &accepted), 0);
                }
            };
        // Installed before the endpoint opens, since a connection can arrive as soon as it
        // listens. Every accepted connection shares this one recorder, so its counts add up over a
        // test.
        accepted.handler = [this](NMEndpoint* endpoint, uint32_t code, void*) {
            read_waiting_bytes(&accepted, endpoint, code);
        };
        // The last argument is 0 to listen and 1 to connect. A failed assertion here leaves only
        // this helper, not the test that called it.
        ASSERT_EQ(ProtocolOpenEndpoint(config(mode, "", port), recorder::notify, &listener_events,
                                       &listener, 0),
                  0);
    }

    NMEndpoint* connect(int mode)
    {
        client_events.handler = [this](NMEndpoint* endpoint, uint32_t code, void*) {
            read_waiting_bytes(&client_events, endpoint, code);
        };
        // Stays null when the open fails, so callers check the result before using it.
        NMEndpoint* client = nullptr;
        EXPECT_EQ(ProtocolOpenEndpoint(config(mode, "127.0.0.1", port), recorder::notify,
                                       &client_events, &client, 1),
                  0);
        return client;
    }

    NMEndpoint* accepted_endpoint()
    {
        // Accepting finishes on the select thread, and its event is where the test learns the new
        // endpoint. The result is null if the event never comes.
        event complete = {};
        EXPECT_TRUE(accepted.wait_for(kNMAcceptComplete, &complete));
        return complete.endpoint;
    }

    // Lets the select thread idle for a while; a spinning thread would make
    // thousands of passes.
    void expect_select_thread_idle()
    {
        // At most 19 passes in 300 ms are let through, about one every 16 ms, which leaves room
        // for timeouts but not for a loop that never blocks.
        const uint32_t before = tcp_select_pass_count();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LT(tcp_select_pass_count() - before, 20u);
    }

    // Every configuration made through config(), kept for disposal at teardown.
    std::vector<NMConfig*> configs;
    uint16_t               port = 0;
    NMEndpoint*            listener = nullptr;
    recorder               listener_events;
    recorder               accepted;
    recorder               client_events;
};

} // namespace

TEST_F(TcpModule, StreamsFlowBothWaysAndAClosedPeerIsSeen)
{
    listen(tcp_mode_stream);
    NMEndpoint* client = connect(tcp_mode_stream);
    ASSERT_NE(client, nullptr);
    NMEndpoint* server_side = accepted_endpoint();
    ASSERT_NE(server_side, nullptr);

    event told = {};
    ASSERT_TRUE(listener_events.wait_for(kNMConnectionAccepted, &told));
    event complete = {};
    // The recorder keeps its events, so this finds the one accepted_endpoint already waited for.
    ASSERT_TRUE(accepted.wait_for(kNMAcceptComplete, &complete));
    // Order numbers compare across recorders: the listener hears of the accepted connection before
    // the new endpoint hears that it is complete.
    EXPECT_LT(told.order, complete.order);
    EXPECT_EQ(told.value, 0);
    EXPECT_EQ(complete.value, 0);
    // The cookies cross over: the listener's event names the new endpoint, and the new endpoint's
    // event names the listener.
    EXPECT_EQ(told.cookie, server_side);
    EXPECT_EQ(complete.cookie, listener);

    EXPECT_EQ(ProtocolSend(client, "hello", 5, 0), 5);
    EXPECT_TRUE(accepted.wait_for_text("hello"));
    EXPECT_EQ(ProtocolSend(server_side, "world", 5, 1), 5);
    EXPECT_TRUE(client_events.wait_for_text("world"));

    ASSERT_EQ(ProtocolCloseEndpoint(client, true), 0);
    // Checked without waiting, so the closed event has to be delivered before the close call
    // returns.
    EXPECT_EQ(client_events.count(kNMEndpointClosed), 1);
    // A closed endpoint is no longer accepted as an argument, so a second close gets an error and
    // no second event.
    EXPECT_EQ(ProtocolCloseEndpoint(client, true), kNMParameterErr);
    EXPECT_TRUE(accepted.wait_for(kNMEndpointClosed));
    // The server side was never closed by a call; seeing its peer leave is enough to make it
    // refuse further sends.
    EXPECT_EQ(ProtocolSend(server_side, "late", 4, 0), kNMParameterErr);
    EXPECT_EQ(tcp_registered_socket_count(), 1); // the listener's

    EXPECT_EQ(ProtocolCloseEndpoint(listener, false), 0);
}

TEST_F(TcpModule, DatagramsFlowAfterThePortExchange)
{
    listen(tcp_mode_stream | tcp_mode_datagram);
    NMEndpoint* client = connect(tcp_mode_stream | tcp_mode_datagram);
    ASSERT_NE(client, nullptr);
    NMEndpoint* server_side = accepted_endpoint();
    ASSERT_NE(server_side, nullptr);

    // Both sides can send packets as soon as the open and the accept are complete, with no further
    // setup by the caller.
    EXPECT_EQ(ProtocolSendPacket(client, "ping", 4, 0), 4);
    EXPECT_TRUE(accepted.wait_for_text("ping"));
    EXPECT_EQ(ProtocolSendPacket(server_side, "pong", 4, 0), 4);
    EXPECT_TRUE(client_events.wait_for_text("pong"));

    // Closed from the accepted side and without the orderly flag this time; the client still has
    // to be told.
    EXPECT_EQ(ProtocolCloseEndpoint(server_side, false), 0);
    EXPECT_TRUE(client_events.wait_for(kNMEndpointClosed));
    EXPECT_EQ(ProtocolCloseEndpoint(listener, true), 0);
}

TEST_F(TcpModule, ARefusedConnectionFailsAtOnceAndLeavesNothingWatched)
{
    port = free_port();
    const auto  start = std::chrono::steady_clock::now();
    // A non-null start value proves that a failed open writes null and does not just leave the
    // pointer alone.
    NMEndpoint* endpoint = reinterpret_cast<NMEndpoint*>(1);
    const NMErr error =
        ProtocolOpenEndpoint(config(tcp_mode_stream | tcp_mode_datagram, "127.0.0.1", port),
                             recorder::notify, &client_events, &endpoint, 1);
    EXPECT_TRUE(error == kNMConnectionLostErr || error == kNMOpenFailedErr) << error;
    EXPECT_EQ(endpoint, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(tcp_registered_socket_count(), 0);
    // The failure is reported by the return value alone; an endpoint that never opened sends no
    // closed event.
    EXPECT_EQ(client_events.count(kNMEndpointClosed), 0);
}

TEST_F(TcpModule, SixtyFourSocketsAtMost)
{
    std::vector<NMEndpoint*> listeners;
    for (int i = 0; i < maximum_tcp_sockets; i++) {
        // A free port can be taken by another program before the bind; another
        // one is tried then, as the count, not the port, is under test.
        NMEndpoint* endpoint = nullptr;
        // Starts as a failure so that the first attempt runs; up to five ports are tried for each
        // listener.
        int         result = -1;
        for (int attempt = 0; attempt < 5 && result != 0; attempt++)
            result = ProtocolOpenEndpoint(config(tcp_mode_stream, "", free_port()), recorder::notify,
                                          &listener_events, &endpoint, 0);
        ASSERT_EQ(result, 0);
        listeners.push_back(endpoint);
    }
    NMEndpoint* one_too_many = nullptr;
    EXPECT_EQ(ProtocolOpenEndpoint(config(tcp_mode_stream, "", free_port()), recorder::notify,
                                   &listener_events, &one_too_many, 0),
              kNMSocketErr);
    EXPECT_EQ(one_too_many, nullptr);
    // The refused open must neither take a slot nor cost an existing listener its own.
    EXPECT_EQ(tcp_registered_socket_count(), maximum_tcp_sockets);
    for (NMEndpoint* endpoint : listeners)
        EXPECT_EQ(ProtocolCloseEndpoint(endpoint, true), 0);
}

TEST_F(TcpModule, AnAbortiveCloseResetsThePeerAndAnOrderlyOneEndsTheStream)
{
    // Without the orderly flag the peer's read fails with a reset; with it the read returns 0, the
    // normal end of a stream.
    const struct
    {
        bool orderly;
        int  peer_result;
        int  peer_error;
    } cases[] = {{false, -1, ECONNRESET}, {true, 0, 0}};
    for (const auto& c : cases) {
        const int plain = bound_socket(SOCK_STREAM);
        // The global call needs its ::, since the fixture has a listen of its own that would hide
        // it.
        ASSERT_EQ(::listen(plain, 1), 0);
        // The port in the address wins over the configuration's.
        const std::string address = with_port("127.0.0.1", local_port(plain));
        NMEndpoint*       client = nullptr;
        ASSERT_EQ(ProtocolOpenEndpoint(config(tcp_mode_stream, address.c_str(), 1),
                                       recorder::notify, &client_events, &client, 1),
                  0);
        ASSERT_TRUE(wait_readable(plain));
        const int peer = accept(plain, nullptr, nullptr);
        ASSERT_EQ(ProtocolCloseEndpoint(client, c.orderly), 0);
        ASSERT_TRUE(wait_readable(peer)) << c.orderly;
        char byte;
        // A successful recv leaves errno alone, so without this the orderly case could still find
        // the ECONNRESET of the case before it.
        errno = 0;
        EXPECT_EQ(recv(peer, &byte, 1, 0), c.peer_result) << c.orderly;
        EXPECT_EQ(errno, c.peer_error) << c.orderly;
        close(peer);
        close(plain);
    }
}

TEST_F(TcpModule, HostNamesAreResolvedOrRefused)
{
    // Only the first host gets a listening socket and a port. The malformed addresses have to fail
    // while being parsed, before any connection is tried.
    const struct
    {
        const char* host;
        uint32_t    listen_address; // 0: nothing to connect to
        NMErr       error;
    } cases[] = {
        {"localhost", INADDR_LOOPBACK, 0},
        {"127.0.0.300", 0, kNMHostNotFoundErr}, // a part above 255 would wrap onto .44
        {"10.0.0.7.1", 0, kNMHostNotFoundErr},
        {"1.2.x.4", 0, kNMHostNotFoundErr},
        {"127..1", 0, kNMHostNotFoundErr},
    };
    for (const auto& c : cases) {
        int         plain = -1;
        std::string address = c.host;
        if (c.listen_address) {
            plain = bound_socket(SOCK_STREAM, 0, c.listen_address);
            ASSERT_EQ(::listen(plain, 1), 0);
            address = with_port(c.host, local_port(plain));
        }
        NMEndpoint* client = nullptr;
        EXPECT_EQ(ProtocolOpenEndpoint(config(tcp_mode_stream, address.c_str(), 1),
                                       recorder::notify, &client_events, &client, 1),
                  c.error)
            << c.host;
        if (client)
            ProtocolCloseEndpoint(client, false);
        if (plain >= 0)
            close(plain);
    }
    NMEndpoint* client = nullptr;
    // 99999 does not fit in 16 bits and would wrap to 34463, so the whole address is refused, with
    // the same error as a bad host.
    EXPECT_EQ(ProtocolOpenEndpoint(config(tcp_mode_stream, "127.0.0.1:99999", 1), recorder::notify,
                                   &client_events, &client, 1),
              kNMHostNotFoundErr);
}

// Anyone on the network can send a host's datagram socket anything: an empty
// datagram used to count as a closed peer and end the hosted game, and a
// datagram the owner does not read used to keep the select thread spinning.
TEST_F(TcpModule, StrayDatagramsNeitherEndTheHostNorSpin)
{
    listen(tcp_mode_stream | tcp_mode_datagram);
    const std::vector<uint8_t> request_words = [] {
        std::vector<uint8_t> words;
        for (int i = 0; i < 150; i++)
            words.insert(words.end(), {0xFA, 0xFB, 0xFC, 0xFD});
        return words;
    }();
    // Sizes 0, 1, 511, 600 and 512: the empty one, and lengths on both sides of 512 with and
    // without the repeated request words.
    const std::vector<std::vector<uint8_t>> datagrams = {
        {},
        {0x42},
        {request_words.begin(), request_words.begin() + 511},
        request_words, // 600 bytes
        std::vector<uint8_t>(512, 0x5A),
    };
    for (const auto& datagram : datagrams)
        send_datagram(port, datagram.data(), datagram.size());

    // Lets the datagrams arrive first, so that the passes spent on them do not count against the
    // idle check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    expect_select_thread_idle();
    EXPECT_TRUE(ProtocolEndpointIsAlive(listener));
    EXPECT_EQ(listener_events.count(kNMEndpointClosed), 0);
    // Four of the five datagrams hold bytes. The listener's handler reads none of them, yet each
    // is to be announced just once.
    EXPECT_EQ(listener_events.count(kNMDatagramReady), 4);

    // The host still has to take a real player after the stray traffic, over both of its sockets.
    NMEndpoint* client = connect(tcp_mode_stream | tcp_mode_datagram);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(ProtocolCloseEndpoint(client, false), 0);
    EXPECT_TRUE(accepted.wait_for(kNMEndpointClosed));
    EXPECT_EQ(ProtocolCloseEndpoint(listener, false), 0);
}

// A peer of a both-socket game that sends too little, urgent data or garbage
// and goes away leaves a cleanly closed endpoint and an idle thread.
TEST_F(TcpModule, BadStreamBytesEndInACleanClose)
{
    listen(tcp_mode_stream | tcp_mode_datagram);
    const struct
    {
        const char* name;
        const char* bytes;
        int         flags;
    } cases[] = {
        {"half a port", "\x01", 0},
        {"urgent data", "!", MSG_OOB},
        {"garbage", "\xff\xff garbage \x00\x00\x00", 0},
    };
    int closed = 0;
    for (const auto& c : cases) {
        const int   peer = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = loopback(port);
        ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
        // The length counts the terminating zero, so "!" goes out as two bytes. The garbage ends
        // at its first zero byte and goes out as 12.
        EXPECT_EQ(send(peer, c.bytes, std::strlen(c.bytes) + 1, c.flags),
                  ssize_t(std::strlen(c.bytes) + 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Measured while the peer is still connected, when unread or urgent data could keep waking
        // the select thread.
        expect_select_thread_idle();
        close(peer);
        closed++;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Polls the total because the recorder still holds the closes of earlier cases, and
        // wait_for would be satisfied by one of those.
        while (accepted.count(kNMEndpointClosed) < closed &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(accepted.count(kNMEndpointClosed), closed) << c.name;
    }
    // The listener's stream and datagram sockets are all that is left; each bad peer's socket has
    // been given up.
    EXPECT_EQ(tcp_registered_socket_count(), 2);
    EXPECT_EQ(ProtocolCloseEndpoint(listener, false), 0);
}

TEST_F(TcpModule, ARejectedConnectionIsReset)
{
    // Set before listen, which would otherwise install the handler that accepts everyone.
    listener_events.handler = [](NMEndpoint* endpoint, uint32_t code, void* cookie) {
        if (code == kNMConnectionRequest) {
            EXPECT_EQ(ProtocolRejectConnection(endpoint, cookie), 0);
        }
    };
    listen(tcp_mode_stream);
    const int   peer = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = loopback(port);
    // The system completes the handshake before the module answers the request, so connecting
    // succeeds and the rejection shows only in the read below.
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    ASSERT_TRUE(wait_readable(peer));
    char byte;
    EXPECT_EQ(recv(peer, &byte, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    close(peer);
    // A rejected connection never becomes an endpoint, so nothing reaches the accepted side's
    // recorder.
    EXPECT_EQ(accepted.count(kNMAcceptComplete), 0);
    EXPECT_EQ(ProtocolCloseEndpoint(listener, false), 0);
}

TEST_F(TcpModule, EndpointCallsWorkUntilTheCloseCompletes)
{
    listen(tcp_mode_stream);
    EXPECT_TRUE(ProtocolEndpointIsAlive(listener));
    EXPECT_EQ(ProtocolIdle(listener), 0);
    EXPECT_EQ(ProtocolSetEndpointTimeout(listener, 1000), 0);
    EXPECT_EQ(ProtocolEndpointPassThrough(listener, 'debg', nullptr), 0);
    // An unknown request code gets an error of its own, distinct from the one for a closed
    // endpoint.
    EXPECT_EQ(ProtocolEndpointPassThrough(listener, 'what', nullptr), kNMPassThroughUnsupportedErr);
    NMModuleInfo info = {};
    info.size = sizeof(info);
    EXPECT_EQ(ProtocolGetInfo(listener, &info), 0);
    EXPECT_EQ(info.type, uint32_t{'Inet'});

    ASSERT_EQ(ProtocolCloseEndpoint(listener, true), 0);
    EXPECT_EQ(listener_events.count(kNMEndpointClosed), 1);
    EXPECT_FALSE(ProtocolEndpointIsAlive(listener));
    // After the close the same calls fail with a parameter error, so a caller holding an old
    // pointer gets an answer it can check.
    EXPECT_EQ(ProtocolIdle(listener), kNMParameterErr);
    EXPECT_EQ(ProtocolGetInfo(listener, &info), kNMParameterErr);
}

TEST_F(TcpModule, ShutdownClosesWhatIsLeftOpen)
{
    listen(tcp_mode_stream | tcp_mode_datagram);
    // One listener in this mode holds two sockets, one for the stream and one for datagrams.
    EXPECT_EQ(tcp_registered_socket_count(), 2);
    for (NMConfig* config : configs)
        ProtocolDisposeConfig(config);
    // Emptied so that teardown does not dispose of the same configurations again.
    configs.clear();
    NMShutdown();
    EXPECT_EQ(tcp_registered_socket_count(), 0);
    // The listener was never closed by the test, so this one event comes from the shutdown, which
    // has to deliver it before returning.
    EXPECT_EQ(listener_events.count(kNMEndpointClosed), 1);
    // Started again so that the fixture's teardown meets the library in the same state as after
    // the other tests.
    ASSERT_TRUE(NMInitialize());
}
