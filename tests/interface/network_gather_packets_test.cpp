// The game packets that reach an open gather dialog: chat lines shown in its
// log, and a description whose required plug-ins are missing here.
#include "interface/player_lists.h"

#include "base/stand_ins.h"
#include "control_test_fixture.h"
#include "network/network_game_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dialog_tests {
namespace {

using network_game_test::bytes;

// Feeds packets to a machine with an open setup dialog, then checks the dialog's rows, the network
// globals and the packets sent in answer. The fixture starts the machine, opens a chat log and a
// player list, and last points network_globals at that dialog. A test chooses with become() which
// player this machine is, passes packets through receive() and reads the answers from
// sent_packets. Both sent_packets and stand_ins_called keep growing within a test, so they are
// cleared where a count must begin at nothing.
std::vector<std::string> stand_ins_called;
// The name is copied into a string, so the caller's pointer need not outlive the call.
void note_stand_in(const char*, const char* function)
{
    stand_ins_called.push_back(function);
}

class GatherPackets : public DemoControlTest
{
  protected:
    network_game_test::test_machine machine;
    dialog_record*                  dialog = nullptr;

    // The order matters: the dialog must be open before its chat log can be given a font and
    // before network_globals can point to it.
    void SetUp() override
    {
        DemoControlTest::SetUp();
        ASSERT_TRUE(machine.start());
        dialog = open({{0, 0, 300, 300},
                       {{chat_control_kind, setup_chat_control, {0, 0, 200, 224}, "chat"},
                        {player_list_control_kind, setup_player_list, {200, 0, 300, 224},
                         "players"}}});
        ASSERT_NE(dialog, nullptr);
        get_list_data(dialog, setup_chat_control)->font = font;
        // receive() is given no dialog. These globals are where the fixture says which dialog is
        // open and of what sort it is.
        network_globals.setup_dialog = dialog;
        network_globals.setup_dialog_identifier = gather_dialog_identifier;
        // Ids are not array positions: the player at index 1 has id 2, and the tests use the id
        // for become() and for list lookups.
        network_globals.player_count = 2;
        network_globals.players[0] = network_game_test::make_player(0, -1, "Host");
        network_globals.players[1] = network_game_test::make_player(2, -1, "Bob");
    }

    // The observer is removed here because the plug-in test leaves it installed, and a test that
    // stops at a failed ASSERT would never reach its own cleanup.
    void TearDown() override
    {
        set_stand_in_observer_for_testing(nullptr);
        machine.stop();
        DemoControlTest::TearDown();
    }

    void become(int16_t id) { machine.become(id); }

    static void receive(bytes packet) { network_game_test::receive(packet); }

    // A description from the host whose list names a plug-in nobody has.
    static bytes description_needing_a_plugin()
    {
        network_game_description description = {};
        std::strcpy(description.game_name, "Game");
        description.parameters.game_mode = 1;
        uint8_t* list = description.parameters.required_plugin_list;
        const uint8_t stored[] = {0, 1, 0x12, 0x34, 0x56, 0x78, 'M', 'o', 'd', 0,
                                  'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'o', 'r', 'g', 0};
        std::memcpy(list, stored, sizeof stored);
        description.parameters.required_plugin_count = 1;
        uint8_t       buffer[net_packet_buffer_size];
        // The returned length decides how much of the buffer becomes the packet; the rest of the
        // buffer is uninitialized and must not be sent on.
        const int32_t length = build_game_description_packet(buffer, 255, &description);
        return bytes(buffer, buffer + length);
    }
};

TEST_F(GatherPackets, TheHostsChatLinesAreShownByAddressing)
{
    become(2);
    const struct
    {
        int16_t addressing;
        int16_t kind;
    } cases[] = {{chat_to_team, chat_highlighted_line},
                 {chat_to_player, chat_highlighted_line},
                 {chat_to_everybody, chat_line}};
    // row is both the number of lines already there and the index of the next one. In the first
    // pass the count must be 0 + 1, then row 0 is read and row becomes 1.
    int16_t row = 0;
    for (const auto& c : cases) {
        chat_sender_block sender = {};
        std::strcpy(sender.name, "Ann");
        sender.color = {100, 200, 300, 0};
        uint8_t       buffer[net_packet_buffer_size];
        const int32_t length =
            build_chat_packet(buffer, &sender, 2, 0, c.addressing, 2, "hello there");
        receive(bytes(buffer, buffer + length));
        ASSERT_EQ(count_list_items(dialog, setup_chat_control), row + 1);
        chat_row line;
        get_list_item(dialog, setup_chat_control, row++, &line, sizeof line);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_STREQ(line.sender, "Ann");
        EXPECT_STREQ(line.text, "hello there");
        // 300 does not fit in eight bits: a channel cut to one byte would come back as 44.
        EXPECT_EQ(line.sender_color.blue, 300);
    }
}

TEST_F(GatherPackets, AMissingPluginMakesTheHostDropItsListAndAPlayerLeave)
{
    become(0);
    // The host's own list starts with a count and a nonzero byte, so the checks below can tell
    // that both were cleared and not merely empty from the start.
    network_globals.host_description.parameters.required_plugin_count = 1;
    network_globals.host_description.parameters.required_plugin_list[1] = 1;
    receive(description_needing_a_plugin());
    EXPECT_EQ(network_globals.host_description.parameters.required_plugin_count, 0);
    EXPECT_EQ(network_globals.host_description.parameters.required_plugin_list[1], 0);
    ASSERT_EQ(network_game_test::sent_packets.size(), 1u);
    EXPECT_EQ(network_game_test::header_of(network_game_test::sent_packets[0])->what,
              game_description_packet_type);
    EXPECT_EQ(network_globals.forced_dialog_result, no_forced_dialog_result);

    // The same fixture now acts as player 2. Both records are emptied first, or the host's packet
    // from the first half would spoil the check that a leaving player sends nothing.
    become(2);
    network_game_test::sent_packets.clear();
    stand_ins_called.clear();
    set_stand_in_observer_for_testing(note_stand_in);
    receive(description_needing_a_plugin());
    // The join-failed dialog is real; this installation has no 'jogf', so
    // it shows nothing and calls no stand-in.
    EXPECT_TRUE(stand_ins_called.empty());
    EXPECT_EQ(network_globals.forced_dialog_result, dialog_result_leave);
    EXPECT_TRUE(network_game_test::sent_packets.empty());
    // The description is stored even though the player is told to leave.
    EXPECT_STREQ(network_globals.description.game_name, "Game");
}

TEST_F(GatherPackets, ATeamRequestAsksToJoinTheSelectedPlayerOrToLeave)
{
    become(2);
    refill_setup_player_list();
    ASSERT_TRUE(player_list_contains(dialog, setup_player_list, 0));
    ASSERT_TRUE(player_list_contains(dialog, setup_player_list, 2));
    // Reduces each sent packet to its verb and its argument, so a whole exchange can be compared
    // with one list of pairs.
    auto requests = [] {
        std::vector<std::pair<int16_t, int32_t>> sent;
        for (const bytes& packet : network_game_test::sent_packets)
            sent.emplace_back(network_game_test::int16_at(packet, 10),
                              network_game_test::int32_at(packet, 12));
        return sent;
    };
    request_team_change();
    EXPECT_TRUE(network_game_test::sent_packets.empty()) << "nobody selected";
    // The host's id is 0, the id a list without a selection gives too.
    select_player_list_entry(dialog, setup_player_list, 0);
    request_team_change();
    EXPECT_EQ(requests(), (std::vector<std::pair<int16_t, int32_t>>{{team_request_verb, 0}}));
    // A request uses up the selection, so the next call starts with nobody selected.
    EXPECT_EQ(get_list_selection(dialog, setup_player_list), -1);
    network_game_test::sent_packets.clear();
    // With a captain set, the same call asks to leave: the argument is -1 in place of a player id,
    // and no selection is needed.
    network_globals.players[1].captain_identifier = 0;
    request_team_change();
    EXPECT_EQ(requests(), (std::vector<std::pair<int16_t, int32_t>>{{team_request_verb, -1}}));
    EXPECT_EQ(network_game_test::header_of(network_game_test::sent_packets[0])->receiver, 0);
}

} // namespace
} // namespace dialog_tests
