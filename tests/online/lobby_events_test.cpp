// The lobby dialog 'medi' of the demo installation with the service's events
// handed to it as the client delivers them: players, chat, games, buddies and
// the order; the listed games' signatures and playable flag; the chat the
// player sends; the room chooser's hit and the questions of events 8-10.
#include "online/metaserver_client_dialog.h"

#include "interface/control_test_fixture.h"
#include "meeting_peer_child.h"
#include "online/account_key.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/network_game_lists.h"
#include "interface/player_lists.h"
#include "interface/room_chooser.h"
#include "online/lobby_chat.h"
#include "online/metaserver_client.h"
#include "online/metaserver_data.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_packets.h"
#include "online/metaserver_preferences.h"
#include "tags/tag_file_opening.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace lobby_events_test {
namespace {

using dialog_tests::ControlTest;

// Reads the whole file as raw bytes; binary mode keeps line-end translation out of the tag data. A
// file that can't be opened gives an empty string, because iterators over a failed stream are at
// their end from the start.
std::string read_demo_tag_file(const char* name)
{
    std::ifstream file(get_demo_installation() + "/tags/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Packet types the client reported as sent, oldest first. It lives outside the fixture because the
// send observer is a plain function; SetUp empties it so that one test's packets don't count in
// the next.
std::vector<int16_t> lobby_sent;
void record_lobby_send(int16_t type)
{
    lobby_sent.push_back(type);
}

int lobby_sent_count(int16_t type)
{
    int found = 0;
    for (int16_t each : lobby_sent)
        found += each == type;
    return found;
}

// A packet in the machine's order, as the client hands it to the lobby.
class lobby_packet
{
  public:
    // Starts with the 8-byte header alone: magic in bytes 0-1, type in 2-3 and total length in
    // 4-7. The length counts the header too, so a packet with nothing appended says 8.
    explicit lobby_packet(int16_t type)
    {
        bytes.resize(8);
        const int16_t magic = metaserver_packet_magic;
        std::memcpy(bytes.data(), &magic, 2);
        std::memcpy(bytes.data() + 2, &type, 2);
        finish();
    }
    // Copies the bytes as they lie in memory, without swapping, and renews the length, so the
    // packet is consistent after each append.
    void append(const void* data, size_t size)
    {
        const auto* from = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), from, from + size);
        finish();
    }
    // The pointer holds only until the next append, which may move the buffer.
    const void* data() const { return bytes.data(); }
    int32_t     size() const { return static_cast<int32_t>(bytes.size()); }

  private:
    // Writes the current total size over header bytes 4-7. It must run after each change in size,
    // or the header would disagree with size().
    void finish()
    {
        const int32_t length = static_cast<int32_t>(bytes.size());
        std::memcpy(bytes.data() + 4, &length, 4);
    }
    std::vector<uint8_t> bytes;
};

// One entry of a player packet, filled by position in the tests. As the tests use it, verb 0 adds
// a player, 1 removes him and 2 replaces his record. The name is only pointed to, so its text must
// outlive the building of the packet.
struct listed_player
{
    int16_t     verb;
    int16_t     flags;
    int32_t     player_id; // his id in the room
    int32_t     user_id;   // the rows' key
    int16_t     value;
    int16_t     state;
    const char* name;
    int32_t     room = 0; // buddies and order: the room he is in
};

// Appends one record: the room id if asked for, the fixed entry, then the encoded player data. The
// data is encoded first because its length has to stand in the entry that precedes it, and only
// that many bytes of the block are sent. The name is copied without a length check, so it must fit
// the appearance's field.
void append_player(lobby_packet* packet, const listed_player& player, bool with_room)
{
    player_appearance appearance = {};
    std::strcpy(appearance.name, player.name);
    std::strcpy(appearance.team_name, "Blue");
    uint8_t                 block[maximum_metaserver_player_data_size];
    metaserver_player_entry entry = {};
    entry.verb = player.verb;
    entry.flags = player.flags;
    entry.player_id = player.player_id;
    entry.second_id = player.user_id;
    entry.value = player.value;
    // A fixed value for each entry; the record test expects it back as login_value.
    entry.list_value = 9;
    entry.data_length = encode_metaserver_player_data(&appearance, player.state, block);
    if (with_room)
        packet->append(&player.room, 4);
    packet->append(&entry, sizeof(entry));
    packet->append(block, static_cast<size_t>(entry.data_length));
}

// Builds the list for the room the player is in; its entries carry no room id.
lobby_packet player_list(const std::vector<listed_player>& players)
{
    lobby_packet packet(metaserver_player_list_packet);
    for (const listed_player& player : players)
        append_player(&packet, player, false);
    return packet;
}

// Builds the buddy and order lists, where a 4-byte room id precedes each entry because those
// players may be in different rooms. The caller gives the packet type, 15 for buddies and 16 for
// the order.
lobby_packet room_player_list(int16_t type, const std::vector<listed_player>& players)
{
    lobby_packet packet(type);
    for (const listed_player& player : players)
        append_player(&packet, player, true);
    return packet;
}

// One entry of a game packet. The verbs work as for players and find the game by game_id, whereas
// the dialog's rows are selected by address, so both must be distinct within a test.
struct listed_game
{
    int32_t     game_id;
    uint8_t     verb;
    uint32_t    address;
    const char* name;
    uint16_t    flags = 0;
    int16_t     room = 0; // the room it is announced in
};

// Builds a game packet from fixed entries, each followed by its encoded description. Map, version
// bits and data signature are those of a game playable here, so a listed game counts as
// unavailable only if a test changes one of them.
lobby_packet game_list(int16_t type, const std::vector<listed_game>& games)
{
    lobby_packet packet(type);
    for (const listed_game& each : games) {
        network_game_description game = {};
        std::strcpy(game.game_name, each.name);
        std::strcpy(game.map_name, "Map");
        game.parameters.map = 'thkm';
        // Bits 18-19 hold the version minus 2, so a 1 there stands for version 3.
        game.parameters.game_flags = 1u << 18; // this build's network version
        game.flags = each.flags;
        game.data_signature = get_tag_data_signature();
        game.player_count = 2;
        uint8_t               blob[maximum_game_description_blob_size];
        metaserver_game_entry entry = {};
        entry.game_id = each.game_id;
        entry.address = static_cast<int32_t>(each.address);
        entry.port = 3453;
        entry.verb = each.verb;
        // Encoding comes before the entry is appended, since the entry announces the blob's
        // length. The room travels inside the blob, not in the entry.
        entry.blob_length = encode_game_description(&game, each.room, blob);
        packet.append(&entry, sizeof(entry));
        packet.append(blob, static_cast<size_t>(entry.blob_length));
    }
    return packet;
}

// A chat record as it arrives: in wire order.
std::vector<uint8_t> chat_record(int16_t type, int16_t private_flag, int32_t sender,
                                 const char* text)
{
    // Built in a buffer of the largest size, then cut to the length the builder returns.
    std::vector<uint8_t> record(maximum_chat_message_size);
    const int16_t        color[4] = {100, 200, 300, 0};
    // The name built into the record is one no listed player has. A test that sees "Ann" on a line
    // therefore knows that the name came from the player list, found by the sender's id.
    const int16_t        length =
        build_chat_message(record.data(), color, private_flag, sender, -1, "Whoever", text);
    record.resize(static_cast<size_t>(length));
    // Only type 0 is swapped as a whole. For another type just the first two bytes are set and the
    // rest stays in machine order, which is enough for a record that is expected to be dropped.
    if (type == 0) {
        byte_swap_chat_message(record.data(), length, true);
    } else {
        // Any other type travels as it is: its type word is big-endian.
        record[0] = static_cast<uint8_t>(type >> 8);
        record[1] = static_cast<uint8_t>(type);
    }
    return record;
}

class LobbyDialog : public ControlTest
{
  protected:
    // Every file of the demo installation: the dialogs lie in the smaller ones.
    void SetUp() override
    {
        // The order matters: the tag files are written before they are opened, fonts are
        // registered once the tags are open, and the context and room table are filled before the
        // dialog opens and reads them.
        ControlTest::SetUp();
        for (const char* file : {"large install", "international small install", "small install",
                                 "medium install", "international large install"})
            folder.write_file(std::string("data/tags/") + file,
                              read_demo_tag_file(file));
        ASSERT_TRUE(open_tag_files(-1));
        register_fonts();
        initialize_fonts_for_new_map();
        // Emptied, and the observer set, before the dialog opens, so that the player info sent on
        // opening is counted.
        lobby_sent.clear();
        set_metaserver_send_observer_for_testing(record_lobby_send);
        std::strcpy(player.appearance.name, "Tester");
        // The context filled next points at this fixture's player and description, so what the
        // lobby writes through it can be read in the tests. The 7 in it is the tester's own id in
        // the room.
        player.appearance.primary_color = {0x1111, 0x2222, 0x3333, 0};
        *get_metaserver_lobby_context() = {
            metaserver_state_in_room, nullptr, &description, &player, 7, -1, 0, false};
        initialize_room_table();
        add_room(0, 0, 0, 0x7F000001, 6331, 0);
        dialog = open_metaserver_lobby_dialog();
        ASSERT_NE(dialog, nullptr);
    }

    void TearDown() override
    {
        // Null when SetUp stopped early or when the derived fixture has already closed the dialog.
        // The dialog goes first, while the room table, context and fonts it was opened with still
        // exist.
        if (dialog)
            close_metaserver_lobby_dialog(dialog);
        dispose_metaserver_preferences();
        dispose_room_table();
        *get_metaserver_lobby_context() = {};
        // The observer and the context outlive the test, so both are reset; the context would
        // otherwise keep pointers into a destroyed fixture.
        set_metaserver_send_observer_for_testing(nullptr);
        dispose_fonts_for_map();
        ControlTest::TearDown();
    }

    // Calls the event handler directly, as the client would on arrival. No network or waiting is
    // involved, so a test can check the lists as soon as this returns.
    void deliver(int16_t event, const lobby_packet& packet)
    {
        handle_metaserver_event(event, packet.data(), packet.size(),
                                get_metaserver_lobby_context());
    }
    // A chat event carries the bare record without the 8-byte packet header.
    void deliver_chat(int16_t event, const std::vector<uint8_t>& record)
    {
        handle_metaserver_event(event, record.data(), static_cast<int32_t>(record.size()),
                                get_metaserver_lobby_context());
    }

    // Copies the log's rows, oldest first, so that back() is the newest line. A row counts only if
    // the list returns a whole chat_row; one of another size is left out.
    std::vector<chat_row> chat_rows()
    {
        std::vector<chat_row> rows;
        for (int16_t row = 0; row < count_list_items(dialog, lobby_chat_log); row++) {
            chat_row line;
            if (get_list_item(dialog, lobby_chat_log, row, &line, sizeof(line)) == sizeof(line))
                rows.push_back(line);
        }
        return rows;
    }

    // The names of a game list's rows, in its order.
    std::string game_names(int16_t control)
    {
        // Names are joined by single spaces, so a name that itself contains a space can't be told
        // from two rows. Tests with such names search for them and count the rows separately.
        std::string names;
        for (int16_t row = 0; row < count_list_items(dialog, control); row++) {
            network_game_description game;
            if (get_list_item(dialog, control, row, &game, sizeof(game)) == sizeof(game))
                names += std::string(names.empty() ? "" : " ") + game.game_name;
        }
        return names;
    }

    std::string button_text(int16_t id)
    {
        char text[64];
        get_button_text(dialog, id, text, sizeof(text));
        return text;
    }

    // The lobby context points at player and description. The lobby updates the player's badge
    // from his own list entry and writes a joined game into the description.
    player_information       player = {};
    network_game_description description = {};
    dialog_record*           dialog = nullptr;
};

TEST_F(LobbyDialog, OpensWithItsButtonsAndSendsTheStoredPlayerInfo)
{
    EXPECT_EQ(button_text(lobby_mark_button), "Mark");
    // Nothing is selected and no text is typed yet, so none of these buttons has anything to act
    // on.
    for (int16_t id : {lobby_mark_button, lobby_info_button, lobby_find_button,
                       lobby_buddy_button, lobby_send_button, lobby_join_button})
        EXPECT_FALSE(dialog_control_is_active(dialog, id)) << id;
    // These lists belong to tabs other than the first, which is the one selected on opening.
    for (int16_t id : {lobby_peer_game_list, lobby_order_list, lobby_buddy_list})
        EXPECT_FALSE(dialog_control_is_visible(dialog, id)) << id;
    EXPECT_EQ(get_selected_tab(dialog, lobby_player_tabs), 0);
    EXPECT_EQ(lobby_sent_count(metaserver_player_info_packet), 1);
    EXPECT_EQ(get_metaserver_lobby_dialog(), dialog);
}

TEST_F(LobbyDialog, PlayerListVerbsBuildTheRecordAndKeepTheSelection)
{
    // The packet carries two ids for each player: 1021 is Ann's id in the room and 21 her user id.
    // Rows are looked up by user id, while player_identifier holds the id in the room.
    deliver(metaserver_event_player_list,
            player_list({{0, 1 | 4, 1021, 21, 5, 0, "Ann"}, {0, 0, 1022, 22, 12, 1, "Bob"},
                         {0, 0, 1023, 23, 14, 0, "Cat"}}));
    player_information ann;
    ASSERT_TRUE(get_player_list_record(dialog, lobby_player_list, 21, &ann));
    EXPECT_EQ(ann.team, -1);
    EXPECT_EQ(ann.flags & 2, 2);
    EXPECT_EQ(ann.login_value, 9);
    EXPECT_EQ(ann.captain_identifier, -1);
    EXPECT_EQ(ann.player_identifier, 1021);
    EXPECT_EQ(ann.status_values[2], 1021);
    EXPECT_EQ(ann.appearance.badge_frame, 800); // flag bit 2
    EXPECT_STREQ(ann.appearance.name, "Ann");
    player_information bob;
    ASSERT_TRUE(get_player_list_record(dialog, lobby_player_list, 22, &bob));
    EXPECT_EQ(bob.flags & 2, 0);
    // Without the flags Ann has, the badge is the entry's own value, 12; Ann's value 5 gives way
    // to 800.
    EXPECT_EQ(bob.appearance.badge_frame, 12);

    // Cat is selected because the next packet doesn't name her: it replaces Bob's record and
    // removes Ann. Her selection has to survive both changes to the list around her.
    select_player_list_entry(dialog, lobby_player_list, 23);
    deliver(metaserver_event_player_list,
            player_list({{2, 0, 1022, 22, 13, 0, "Bobby"}, {1, 0, 1021, 21, 0, 0, "Ann"}}));
    EXPECT_FALSE(player_list_contains(dialog, lobby_player_list, 21));
    ASSERT_TRUE(get_player_list_record(dialog, lobby_player_list, 22, &bob));
    EXPECT_STREQ(bob.appearance.name, "Bobby");
    EXPECT_EQ(get_selected_player_id(dialog, lobby_player_list), 23);

    // The local player's own entry (his id in the room is 7) gives his icon value.
    deliver(metaserver_event_player_list, player_list({{0, 0, 7, 1234, 33, 0, "Tester"}}));
    EXPECT_EQ(get_metaserver_lobby_context()->own_icon_value, 33);
    // The badge is written through the context into the fixture's own player, not only into the
    // list's record.
    EXPECT_EQ(player.appearance.badge_frame, 33);
}

TEST_F(LobbyDialog, ChatRecordsAreShownByTypeSenderAndMark)
{
    deliver(metaserver_event_player_list, player_list({{0, 0, 1021, 21, 5, 0, "Ann"},
                                                       {0, 0, 1022, 22, 5, 0, "Bob"}}));
    // Marking a player here means ignoring him: Bob's line in the table below must not appear.
    mark_player_list_entry(dialog, lobby_player_list, 22, true);
    // For a line that isn't shown, kind and name are not looked at. Sender 99 is in no list, so
    // his line appears with an empty name. The text with percent signs must come through
    // unchanged, which shows that it isn't used as a format string.
    struct chat_case
    {
        int16_t     event;
        int16_t     type;
        int16_t     private_flag;
        int32_t     sender;
        const char* text;
        bool        shown;
        int16_t     kind;
        const char* name;
    } cases[] = {
        {metaserver_event_room_data, 0, 0, 1021, "hello", true, chat_line, "Ann"},
        {metaserver_event_directed_data, 0, 1, 1021, "psst", true, chat_highlighted_line, "Ann"},
        {metaserver_event_room_data, 0, 0, 99, "who am I", true, chat_line, ""},
        {metaserver_event_room_data, 1, 0, 1021, "not a line", false, 0, ""},
        {metaserver_event_room_data, 0, 0, 1022, "ignored", false, 0, ""},
        {metaserver_event_room_data, 0, 0, 1021, "%s%n%x", true, chat_line, "Ann"},
    };
    for (const chat_case& c : cases) {
        SCOPED_TRACE(c.text);
        // Counting before and after each delivery tells a dropped line from one that was added,
        // without depending on how many lines the earlier cases left.
        const size_t before = chat_rows().size();
        deliver_chat(c.event, chat_record(c.type, c.private_flag, c.sender, c.text));
        const std::vector<chat_row> rows = chat_rows();
        ASSERT_EQ(rows.size(), before + (c.shown ? 1 : 0));
        if (!c.shown)
            continue;
        EXPECT_EQ(rows.back().kind, c.kind);
        EXPECT_STREQ(rows.back().sender, c.name);
        EXPECT_STREQ(rows.back().text, c.text);
        // The middle value of the color that chat_record builds in; it arrives right only if the
        // record was swapped back from wire order.
        EXPECT_EQ(rows.back().sender_color.green, 200);
    }
    // A server message is plain text rather than a chat record. The length given leaves out the
    // closing zero, so the handler has to go by the length.
    const char server_text[] = "The service goes down at noon";
    handle_metaserver_event(metaserver_event_server_message, server_text,
                            int32_t(std::strlen(server_text)), get_metaserver_lobby_context());
    EXPECT_EQ(chat_rows().back().kind, chat_system_line);
    EXPECT_STREQ(chat_rows().back().sender, "");
    EXPECT_STREQ(chat_rows().back().text, server_text);
    // A record cut short of its own length is dropped.
    std::vector<uint8_t> cut = chat_record(0, 0, 1021, "cut short");
    // The length inside the record stays as built and now claims 4 bytes more than are delivered.
    cut.resize(cut.size() - 4);
    const size_t before = chat_rows().size();
    deliver_chat(metaserver_event_room_data, cut);
    EXPECT_EQ(chat_rows().size(), before);
}

TEST_F(LobbyDialog, AChatFloodKeepsTheLogBounded)
{
    for (int n = 0; n < 1000; n++)
        deliver_chat(metaserver_event_room_data, chat_record(0, 0, 99, "flood"));
    // The count is exactly 64, not merely at most 64: of 1000 lines the log keeps as many as it
    // holds.
    EXPECT_EQ(chat_rows().size(), 64u);
}

TEST_F(LobbyDialog, FloodsOfPlayersAndGamesKeepTheListsBounded)
{
    std::vector<listed_player> players;
    std::vector<std::string>   names;
    // All names are made before any pointer to them is taken. A growing vector moves its strings,
    // and short ones keep their text inside the string object, so pointers taken during this loop
    // could go stale.
    for (int32_t n = 0; n < 500; n++)
        names.push_back("P" + std::to_string(n));
    for (int32_t n = 0; n < 500; n++)
        players.push_back({0, 0, 5000 + n, 9000 + n, 1, 0, names[size_t(n)].c_str()});
    // One packet holds what fits; the rest come in the next ones.
    for (size_t first = 0; first < players.size(); first += 100)
        deliver(metaserver_event_player_list,
                player_list(std::vector<listed_player>(players.begin() + long(first),
                                                       players.begin() + long(first + 100))));
    // All 500 user ids differ, so no entry merely updates an earlier row. The list has to stop
    // growing by itself, and the check below makes sure that it isn't simply emptied.
    EXPECT_LE(count_list_items(dialog, lobby_player_list), 100);
    EXPECT_GT(count_list_items(dialog, lobby_player_list), 0);
    std::vector<listed_game> games;
    // Ids run from 1 to 300 and each game has its own address, so none replaces another. In
    // packets of 20 that makes 15 deliveries.
    for (int32_t n = 0; n < 300; n++)
        games.push_back({n + 1, 0, uint32_t(0x0B000000 + n), "Flood"});
    for (size_t first = 0; first < games.size(); first += 20)
        deliver(metaserver_event_game_list,
                game_list(metaserver_game_list_packet,
                          std::vector<listed_game>(games.begin() + long(first),
                                                   games.begin() + long(first + 20))));
    EXPECT_LE(count_list_items(dialog, lobby_game_list), 100);
    EXPECT_GT(count_list_items(dialog, lobby_game_list), 0);
}

TEST_F(LobbyDialog, GameListVerbsApplyByGameIdAndKeepTheSelection)
{
    deliver(metaserver_event_game_list,
            game_list(metaserver_game_list_packet,
                      {{1, 0, 0x0A000001, "First"}, {2, 0, 0x0A000002, "Second", 0x2}}));
    EXPECT_EQ(count_list_items(dialog, lobby_game_list), 2);
    // Rows are selected by the host's address, not by game id.
    select_game_list_entry(dialog, lobby_game_list, 0x0A000002);
    deliver(metaserver_event_game_list,
            game_list(metaserver_game_list_packet,
                      {{1, 1, 0x0A000001, "First"}, {2, 2, 0x0A000002, "Renamed", 0x2}}));
    // Game 1 is gone through verb 1 and game 2 has its new name through verb 2, while the
    // selection made under the old name still finds it.
    EXPECT_EQ(game_names(lobby_game_list), "Renamed");
    network_game_description selected;
    ASSERT_TRUE(get_selected_game_list_entry(dialog, lobby_game_list, &selected));
    EXPECT_EQ(game_arrival(&selected), 2);
    EXPECT_STREQ(selected.password, "a"); // protected: shown with a password
    EXPECT_EQ(selected.flags & game_row_unavailable, 0);

    // The peer list is replaced as a whole.
    deliver(metaserver_event_full_game_list,
            game_list(metaserver_full_game_list_packet,
                      {{5, 0, 0x0A000005, "Five"}, {6, 0, 0x0A000006, "Six"}}));
    deliver(metaserver_event_full_game_list,
            game_list(metaserver_full_game_list_packet,
                      {{6, 0, 0x0A000006, "Six again"}, {7, 0, 0x0A000007, "Seven"}}));
    // "Five" is absent from the second packet and disappears without a removing entry, unlike in
    // the room's list, where verb 1 is needed.
    const std::string names = game_names(lobby_peer_game_list);
    EXPECT_EQ(names.find("Five"), std::string::npos) << names;
    EXPECT_NE(names.find("Six again"), std::string::npos) << names;
    EXPECT_NE(names.find("Seven"), std::string::npos) << names;
    EXPECT_EQ(count_list_items(dialog, lobby_peer_game_list), 2);
}

TEST_F(LobbyDialog, JoiningAGameOfTheRoomEndsTheLobbyWithItsId)
{
    int32_t game_id = 0;
    EXPECT_EQ(handle_metaserver_lobby_hit(dialog, lobby_join_button, &game_id), 0); // none selected
    deliver(metaserver_event_game_list,
            game_list(metaserver_game_list_packet, {{41, 0, 0x0A000029, "Joinable"}}));
    select_game_list_entry(dialog, lobby_game_list, 0x0A000029);
    // Stands for the user's click on the list; the handler then brings the Join button in line
    // with the selection.
    handle_metaserver_lobby_hit(dialog, lobby_game_list, &game_id);
    EXPECT_TRUE(dialog_control_is_active(dialog, lobby_join_button));
    EXPECT_EQ(handle_metaserver_lobby_hit(dialog, lobby_join_button, &game_id), lobby_join);
    EXPECT_EQ(game_id, 41);
    // Joining copies the selected game into the description the context points at. The port is the
    // one game_list puts in each entry, the address the one given above.
    EXPECT_STREQ(description.game_name, "Joinable");
    EXPECT_EQ(description.host_address, 0x0A000029u);
    EXPECT_EQ(description.port, 3453);
}

TEST_F(LobbyDialog, ABlobRunningPastThePacketListsNothing)
{
    lobby_packet packet = game_list(metaserver_game_list_packet, {{1, 0, 0x0A000001, "First"}});
    lobby_packet cut(metaserver_game_list_packet);
    // Copies the packet's content without its 8-byte header and without the last 10 bytes of the
    // blob. The new packet writes its own correct length, so only the entry's blob_length is
    // wrong, reaching 10 bytes past the end, and it is that check which is tested.
    cut.append(static_cast<const uint8_t*>(packet.data()) + 8, size_t(packet.size() - 8 - 10));
    deliver(metaserver_event_game_list, cut);
    EXPECT_EQ(count_list_items(dialog, lobby_game_list), 0);
}

TEST_F(LobbyDialog, ListedGamesAreBroughtToThisVersionAndMarkedWhenNotPlayable)
{
    const uint32_t ours = get_tag_data_signature();
    // For version 2 the lowest signature bit is flipped before comparing: ours ^ 1 becomes ours
    // and is playable, while ours becomes ours ^ 1 and is not. Version 3 signatures stay as they
    // are. A matching signature isn't enough by itself; the map must be known and the plug-ins
    // present too.
    struct game_case
    {
        const char* name;
        uint32_t    version_bits; // game flags bits 18-19: version - 2
        uint32_t    signature;
        tag         map;
        int16_t     plugin_count;
        uint32_t    expected_signature;
        bool        playable;
    } cases[] = {
        {"ours", 1, ours, 'thkm', 0, ours, true},
        {"version 2, converted", 0, ours ^ 1, 'thkm', 0, ours, true},
        {"version 2, unconverted", 0, ours, 'thkm', 0, ours ^ 1, false},
        {"other data", 1, ours ^ 0x100, 'thkm', 0, ours ^ 0x100, false},
        {"unknown map", 1, ours, 'nope', 0, ours, false},
        {"missing plug-in", 1, ours, 'thkm', 1, ours, false},
    };
    for (const game_case& c : cases) {
        SCOPED_TRACE(c.name);
        network_game_description game = {};
        game.parameters.game_flags = c.version_bits << 18;
        game.parameters.map = c.map;
        if (c.plugin_count) {
            // The list's count (big-endian) and one plug-in nobody has.
            game.parameters.required_plugin_list[1] = uint8_t(c.plugin_count);
            std::memset(game.parameters.required_plugin_list + 2, 0x5A, 40);
        }
        game.data_signature = c.signature;
        // The flag starts as the opposite of the expected result, so a function that left it alone
        // would fail each case.
        game.flags = c.playable ? game_row_unavailable : 0; // the flag is always recomputed
        prepare_listed_game(&game);
        EXPECT_EQ(game.data_signature, c.expected_signature);
        EXPECT_EQ((game.flags & game_row_unavailable) == 0, c.playable);
    }
}

TEST_F(LobbyDialog, BuddiesAndOrderFollowTheirPackets)
{
    // The second field decides how a buddy appears: 1 lists him, 2 lists him marked. The table is
    // set before the packet because the packet's players are judged against it.
    metaserver_buddy_entry buddies[metaserver_buddy_count] = {};
    buddies[0] = {2001, 1, {}};
    buddies[1] = {2002, 2, {}};
    buddies[2] = {-1, 0, {}};
    set_buddy_table(buddies);
    // The event numbers follow the base event: + 1 goes to the buddy list with packet type 15, + 2
    // to the order list with type 16.
    deliver(metaserver_event_room_player_list + 1,
            room_player_list(15, {{0, 0, 0, 2001, 1, 0, "Dee", 4},
                                  {0, 0, 0, 2002, 1, 0, "Eve", 5},
                                  {0, 0, 0, 2003, 1, 0, "Fay", 6}}));
    EXPECT_TRUE(player_list_contains(dialog, lobby_buddy_list, 2001));
    EXPECT_TRUE(player_list_contains(dialog, lobby_buddy_list, 2002));
    EXPECT_FALSE(player_list_contains(dialog, lobby_buddy_list, 2003)); // status 0
    EXPECT_FALSE(player_list_entry_is_marked(dialog, lobby_buddy_list, 2001));
    EXPECT_TRUE(player_list_entry_is_marked(dialog, lobby_buddy_list, 2002));
    // Dee is still in the buddy table but not in this packet, so she leaves the list: each packet
    // replaces the list as a whole.
    deliver(metaserver_event_room_player_list + 1,
            room_player_list(15, {{0, 0, 0, 2002, 1, 0, "Eve", 5}}));
    EXPECT_FALSE(player_list_contains(dialog, lobby_buddy_list, 2001));

    // Here the second field only decides the mark. Hal's 0 leaves him listed but unmarked, whereas
    // a buddy of status 0 isn't listed at all.
    const metaserver_order_member members[] = {{3001, 1}, {3002, 0}};
    set_order_members(2, members);
    deliver(metaserver_event_room_player_list + 2,
            room_player_list(16, {{0, 0, 0, 3001, 1, 0, "Gus", 4},
                                  {0, 0, 0, 3002, 1, 0, "Hal", 4}}));
    EXPECT_TRUE(player_list_entry_is_marked(dialog, lobby_order_list, 3001));
    EXPECT_FALSE(player_list_entry_is_marked(dialog, lobby_order_list, 3002));
    deliver(metaserver_event_room_player_list + 2,
            room_player_list(16, {{0, 0, 0, 3002, 1, 0, "Hal", 4}}));
    EXPECT_FALSE(player_list_contains(dialog, lobby_order_list, 3001));
    EXPECT_TRUE(player_list_contains(dialog, lobby_order_list, 3002));
}

TEST_F(LobbyDialog, UseridAsksForASelectionAndSendsNothing)
{
    deliver(metaserver_event_player_list, player_list({{0, 0, 1021, 21, 5, 0, "Ann"}}));
    struct userid_case
    {
        bool        select;
        const char* chat_line;
    } cases[] = {
        {false, "Get whose userid?"},
        {true, "Ann|p is user ID 21 (0x15)"},
    };
    for (const userid_case& c : cases) {
        SCOPED_TRACE(c.chat_line);
        // The packet sent when the dialog opened is still recorded, so the list must be emptied
        // before the check that nothing is sent.
        lobby_sent.clear();
        deselect_list(dialog, lobby_player_list);
        if (c.select)
            select_player_list_entry(dialog, lobby_player_list, 21);
        set_edit_text(dialog, lobby_chat_edit, ".userid");
        int32_t game_id = 0;
        // The command is answered in the local log as a system line. The handler returns 0, so the
        // dialog stays open, and the edit field is emptied as after ordinary chat.
        EXPECT_EQ(handle_metaserver_lobby_hit(dialog, lobby_send_button, &game_id), 0);
        EXPECT_TRUE(lobby_sent.empty());
        EXPECT_STREQ(chat_rows().back().text, c.chat_line);
        EXPECT_EQ(chat_rows().back().kind, chat_system_line);
        char left[64];
        get_edit_text(dialog, lobby_chat_edit, left, sizeof(left));
        EXPECT_STREQ(left, "");
        EXPECT_FALSE(dialog_control_is_active(dialog, lobby_send_button));
    }
}

TEST_F(LobbyDialog, SendIsEnabledOnlyForVisibleText)
{
    // Only the first 50 characters count. After 49 spaces the x is the 50th character and enables
    // the button; after 50 spaces it is the 51st and doesn't. The \xE9 case covers a byte above
    // 127, which is negative where char is signed and must still count as visible.
    struct text_case
    {
        std::string text;
        bool        visible;
    } cases[] = {
        {"", false},
        {" \t ", false},
        {" x", true},
        {std::string(49, ' ') + "x", true},
        {std::string(50, ' ') + "x", false},
        {std::string(30, '\t') + "\xE9", true},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(has_visible_text(c.text.c_str()), c.visible);
        set_edit_text(dialog, lobby_chat_edit, c.text.c_str());
        int32_t game_id = 0;
        // Setting the text from code is followed by the hit that typing would cause, which is
        // where the Send button is brought up to date.
        handle_metaserver_lobby_hit(dialog, lobby_chat_edit, &game_id);
        EXPECT_EQ(dialog_control_is_active(dialog, lobby_send_button), c.visible);
    }
}

TEST_F(LobbyDialog, SelectingAPlayerEnablesHisButtonsAndTheChooserClearsThem)
{
    deliver(metaserver_event_player_list, player_list({{0, 0, 1021, 21, 5, 0, "Ann"},
                                                       {0, 0, 7, 1234, 5, 0, "Tester"}}));
    int32_t game_id = 0;
    // The tester may see his own information but can't mark himself or make himself a buddy. He is
    // recognized by the room id 7 in the context.
    select_player_list_entry(dialog, lobby_player_list, 1234); // himself
    handle_metaserver_lobby_hit(dialog, lobby_player_list, &game_id);
    EXPECT_FALSE(dialog_control_is_active(dialog, lobby_mark_button));
    EXPECT_TRUE(dialog_control_is_active(dialog, lobby_info_button));
    EXPECT_FALSE(dialog_control_is_active(dialog, lobby_buddy_button));
    select_player_list_entry(dialog, lobby_player_list, 21);
    handle_metaserver_lobby_hit(dialog, lobby_player_list, &game_id);
    for (int16_t id : {lobby_mark_button, lobby_info_button, lobby_buddy_button})
        EXPECT_TRUE(dialog_control_is_active(dialog, id)) << id;
    // Marking is a switch: once Ann is marked, the button offers the opposite.
    handle_metaserver_lobby_hit(dialog, lobby_mark_button, &game_id);
    EXPECT_TRUE(player_list_entry_is_marked(dialog, lobby_player_list, 21));
    EXPECT_EQ(button_text(lobby_mark_button), "Unmark");

    handle_metaserver_lobby_hit(dialog, lobby_room_chooser, &game_id);
    // Player id 0 stands for no selection, so the three buttons have to go inactive with it.
    EXPECT_EQ(get_selected_player_id(dialog, lobby_player_list), 0);
    for (int16_t id : {lobby_mark_button, lobby_info_button, lobby_buddy_button})
        EXPECT_FALSE(dialog_control_is_active(dialog, id)) << id;
    EXPECT_EQ(get_selected_tab(dialog, lobby_player_tabs), 0);
    EXPECT_EQ(handle_metaserver_lobby_hit(dialog, lobby_leave_button, &game_id), lobby_left);
}


// The lobby logged in to the test meeting service, which plays the room's
// other side: it lists the tester himself, a game when asked, and echoes the
// room's chat.
class LobbyInRoom : public LobbyDialog
{
  protected:
    void SetUp() override
    {
        LobbyDialog::SetUp();
        // The base fixture's dialog was opened on a context made by hand. It is closed here, and
        // enter() opens another once a real login has filled the context.
        close_metaserver_lobby_dialog(dialog);
        dialog = nullptr;
        ASSERT_TRUE(NMInitialize());
        ASSERT_EQ(ProtocolStartModule('Inet'), 0);
        // Set only when both calls above have succeeded; TearDown uses it to decide whether there
        // is anything to stop.
        network_started = true;
    }

    void TearDown() override
    {
        if (dialog)
            close_metaserver_lobby_dialog(dialog);
        // Cleared so that the base TearDown doesn't close the dialog a second time.
        dialog = nullptr;
        // The connection ends after the dialog that uses it and before the protocol module it runs
        // on is stopped.
        disconnect_from_metaserver();
        if (network_started) {
            ProtocolStopModule('Inet');
            NMShutdown();
        }
        LobbyDialog::TearDown();
    }

    // Logs in as "tester", opens the lobby dialog and lets what the room
    // sent arrive.
    void enter(const std::vector<std::string>& switches)
    {
        peer = std::make_unique<started_meeting_peer>(switches);
        ASSERT_EQ(peer->ports.size(), 3u);
        // Drops the room added in SetUp, so that the table holds the rooms of the test service.
        initialize_room_table();
        metaserver_lobby_context* lobby = get_metaserver_lobby_context();
        *lobby = {metaserver_state_connecting, nullptr, &description, &player, 0, -1, 0, false};
        metaserver_login_record login = {};
        // The login record only points at this block, which therefore stays in scope until the
        // login loop below has ended.
        uint8_t                 block[128];
        login.product_code = "VOSK";
        login.version = 1;
        login.login_name = "tester";
        login.build_date = "Jul 28 1999";
        login.build_time = "22:14:56";
        const player_appearance appearance = make_fixture_appearance();
        login.player_data = block;
        login.player_data_length = encode_metaserver_player_data(&appearance, 0, block);
        ASSERT_TRUE(compute_account_key("secret", "tester", login.account_key));
        const std::string host = "127.0.0.1:" + std::to_string(peer->ports[0]);
        // The client gets the same handler that deliver() calls directly, so real packets and
        // handmade ones take the same path.
        ASSERT_TRUE(connect_to_metaserver(host.c_str(), handle_metaserver_event, &login, lobby));
        // A steady clock keeps the 20-second limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The client makes progress only when it is given time, so the loop must keep calling it.
        // It ends on any change of state, success or not, and the check after it accepts only
        // being in the room.
        while (lobby->state == metaserver_state_connecting &&
               std::chrono::steady_clock::now() < deadline) {
            idle_metaserver_client();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(lobby->state, metaserver_state_in_room);
        dialog = open_metaserver_lobby_dialog();
        ASSERT_NE(dialog, nullptr);
        // Half a second of turns lets the lists the room sends on entering arrive before a test
        // looks at them.
        turns(500);
    }

    void turns(int milliseconds) { run_metaserver_turns(milliseconds); }

    bool network_started = false;
    std::unique_ptr<started_meeting_peer> peer;
};

TEST_F(LobbyInRoom, OpensWithTheRoomsPlayersAndGames)
{
    network_game_description game = {};
    std::strcpy(game.game_name, "Listed");
    game.parameters.map = 'thkm';
    game.parameters.game_flags = 1u << 18;
    game.data_signature = get_tag_data_signature();
    game.player_count = 1;
    uint8_t       blob[maximum_game_description_blob_size];
    const int16_t length = encode_game_description(&game, 0, blob);
    // The peer is started with this game already in its list, its description passed as hex text,
    // so it reaches the dialog over the connection instead of through deliver().
    enter({"--game", "10.0.0.9", "3453", peer_hex(blob, length)});
    player_information tester;
    ASSERT_TRUE(get_player_list_record(dialog, lobby_player_list, 1234, &tester));
    // The name shown comes from the player data of the login, sent back by the room in the
    // tester's own entry.
    EXPECT_STREQ(tester.appearance.name, "Tester");
    EXPECT_EQ(tester.player_identifier, 7); // his id in the room
    EXPECT_EQ(get_metaserver_lobby_context()->own_icon_value, player.appearance.badge_frame);
    EXPECT_EQ(game_names(lobby_game_list), "Listed");
    EXPECT_FALSE(peer->packets_after("recv", 116, 300).empty());
}

TEST_F(LobbyInRoom, AGameInAnotherRoomIsJoinedAfterEnteringThatRoom)
{
    enter({});
    ASSERT_EQ(get_metaserver_lobby_context()->current_room, 0);
    // The peer's second room, in slot 5, is a restricted one.
    deliver(metaserver_event_game_list,
            game_list(metaserver_game_list_packet, {{52, 0, 0x0A000034, "Elsewhere", 0, 5}}));
    select_game_list_entry(dialog, lobby_game_list, 0x0A000034);
    int32_t game_id = 0;
    // Joining first moves the player to the game's room, 5, and returns lobby_join once he is
    // there. No turns are run afterwards, so the checks below show that the change of room is
    // complete when the hit returns.
    EXPECT_EQ(handle_metaserver_lobby_hit(dialog, lobby_join_button, &game_id), lobby_join);
    EXPECT_EQ(game_id, 52);
    EXPECT_EQ(get_metaserver_lobby_context()->current_room, 5);
    EXPECT_TRUE(in_restricted_room());
    EXPECT_TRUE(own_metaserver_data_arrived());
    EXPECT_STREQ(description.game_name, "Elsewhere");
}

TEST_F(LobbyInRoom, TheChooserTakesThePlayerToAnotherRoom)
{
    enter({});
    select_player_list_entry(dialog, lobby_player_list, 1234);
    set_room_chooser_selection(dialog, lobby_room_chooser, 5);
    int32_t game_id = 0;
    // The chooser's hit also completes the change of room before it returns. It returns 0 because
    // the lobby goes on in the new room rather than ending.
    EXPECT_EQ(handle_metaserver_lobby_hit(dialog, lobby_room_chooser, &game_id), 0);
    EXPECT_EQ(get_metaserver_lobby_context()->current_room, 5);
    EXPECT_EQ(get_room_chooser_selection(dialog, lobby_room_chooser), 5);
    EXPECT_TRUE(in_restricted_room());
    EXPECT_EQ(get_selected_player_id(dialog, lobby_player_list), 0);
    for (int16_t id : {lobby_mark_button, lobby_info_button, lobby_buddy_button})
        EXPECT_FALSE(dialog_control_is_active(dialog, id)) << id;
    // The new room's players arrive in the emptied list.
    turns(500);
    EXPECT_TRUE(player_list_contains(dialog, lobby_player_list, 1234));
    // One entry and not two: the old room's tester was removed before the new room listed him
    // again.
    EXPECT_EQ(count_list_items(dialog, lobby_player_list), 1);
}

TEST_F(LobbyInRoom, ChatGoesToTheRoomOrTheSelectedPlayer)
{
    enter({});
    int32_t game_id = 0;
    set_edit_text(dialog, lobby_chat_edit, "hello all");
    handle_metaserver_lobby_hit(dialog, lobby_send_button, &game_id);
    // The selection decides where the chat goes: the first line, with none, goes to the room as
    // type 200, and this one as type 201 to the selected player.
    select_player_list_entry(dialog, lobby_player_list, 1234);
    set_edit_text(dialog, lobby_chat_edit, "just me");
    handle_metaserver_lobby_hit(dialog, lobby_send_button, &game_id);
    turns(800);
    const std::vector<std::string> room = peer->packets_after("recv", 200, 300);
    const std::vector<std::string> directed = peer->packets("recv", 201);
    ASSERT_EQ(room.size(), 1u);
    ASSERT_EQ(directed.size(), 1u);
    // Sent to his id in the room (7), the record naming him as the sender.
    EXPECT_EQ(directed[0].substr(16, 8), "00000007");
    EXPECT_NE(room[0].find(peer_hex(reinterpret_cast<const uint8_t*>("Tester"), 6)),
              std::string::npos);
    // Both come back from the room: the directed one highlighted.
    std::vector<chat_row> rows = chat_rows();
    // Exactly two rows for two lines sent: sending adds nothing to the log itself, and a line
    // appears when the room returns it.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[0].text, "hello all");
    EXPECT_STREQ(rows[0].sender, "Tester");
    EXPECT_EQ(rows[0].kind, chat_line);
    EXPECT_STREQ(rows[1].text, "just me");
    EXPECT_EQ(rows[1].kind, chat_highlighted_line);
}

} // namespace
} // namespace lobby_events_test
