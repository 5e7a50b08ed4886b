// The gather dialog's buttons: which are enabled and what they say for each
// kind of local player and selection, the chat line the send button sends,
// and the name of a saved film.
#include "network/gather_dialogs.h"

#include "control_test_fixture.h"
#include "interface/controls/standard_controls.h"
#include "interface/player_lists.h"
#include "network/network_game_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace gather_dialog_buttons_test {
namespace {

using network_game_test::make_player;
using namespace dialog_tests;

// Ann captains team 2 with Bob; Cat has no team; Dan captains a closed team.
constexpr int32_t host = 0, ann = 2, bob = 3, cat = 4, dan = 5;
// Lies below team_row, so select() takes its early return and leaves the list without a selection.
constexpr int32_t no_selection = -1;
// Well above the player identifiers, so one number can name either kind of row: 5 is Dan himself
// and 1005 his team.
constexpr int32_t team_row = 1000; // + the captain: his team row

// Opens a dialog with the chat, the player list, the edit field and the five buttons, and fills
// the shared network_globals with five players. The tests change those globals and the selection,
// call the dialog's functions and read the controls back.
class GatherButtons : public DemoControlTest
{
  protected:
    network_game_test::test_machine machine;
    // Set by SetUp() and also put in network_globals.setup_dialog, so the tests and the code under
    // test work on the same dialog.
    dialog_record*                  dialog = nullptr;

    void SetUp() override
    {
        DemoControlTest::SetUp();
        ASSERT_TRUE(machine.start());
        // The publisher outlives the test, so TearDown() takes it out again.
        set_player_publisher_for_testing(network_game_test::keep_published_record);
        written_dialog layout = {{0, 0, 300, 400},
                                 {{chat_control_kind, setup_chat_control, {0, 0, 100, 200}, ""},
                                  {player_list_control_kind, setup_player_list, {0, 200, 300, 400}, ""},
                                  {'edit', gather_chat_edit, {110, 0, 130, 190}, ""}}};
        // The top is worked out from the identifier, which keeps the buttons apart: each is 20
        // high on a step of 24, so identifier 12 would span 188 to 208. The casts are needed
        // because braces do not allow narrowing an int.
        for (int16_t id : std::initializer_list<int16_t>{gather_send_button, gather_team_button, gather_remove_player_button,
                           setup_remove_member_button, gather_team_closed_button})
            layout.controls.push_back(
                {'butt', id, {static_cast<int16_t>(140 + (id - 10) * 24), 0,
                              static_cast<int16_t>(160 + (id - 10) * 24), 190}, "button"});
        dialog = open(layout);
        ASSERT_NE(dialog, nullptr);
        // The globals must name the dialog before the list is refilled below, as that call is
        // given no dialog of its own.
        network_globals.setup_dialog = dialog;
        network_globals.setup_dialog_identifier = gather_dialog_identifier;
        network_globals.description.parameters.game_flags = network_game_flag_teams_chosen;
        // The loop below appends at this count, so it has to start from zero for the players to
        // land in entries 0 to 4.
        network_globals.player_count = 0;
        // The second argument is the team, named by its captain's identifier: Ann and Bob both
        // have 2, Dan his own 5, and -1 means no team.
        for (const player_information& player :
             {make_player(host, -1, "Host"), make_player(ann, ann, "Ann"), make_player(bob, ann, "Bob"),
              make_player(cat, -1, "Cat"), make_player(dan, dan, "Dan")})
            network_globals.players[network_globals.player_count++] = player;
        // An index and not an identifier: entry 4 is Dan, whose identifier is 5, because the
        // identifiers skip 1.
        network_globals.players[4].status_values[player_team_closed_value] = 1;
        refill_setup_player_list();
    }

    // Undoes SetUp() in reverse, with the base class last.
    void TearDown() override
    {
        set_player_publisher_for_testing(nullptr);
        machine.stop();
        DemoControlTest::TearDown();
    }

    // Selects a player by his identifier, a team by team_row plus its captain, or nothing for
    // no_selection.
    void select(int32_t selection)
    {
        // Clears what an earlier case selected, which no_selection relies on.
        deselect_list(dialog, setup_player_list);
        if (selection < team_row) {
            if (selection != no_selection)
                select_player_list_entry(dialog, setup_player_list, selection);
            return;
        }
        // A team's row has no fixed place, so the list is searched for the one with this captain.
        // The captain is compared only once the row is known to be a team's.
        for (int16_t row = 0; row < count_list_items(dialog, setup_player_list); row++) {
            int16_t captain = -1;
            if (player_list_row_is_team(dialog, setup_player_list, row, &captain) &&
                captain == selection - team_row)
                set_list_selection(dialog, setup_player_list, row);
        }
    }

    // Returns a string so that the tests compare characters and not the address of a buffer.
    std::string button_text(int16_t id)
    {
        char text[64];
        get_button_text(dialog, id, text, sizeof text);
        return text;
    }
};

TEST_F(GatherButtons, FollowTheLocalPlayerAndTheSelection)
{
    struct
    {
        // Local player, observer flag, whether teams are chosen, and the selection are set up for
        // each row; the rest is expected.
        int32_t     local;
        bool        observer;
        bool        teams_chosen;
        int32_t     selection;
        // Whether each button is active. Removing a player takes a selected player other than
        // oneself, removing a member takes the captain with his own member selected, and the
        // closed button belongs to the captains.
        bool        team, remove, member, closed;
        // Numbers of network messages. The team button shows 0 for a player without a team, 1 for
        // a captain and 2 for a member; the other shows 33 for Dan's closed team and 32 elsewhere.
        int16_t     team_text, closed_text;
    } cases[] = {
        {host, false, true, no_selection, false, false, false, false, 0, 32},
        {host, false, true, cat, true, true, false, false, 0, 32},
        {host, false, true, dan, false, true, false, false, 0, 32},   // his team is closed
        {host, false, true, bob, false, true, false, false, 0, 32},   // a member, no captain
        {host, false, true, team_row + ann, true, false, false, false, 0, 32},
        {host, false, true, host, false, false, false, false, 0, 32}, // himself
        {host, true, true, cat, false, true, false, false, 0, 32},    // the observer host
        {host, false, false, cat, false, true, false, false, 0, 32},  // teams are not chosen
        {ann, false, true, bob, true, true, true, true, 1, 32},
        {ann, false, true, cat, true, true, false, true, 1, 32},
        {bob, false, true, no_selection, true, false, false, false, 2, 32},
        {bob, false, true, ann, true, true, false, false, 2, 32},
        {dan, false, true, no_selection, true, false, false, true, 1, 33},
        {cat, false, true, team_row + dan, false, false, false, false, 0, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("local " + std::to_string(c.local) + " selection " + std::to_string(c.selection));
        machine.become(static_cast<int16_t>(c.local));
        // The players are shared by all rows, so the flag is cleared as well as set; otherwise the
        // observer row would spoil the ones after it.
        if (c.observer)
            network_globals.players[0].flags |= player_flag_watcher;
        else
            network_globals.players[0].flags &= ~player_flag_watcher;
        network_globals.description.parameters.game_flags =
            c.teams_chosen ? uint32_t{network_game_flag_teams_chosen} : 0u;
        // The selection must be in place before the four updates, whose results depend on it.
        select(c.selection);
        update_team_button(dialog);
        update_remove_player_button(dialog);
        update_member_button(dialog);
        update_team_closed_button(dialog);
        EXPECT_EQ(dialog_control_is_active(dialog, gather_team_button), c.team);
        EXPECT_EQ(dialog_control_is_active(dialog, gather_remove_player_button), c.remove);
        EXPECT_EQ(dialog_control_is_active(dialog, setup_remove_member_button), c.member);
        EXPECT_EQ(dialog_control_is_active(dialog, gather_team_closed_button), c.closed);
        EXPECT_EQ(button_text(gather_team_button), get_network_message_string(c.team_text));
        EXPECT_EQ(button_text(gather_team_closed_button), get_network_message_string(c.closed_text));
    }
}

TEST_F(GatherButtons, ChatGoesToTheSelectionThroughTheHost)
{
    // Ann is not the host, so the packet has to go to the server whoever the line is for.
    machine.become(static_cast<int16_t>(ann));
    struct
    {
        // The target is 0 for everybody, the captain's identifier for a team (1005 gives 5) and
        // the player's own for a player.
        int32_t selection;
        int16_t addressing, target;
        bool    still_selected;
    } cases[] = {{no_selection, chat_to_everybody, 0, false},
                 {team_row + dan, chat_to_team, dan, true},
                 {cat, chat_to_player, cat, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        select(c.selection);
        // Drops the previous row's packet, so that the one counted below is this row's.
        network_game_test::sent_packets.clear();
        set_edit_text(dialog, gather_chat_edit, "hello");
        // Turned on by hand so that the last check proves that sending turned it off.
        set_dialog_control_active(dialog, gather_send_button, true);
        send_chat_from_dialog(dialog);
        ASSERT_EQ(network_game_test::sent_packets.size(), 1u);
        // The offsets below are fixed places in the packet: the name at 8, the color at 40, the
        // addressing at 50, the target at 52 and the text at 56.
        const network_game_test::bytes& packet = network_game_test::sent_packets[0];
        EXPECT_EQ(network_game_test::header_of(packet)->receiver, network_server_player_id);
        EXPECT_STREQ(reinterpret_cast<const char*>(packet.data() + 8), "Ann");
        EXPECT_EQ(network_game_test::int16_at(packet, 40), 3000); // Ann's red
        EXPECT_EQ(network_game_test::int16_at(packet, 50), c.addressing);
        EXPECT_EQ(network_game_test::int16_at(packet, 52), c.target);
        EXPECT_STREQ(reinterpret_cast<const char*>(packet.data() + 56), "hello");
        EXPECT_EQ(get_list_selection(dialog, setup_player_list) != -1, c.still_selected);
        char text[16];
        get_edit_text(dialog, gather_chat_edit, text, sizeof text);
        EXPECT_STREQ(text, "");
        EXPECT_FALSE(dialog_control_is_active(dialog, gather_send_button));
    }
}

TEST_F(GatherButtons, ALongLineIsCutAndAnEmptyOneNotSent)
{
    // Of the 300 characters 255 are sent.
    set_edit_text(dialog, gather_chat_edit, std::string(300, 'x').c_str());
    send_chat_from_dialog(dialog);
    ASSERT_EQ(network_game_test::sent_packets.size(), 1u);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(network_game_test::sent_packets[0].data() + 56)),
              255u);
    // The first send emptied the edit field, so this one has an empty line and must leave the
    // packet count at 1.
    send_chat_from_dialog(dialog);
    EXPECT_EQ(network_game_test::sent_packets.size(), 1u);
}

TEST_F(GatherButtons, AFilmIsNamedForTheLocalTimeWithoutColons)
{
    std::tm time = {};
    // A tm counts years from 1900 and months from 0, so 11 is December.
    time.tm_year = 2026 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 17;
    time.tm_hour = 5;
    time.tm_min = 14;
    time.tm_sec = 5;
    time.tm_wday = 4;
    char name[64];
    ASSERT_TRUE(make_network_recording_name(&time, name, sizeof name));
    // The data's "... %s" with "Dec 17 05.14.05 2026", cut to a tag name.
    char expected[64];
    // The message goes in as an argument, not as the format, so its own %s survives to be replaced
    // below.
    std::snprintf(expected, sizeof expected, "%s", get_network_message_string(8));
    std::string full = std::string(expected).substr(0, std::string(expected).find("%s")) +
                       "Dec 17 05.14.05 2026" +
                       std::string(expected).substr(std::string(expected).find("%s") + 2);
    // The name is cut to 31 characters, which may take off the end of the date.
    EXPECT_EQ(name, full.substr(0, 31));
    // The time is written 05.14.05, as a colon or slash would not do in a file name everywhere.
    EXPECT_EQ(std::string(name).find_first_of(":/"), std::string::npos);
}

} // namespace
} // namespace gather_dialog_buttons_test
