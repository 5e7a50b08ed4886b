// Helpers of the network tests: a notifier that records what the select thread
// reports, plain loopback sockets to play the peer, and bounded waits.
#pragma once

#include "network/tcp_module.h"
#include "network/yarl.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace network_test {

struct event
{
    NMEndpoint* endpoint;
    uint32_t    code;
    int32_t     value;
    void*       cookie;
    int         order; // across every recorder
};

inline std::atomic<int> event_order{0};

// Records every notification; a handler may act on it on the select thread
// (accept a connection, read the bytes) before it is recorded.
struct recorder
{
    std::mutex                                        lock;
    std::condition_variable                           changed;
    std::vector<event>                                events;
    std::string                                       received;
    std::function<void(NMEndpoint*, uint32_t, void*)> handler;

    static void notify(NMEndpoint* endpoint, void* context, uint32_t code, int32_t value,
                       void* cookie)
    {
        recorder* self = static_cast<recorder*>(context);
        if (self->handler)
            self->handler(endpoint, code, cookie);
        std::lock_guard<std::mutex> guard(self->lock);
        self->events.push_back({endpoint, code, value, cookie, event_order++});
        self->changed.notify_all();
    }

    int count(uint32_t code)
    {
        std::lock_guard<std::mutex> guard(lock);
        int                         found = 0;
        for (const event& e : events)
            found += e.code == code;
        return found;
    }

    // Waits at most two seconds for the first event of the code.
    bool wait_for(uint32_t code, event* found = nullptr)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(2), [&] {
            for (const event& e : events) {
                if (e.code == code) {
                    if (found)
                        *found = e;
                    return true;
                }
            }
            return false;
        });
    }

    bool wait_for_text(const std::string& text)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(2), [&] { return received == text; });
    }

    void add_text(const char* bytes, int32_t length)
    {
        std::lock_guard<std::mutex> guard(lock);
        received.append(bytes, length);
        changed.notify_all();
    }
};

inline std::string config_string(int mode, const char* address, int port,
                                 const char* name = "Test game")
{
    char text[512];
    std::snprintf(text, sizeof(text),
                  "type=%d\tversion=256\tgameID=%d\tgameName=%s\tmode=%d\tIPaddr=%s\tIPport=%d\t",
                  int{'Inet'}, int{'vosk'}, name, mode, address, port);
    return text;
}

inline NMConfig* make_config(int mode, const char* address, int port,
                             const char* name = "Test game")
{
    NMConfig*         config = nullptr;
    const std::string text = config_string(mode, address, port, name);
    EXPECT_EQ(ProtocolCreateConfig('Inet', 'vosk', "", 0, 0, text.c_str(), &config), 0);
    return config;
}

inline sockaddr_in loopback(uint16_t port, uint32_t address = INADDR_LOOPBACK)
{
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    return to;
}

// A plain socket bound to a loopback port (0: any free one). Only a named
// port is bound for reuse: the kernel may hand two reusable sockets the same
// free port, and two peers would then look like one.
inline int bound_socket(int type, uint16_t port = 0, uint32_t address = INADDR_LOOPBACK)
{
    const int   descriptor = socket(AF_INET, type, 0);
    const int   on = 1;
    sockaddr_in name = loopback(port, address);
    if (port != 0)
        setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    EXPECT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&name), sizeof(name)), 0);
    return descriptor;
}

inline uint16_t local_port(int descriptor)
{
    sockaddr_in name = {};
    socklen_t   length = sizeof(name);
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&name), &length);
    return ntohs(name.sin_port);
}

// A port nothing uses right now, found by binding both kinds of socket to it.
// The kernel picks a free stream port; its datagram twin may be taken by
// another program, and another port is tried then.
inline uint16_t free_port()
{
    for (int attempt = 0; attempt < 100; attempt++) {
        const int      stream = bound_socket(SOCK_STREAM, 0, INADDR_ANY);
        const uint16_t port = local_port(stream);
        const int      datagram = socket(AF_INET, SOCK_DGRAM, 0);
        const int      on = 1;
        sockaddr_in    name = loopback(port, INADDR_ANY);
        setsockopt(datagram, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        const bool free = bind(datagram, reinterpret_cast<sockaddr*>(&name), sizeof(name)) == 0;
        close(stream);
        close(datagram);
        if (free)
            return port;
    }
    ADD_FAILURE() << "no port is free for both kinds of socket";
    return 0;
}

// Waits at most milliseconds for the descriptor to become readable.
inline bool wait_readable(int descriptor, int milliseconds = 2000)
{
    pollfd waiting = {descriptor, POLLIN, 0};
    return poll(&waiting, 1, milliseconds) == 1;
}

inline void send_datagram(uint16_t port, const void* data, size_t size)
{
    const int   descriptor = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = loopback(port);
    sendto(descriptor, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    close(descriptor);
}

// Starts the manager and the module for a test, and checks at the end that
// no socket was left registered with the select thread.
class NetworkTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(NMInitialize());
        ASSERT_EQ(ProtocolStartModule('Inet'), 0);
    }

    void TearDown() override
    {
        EXPECT_EQ(tcp_registered_socket_count(), 0);
        ProtocolStopModule('Inet');
        NMShutdown();
    }
};

} // namespace network_test
