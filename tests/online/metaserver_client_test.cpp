// The service connection in the test process against the test meeting peer
// started as a child on 127.0.0.1: the login, the challenge, the room login,
// the events, the keep-alives, and the connection closed on broken streams.
#include "online/metaserver_client.h"

#include "base/machine.h"
#include "meeting_peer_child.h"
#include "network/tcp_module.h"
#include "network/yarl.h"
#include "online/account_key.h"
#include "online_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace metaserver_client_test {
namespace {

// What the event procedure has collected. The client gets its address as context, so it must
// outlive the connection. Tests that loop over several peers reset it, or events of the previous
// round would satisfy has().
struct seen_events
{
    std::vector<int16_t>                    numbers;
    std::vector<metaserver_room_list_entry> rooms;
    std::string                             text;
};

void record_event(int16_t event, const void* data, int32_t length, void* context)
{
    seen_events* seen = static_cast<seen_events*>(context);
    seen->numbers.push_back(event);
    if (event == metaserver_event_room_list) {
        metaserver_room_list_entry room;
        // The list carries no count to this procedure; items are taken until get_room_list_item
        // answers false.
        for (int32_t n = 0; get_room_list_item(data, n, &room); n++)
            seen->rooms.push_back(room);
    }
    // The text is copied by its length, so it needs no NUL at the end.
    if (event == metaserver_event_unknown_message)
        seen->text.assign(static_cast<const char*>(data), size_t(length));
}

int count_of(const std::vector<int16_t>& numbers, int16_t event)
{
    int found = 0;
    for (int16_t number : numbers)
        found += number == event;
    return found;
}

// A clock that moves only when a test sets it, so intervals of minutes can be checked to the
// millisecond without waiting.
uint32_t test_clock = 1000;
uint32_t read_test_clock()
{
    return test_clock;
}

class MetaserverClient : public online_service_test
{
  protected:
    // Connects to the peer's meeting port as "tester" with the key of password.
    bool connect(started_meeting_peer& peer, const char* password)
    {
        // A peer that did not report its three ports cannot be used, so this fails before any
        // connection attempt.
        if (peer.ports.size() != 3)
            return false;
        metaserver_login_record login;
        if (!make_tester_login(&login, block, password))
            return false;
        // A recognisable value: 77 is 0x4D, which the login test looks for in the bytes the peer
        // received.
        login.user_id = 77;
        // Kept so that a test can later compare the size of the player data packet with the block
        // that was handed over.
        block_length = login.player_data_length;
        const std::string host = meeting_host(peer);
        return connect_to_metaserver(host.c_str(), record_event, &login, &seen);
    }

    // Runs lobby turns until the condition holds, at most five seconds.
    template <typename condition>
    bool pump_until(condition holds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the first turn, so events already recorded count at once
        // and no further packets are processed.
        while (!holds()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Events reach record_event from these turns on the test's own thread. The short sleep
            // after it gives the peer and the network time to deliver more.
            idle_metaserver_client();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    bool has(int16_t event) { return count_of(seen.numbers, event) > 0; }

    // Logs in and enters the first room.
    void enter_room(started_meeting_peer& peer)
    {
        ASSERT_TRUE(connect(peer, "secret"));
        ASSERT_TRUE(pump_until([&] { return has(metaserver_event_room_list); }));
        ASSERT_FALSE(seen.rooms.empty());
        // This call handles the room's answers itself: its accepted and entered events are already
        // recorded when it returns.
        ASSERT_TRUE(login_to_room(uint32_t(seen.rooms[0].address), seen.rooms[0].port));
    }

    seen_events seen;
    uint8_t     block[128] = {};
    int16_t     block_length = 0;
};

TEST_F(MetaserverClient, LoginAnswersTheChallengeAndEntersARoomWithTheToken)
{
    started_meeting_peer peer({});
    enter_room(peer);
    EXPECT_TRUE(metaserver_client_connected());
    EXPECT_EQ(get_user_id(), 1234);
    // The challenge was answered without an event; the room's own events follow.
    EXPECT_EQ(seen.numbers.front(), metaserver_event_room_list);
    EXPECT_TRUE(has(metaserver_event_room_login_accepted));
    EXPECT_TRUE(has(metaserver_event_room_entered));
    EXPECT_FALSE(has(metaserver_event_refused));
    // Only this event is waited for. The player list and the player's own data are expected to
    // have come before it, so the two checks after it do not pump again.
    EXPECT_TRUE(pump_until([&] { return has(metaserver_event_order_members); }));
    EXPECT_TRUE(has(metaserver_event_player_list));
    EXPECT_TRUE(has(metaserver_event_own_player_data));

    // The 284-byte login with its user id, the answer, the room login with
    // the token the peer handed out, and the player data block.
    ASSERT_TRUE(peer.wait_for([](const std::string& line) {
        return line.find("dead0067") != std::string::npos;
    }));
    const std::vector<std::string> logins = peer.packets("recv", 100);
    ASSERT_EQ(logins.size(), 1u);
    // Two hex digits stand for each byte, so every offset into these strings is twice the byte
    // offset: digit 32 is byte 16.
    EXPECT_EQ(logins[0].size(), 284u * 2);
    EXPECT_EQ(logins[0].substr(32, 8), "0000004d"); // user id 77
    EXPECT_EQ(peer.packets("recv", 109).size(), 1u);
    const std::vector<std::string> sends = peer.packets("send", 7);
    const std::vector<std::string> room_logins = peer.packets("recv", 101);
    ASSERT_EQ(sends.size(), 1u);
    ASSERT_EQ(room_logins.size(), 1u);
    // The 32-byte token is at byte 16 of the accepted packet (digit 32) and right after the 8-byte
    // header of the room login (digit 16). Both stretches must be identical.
    EXPECT_EQ(room_logins[0].substr(16, 64), sends[0].substr(32, 64));
    const std::vector<std::string> data = peer.packets("recv", 103);
    ASSERT_EQ(data.size(), 1u);
    // 16 digits of header, then two for each byte of the block.
    EXPECT_EQ(data[0].size(), 16u + 2u * size_t(block_length));
}

// The connection itself succeeds with a wrong password; the refusal arrives later as an event, so
// connect() must be true here.
TEST_F(MetaserverClient, AWrongKeyIsRefused)
{
    started_meeting_peer peer({});
    ASSERT_TRUE(connect(peer, "wrong"));
    EXPECT_TRUE(pump_until([&] { return has(metaserver_event_refused); }));
    EXPECT_FALSE(has(metaserver_event_room_list));
}

TEST_F(MetaserverClient, ChallengesOtherThanTypeOneGetZeros)
{
    // Type 0 would ask for the password itself: it never leaves the machine,
    // and this peer refuses the login; it lets type 5 pass.
    for (const char* type : {"0", "5"}) {
        SCOPED_TRACE(type);
        seen = {};
        started_meeting_peer peer({"--challenge", type});
        ASSERT_TRUE(connect(peer, "secret"));
        EXPECT_TRUE(pump_until([&] {
            return has(type[0] == '0' ? metaserver_event_refused : metaserver_event_room_list);
        }));
        // The answer is looked up only after the peer's log has been quiet for 200 ms, so a second
        // answer would be counted too.
        const std::vector<std::string> answers = peer.packets_after("recv", 109, 200);
        ASSERT_EQ(answers.size(), 1u);
        // Past the 16 digits of header the answer is 16 bytes, all zero, which makes 32 digits.
        EXPECT_EQ(answers[0].substr(16), std::string(32, '0'));
        // The connection is closed while this round's peer still runs; the next round then starts
        // with none open.
        close_metaserver_connection();
    }
}

// The peer is started only to learn a port number and is then stopped, which leaves a port where
// nothing listens.
TEST_F(MetaserverClient, NothingListeningFailsAtOnceAndLeavesNothingOpen)
{
    started_meeting_peer peer({});
    ASSERT_EQ(peer.ports.size(), 3u);
    const int port = peer.ports[0];
    kill(peer.process, SIGTERM);
    // Waiting for the child to end makes sure its listening socket is gone before the connect
    // below.
    waitpid(peer.process, nullptr, 0);
    // The process is already reaped and its number may be reused by the system, so it must not be
    // signalled or waited for again.
    peer.process = -1;
    metaserver_login_record login = {};
    login.product_code = login.login_name = login.build_date = login.build_time = "";
    const std::string host = "127.0.0.1:" + std::to_string(port);
    EXPECT_FALSE(connect_to_metaserver(host.c_str(), record_event, &login, &seen));
    EXPECT_FALSE(metaserver_client_connected());
    EXPECT_TRUE(sent_types().empty());
}

// A refused login hands out no token, so login_to_room has nothing to present and answers false.
// The service connection is left open by that.
TEST_F(MetaserverClient, RoomLoginWithoutATokenKeepsTheConnection)
{
    started_meeting_peer peer({});
    ASSERT_TRUE(connect(peer, "wrong"));
    ASSERT_TRUE(pump_until([&] { return has(metaserver_event_refused); }));
    EXPECT_FALSE(login_to_room(0x7F000001, uint16_t(peer.ports[1])));
    EXPECT_TRUE(metaserver_client_connected());
}

TEST_F(MetaserverClient, ARefusingRoomGivesFalseBeforeTheWaitEnds)
{
    started_meeting_peer peer({"--refusing-room", "0"});
    ASSERT_TRUE(connect(peer, "secret"));
    ASSERT_TRUE(pump_until([&] { return has(metaserver_event_room_list); }));
    ASSERT_FALSE(seen.rooms.empty());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(login_to_room(uint32_t(seen.rooms[0].address), seen.rooms[0].port));
    // The time limit tells a refusal from a timeout: false must come from the room's own answer,
    // in less than four seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    EXPECT_TRUE(has(metaserver_event_room_closed));
    // The second room still accepts the login, so a refusal uses up neither the token nor the
    // stored room list.
    EXPECT_TRUE(login_to_room(uint32_t(seen.rooms[1].address), seen.rooms[1].port));
}

TEST_F(MetaserverClient, TheServersKeepaliveIsAnsweredWithOneAndNoEvent)
{
    started_meeting_peer peer({"--keepalive"});
    ASSERT_TRUE(connect(peer, "secret"));
    ASSERT_TRUE(pump_until([&] { return has(metaserver_event_room_list); }));
    // The room list stops the turn while outside a room: the keep-alive waits.
    EXPECT_EQ(sent_count(metaserver_keepalive_packet), 0);
    // This turn takes up the keep-alive that was left waiting behind the room list.
    idle_metaserver_client();
    EXPECT_TRUE(pump_until([&] { return sent_count(metaserver_keepalive_packet) > 0; }));
    EXPECT_TRUE(peer.wait_for([](const std::string& line) {
        // 0xca is 202, the keep-alive type; the "recv " prefix picks the lines for packets that
        // came from the client.
        return line.compare(0, 5, "recv ") == 0 && line.find(" dead00ca") != std::string::npos;
    }));
    EXPECT_EQ(sent_count(metaserver_keepalive_packet), 1);
    // Comparing the whole list proves that the keep-alive was answered without reaching the event
    // procedure.
    EXPECT_EQ(seen.numbers, std::vector<int16_t>{metaserver_event_room_list});
}

TEST_F(MetaserverClient, OneKeepaliveAfterThreeMinutesWithoutASend)
{
    started_meeting_peer peer({});
    // The clock is replaced before connecting, so the time of the last send is taken from it as
    // well.
    set_machine_tick_count_for_testing(read_test_clock);
    test_clock = 1000;
    ASSERT_TRUE(connect(peer, "secret"));
    ASSERT_TRUE(pump_until([&] { return has(metaserver_event_room_list); }));
    const uint32_t last = test_clock; // the password answer went out at this time
    sent_types().clear();
    // The limit is strict: exactly 180000 ms after the last send nothing goes out, and one
    // millisecond later a keep-alive does. The second call at that time sends nothing because the
    // first one restarted the interval.
    test_clock = last + 180000;
    send_metaserver_keepalive();
    EXPECT_TRUE(sent_types().empty());
    test_clock = last + 180001;
    send_metaserver_keepalive();
    send_metaserver_keepalive();
    EXPECT_EQ(sent_types(), std::vector<int16_t>{metaserver_keepalive_packet});
    // Any send resets the timer.
    test_clock += 170000;
    send_lobby_entered();
    test_clock += 170000;
    // By now 340000 ms have passed since the keep-alive but only 170000 since the lobby packet, so
    // nothing is due and the lobby packet stays the last one sent.
    send_metaserver_keepalive();
    EXPECT_EQ(sent_types().back(), metaserver_lobby_entered_packet);
}

// Each fault breaks the packet framing; a length of 7, for one, is less than the 8-byte header it
// has to include. The client must close by itself and report no event, since the login never
// completed.
TEST_F(MetaserverClient, BrokenStreamsCloseTheConnection)
{
    for (const char* fault : {"bad-magic", "length-7", "length-20000"}) {
        SCOPED_TRACE(fault);
        seen = {};
        started_meeting_peer peer({"--fault", fault});
        ASSERT_TRUE(connect(peer, "secret"));
        EXPECT_TRUE(pump_until([] { return !metaserver_client_connected(); }));
        EXPECT_TRUE(seen.numbers.empty());
        close_metaserver_connection();
    }
}

// Where one write ends and the next begins must not matter: single bytes have to be gathered into
// packets, and two packets arriving together have to be taken apart.
TEST_F(MetaserverClient, SplitAndJoinedWritesGiveTheSameEvents)
{
    for (const char* fault : {"one-byte", "two-packets"}) {
        SCOPED_TRACE(fault);
        seen = {};
        started_meeting_peer peer({"--fault", fault});
        ASSERT_TRUE(connect(peer, "secret"));
        EXPECT_TRUE(pump_until([&] { return has(metaserver_event_room_list); }));
        EXPECT_EQ(get_user_id(), 1234);
        EXPECT_EQ(seen.rooms.size(), 2u);
        close_metaserver_connection();
    }
}

TEST_F(MetaserverClient, TheRoomDroppingTheConnectionGivesEvent13)
{
    started_meeting_peer peer({"--drop-in-room"});
    enter_room(peer);
    EXPECT_TRUE(pump_until([&] { return has(metaserver_event_connection_lost); }));
    // The turns go on until the loss is seen, and it must be reported once, not again for the same
    // closed connection.
    EXPECT_EQ(count_of(seen.numbers, metaserver_event_connection_lost), 1);
    EXPECT_FALSE(metaserver_client_connected());
}

TEST_F(MetaserverClient, TheLobbyModeDropsEveryWaitingPacket)
{
    started_meeting_peer peer({});
    enter_room(peer);
    // What the room sent after the login waits in the queue: once the peer
    // has logged nothing for half a second, and its last packets had time
    // to arrive.
    peer.packets_after("send", 0, 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Events from entering the room are forgotten, so whatever is recorded from here on was
    // handled after the mode change.
    seen.numbers.clear();
    send_player_mode(0);
    idle_metaserver_client();
    // The room answers the mode change with the player's new list row; on
    // a loaded machine that answer can already be in. Nothing else is.
    EXPECT_LE(seen.numbers.size(), 1u);
    // Comparing the count with the size means that anything recorded is a player list; an empty
    // record passes as well.
    EXPECT_EQ(count_of(seen.numbers, metaserver_event_player_list), int(seen.numbers.size()));
}

TEST_F(MetaserverClient, GamesAreUpdatedAndRemovedOnlyOnceAnnounced)
{
    started_meeting_peer peer({});
    enter_room(peer);
    const uint8_t blob[4] = {};
    sent_types().clear();
    // No game has been announced yet, so these four calls must put nothing on the wire.
    update_metaserver_game(3453, 0, blob, 4);
    remove_metaserver_game();
    send_game_start(5);
    announce_game_player_list();
    EXPECT_TRUE(sent_types().empty());
    create_metaserver_game(3453, 0, blob, 4);
    // An update travels as another create packet, which is why that type is expected twice. The
    // second remove finds no announced game and sends nothing: six calls, five packets.
    update_metaserver_game(3453, 0, blob, 4);
    announce_game_player_list();
    send_game_start(5);
    remove_metaserver_game();
    remove_metaserver_game();
    EXPECT_EQ(sent_types(), (std::vector<int16_t>{metaserver_create_game_packet,
                                                metaserver_create_game_packet,
                                                metaserver_game_player_list_follows_packet,
                                                metaserver_start_game_packet,
                                                metaserver_remove_game_packet}));
}

TEST(MetaserverClientTables, AddressesBuddiesAndOrderMembers)
{
    // Room for the longest address, 15 characters, and its NUL.
    char text[16];
    // The highest byte comes first: C0 is 192, A8 is 168, then 1 and 2.
    format_ip_address(0xC0A80102, text);
    EXPECT_STREQ(text, "192.168.1.2");
    format_ip_address(0xFFFFFFFF, text);
    EXPECT_STREQ(text, "255.255.255.255");

    metaserver_buddy_entry buddies[metaserver_buddy_count] = {};
    buddies[0] = {17, 2, {}};
    // An id of -1 ends the table, so player 99 behind it is not found and gets 0, like the id 5
    // that is not listed at all.
    buddies[1] = {-1, 0, {}};
    buddies[2] = {99, 1, {}}; // after the end of the table
    set_buddy_table(buddies);
    EXPECT_EQ(get_buddy_status(17), 2);
    EXPECT_EQ(get_buddy_status(99), 0);
    EXPECT_EQ(get_buddy_status(5), 0);

    std::vector<metaserver_order_member> members(60, {3, 1});
    int16_t count = 0;
    // The table keeps at most 50 members: 2 stays 2, 60 is cut to 50 and -1 counts as none. The
    // order matters, since -1 follows a full table and shows that old entries are cleared.
    for (int16_t given : {int16_t{2}, int16_t{60}, int16_t{-1}}) {
        set_order_members(given, members.data());
        const metaserver_order_member* kept = get_order_members(&count);
        EXPECT_EQ(count, given == 60 ? 50 : given < 0 ? 0 : given);
        EXPECT_EQ(kept[count > 0 ? count - 1 : 0].player_id, count > 0 ? 3 : 0);
        // The last slot is filled only when 60 were given; after 2 or -1 it must read zero.
        EXPECT_EQ(kept[49].player_id, count == 50 ? 3 : 0);
    }
}

} // namespace
} // namespace metaserver_client_test
