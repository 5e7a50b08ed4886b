// The room table, the lobby's handling of the client's events while there is
// no lobby dialog, and the network game's reports, against the test meeting
// peer started as a child on 127.0.0.1.
#include "online/metaserver_lobby.h"

#include "base/machine.h"
#include "game/players.h"
#include "meeting_peer_child.h"
#include "network/network_game_description.h"
#include "network/tcp_module.h"
#include "network/vosk_networking.h"
#include "network/yarl.h"
#include "online/account_key.h"
#include "online/metaserver_client.h"
#include "online_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace metaserver_lobby_test {
namespace {

TEST(RoomTable, AddUpdateDeleteAndWalk)
{
    initialize_room_table();
    room_table_changed();
    metaserver_room room;
    EXPECT_FALSE(get_room(4, &room));
    EXPECT_EQ(next_room(-1, true), -1);

    add_room(4, 10, 2, 0x7F000001, 6331, 1);
    EXPECT_TRUE(room_table_changed());
    EXPECT_FALSE(room_table_changed());
    add_room(4, 11, 3, 0x7F000002, 6332, 0); // an update keeps the kind
    add_room(127, 1, 0, 1, 2, 2);
    add_room(300, 1, 0, 1, 2, 2); // no such slot
    add_room(-1, 1, 0, 1, 2, 2);
    ASSERT_TRUE(get_room(4, &room));
    EXPECT_EQ(room.number, 11);
    EXPECT_EQ(room.second_count, 3);
    EXPECT_EQ(room.address, 0x7F000002u);
    EXPECT_EQ(room.port, 6332);
    EXPECT_EQ(room.kind, 1);
    EXPECT_EQ(count_rooms(), 2);

    struct step
    {
        int16_t from;
        bool    forward;
        int16_t next;
    };
    for (const step& s : {step{-1, true, 4}, step{4, true, 127}, step{127, true, 4},
                          step{4, false, 127}, step{127, false, 4}, step{0, false, 127},
                          step{5, false, 4}}) {
        SCOPED_TRACE(testing::Message() << s.from << (s.forward ? " forward" : " backward"));
        EXPECT_EQ(next_room(s.from, s.forward), s.next);
    }
    delete_room(4);
    EXPECT_FALSE(room_exists(4));
    EXPECT_EQ(next_room(127, true), 127); // the only room left
    initialize_room_table();
    EXPECT_EQ(count_rooms(), 0);
    dispose_room_table();
    EXPECT_FALSE(room_exists(127));
}

TEST(LobbyEvents, EventsWithoutADialogSetTheState)
{
    struct event_case
    {
        int16_t event;
        int16_t state;
    };
    for (const event_case& c : {event_case{0, 2}, {1, 4}, {2, 5}, {3, 3}, {4, 9}, {6, 14},
                                {13, 11}, {11, 1}, {16, 1}, {18, 1}, {99, 1}}) {
        SCOPED_TRACE(c.event);
        metaserver_lobby_context lobby = {metaserver_state_connecting, nullptr, nullptr, nullptr,
                                          0, -1, -1, false};
        handle_metaserver_event(c.event, nullptr, 0, &lobby);
        EXPECT_EQ(lobby.state, c.state);
    }
    // A text from the service is never read as a format.
    metaserver_lobby_context lobby = {};
    const char text[] = "%s%s%n%s";
    handle_metaserver_event(21, text, int32_t(std::strlen(text)), &lobby);
    // A room login answer too short to hold its values changes nothing.
    const uint8_t short_answer[4] = {0, 0, 0, 9};
    handle_metaserver_event(20, short_answer, 4, &lobby);
    EXPECT_EQ(lobby.room_player_id, 0);
}

class MetaserverLobby : public online_service_test
{
  protected:

    // Logs in as "tester" with the lobby's event procedure, from the last room
    // given, and runs lobby turns until the state leaves "connecting".
    int16_t log_in(started_meeting_peer& peer, int16_t last_room)
    {
        return log_in_to_meeting_peer(peer, last_room, &player, &description);
    }

    // Lobby turns for a while, so that what the room sent is handled.
    void turns(int milliseconds) { run_metaserver_turns(milliseconds); }

    player_information       player = {};
    network_game_description description = {};
};

TEST_F(MetaserverLobby, TheFirstEnterableRoomFromTheLastOneIsEntered)
{
    struct login_case
    {
        std::vector<std::string> switches;
        int16_t                  last_room;
        int16_t                  state;
        int16_t                  room;
        bool                     restricted;
    };
    // The peer's two rooms sit in slots 0 and 5; slot 5 is of kind 1.
    for (const login_case& c : {login_case{{}, 0, metaserver_state_in_room, 0, false},
                                login_case{{}, 3, metaserver_state_in_room, 5, true},
                                login_case{{}, 100, metaserver_state_in_room, 0, false},
                                login_case{{"--refusing-room", "0"}, 0, metaserver_state_in_room,
                                           5, true},
                                login_case{{"--refusing-room", "0", "--room-refuse-code", "15"},
                                           0, metaserver_state_in_room, 5, true},
                                login_case{{"--no-rooms"}, 0, metaserver_state_no_room, -1, false},
                                login_case{{"--every-room-refuses"}, 0, metaserver_state_no_room,
                                           -1, false},
                                login_case{{"--refuse", "12"}, 0, metaserver_state_refused, -1,
                                           false}}) {
        SCOPED_TRACE(testing::Message() << c.last_room << " " << c.switches.size());
        started_meeting_peer peer(c.switches);
        set_in_restricted_room(true);
        EXPECT_EQ(log_in(peer, c.last_room), c.state);
        if (c.room >= 0) {
            EXPECT_EQ(get_metaserver_lobby_context()->current_room, c.room);
        }
        if (c.state != metaserver_state_refused) {
            EXPECT_EQ(in_restricted_room(), c.restricted);
        }
        EXPECT_EQ(metaserver_connected(), c.state == metaserver_state_in_room);
        disconnect_from_metaserver();
        EXPECT_EQ(count_rooms(), 0);
        EXPECT_FALSE(metaserver_client_connected());
    }
}

TEST_F(MetaserverLobby, TheRoomsAnswersAreStored)
{
    started_meeting_peer peer({"--fault", "order-count-1000"});
    ASSERT_EQ(log_in(peer, 0), metaserver_state_in_room);
    turns(300);
    const metaserver_lobby_context* lobby = get_metaserver_lobby_context();
    EXPECT_EQ(lobby->room_player_id, 7);
    EXPECT_GT(get_room_login_level(), 0);
    EXPECT_STREQ(player.appearance.name, "Tester");
    EXPECT_EQ(player.status_values[2], 7); // the service's player id, at +24
    EXPECT_EQ(sent_count(metaserver_buddy_list_request_packet), 1);
    EXPECT_EQ(sent_count(metaserver_order_list_request_packet), 1);
    int16_t                        count = 0;
    const metaserver_order_member* members = get_order_members(&count);
    EXPECT_EQ(count, 2); // what the packet holds, not what it claims
    EXPECT_EQ(members[1].player_id, 99);
}

TEST_F(MetaserverLobby, TheNetworkGamesReportsReachTheService)
{
    started_meeting_peer peer({});
    ASSERT_EQ(log_in(peer, 3), metaserver_state_in_room);
    std::strcpy(description.game_name, "Skirmish");
    description.parameters.game_flags = 0x8000;
    description.player_count = 2;
    sent_types().clear();
    send_game_to_metaserver(metaserver_game_update, &description, 0x10);
    send_game_to_metaserver(metaserver_game_remove, &description, 0x10);
    EXPECT_TRUE(sent_types().empty()); // nothing announced yet
    send_game_to_metaserver(metaserver_game_create, &description, 0x10);
    send_game_to_metaserver(metaserver_game_update, &description, 1);
    player_information players[2] = {};
    players[0].status_values[2] = 41;
    players[1].status_values[2] = 42;
    send_game_start_to_metaserver(9, players, 2, 600);
    network_start_failed = true;
    send_game_score_to_metaserver(9);
    network_start_failed = false;
    send_game_score_to_metaserver(9);
    send_game_to_metaserver(metaserver_game_remove, &description, 0);
    EXPECT_EQ(sent_types(), (std::vector<int16_t>{metaserver_create_game_packet,
                                          metaserver_create_game_packet,
                                          metaserver_game_player_list_follows_packet,
                                          metaserver_game_player_list_packet,
                                          metaserver_start_game_packet,
                                          metaserver_game_score_packet,
                                          metaserver_remove_game_packet}));
    ASSERT_TRUE(peer.wait_for([](const std::string& line) {
        return line.find(" dead0069") != std::string::npos;
    }));
    const std::vector<std::string> games = peer.packets("recv", 104);
    ASSERT_EQ(games.size(), 2u);
    // Port 3453, option bit 1; the blob's parameters carry the room (5) at +40
    // and its flags the value given.
    EXPECT_EQ(games[0].substr(16, 8), "0d7d0001");
    EXPECT_EQ(games[0].substr(24 + 80, 4), "0005");
    const std::vector<std::string> lists = peer.packets("recv", 111);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].substr(16), "00000009000000290000002a");
    const std::vector<std::string> scores = peer.packets("recv", 112);
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0].size(), 676u * 2);
}

TEST_F(MetaserverLobby, TheRoomDroppingTheConnectionEndsInStateEleven)
{
    started_meeting_peer peer({"--drop-in-room"});
    // The drop may come within the lobby turn that completes the entry.
    const int16_t state = log_in(peer, 0);
    ASSERT_TRUE(state == metaserver_state_in_room || state == metaserver_state_connection_lost);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (get_metaserver_lobby_context()->state == metaserver_state_in_room &&
           std::chrono::steady_clock::now() < deadline)
        turns(20);
    EXPECT_EQ(get_metaserver_lobby_context()->state, metaserver_state_connection_lost);
}

TEST_F(MetaserverLobby, AMegabyteOfRandomBytesInTheRoomClosesTheConnection)
{
    started_meeting_peer peer({"--fault", "random-megabyte"});
    // The seed of its bytes, for a failure to be repeated.
    std::string seed;
    peer.wait_for([&](const std::string& line) {
        if (line.rfind("seed ", 0) == 0)
            seed = line;
        return !seed.empty();
    });
    // The bytes can meet the room's login answer (no room entered) or come
    // after it (the room's connection is lost); either way the client closes.
    const int16_t state = log_in(peer, 0);
    ASSERT_TRUE(state == metaserver_state_in_room || state == metaserver_state_connection_lost ||
                state == metaserver_state_no_room)
        << state << ", " << seed;
    if (state != metaserver_state_no_room) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (get_metaserver_lobby_context()->state == metaserver_state_in_room &&
               std::chrono::steady_clock::now() < deadline)
            turns(20);
        EXPECT_EQ(get_metaserver_lobby_context()->state, metaserver_state_connection_lost) << seed;
    }
    EXPECT_FALSE(metaserver_client_connected()) << seed;
    // The lobby is still usable: the next login goes through.
    disconnect_from_metaserver();
    started_meeting_peer good({});
    EXPECT_EQ(log_in(good, 0), metaserver_state_in_room);
}

// The real clock moved on by the offset.
uint32_t clock_offset = 0;
uint32_t shifted_clock()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count()) +
           clock_offset;
}

TEST_F(MetaserverLobby, KeepalivesGoOutOnlyWhileLoggedIn)
{
    clock_offset = 0;
    set_machine_tick_count_for_testing(shifted_clock);
    started_meeting_peer peer({});
    ASSERT_EQ(log_in(peer, 0), metaserver_state_in_room);
    sent_types().clear();
    idle_metaserver_connection(); // the last send was just now
    EXPECT_TRUE(sent_types().empty());
    clock_offset = 181000;
    idle_metaserver_connection();
    idle_metaserver_connection();
    EXPECT_EQ(sent_types(), std::vector<int16_t>{metaserver_keepalive_packet});
    EXPECT_TRUE(peer.wait_for([](const std::string& line) {
        return line.compare(0, 5, "recv ") == 0 && line.find(" dead00ca") != std::string::npos;
    }));
    disconnect_from_metaserver();
    clock_offset = 400000;
    idle_metaserver_connection();
    EXPECT_EQ(sent_types().size(), 1u);
    set_machine_tick_count_for_testing(nullptr);
}

} // namespace
} // namespace metaserver_lobby_test
