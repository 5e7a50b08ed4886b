// Helpers of the session tests: a host and three clients in one process, each
// with a handler that keeps what reaches it, texts for the string procedure,
// and idling until something holds.
#pragma once

#include "network/net_connections.h"
#include "network/net_sessions.h"

#include "base/machine.h"
#include "network_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace session_test {

enum
{
    session_count = 4, // the host, then three clients
    test_data_size = 4
};

typedef std::vector<uint8_t> packet_bytes;

// What reached each session's handler, in machine order.
inline std::mutex                inbox_lock;
inline std::vector<packet_bytes> inbox[session_count];

template <int index>
void keep_packet(net_packet_header* packet)
{
    const uint8_t*              bytes = reinterpret_cast<const uint8_t*>(packet);
    std::lock_guard<std::mutex> guard(inbox_lock);
    inbox[index].emplace_back(bytes, bytes + packet->length);
}

inline const net_packet_handler handlers[session_count] = {keep_packet<0>, keep_packet<1>,
                                                           keep_packet<2>, keep_packet<3>};

// The game packets of the tests carry nothing the header does not.
inline void swap_game_packet(net_packet_header* packet, bool)
{
    byte_swap_data(header_only_byteswap_packet.name, packet, header_only_byteswap_packet.size, 1,
                   header_only_byteswap_packet.codes);
}

inline const char* session_string(int16_t index)
{
    static const char* const texts[] = {"waiting for the host", "join cancelled", "join timed out",
                                        "connecting failed (%d)", "listening failed (%d)",
                                        "no queues", "no memory", "disconnect failed",
                                        "shutdown failed", "password needed", "password wrong"};
    return index >= 0 && index < 11 ? texts[index] : "";
}

// Refuses players whose data starts with 'B'.
inline bool refuse_blue_players(const void* data, int16_t length, char* refusal, int32_t size)
{
    if (length > 0 && static_cast<const char*>(data)[0] == 'B') {
        std::snprintf(refusal, size, "%s", "no blue players here");
        return false;
    }
    return true;
}

inline std::vector<packet_bytes> take_inbox(int index)
{
    std::lock_guard<std::mutex> guard(inbox_lock);
    std::vector<packet_bytes>   taken;
    taken.swap(inbox[index]);
    return taken;
}

inline void clear_inboxes()
{
    for (int i = 0; i < session_count; i++)
        take_inbox(i);
}

inline uint16_t what_of(const packet_bytes& packet)
{
    return reinterpret_cast<const net_packet_header*>(packet.data())->what;
}

inline int16_t int16_at(const packet_bytes& packet, size_t offset)
{
    int16_t value;
    std::memcpy(&value, packet.data() + offset, sizeof(value));
    return value;
}

// The player ids of the notices of one kind; the id sits behind the name in
// "new player" and first in the others.
inline std::vector<int16_t> notice_ids(const std::vector<packet_bytes>& packets, uint16_t what)
{
    std::vector<int16_t> ids;
    for (const packet_bytes& packet : packets) {
        const size_t offset = what == net_new_player_notice ? 40 : 8;
        if (what_of(packet) == what)
            ids.push_back(packet.size() >= offset + 2 ? int16_at(packet, offset) : -1);
    }
    return ids;
}

// A game packet of type 5 with four bytes behind the header, in machine order.
struct game_packet
{
    net_packet_header header;
    uint8_t           body[4];
};

inline game_packet make_game_packet(uint8_t receiver)
{
    return {{5, sizeof(game_packet), receiver, 0, 0}, {1, 2, 3, 4}};
}

// The host and three clients of the test, made before any connection.
class SessionTest : public network_test::NetworkTest
{
  protected:
    net_session* sessions[session_count] = {};
    NMConfig*    config = nullptr;
    uint16_t     port = 0;

    void SetUp() override
    {
        NetworkTest::SetUp();
        machine_tick_count(); // starts the clock before any other thread reads it
        clear_inboxes();
        for (int i = 0; i < session_count; i++) {
            sessions[i] = create_net_session(net_session_network, 16384, 16384, handlers[i],
                                             swap_game_packet, test_data_size, nullptr,
                                             session_string, i == 0 ? refuse_blue_players : nullptr);
            ASSERT_NE(sessions[i], nullptr);
        }
        port = network_test::free_port();
        config = build_protocol_config('Inet', "G", 0x7F000001, port);
        ASSERT_NE(config, nullptr);
    }

    void TearDown() override
    {
        for (int i = session_count - 1; i >= 0; i--)
            dispose(i);
        ProtocolDisposeConfig(config);
        EXPECT_EQ(endpoint_contexts_in_use(), 0);
        NetworkTest::TearDown();
    }

    void dispose(int index)
    {
        dispose_net_session(sessions[index]);
        sessions[index] = nullptr;
    }

    bool host(const char* password = "")
    {
        char error[256] = {};
        return host_net_session(sessions[0], config, password, 1, error, sizeof(error)) &&
               join_net_session(sessions[0], nullptr, "Host", password, "HOST", test_data_size, error,
                                sizeof(error), true);
    }

    // Joins a client while another thread idles the host, as the host's own
    // machine would meanwhile.
    bool join(int index, const char* name, const char* password = "", const char* data = "RED",
              char* error = nullptr, int32_t error_size = 0, NMConfig* through = nullptr)
    {
        char              own_error[256] = {};
        std::atomic<bool> joined{false};
        std::thread       host_machine([&] {
            while (!joined.load()) {
                idle_net_session(sessions[0]);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const bool result =
            join_net_session(sessions[index], through ? through : config, name, password, data,
                             test_data_size,
                             error ? error : own_error, error ? error_size : sizeof(own_error),
                             false);
        joined = true;
        host_machine.join();
        return result;
    }

    void idle_all()
    {
        for (net_session* session : sessions) {
            if (session)
                idle_net_session(session);
        }
    }

    // Idles every session until done holds, at most the given seconds (a
    // loaded machine may be slow; a test that passes never waits them out).
    bool idle_until(const std::function<bool()>& done, int seconds = 5)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            idle_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void idle_for(int milliseconds)
    {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            idle_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Host plus the three clients, joined in turn; their inboxes emptied.
    void host_and_three_clients()
    {
        ASSERT_TRUE(host());
        ASSERT_TRUE(join(1, "One"));
        ASSERT_TRUE(join(2, "Two"));
        ASSERT_TRUE(join(3, "Three"));
        idle_for(100);
        clear_inboxes();
    }
};

} // namespace session_test

namespace session_test {

// A packet as it travels, built by hand: header fields big-endian, the
// payload as given; length 0 means the true length.
inline std::vector<uint8_t> wire_packet(uint16_t what, uint8_t receiver, uint8_t sender,
                                        const std::vector<uint8_t>& payload, uint16_t length = 0)
{
    const uint16_t       true_length = static_cast<uint16_t>(8 + payload.size());
    std::vector<uint8_t> bytes(8);
    write_big_endian_16(&bytes[0], what);
    write_big_endian_16(&bytes[2], length ? length : true_length);
    bytes[4] = receiver;
    bytes[5] = sender;
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

inline std::vector<uint8_t> join_request_payload(const std::string& name,
                                                 const std::string& password,
                                                 const std::string& data)
{
    std::vector<uint8_t> payload(name.begin(), name.end());
    payload.push_back(0);
    payload.insert(payload.end(), password.begin(), password.end());
    payload.push_back(0);
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

// A plain loopback stream socket playing a peer.
struct raw_peer
{
    int descriptor = -1;

    explicit raw_peer(uint16_t port)
    {
        descriptor = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = network_test::loopback(port);
        EXPECT_EQ(connect(descriptor, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0)
            << std::strerror(errno);
    }

    explicit raw_peer(int accepted) : descriptor(accepted) {}

    ~raw_peer()
    {
        if (descriptor >= 0)
            close(descriptor);
    }

    void send_bytes(const std::vector<uint8_t>& bytes)
    {
        EXPECT_EQ(send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Whether the other end has closed: reads (and drops) what waits.
    bool is_closed()
    {
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t got = recv(descriptor, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
            if (got < 0)
                return false;
        }
    }
};

} // namespace session_test
