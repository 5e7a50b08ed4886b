// Helpers of the game packet and network player tests: one machine of a
// network game (host or a client) without sockets, whose sent packets and
// published records the test keeps, and byte strings written by hand.
#pragma once

#include "base/machine.h"
#include "game/game_data.h"
#include "game/players.h"
#include "game/recording.h"
#include "network/game_packets.h"
#include "network/net_sessions.h"
#include "network/network_players.h"
#include "network/vosk_networking.h"
#include "platform/zorv_paths.h"
#include "support/demo_installation.h"
#include "support/environment.h"
#include "support/game_modules.h"
#include "support/temporary_folder.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace network_game_test {

typedef std::vector<uint8_t> bytes;

// Big-endian pieces of a hand-written packet.
inline void put16(bytes* out, uint16_t value)
{
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

inline void put32(bytes* out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value >> 16));
    put16(out, static_cast<uint16_t>(value));
}

// The text and its NUL, then zeros up to size when size is given.
inline void put_text(bytes* out, const char* text, size_t size = 0)
{
    const size_t length = std::strlen(text);
    out->insert(out->end(), text, text + length + 1);
    for (size_t i = length + 1; i < size; i++)
        out->push_back(0);
}

inline void put_header(bytes* out, uint16_t what, uint16_t length, uint8_t receiver,
                       uint8_t sender)
{
    put16(out, what);
    put16(out, length);
    out->push_back(receiver);
    out->push_back(sender);
    put16(out, 0);
}

// A game packet sender for one machine alone: packets to everybody or to
// this machine come back to it with its own id as the sender.
inline void echo_to_self(const net_packet_header* packet, int32_t)
{
    const int16_t own = get_local_player_id(network_globals.session);
    if (packet->receiver != net_every_player_id && packet->receiver != own)
        return;
    const auto* start = reinterpret_cast<const uint8_t*>(packet);
    bytes       copy(start, start + packet->length);
    copy[5] = static_cast<uint8_t>(own);
    handle_net_packet(reinterpret_cast<net_packet_header*>(copy.data()));
}

// The session's notice of a player (new or changed), his record stored.
inline void hand_in_player_notice(player_information record)
{
    const int16_t id = static_cast<int16_t>(record.player_identifier);
    byte_swap_player_information(&record);
    bytes notice(sizeof(net_packet_header) + net_player_name_size + 2 + sizeof record, 0);
    const net_packet_header header = {net_new_player_notice, static_cast<uint16_t>(notice.size()),
                                      0, 0, 0};
    std::memcpy(notice.data(), &header, sizeof header);
    std::memcpy(notice.data() + sizeof header + net_player_name_size, &id, sizeof id);
    std::memcpy(notice.data() + sizeof header + net_player_name_size + 2, &record, sizeof record);
    handle_net_packet(reinterpret_cast<net_packet_header*>(notice.data()));
}

// What the game modules need from start-up, recording included; once.
inline void start_network_game_modules()
{
    start_game_modules();
    static const bool recording = [] {
        initialize_recording();
        return true;
    }();
    (void)recording;
}

inline uint32_t test_clock_now = 0;
inline uint32_t read_test_clock()
{
    return test_clock_now;
}

inline std::vector<bytes>                   sent_packets;
inline std::vector<player_information>      published_records;

inline void keep_sent_packet(const net_packet_header* packet, int32_t)
{
    const auto* start = reinterpret_cast<const uint8_t*>(packet);
    sent_packets.emplace_back(start, start + packet->length);
}

inline void keep_published_record(const player_information* record)
{
    published_records.push_back(*record);
}

inline const net_packet_header* header_of(const bytes& packet)
{
    return reinterpret_cast<const net_packet_header*>(packet.data());
}

inline int16_t int16_at(const bytes& packet, size_t offset)
{
    int16_t value;
    std::memcpy(&value, packet.data() + offset, sizeof value);
    return value;
}

inline int32_t int32_at(const bytes& packet, size_t offset)
{
    int32_t value;
    std::memcpy(&value, packet.data() + offset, sizeof value);
    return value;
}

inline player_information make_player(int32_t id, int32_t team, const char* name)
{
    player_information player;
    std::memset(&player, 0, sizeof player);
    player.team = -1;
    player.captain_identifier = team;
    player.player_identifier = id;
    std::snprintf(player.appearance.name, sizeof player.appearance.name, "%s", name);
    std::snprintf(player.appearance.team_name, sizeof player.appearance.team_name, "%s's Team",
                  name);
    player.appearance.primary_color = {static_cast<uint16_t>((static_cast<uint32_t>(id) + 1u) * 1000u), 2, 3, 0};
    return player;
}

// One machine: a session object that never opens a socket, the module's
// state in state 2, and the game packets it sends kept.
struct test_machine
{
    net_session* session = nullptr;

    bool start()
    {
        session = create_net_session(net_session_without_connections, 4096, 4096,
                                     handle_net_packet, byteswap_game_packet,
                                     sizeof(player_information), nullptr, nullptr, nullptr);
        if (!session)
            return false;
        network_globals.session = session;
        reset_network_state(internet_launch_kind);
        network_globals.network_state = network_state_gathering;
        sent_packets.clear();
        set_game_packet_sender_for_testing(keep_sent_packet);
        become(0);
        return true;
    }

    void stop()
    {
        set_game_packet_sender_for_testing(nullptr);
        if (session) {
            session->is_server = 0;
            dispose_net_session(session);
        }
        network_globals.session = nullptr;
        reset_network_state(0);
        network_globals.network_state = network_state_none;
    }

    // This machine is player id (the host when 0).
    void become(int16_t id)
    {
        session->is_server = id == 0;
        session->local_player_id = id;
    }
};

// Hands a packet in machine order to the module as the session would.
inline void receive(bytes packet)
{
    handle_net_packet(reinterpret_cast<net_packet_header*>(packet.data()));
}

// The machine with the test clock, its published records kept.
class NetworkGameTest : public ::testing::Test
{
  protected:
    test_machine machine;
    net_session* session = nullptr;

    void SetUp() override
    {
        start_network_game_modules();
        test_clock_now = 0;
        set_machine_tick_count_for_testing(read_test_clock);
        ASSERT_TRUE(machine.start());
        session = machine.session;
        reset_server_clock();
        published_records.clear();
        set_player_publisher_for_testing(keep_published_record);
    }

    void TearDown() override
    {
        set_player_publisher_for_testing(nullptr);
        set_machine_tick_count_for_testing(nullptr);
        machine.stop();
    }

    void become(int16_t id) { machine.become(id); }

    void list_players(std::initializer_list<player_information> players)
    {
        network_globals.player_count = 0;
        for (const player_information& player : players)
            network_globals.players[network_globals.player_count++] = player;
    }
};

// The demo installation's base files in a folder of the test, its per-user
// directory ".zorv/vosk2" as the working directory and the string lists
// ready, as after start-up.
struct demo_data_folder
{
    temporary_folder            folder;
    scoped_environment_variable home{"HOME", folder.path().c_str()};
    scoped_environment_variable data{"VOSK2_DATA", folder.join("data").c_str()};
    std::string                 saved_folder;

    void open()
    {
        folder.make_folder(".zorv", 0700);
        folder.make_folder(".zorv/vosk2", 0700);
        folder.make_folder("data");
        folder.make_folder("data/tags");
        folder.make_folder("data/plugins");
        for (const char* file : {"small install", "international small install"})
            folder.write_file(std::string("data/tags/") + file,
                              read_file(get_demo_installation() + "/tags/" + file));
        zorv_setgamename("vosk2");
        zorv_initpaths("vosk2");
        char working[PATH_MAX];
        saved_folder = getcwd(working, sizeof working) ? working : "/";
        ASSERT_EQ(chdir(folder.join(".zorv/vosk2").c_str()), 0);
        initialize_tag_files();
        ASSERT_TRUE(open_tag_files(-1));
        static bool registered = false;
        if (!registered)
            register_string_definitions();
        registered = true;
        begin_string_definitions();
    }

    void close()
    {
        dispose_string_definitions();
        close_tag_files();
        EXPECT_EQ(chdir(saved_folder.c_str()), 0);
    }
};

// A test on the demo data folder, the game modules started.
class DemoDataTest : public ::testing::Test
{
  protected:
    demo_data_folder demo;

    void SetUp() override
    {
        start_network_game_modules();
        demo.open();
    }

    void TearDown() override { demo.close(); }
};

} // namespace network_game_test
