// The test meeting peer program started as a child process on 127.0.0.1 with
// free ports; its ports come from its first line, and its log ("recv|send
// CONNECTION HEX" per packet) is read as a started peer's.
#pragma once

#include "base/machine.h"
#include "network/tcp_module.h"
#include "network/yarl.h"
#include "online/account_key.h"
#include "online/metaserver_client.h"
#include "online/metaserver_lobby.h"
#include "fixture_appearance.h"
#include "online/metaserver_data.h"
#include "network/network_game_description.h"
#include "tags/tag_file_opening.h"
#include "peer_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class started_meeting_peer : public started_peer
{
public:
    explicit started_meeting_peer(const std::vector<std::string>& arguments)
        : started_peer(command(arguments))
    {
        std::string line;
        // An instrumented program starts slowly on a busy machine.
        if (next_line(&line, 20000))
        {
            std::istringstream words(line);
            std::string        word;
            words >> word;
            for (int port; words >> port;)
                ports.push_back(port);
        }
    }
    // The log lines of packets of the type in the direction, as hex of the whole packet.
    std::vector<std::string> packets(const char* direction, int type) const
    {
        char prefix[16];
        std::snprintf(prefix, sizeof(prefix), "dead%04x", unsigned(type));
        std::vector<std::string> found;
        for (const std::string& line : lines)
        {
            std::istringstream words(line);
            std::string        word, connection, hex;
            words >> word >> connection >> hex;
            if (word == direction && hex.compare(0, 8, prefix) == 0)
                found.push_back(hex);
        }
        return found;
    }
    // Reads the log for a while, then answers the packets found.
    std::vector<std::string> packets_after(const char* direction, int type, int milliseconds)
    {
        std::string line;
        while (next_line(&line, milliseconds))
        {
        }
        return packets(direction, type);
    }
    std::vector<int> ports; // meeting, then the rooms

private:
    static std::vector<std::string> command(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = {VOSK2_BINARY_DIR "/tests/vosk2-test-meeting-peer",
                                        "--meeting-port", "0", "--room-port", "0",
                                        "--room-port", "0", "--exit-after", "20000"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }
};

// Bytes as the peer's switches and log write them: two lowercase hex digits each.
inline std::string peer_hex(const uint8_t* bytes, int32_t count)
{
    std::string text;
    char        digits[4];
    for (int32_t n = 0; n < count; n++) {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[n]);
        text += digits;
    }
    return text;
}

// The switches that have the peer list a game of this build's data and
// network version (map 'thkm', one player, in the room given) hosted at the
// address on port 3453; the tag files must be open.
inline std::vector<std::string> listed_game_switches(const char* name, int16_t room,
                                                     const char* address)
{
    network_game_description listed = {};
    std::strncpy(listed.game_name, name, sizeof(listed.game_name) - 1);
    listed.parameters.map = 'thkm';
    listed.parameters.game_flags = 1u << 18; // network version 3
    listed.data_signature = get_tag_data_signature();
    listed.player_count = 1;
    uint8_t       blob[maximum_game_description_blob_size];
    const int16_t length = encode_game_description(&listed, room, blob);
    return {"--game", address, "3453", peer_hex(blob, length)};
}

// Lobby turns for a while, so that what the service sent is handled.
inline void run_metaserver_turns(int milliseconds)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        idle_metaserver_client();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The login of "tester" (the fixture's player data in block) with the key of
// the password; false when the key cannot be made.
inline bool make_tester_login_record(metaserver_login_record* login, uint8_t block[128],
                                     const char* password)
{
    *login = {};
    login->product_code = "VOSK";
    login->version = 1;
    login->login_name = "tester";
    login->build_date = "Jul 28 1999";
    login->build_time = "22:14:56";
    const player_appearance appearance = make_fixture_appearance();
    login->player_data = block;
    login->player_data_length = encode_metaserver_player_data(&appearance, 0, block);
    return compute_account_key(password, "tester", login->account_key);
}

// "127.0.0.1:PORT" of the peer's meeting port.
inline std::string meeting_peer_host(const started_meeting_peer& peer)
{
    return "127.0.0.1:" + std::to_string(peer.ports[0]);
}

// Logs "tester" in with the lobby's event procedure, from the last room
// given, and runs lobby turns (at most 20 s) until the state leaves
// "connecting"; the state, -1 when the login could not be made.
inline int16_t log_in_to_meeting_peer(const started_meeting_peer& peer, int16_t last_room,
                                      player_information* player,
                                      network_game_description* description)
{
    if (peer.ports.size() != 3)
        return -1;
    initialize_room_table();
    metaserver_lobby_context* lobby = get_metaserver_lobby_context();
    *lobby = {metaserver_state_connecting, nullptr, description, player, 0, -1, last_room};
    uint8_t                 block[128];
    metaserver_login_record login;
    if (!make_tester_login_record(&login, block, "secret"))
        return -1;
    const std::string host = meeting_peer_host(peer);
    if (!connect_to_metaserver(host.c_str(), handle_metaserver_event, &login, lobby))
        return metaserver_state_no_connection;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lobby->state == metaserver_state_connecting &&
           std::chrono::steady_clock::now() < deadline) {
        idle_metaserver_client();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return lobby->state;
}

// The network module running for the service connection, and the type of
// every packet the client's send operations build recorded.
class online_service_test : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(NMInitialize());
        ASSERT_EQ(ProtocolStartModule('Inet'), 0);
        sent_types().clear();
        set_metaserver_send_observer_for_testing(record_send);
    }
    void TearDown() override
    {
        set_machine_tick_count_for_testing(nullptr);
        disconnect_from_metaserver();
        set_metaserver_send_observer_for_testing(nullptr);
        EXPECT_EQ(tcp_registered_socket_count(), 0);
        ProtocolStopModule('Inet');
        NMShutdown();
    }
    static std::vector<int16_t>& sent_types()
    {
        static std::vector<int16_t> types;
        return types;
    }
    static void record_send(int16_t type) { sent_types().push_back(type); }
    static int  sent_count(int16_t type)
    {
        int found = 0;
        for (int16_t each : sent_types())
            found += each == type;
        return found;
    }
    static bool make_tester_login(metaserver_login_record* login, uint8_t block[128],
                                  const char* password)
    {
        return make_tester_login_record(login, block, password);
    }
    static std::string meeting_host(const started_meeting_peer& peer)
    {
        return meeting_peer_host(peer);
    }
};
