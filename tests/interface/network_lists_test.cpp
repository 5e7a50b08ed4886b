// The lists of network play: player lists with their team rows and order,
// the chat log's rows, the game lists' pings, order and countdown, the
// shared ping table, and the registration of every control kind. The room
// chooser works on the online lobby's room table, logged in to the test
// meeting peer.
#include "interface/controls/icon_popup_control.h"
#include "interface/network_game_lists.h"
#include "interface/player_lists.h"
#include "interface/room_chooser.h"

#include "base/stand_ins.h"
#include "collection_writer.h"
#include "shapes/collections.h"
#include "base/string_functions.h"
#include "control_test_fixture.h"
#include "network/yarl.h"
#include "online/meeting_peer_child.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dialog_tests {
namespace {

// Opens small dialogs, changes their lists through the public calls and compares what the rows
// then hold, often squeezed into one string such as "3,T5,5,7". Time passes when a test moves
// stepped_clock and calls idle_dialogs(), which drives pings, countdowns and repeated requests;
// the room login test alone switches to the real clock. Requests and drawn text are caught by
// observers that append to file-wide vectors, so tests clear these before counting and take the
// observers away afterwards. The ping table and the room table are shared too, and the fixtures
// reset them around the tests.
constexpr int16_t list_id = 1;

// A captain of -1 means no team, the player's own id makes him a captain, and another id makes him
// a member. The team name is the same for everybody, so teams can't be told apart by it.
player_information make_player(int32_t id, int32_t captain, const char* name)
{
    player_information player;
    std::memset(&player, 0, sizeof player);
    player.player_identifier = id;
    player.captain_identifier = captain;
    player.team = -1;
    copy_string(player.appearance.name, name, sizeof player.appearance.name);
    copy_string(player.appearance.team_name, "team", sizeof player.appearance.team_name);
    player.appearance.badge_frame = -1;
    return player;
}

class PlayerListTest : public ControlTest
{
  protected:
    dialog_record* open_list(uint32_t kind = player_list_control_kind)
    {
        return open({{0, 0, 300, 300}, {{kind, list_id, {0, 0, 200, 220}, "players"}}});
    }

    // The rows as "key" or "Tkey" for team rows, in list order.
    static std::string rows(dialog_record* dialog)
    {
        std::string text;
        for (int16_t row = 0; row < count_list_items(dialog, list_id); row++) {
            int16_t captain = 0;
            // A team row has the same key as its captain, so without the T the two rows would read
            // alike. The captain variable is there to receive a value that is not used.
            text += std::string(row ? "," : "") + (player_list_row_is_team(dialog, list_id, row, &captain) ? "T" : "") +
                    std::to_string(get_player_list_entry(dialog, list_id, row));
        }
        return text;
    }

    // The size passed along must be that of the row type, since the record is copied out as plain
    // bytes.
    static player_list_row read_row(dialog_record* dialog, int16_t row)
    {
        player_list_row record;
        get_list_item(dialog, list_id, row, &record, sizeof record);
        return record;
    }
};

TEST_F(PlayerListTest, CaptainsHeadTheirTeamsAndLeaveWithTheirTeamRow)
{
    dialog_record*     dialog = open_list();
    player_information captain = make_player(5, 5, "Cap");
    player_information member = make_player(7, 5, "Member");
    player_information loner = make_player(3, -1, "Loner");
    // The member goes in before his captain, so the expected order can't come from the order of
    // the calls.
    add_player_list_entry(dialog, list_id, &member, 7, 0, true);
    add_player_list_entry(dialog, list_id, &captain, 5, 0, true);
    add_player_list_entry(dialog, list_id, &loner, 3, 0, true);
    EXPECT_EQ(rows(dialog), "3,T5,5,7");
    // Adding him again replaces both rows.
    add_player_list_entry(dialog, list_id, &captain, 5, 0, true);
    EXPECT_EQ(rows(dialog), "3,T5,5,7");
    // One removal takes two rows, the captain and his team row. Player 7 stays listed although his
    // record still names 5 as captain. A second removal finds nothing and returns -1.
    EXPECT_EQ(remove_player_list_entry(dialog, list_id, 5), 0);
    EXPECT_EQ(rows(dialog), "3,7");
    EXPECT_EQ(remove_player_list_entry(dialog, list_id, 5), -1);
    // Becoming captain brings the team row; ceasing takes it away.
    player_information promoted = make_player(7, 7, "Member");
    update_player_list_entry(dialog, list_id, &promoted, 7);
    EXPECT_EQ(rows(dialog), "3,T7,7");
    // The old record names captain 5, who is no longer listed: player 7 loses his team row and no
    // other row appears.
    update_player_list_entry(dialog, list_id, &member, 7);
    EXPECT_EQ(rows(dialog), "3,7");
}

TEST_F(PlayerListTest, InactivePlayersSortAfterEveryActiveOne)
{
    dialog_record*     dialog = open_list();
    // By name "aaa" would come first, so its last place can only come from being inactive.
    player_information idle = make_player(1, -1, "aaa");
    player_information bravo = make_player(2, -1, "bravo");
    player_information alpha = make_player(3, -1, "ALPHA");
    add_player_list_entry(dialog, list_id, &idle, 1, 0, false);
    add_player_list_entry(dialog, list_id, &bravo, 2, 0, true);
    add_player_list_entry(dialog, list_id, &alpha, 3, 0, true);
    std::string order = rows(dialog);
    // The ids have one digit, so the last character is the whole key of the last row.
    EXPECT_EQ(order.substr(order.size() - 1), "1") << order;
    EXPECT_FALSE(list_item_is_selectable(dialog, list_id, find_player_list_entry(dialog, list_id, 1)));
}

TEST_F(PlayerListTest, NoPlayerIdGivesFlag8AndNamesAreTerminated)
{
    dialog_record*     dialog = open_list();
    player_information player = make_player(0, -1, "x");
    // Fills both names to their last byte, leaving no terminator. The list has to set one in its
    // own copy, at index 31.
    std::memset(player.appearance.name, 'N', sizeof player.appearance.name);
    std::memset(player.appearance.team_name, 'T', sizeof player.appearance.team_name);
    add_player_list_entry(dialog, list_id, &player, 0, 0, true);
    // A negative id that is its own captain still gets a team row, with the sign kept in the key.
    player_information negative = make_player(-5, -5, "neg");
    add_player_list_entry(dialog, list_id, &negative, -5, 0, true);
    int16_t         row = find_player_list_entry(dialog, list_id, 0);
    player_list_row record = read_row(dialog, row);
    EXPECT_TRUE(record.row_flags & player_row_no_player_id);
    EXPECT_EQ(record.player.appearance.name[31], '\0');
    EXPECT_EQ(record.player.appearance.team_name[31], '\0');
    EXPECT_EQ(rows(dialog).find("T-5") != std::string::npos, true) << rows(dialog);
    // Drawing every row stays within the records (ASan) with art missing.
    invalidate_dialog(dialog);
    draw_dialogs(frame);
    // The flag runs opposite to the argument: false sets the hidden status and true removes it.
    dim_player_list(dialog, list_id, false);
    EXPECT_TRUE(read_row(dialog, row).row_flags & player_row_status_hidden);
    dim_player_list(dialog, list_id, true);
    EXPECT_FALSE(read_row(dialog, row).row_flags & player_row_status_hidden);
}

// Shared by both observers below and by several tests; each test that counts clears it before
// installing them.
std::vector<std::string> stand_in_calls;
void count_stand_in(const char*, const char* function)
{
    stand_in_calls.push_back(function);
}

// The service's requests, by the packets they build, under the names of the
// operations that send them.
void count_metaserver_send(int16_t type)
{
    // Packet types other than these three are ignored, so unrelated traffic does not disturb the
    // counts.
    if (type == metaserver_buddy_list_request_packet)
        stand_in_calls.push_back("request_buddy_list");
    else if (type == metaserver_order_list_request_packet)
        stand_in_calls.push_back("request_order_list");
    else if (type == metaserver_player_info_packet)
        stand_in_calls.push_back("set_metaserver_player_info");
}

TEST_F(PlayerListTest, BuddyAndOrderListsAskTheServiceOncePerMinute)
{
    stand_in_calls.clear();
    set_stand_in_observer_for_testing(count_stand_in);
    set_metaserver_send_observer_for_testing(count_metaserver_send);
    open({{0, 0, 300, 300},
          {{buddy_list_control_kind, 1, {0, 0, 100, 220}, "buddies"},
           {order_list_control_kind, 2, {100, 0, 200, 220}, "order"}}});
    // The comparison yields 0 or 1, so adding it counts the matching names.
    auto count = [](const char* name) {
        int n = 0;
        for (const std::string& call : stand_in_calls)
            n += call == name;
        return n;
    };
    // The clock moves only in this loop, so the real running time has no effect. Ten steps of
    // 15000 ms make 150 s, short of a third full minute.
    for (int step = 0; step < 10; step++) {
        stepped_clock += 15000;
        idle_dialogs();
    }
    // The observers are taken away before the checks: they are global and would go on recording in
    // the tests that follow.
    set_stand_in_observer_for_testing(nullptr);
    set_metaserver_send_observer_for_testing(nullptr);
    // 150 s of idling: asked at 60 s beyond the start, then a minute later.
    EXPECT_EQ(count("request_buddy_list"), 2);
    EXPECT_EQ(count("request_order_list"), 2);
}

class ChatTest : public DemoControlTest
{
  protected:
    dialog_record* open_chat()
    {
        dialog_record* dialog = open({{0, 0, 300, 300}, {{chat_control_kind, list_id, {0, 0, 200, 224}, "chat"}}});
        // The interface's fonts are not loaded here: the log writes in the demo font.
        get_list_data(dialog, list_id)->font = font;
        return dialog;
    }
};

TEST_F(ChatTest, KindsAddRowsAndLongSystemLinesWrap)
{
    dialog_record* dialog = open_chat();
    const rgb_color red = {0xffff, 0, 0, 0};
    add_chat_line(dialog, list_id, chat_system_line, nullptr, nullptr, "short");
    EXPECT_EQ(count_list_items(dialog, list_id), 1);
    // A kind below or above the valid ones adds no row, and the count stays at 1.
    add_chat_line(dialog, list_id, -1, "x", &red, "none");
    add_chat_line(dialog, list_id, 3, "x", &red, "none");
    EXPECT_EQ(count_list_items(dialog, list_id), 1);
    // Groups of five letters and a space give the wrapping places to break. With 1000 characters
    // the text is also far longer than a row can store.
    std::string long_text(1000, 'w');
    for (size_t i = 5; i < long_text.size(); i += 6)
        long_text[i] = ' ';
    std::string sender(100, 's');
    add_chat_line(dialog, list_id, chat_line, sender.c_str(), &red, long_text.c_str());
    chat_row line;
    get_list_item(dialog, list_id, 1, &line, sizeof line);
    // The stored text is cut to 255 characters and the sender to 31, each leaving room for the
    // terminator.
    EXPECT_EQ(std::strlen(line.text), 255u);
    EXPECT_EQ(std::strlen(line.sender), 31u);
    add_chat_line(dialog, list_id, chat_system_line, nullptr, nullptr, long_text.c_str());
    // Two rows were there before, the short system line and the chat line, so whatever exceeds 2
    // belongs to the wrapped line.
    int16_t wrapped = count_list_items(dialog, list_id) - 2;
    EXPECT_GT(wrapped, 1);
    std::string joined;
    for (int16_t row = 2; row < count_list_items(dialog, list_id); row++) {
        get_list_item(dialog, list_id, row, &line, sizeof line);
        joined += line.text;
    }
    // Joining the rows must give back the first 255 characters exactly, so a break may neither
    // drop nor add a space. The cut falls inside a word: 42 groups take 252 characters, and three
    // letters of the next remain.
    EXPECT_EQ(joined, long_text.substr(0, 255));
    invalidate_dialog(dialog);
    draw_dialogs(frame);
}

TEST_F(ChatTest, TheLogKeeps64Rows)
{
    dialog_record* dialog = open_chat();
    // Lines "0" to "64" are 65, one more than fits. The oldest is dropped, so row 0 then holds
    // "1".
    for (int n = 0; n < 65; n++)
        add_chat_line(dialog, list_id, chat_line, "me", nullptr, std::to_string(n).c_str());
    EXPECT_EQ(count_list_items(dialog, list_id), 64);
    chat_row line;
    get_list_item(dialog, list_id, 0, &line, sizeof line);
    EXPECT_STREQ(line.text, "1");
}

// ---- Game lists ----

network_game_description make_game(uint32_t address, int32_t arrival, uint16_t flags = 0)
{
    network_game_description game;
    std::memset(&game, 0, sizeof game);
    copy_string(game.game_name, ("game " + std::to_string(address)).c_str(), sizeof game.game_name);
    game.host_address = address;
    game.ping_time = ping_unmeasured;
    game.flags = flags;
    game.parameters.game_mode = 1;
    game_arrival(&game) = arrival;
    game_time_left(&game) = -1;
    return game;
}

class GameListTest : public ControlTest
{
  protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // Each test starts with an empty ping table under the test's control, so slots taken by an
        // earlier test can't count here.
        reset_game_pings_for_testing(true);
    }
    void TearDown() override
    {
        // The dialogs go first, because disposing a game list still works on the ping table; the
        // table is reset after that.
        ControlTest::TearDown();
        reset_game_pings_for_testing(false);
    }

    dialog_record* open_games(uint32_t kind = game_list_control_kind)
    {
        return open({{0, 0, 400, 400}, {{kind, list_id, {0, 0, 300, 300}, "games"}}});
    }

    static std::string rows(dialog_record* dialog)
    {
        std::string text;
        for (int16_t row = 0; row < count_list_items(dialog, list_id); row++) {
            network_game_description game;
            get_list_item(dialog, list_id, row, &game, sizeof game);
            text += (row ? "," : "") + std::to_string(game.host_address);
        }
        return text;
    }

    // The address has to be in the list. Without a match the last row comes back, and for an empty
    // list a zeroed record.
    static network_game_description row_game(dialog_record* dialog, uint32_t address)
    {
        network_game_description game;
        std::memset(&game, 0, sizeof game);
        for (int16_t row = 0; row < count_list_items(dialog, list_id); row++) {
            get_list_item(dialog, list_id, row, &game, sizeof game);
            if (game.host_address == address)
                break;
        }
        return game;
    }
};

TEST_F(GameListTest, SilentHostsGetTenPingsAndSortAfterMeasuredOnes)
{
    dialog_record* dialog = open_games();
    for (uint32_t address : {1u, 2u, 3u}) {
        network_game_description game = make_game(address, static_cast<int32_t>(address));
        add_game_list_entry(dialog, list_id, &game);
    }
    // Nothing is measured yet, so the arrival alone decides the order.
    EXPECT_EQ(rows(dialog), "1,2,3");
    // 40 steps of 500 ms are 20 s of idling, long enough for the host that never answers to use up
    // its pings.
    for (int step = 0; step < 40; step++) {
        stepped_clock += 500;
        if (step == 3) {
            // The replies go in without a network: host 3 takes 40 ms and host 2 takes 90 ms.
            // Address 99 was never listed, and its reply must not create a slot.
            record_game_list_ping_reply(nullptr, 3, 0, 40);
            record_game_list_ping_reply(nullptr, 2, 0, 90);
            record_game_list_ping_reply(nullptr, 99, 0, 5); // no slot holds it
        }
        idle_dialogs();
    }
    int16_t sent = 0, replies = 0;
    int32_t total = 0;
    ASSERT_TRUE(get_game_ping_slot_for_testing(1, &sent, &replies, &total));
    EXPECT_EQ(sent, maximum_pings_per_host);
    EXPECT_EQ(replies, 0);
    EXPECT_FALSE(get_game_ping_slot_for_testing(99, &sent, &replies, &total));
    EXPECT_EQ(row_game(dialog, 1).ping_time, ping_unmeasured);
    EXPECT_EQ(row_game(dialog, 3).ping_time, 40);
    // Arrival order would be 1, 2, 3. By ping it is 40, then 90, then the host without a reply.
    EXPECT_EQ(rows(dialog), "3,2,1");
    // An update keeps the measured ping.
    network_game_description update = make_game(3, 3);
    update.ping_time = ping_unmeasured;
    update_game_list_entry(dialog, list_id, &update);
    EXPECT_EQ(row_game(dialog, 3).ping_time, 40);
}

TEST_F(GameListTest, RowsSortByCategoryTimeLeftPingAndArrival)
{
    struct row_case
    {
        uint32_t address;
        uint16_t flags;
        int16_t  time_left;
        int32_t  ping;
        bool     selectable;
    };
    // Listed roughly in reverse of the expected order, so rows left as they were added would fail.
    // Unavailable outweighs running: case 1 has both flags and comes last. A password changes
    // neither the category nor whether the row can be selected.
    const row_case cases[] = {
        {1, game_row_unavailable | game_row_running, 5, 0, false},
        {2, game_row_unavailable, -1, 10, false},
        {3, game_row_running, 90, 0, false},
        {4, game_row_running, 30, 0, false},
        {5, game_row_full, -1, 0, false},
        {6, 0, -1, 0, true},
        {7, 0, -1, 20, true},
        {8, game_row_password, -1, 25, true},
        {9, 0, -1, 20, true}, // ties with 7: 'gaml' takes the earlier arrival
    };
    for (uint32_t kind : {game_list_control_kind, room_game_list_control_kind}) {
        dialog_record* dialog = open_games(kind);
        for (const row_case& c : cases) {
            network_game_description game = make_game(c.address, static_cast<int32_t>(c.address), c.flags);
            game_time_left(&game) = c.time_left;
            game.ping_time = c.ping;
            // The two kinds of list have their own add function, though they take the same record.
            if (kind == game_list_control_kind)
                add_game_list_entry(dialog, list_id, &game);
            else
                add_peer_list_entry(dialog, list_id, &game);
        }
        // Open games come first by ping, 20, 20, 25, and then the one with 0, which does not count
        // as fastest. The full game follows, then the running ones with 30 before 90, then the
        // unavailable ones. The lists differ only in the tie of 7 and 9: the room list puts the
        // later arrival first.
        EXPECT_EQ(rows(dialog), kind == game_list_control_kind ? "7,9,8,6,5,4,3,2,1" : "9,7,8,6,5,4,3,2,1");
        for (const row_case& c : cases) {
            int16_t row = 0;
            network_game_description game;
            for (row = 0; row < count_list_items(dialog, list_id); row++) {
                get_list_item(dialog, list_id, row, &game, sizeof game);
                if (game.host_address == c.address)
                    break;
            }
            EXPECT_EQ(list_item_is_selectable(dialog, list_id, row), c.selectable) << c.address;
        }
    }
}

TEST_F(GameListTest, RunningGamesCountDownToZero)
{
    dialog_record*           dialog = open_games();
    network_game_description running = make_game(1, 1, game_row_running);
    // Two seconds are left while the loop idles for eight steps of just over a second, so the
    // count must stop at 0 and not pass below it.
    game_time_left(&running) = 2;
    network_game_description unknown = make_game(2, 2, game_row_running);
    add_game_list_entry(dialog, list_id, &running);
    add_game_list_entry(dialog, list_id, &unknown);
    for (int step = 0; step < 8; step++) {
        stepped_clock += 1001;
        idle_dialogs();
    }
    network_game_description game = row_game(dialog, 1);
    // The other game's -1 means that its time is unknown; counting it down or raising it to 0
    // would turn that into a real value.
    EXPECT_EQ(game_time_left(&game), 0);
    game = row_game(dialog, 2);
    EXPECT_EQ(game_time_left(&game), -1);
}

TEST_F(GameListTest, TheRoomGameListAnnouncesThePlayerEveryTenSeconds)
{
    stand_in_calls.clear();
    set_stand_in_observer_for_testing(count_stand_in);
    set_metaserver_send_observer_for_testing(count_metaserver_send);
    auto sends = [] {
        int n = 0;
        for (const std::string& call : stand_in_calls)
            n += call == "set_metaserver_player_info";
        return n;
    };
    open_games(room_game_list_control_kind);
    // Opening the list announces the player at once, before any idling.
    EXPECT_EQ(sends(), 1);
    // Two steps of 5001 ms just pass the ten seconds. The fifth step comes only 5001 ms after the
    // third announcement, so it adds none.
    for (int step = 0; step < 5; step++) {
        stepped_clock += 5001;
        idle_dialogs();
    }
    set_stand_in_observer_for_testing(nullptr);
    set_metaserver_send_observer_for_testing(nullptr);
    EXPECT_EQ(sends(), 3); // at the start, after 10002 and after 20004 ms
}

TEST_F(GameListTest, The33rdGameHasNoSlotAndRemovalFreesOne)
{
    dialog_record* dialog = open_games();
    // 33 games for 32 slots. The last one still gets its row, as the count of 32 after one removal
    // shows, but it has no slot.
    for (uint32_t address = 1; address <= 33; address++) {
        network_game_description game = make_game(address, static_cast<int32_t>(address));
        add_game_list_entry(dialog, list_id, &game);
    }
    int16_t sent, replies;
    int32_t total;
    EXPECT_TRUE(get_game_ping_slot_for_testing(32, &sent, &replies, &total));
    EXPECT_FALSE(get_game_ping_slot_for_testing(33, &sent, &replies, &total));
    // Removing a game gives back its slot as well as its row, and game 34 can then take it.
    remove_game_list_entry(dialog, list_id, 1);
    EXPECT_EQ(count_list_items(dialog, list_id), 32);
    network_game_description again = make_game(34, 34);
    add_game_list_entry(dialog, list_id, &again);
    EXPECT_TRUE(get_game_ping_slot_for_testing(34, &sent, &replies, &total));
    // Clearing has to release the slots too, or a refilled list would soon run out of them.
    clear_game_list(dialog, list_id);
    EXPECT_EQ(count_list_items(dialog, list_id), 0);
    EXPECT_FALSE(get_game_ping_slot_for_testing(34, &sent, &replies, &total));
}

TEST_F(GameListTest, PeerDataIsTerminatedAndDrawnWithinTheRecord)
{
    dialog_record*           dialog = open_games();
    network_game_description game = make_game(1, 1);
    // Names without a terminator, a type and a plug-in count far out of the ordinary and a plug-in
    // list with no zero byte: a record as another machine might send it.
    std::memset(game.game_name, 'g', sizeof game.game_name);
    std::memset(game.map_name, 'm', sizeof game.map_name);
    game.parameters.game_type = 99;
    game.parameters.required_plugin_count = 200;
    std::memset(game.parameters.required_plugin_list, 0xff, sizeof game.parameters.required_plugin_list);
    add_game_list_entry(dialog, list_id, &game);
    network_game_description listed;
    // The selected entry is read back, so the checks see the list's own copy and not the record
    // built above.
    set_list_selection(dialog, list_id, 0);
    ASSERT_TRUE(get_selected_game_list_entry(dialog, list_id, &listed));
    EXPECT_EQ(listed.game_name[31], '\0');
    EXPECT_EQ(listed.map_name[63], '\0');
    invalidate_dialog(dialog);
    draw_dialogs(frame);
    dialog_record* panel = open({{0, 0, 300, 300}, {{game_info_control_kind, 2, {0, 0, 200, 200}, "game"}}});
    // The panel gets the raw record, not the copy the list has terminated, so it must cope with
    // such names by itself.
    set_game_info(panel, 2, &game, -1);
    invalidate_dialog(panel);
    draw_dialogs(frame);
}

TEST(NetworkVersions, GameVersionComesFromFlagBits18And19)
{
    network_game_description game;
    std::memset(&game, 0, sizeof game);
    // The two bits form a number that is added to 2: none set gives 2, 0x40000 gives 2 + 1 = 3,
    // and 0xC0000 gives 2 + 3 = 5.
    EXPECT_EQ(get_game_network_version(&game), 2);
    game.parameters.game_flags = 0x40000;
    EXPECT_EQ(get_game_network_version(&game), 3);
    game.parameters.game_flags = 0xC0000;
    EXPECT_EQ(get_game_network_version(&game), 5);
}

// ---- Texts of the game rows and the game panel ----

std::vector<std::string> drawn_lines;
// Shadowed text is reported with a flag of its own; skipping those calls keeps the shadow copies
// out of the record. The given length, not a terminator, decides how much is taken.
void record_line(const char* text, int32_t length, int32_t, int32_t, bool shadow)
{
    if (!shadow)
        drawn_lines.emplace_back(text, size_t(length));
}

class GameTextTest : public DemoControlTest
{
  protected:
    void SetUp() override
    {
        DemoControlTest::SetUp();
        reset_game_pings_for_testing(true);
        drawn_lines.clear();
        set_text_line_observer_for_testing(record_line);
    }
    void TearDown() override
    {
        // The observer goes first, so nothing drawn while the fixture shuts down is recorded.
        set_text_line_observer_for_testing(nullptr);
        DemoControlTest::TearDown();
        reset_game_pings_for_testing(false);
    }

    // The lines drawn for one game row.
    std::string row_text(const network_game_description& game)
    {
        dialog_record* dialog = open({{0, 0, 400, 400}, {{game_list_control_kind, list_id, {0, 0, 300, 380}, "games"}}});
        get_list_data(dialog, list_id)->font = font;
        // Closing the last list closed the service: the rows ask whether it runs.
        reset_game_pings_for_testing(true);
        add_game_list_entry(dialog, list_id, &game);
        // Whatever was drawn while the row was added is thrown away, so the text comes from the
        // one full draw below.
        drawn_lines.clear();
        invalidate_dialog(dialog);
        draw_dialogs(frame);
        // A dialog left open would be drawn again in the next case and mix its row into that text.
        close(dialog);
        std::string text;
        // The bar between lines keeps a search from matching across two of them.
        for (const std::string& line : drawn_lines)
            text += line + "|";
        return text;
    }
};

TEST_F(GameTextTest, RowsShowPlayersPingsAndOlderVersions)
{
    // Each case names a text that must appear and one that must not. A full game counts its
    // players against themselves, 5 of 5, whatever the limit. 250 is shown in milliseconds and
    // 1500 as 1.5 s. A version appears for game flags of 0 but not for 0x40000, and an unavailable
    // game leaves it out.
    struct
    {
        uint16_t    flags;
        uint8_t     players;
        int16_t     limit;
        int32_t     ping;
        uint32_t    game_flags;
        const char* shown;
        const char* not_shown;
    } cases[] = {
        {0, 3, 8, 250, 0x40000, "3 of 8 players", "v1."},
        {game_row_full, 5, 8, 1500, 0x40000, "5 of 5 players", "of 8"},
        {0, 3, 8, 1500, 0x40000, "1.5 s", "ms"},
        {0, 3, 8, 250, 0x40000, "250 ms", "--"},
        {0, 3, 8, ping_unmeasured, 0x40000, "--", "ms"},
        {0, 3, 8, 250, 0, "v1.2", "v1.3"},
        {game_row_unavailable, 3, 8, 250, 0, "3 of 8", "v1."},
        {game_row_password, 3, 8, 250, 0x40000, "password, ", "v1."},
    };
    for (const auto& c : cases) {
        network_game_description game = make_game(1, 1, c.flags);
        game.player_count = c.players;
        game.parameters.player_limit = c.limit;
        game.parameters.game_flags = c.game_flags;
        game.ping_time = c.ping;
        std::string text = row_text(game);
        EXPECT_NE(text.find(c.shown), std::string::npos) << c.shown << " in " << text;
        EXPECT_EQ(text.find(c.not_shown), std::string::npos) << c.not_shown << " in " << text;
    }
}

TEST_F(GameTextTest, ThePanelListsTheGamesOptions)
{
    // The third column is in ticks of which 30 make a second: 600 gives 20 seconds and 3600 gives
    // 2 minutes, while 0 shows no such line. A team limit of -1 reads "Up to 0 teams" where teams
    // are shown, and 4 reads "4 teams". Difficulty 2 is left out and 4 is named.
    struct
    {
        uint32_t                 game_flags;
        int16_t                  team_limit;
        int32_t                  planning;
        int16_t                  difficulty;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
    } cases[] = {
        {0x80, -1, 0, 2, {}, {"Time limit"}},
        {0x12, -1, 600, 2,
         {"Planning time", "Players choose teams", "Planning: 20 seconds", "Alliances allowed", "Chat allowed",
          "Time limit: 0 minutes", "Up to 0 teams"},
         {"Difficulty", "Computer players"}},
        {0x2 | 0x20 | 0x10000 | 0x100000, 4, 3600, 4,
         {"4 teams", "Planning: 2 minutes", "Difficulty: Legendary", "Computer players", "Host watches",
          "Ranked game"},
         {"Players choose teams", "Planning time"}},
        {0x6000, -1, 0, 2, {}, {"Alliances allowed", "Chat allowed", "Planning:"}},
    };
    // One panel serves all the cases, so setting a game has to replace the old text; lines left
    // over from an earlier case would trip the checks for absent texts.
    dialog_record* dialog = open({{0, 0, 300, 300}, {{game_info_control_kind, 2, {0, 0, 200, 200}, "game"}}});
    for (const auto& c : cases) {
        network_game_description game = make_game(1, 1, game_row_running);
        copy_string(game.map_name, "Somewhere", sizeof game.map_name);
        game.parameters.game_flags = c.game_flags;
        game.parameters.team_limit = c.team_limit;
        game.parameters.planning_time = c.planning;
        game.parameters.difficulty = c.difficulty;
        game.parameters.game_type = 13;
        set_game_info(dialog, 2, &game, -1);
        std::string text;
        get_game_info_text_for_testing(dialog, 2, &text);
        // The name is the first line: six characters and the line break make the seven compared.
        EXPECT_EQ(text.substr(0, 7), "game 1\n") << text;
        EXPECT_NE(text.find("Somewhere"), std::string::npos) << text;
        for (const std::string& shown : c.shown)
            EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
        for (const std::string& hidden : c.not_shown)
            EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " in " << text;
    }
}

// ---- Icon popups and the room chooser ----

constexpr int16_t icon_size = 20;

// A collection whose sequence 0 has count frames of a 20 x 20 picture.
std::vector<uint8_t> icon_collection(int32_t count)
{
    written_collection collection = {};
    // A ramp of greys in 16-bit channels; the last, 31 * 0x800 = 0xf800, still fits.
    for (int n = 0; n < 32; n++)
        collection.colors.push_back({uint16_t(n * 0x800), uint16_t(n * 0x800), uint16_t(n * 0x800), 0});
    collection.bitmaps = {{"icon", icon_size, icon_size, 4, 0, false,
                           std::vector<uint32_t>(size_t(icon_size) * icon_size, 7)}};
    collection.instances = {{0, 0, 0, 0, 0, 0}};
    written_sequence icons = single_frame_sequence("icons", 0);
    // Every frame shows the same picture, so icons can be told apart by their index and not by
    // their pixels.
    icons.frames.assign(size_t(count), {-1, {0}});
    // The order fixes the sequence numbers: the icons must be number 0, the one the tests pass to
    // the popup.
    collection.sequences = {icons, single_frame_sequence("boxes", 0), single_frame_sequence("mark", 0)};
    return write_collection(collection);
}

class IconPopupTest : public ControlTest
{
  protected:
    // Collections are stored at version 4.
    static void add_collection(tag tag_id, const std::vector<uint8_t>& bytes)
    {
        // gtest's fatal assertions need a function that returns nothing, which is why storing a
        // collection is separate from load_icons().
        int32_t index = create_local_tag_with_id('.256', tag_to_string(tag_id), 4, tag_id);
        ASSERT_NE(index, -1);
        ASSERT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
    }

    // The bytes must be stored under the tag before load_collection() can find them.
    int16_t load_icons(tag tag_id, int32_t count)
    {
        add_collection(tag_id, icon_collection(count));
        return load_collection(tag_id);
    }

    dialog_record* open_popup(uint32_t kind = icon_popup_control_kind)
    {
        return open({{0, 0, 480, 480}, {{kind, 1, {10, 10, 34, 34}, "icons"}}});
    }

    // Press on the closed popup, move over cell n of the open grid (or a
    // point far away) and release there.
    static void choose(dialog_record* dialog, int16_t cell)
    {
        // The press has to come first, since it opens the grid whose cells are used next.
        send(15, 15, true, true);
        // A negative cell keeps this far rectangle, so the pointer is released at -97, -97,
        // outside the popup.
        rectangle2d rectangle = {-100, -100, -90, -90};
        if (cell >= 0)
            get_icon_popup_cell(dialog, 1, cell, &rectangle);
        // The pointer moves with the button still held and is then released at the same point, 3
        // pixels inside the cell.
        send(static_cast<int16_t>(rectangle.left + 3), static_cast<int16_t>(rectangle.top + 3), true);
        send(static_cast<int16_t>(rectangle.left + 3), static_cast<int16_t>(rectangle.top + 3), false);
    }
};

TEST_F(IconPopupTest, ColumnsFollowTheCountAndTheOpenRectangleTheLayout)
{
    // Ten icons in 3 columns need 4 rows, and a hundred in 8 columns need 13, as 12 rows hold only
    // 96. Layout 1 is narrower: 66 - 14 = 52. For a single icon that would leave 22 - 14 = 8, so
    // the width is held at one cell, 22.
    struct
    {
        int32_t count;
        int16_t layout;
        int16_t width;
        int16_t height;
    } cases[] = {
        {10, 0, 2 + 3 * 22, 2 + 4 * 22}, // 3 columns, 4 rows
        {10, 1, 3 * 22 - 14, 2 + 4 * 22},
        {100, 0, 2 + 8 * 22, 2 + 13 * 22}, // at most 8 columns by default
        {1, 1, 22, 2 + 22},                // never below one cell
    };
    for (const auto& c : cases) {
        dialog_record* dialog = open_popup();
        // Adding the count to the tag gives different counts different collections.
        int16_t        collection = load_icons(static_cast<tag>('ic00' + c.count), c.count);
        set_icon_popup_sequence(dialog, 1, collection, 0, -1, 0, 0);
        set_icon_popup_layout(dialog, 1, c.layout);
        rectangle2d open_rectangle;
        // False says that the popup is closed, yet the rectangle is filled in with the place the
        // grid would take, starting at the control's own corner.
        EXPECT_FALSE(get_icon_popup_open_rect(dialog, 1, &open_rectangle));
        EXPECT_EQ(open_rectangle.left, 10);
        EXPECT_EQ(open_rectangle.top, 10);
        EXPECT_EQ(open_rectangle.right - open_rectangle.left, c.width) << c.count << " " << c.layout;
        EXPECT_EQ(open_rectangle.bottom - open_rectangle.top, c.height) << c.count;
        EXPECT_EQ(get_icon_popup_count(dialog, 1), c.count);
    }
}

TEST_F(IconPopupTest, ChoosingSwapsCellsAndReleasingOutsideKeepsTheSelection)
{
    dialog_record* dialog = open_popup();
    set_icon_popup_sequence(dialog, 1, load_icons('icon', 10), 0, -1, 0, 0);
    // The chosen icon trades places with the one at position 0: icon 4 moves to the front and icon
    // 0 into cell 4.
    choose(dialog, 4);
    EXPECT_EQ(get_icon_popup_selection(dialog, 1), 4);
    // A whole press, move and release counts as one hit of the control.
    EXPECT_EQ(hits, std::vector<std::string>{"1 1"});
    rectangle2d open_rectangle;
    EXPECT_FALSE(get_icon_popup_open_rect(dialog, 1, &open_rectangle));
    // Cell 4 now shows icon 0 (position 0): choosing it selects icon 0.
    choose(dialog, 4);
    EXPECT_EQ(get_icon_popup_selection(dialog, 1), 0);
    // This puts icon 7 in front, so the release outside that follows has a selection other than 0
    // to preserve.
    choose(dialog, 7);
    choose(dialog, -1);
    EXPECT_EQ(get_icon_popup_selection(dialog, 1), 7);
    EXPECT_FALSE(get_icon_popup_open_rect(dialog, 1, &open_rectangle));
    // Hiding the selected icon selects the one taking its position.
    set_icon_popup_icon_shown(dialog, 1, 7, false);
    EXPECT_EQ(get_icon_popup_selection(dialog, 1), 8);
    // Showing the icon again does not give it back the selection.
    set_icon_popup_icon_shown(dialog, 1, 7, true);
    EXPECT_EQ(get_icon_popup_selection(dialog, 1), 8);
    // The popup has ten icons, so index 99 must be ignored.
    set_icon_popup_icon_shown(dialog, 1, 99, false);
    invalidate_dialog(dialog);
    draw_dialogs(frame);
}

// The dialog art's backgrounds: the closed popup's tab at its right (its
// face 0x405060), and the dark panel (0x101418) behind the open grid.
TEST_F(DemoControlTest, TheIconPopupLiesOnTheDialogArtsBackgrounds)
{
    dialog_record* dialog = open({{0, 0, 480, 480}, {{icon_popup_control_kind, 1, {10, 10, 30, 50}, "icons"}}});
    set_icon_popup_sequence(dialog, 1, load_collection('nepi'), 0, -1, 0, 0); // four 20 x 15 icons
    auto draw = [&] {
        // The frame is wiped before each draw, so a pixel that reads 0 was not painted by this
        // draw. The mask used below drops the byte above the colour.
        fill_pixels(frame, 0);
        invalidate_dialog(dialog);
        draw_dialogs(frame);
    };
    const uint32_t face = 0x405060, panel = 0x101418;
    draw();
    // The 8 x 14 tab: right-aligned, centred down; cell 0 ends at x 32.
    EXPECT_EQ(read_pixel(frame, 43, 20) & 0xffffff, face);
    // x 36 lies between the cell's end at 32 and the tab's start at 50 - 8 = 42, and x 11 lies in
    // the margin before the icon; both stay unpainted.
    EXPECT_EQ(read_pixel(frame, 36, 20) & 0xffffff, 0u);
    EXPECT_EQ(read_pixel(frame, 11, 20) & 0xffffff, 0u);
    send(15, 15, true, true);
    rectangle2d open_rectangle;
    ASSERT_TRUE(get_icon_popup_open_rect(dialog, 1, &open_rectangle));
    draw();
    // Between the two columns (below the pressed cell's white frame) and
    // below the last row lies the panel; the tab is gone under the second
    // column's icons.
    EXPECT_EQ(read_pixel(frame, 33, 40) & 0xffffff, panel);
    EXPECT_EQ(read_pixel(frame, 20, open_rectangle.bottom - 1) & 0xffffff, panel);
    EXPECT_NE(read_pixel(frame, 43, 20) & 0xffffff, face);
    // The right edge is the first column outside the open grid, so the panel must not reach it.
    EXPECT_EQ(read_pixel(frame, open_rectangle.right, 20) & 0xffffff, 0u);
}

class RoomChooserTest : public IconPopupTest
{
  protected:
    void SetUp() override
    {
        IconPopupTest::SetUp();
        // The room table is global; each test starts with it empty and adds its own rooms.
        initialize_room_table();
        // Eight room icons, fewer than the table has slots, set the limit that the full-table test
        // reaches.
        add_collection('inrg', icon_collection(8));
    }

    void TearDown() override
    {
        // Runs even when a test stopped early at a failed ASSERT, so no connection is carried into
        // the next one.
        disconnect_from_metaserver();
        IconPopupTest::TearDown();
    }
};

// The peer's rooms sit in slots 0 and 5 (5 of kind 1) below its login level
// of 4; slot 3 is above it, and at slot 7 nothing answers.
TEST_F(RoomChooserTest, RoomsAreIconsByTheirSlotsAndOnlyOpenOnesAreJoined)
{
    // The room logins wait on the real clock.
    set_machine_tick_count_for_testing(nullptr);
    ASSERT_TRUE(NMInitialize());
    ASSERT_EQ(ProtocolStartModule('Inet'), 0);
    {
        // The peer lives in a block of its own, so it is gone before the protocol module is
        // stopped below.
        started_meeting_peer     peer({});
        player_information       player = {};
        network_game_description description = {};
        ASSERT_EQ(log_in_to_meeting_peer(peer, 0, &player, &description),
                  metaserver_state_in_room);
        // Added after the login, beside the rooms the peer announced, and before the popup opens,
        // so that all four are shown.
        add_room(3, 200, 3, 0x7f000001, 6330, 1);
        add_room(7, 2, 3, 0x7f000001, 1, 2);
        dialog_record* dialog = open_popup(room_chooser_control_kind);
        EXPECT_TRUE(room_is_open(0));
        EXPECT_FALSE(room_is_open(3));
        EXPECT_TRUE(room_is_open(5));
        // Slot 4 is inside the table but empty, while -1 and 128 lie just outside it; all three
        // count as not open.
        EXPECT_FALSE(room_is_open(4));
        EXPECT_FALSE(room_is_open(-1));
        EXPECT_FALSE(room_is_open(128));
        // Four icons: slots 0, 3, 5 and 7 in cells 0 to 3.
        rectangle2d cell;
        EXPECT_TRUE(get_icon_popup_cell(dialog, 1, 3, &cell));
        EXPECT_FALSE(get_icon_popup_cell(dialog, 1, 4, &cell));
        choose(dialog, 1); // slot 3: closed, not enabled
        EXPECT_EQ(get_room_chooser_selection(dialog, 1), 0);
        // A click on a closed room leaves the table alone; only a room that was tried and refused
        // is taken out.
        EXPECT_EQ(count_rooms(), 4);
        // Slot 7 refuses: it leaves the table and the next room forward,
        // slot 0 after the wrap, is entered; the selection follows it.
        choose(dialog, 3);
        EXPECT_FALSE(room_exists(7));
        EXPECT_EQ(get_metaserver_lobby_context()->current_room, 0);
        EXPECT_EQ(get_room_chooser_selection(dialog, 1), 0);
        // With slot 7 gone, the cells hold 0, 3 and 5, so cell 2 is slot 5. Choosing it moves slot
        // 5 to the front and slot 0 into cell 2.
        choose(dialog, 2);
        EXPECT_EQ(get_metaserver_lobby_context()->current_room, 5);
        EXPECT_EQ(get_room_chooser_selection(dialog, 1), 5);
        EXPECT_TRUE(in_restricted_room());
        // Without the service no room takes the player: the selection stays
        // where it was chosen and the rooms that refused are gone.
        close_metaserver_connection();
        choose(dialog, 2); // cell 2 shows position 0 now: slot 0
        EXPECT_EQ(get_room_chooser_selection(dialog, 1), 0);
        EXPECT_EQ(count_rooms(), 0);
        // Slots outside the table or past the icons are ignored.
        set_room_chooser_selection(dialog, 1, 200);
        set_room_chooser_selection(dialog, 1, -1);
        EXPECT_EQ(get_room_chooser_selection(dialog, 1), 0);
        set_room_chooser_current(dialog, 1, 3, 1, 2);
        invalidate_dialog(dialog);
        draw_dialogs(frame);
        // Disconnects while the peer still exists, which ends with this block.
        disconnect_from_metaserver();
    }
    ProtocolStopModule('Inet');
    NMShutdown();
}

TEST_F(RoomChooserTest, AFullTableShowsOnlyTheIconsThereAre)
{
    // Fills the whole table without a login. The chooser must stop at its eight icons and not ask
    // for pictures the collection lacks.
    for (int16_t slot = 0; slot < room_table_size; slot++)
        add_room(slot, static_cast<int16_t>(slot - 1), 3, 0x7f000001, 6330, 0);
    dialog_record* dialog = open_popup(room_chooser_control_kind);
    EXPECT_EQ(get_icon_popup_count(dialog, 1), 8);
    // No room here can be joined, so the choice has no expected result; it and the drawing must
    // merely run without harm.
    choose(dialog, 5);
    invalidate_dialog(dialog);
    draw_dialogs(frame);
}

// ---- The film dialog of the installation ----

TEST_F(DemoControlTest, TheFilmDialogShowsAFilmsGameAndPlayers)
{
    // The installation's files are copied into the test's own folder, and the tag files are opened
    // again afterwards so that the copies are found.
    for (const char* file : {"small install", "medium install", "international large install"})
        folder.write_file(std::string("data/tags/") + file, read_file(get_demo_installation() + "/tags/" + file));
    ASSERT_TRUE(open_tag_files(-1));
    dialog_record* dialog = open_tag('serd', dialog_no_background, -1, nullptr);
    ASSERT_NE(dialog, nullptr);
    // These stop the test before the handlers are read through a null pointer. Comparing the
    // handlers then shows that the stored dialog's controls found the game's own code.
    ASSERT_NE(find_dialog_control(dialog, 5), nullptr);
    ASSERT_NE(find_dialog_control(dialog, 6), nullptr);
    EXPECT_EQ(find_dialog_control(dialog, 5)->handler, game_info_control_handler);
    EXPECT_EQ(find_dialog_control(dialog, 6)->handler, player_list_control_handler);
    network_game_description game = make_game(0, 0);
    copy_string(game.game_name, "A film", sizeof game.game_name);
    game.parameters.map = 'thkm';
    set_game_info(dialog, 5, &game, -1);
    std::string text;
    get_game_info_text_for_testing(dialog, 5, &text);
    EXPECT_EQ(text.substr(0, 7), "A film\n") << text;
    player_information player = make_player(9, -1, "Player");
    add_player_list_entry(dialog, 6, &player, 9, 0, true);
    EXPECT_EQ(count_list_items(dialog, 6), 1);
    invalidate_dialog(dialog);
    draw_dialogs(frame);
}

// ---- Registration ----

intptr_t other_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    // Behaves like any plain control; what matters is that its address differs from the chat
    // handler's.
    return default_control_handler(message, dialog, id, parameter);
}

TEST_F(ControlTest, EveryControlKindResolvesAndTheFirstRegistrationStays)
{
    // The 16 standard kinds, then the game's 23 in their order.
    const char* codes[] = {"butt", "stat", "bitm", "radi", "chek", "edit", "pass", "list", "popu", "slst", "colr",
                           "prog", "slid", "numb", "tabc", "sacc", "chat", "plli", "pbli", "poli", "bann", "cgrf",
                           "cstt", "ched", "room", "game", "map_", "popm", "gaml", "opak", "snap", "ipop", "STAT",
                           "prol", "keyb", "lstg", "repo", "lstp", "lstm"};
    // Catches a code lost or added in the table, which the loop by itself would not notice.
    ASSERT_EQ(std::size(codes), 39u);
    for (const char* code : codes) {
        // The first letter goes into the highest byte, so "chat" becomes 0x63686174. Going through
        // uint8_t keeps a letter from being sign-extended over the bytes above it.
        auto kind = static_cast<uint32_t>((uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                                          (uint32_t(uint8_t(code[2])) << 8) | uint8_t(code[3]));
        EXPECT_NE(find_dialog_control_handler(kind), nullptr) << code;
    }
    // A second registration of a kind reports success but changes nothing: the lookup still gives
    // the first handler.
    EXPECT_TRUE(register_dialog_control_type(chat_control_kind, other_handler));
    EXPECT_EQ(find_dialog_control_handler(chat_control_kind), chat_control_handler);
    EXPECT_EQ(find_dialog_control_handler(game_list_control_kind), game_list_control_handler);
}

} // namespace
} // namespace dialog_tests
