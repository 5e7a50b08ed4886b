// The host's game parameters dialog on the demo installation in a started
// copy of the program: what it opens with, what confirming writes back (the
// player limit clamped, the flags the caller keeps and those always added, a
// cooperative game's fixed fields), that Cancel changes nothing and what the
// "ten " launch hides; and the plug-in chooser's ways out.
#include "network/netgame_parameters_dialog.h"

#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/value_controls.h"
#include "interface/entry_points.h"
#include "game/shell.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "online/metaserver_lobby.h"
#include "shapes/collections.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

network_game_description make_description(tag map, uint32_t flags, int32_t time_limit,
                                          int16_t player_limit)
{
    network_game_description game = {};
    std::strcpy(game.game_name, "Evening game");
    game.parameters.map = map;
    game.parameters.game_flags = flags;
    game.parameters.time_limit = time_limit;
    game.parameters.player_limit = player_limit;
    game.parameters.team_limit = -1;
    game.parameters.difficulty = 3;
    game.parameters.game_type = 1;
    return game;
}

std::string run_started(const std::function<std::string()>& body)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [&] {
        register_game_dialog_controls();
        load_empty_map_or_exit();
        rescan_plugins();
        build_entry_point_cache();
        std::string text = body();
        modal_script::stop();
        return text;
    });
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.body_result;
}

std::string states(dialog_record* dialog, std::initializer_list<int16_t> ids)
{
    std::string text;
    for (int16_t id : ids)
        text += dialog_control_is_visible(dialog, id) ? (dialog_control_is_active(dialog, id) ? "E" : "d")
                                                      : "-";
    return text;
}

TEST(NetgameParametersDialog, OpensWithTheTimeLimitInRangeAndCancelChangesNothing)
{
    const std::string text = run_started([] {
        std::string seen;
        for (int32_t stored : {900, 1800, 36000, 200000}) {
            network_game_description game = make_description('nets', 0x2, stored, 8);
            const network_game_description before = game;
            modal_script::start(modal_script::then(
                {[&seen](dialog_record* dialog) {
                    seen += std::to_string(get_number_value(dialog, 11)) + " players " +
                            std::to_string(get_number_value(dialog, 30)) + " teams box " +
                            std::to_string(get_checkbox_state(dialog, 8)) + " ";
                }},
                modal_script::press(2)));
            const bool confirmed = run_netgame_parameters_dialog(&game, 0, nullptr);
            seen += std::string(confirmed ? "confirmed" : "cancelled") +
                    (std::memcmp(&game, &before, sizeof game) == 0 ? " unchanged\n" : " changed\n");
        }
        return seen;
    });
    EXPECT_EQ(text, "1800 players 8 teams box 1 cancelled unchanged\n"
                    "1800 players 8 teams box 1 cancelled unchanged\n"
                    "36000 players 8 teams box 1 cancelled unchanged\n"
                    "162000 players 8 teams box 1 cancelled unchanged\n");
}

// In a restricted room of the online service the time limit starts at
// three minutes and a cooperative game is not offered.
TEST(NetgameParametersDialog, ARestrictedRoomHidesTheCooperativeChoiceAndLengthensTheTimeLimit)
{
    const std::string text = run_started([] {
        set_in_restricted_room(true);
        network_game_description game = make_description('nets', 0x80 | 0x100000 | 0x2, 900, 4);
        std::string              seen;
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                seen += std::to_string(get_number_value(dialog, 11)) + " boxes 22 35 " +
                        states(dialog, {22, 35}) + "\n";
            }},
            modal_script::press(1)));
        run_netgame_parameters_dialog(&game, 0, nullptr);
        char flags[16];
        std::snprintf(flags, sizeof flags, "%#x", game.parameters.game_flags);
        return seen + "flags " + flags + " time " + std::to_string(game.parameters.time_limit);
    });
    EXPECT_EQ(text, "10800 boxes 22 35 --\nflags 0x40006 time 10800");
}

TEST(NetgameParametersDialog, ConfirmingClampsThePlayerLimitAndSetsTheFlagsItMust)
{
    const std::string text = run_started([] {
        network_game_description game = make_description('nets', 0x40 | 0x2 | 0x8, 900, 1);
        modal_script::start(modal_script::press(1));
        const bool confirmed = run_netgame_parameters_dialog(&game, 0, nullptr);
        char flags[16];
        std::snprintf(flags, sizeof flags, "%#x", game.parameters.game_flags);
        return std::string(confirmed ? "confirmed" : "cancelled") + " players " +
               std::to_string(game.parameters.player_limit) + " flags " + flags + " time " +
               std::to_string(game.parameters.time_limit) + " map " +
               tag_to_string(game.parameters.map) + " online " + std::to_string(game.online_value) +
               " name " + game.game_name;
    });
    // 0x8 is no box's: it goes; 0x40 is the caller's and stays.
    EXPECT_EQ(text, "confirmed players 2 flags 0x40046 time 1800 map nets online 4294967295 "
                    "name Evening game");
}

TEST(NetgameParametersDialog, ACooperativeGameHasFixedTypeNoPlanningAndItsControlsRest)
{
    const std::string text = run_started([] {
        network_game_description game = make_description('thkm', 0x80 | 0x100000, 3600, 4);
        game.parameters.planning_time = 900;
        std::string seen;
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                // 11 31 20 27 28 8 24 25 10 35 | game types 16
                seen += states(dialog, {11, 31, 20, 27, 28, 8, 24, 25, 10, 35}) + " " +
                        states(dialog, {16}) + " box 35 " +
                        std::to_string(get_checkbox_state(dialog, 35)) + "\n";
            }},
            modal_script::press(1)));
        run_netgame_parameters_dialog(&game, 0, nullptr);
        char flags[16];
        std::snprintf(flags, sizeof flags, "%#x", game.parameters.game_flags);
        seen += "type " + std::to_string(game.parameters.game_type) + " planning " +
                std::to_string(game.parameters.planning_time) + " time " +
                std::to_string(game.parameters.time_limit) + " flags " + flags;
        return seen;
    });
    EXPECT_EQ(text, "dddddddddd d box 35 0\n"
                    "type 13 planning 0 time -1 flags 0x40084");
}

TEST(NetgameParametersDialog, TheTenLaunchHidesThePasswordAndThePlayerLimit)
{
    const std::string text = run_started([] {
        std::string seen;
        for (int16_t kind : {int16_t{0}, ten_launch_session_kind}) {
            network_game_description game = make_description('nets', 0, 1800, 4);
            modal_script::start(modal_script::then(
                {[&seen](dialog_record* dialog) { seen += states(dialog, {6, 7, 29, 30, 12, 19, 26, 34}) + "\n"; }},
                modal_script::press(2)));
            run_netgame_parameters_dialog(&game, kind, nullptr);
        }
        return seen;
    });
    EXPECT_EQ(text, "EEEE---d\n"
                    "-------d\n");
}

// The game types offered are the map's entry-point flags under the mask;
// box 20 needs the map's 0x20000 and the planning time, box 21 the map's
// 0x40000. The expectations are worked out from the selected map's flags.
TEST(NetgameParametersDialog, GameTypesAndOptionBoxesFollowTheSelectedMap)
{
    const std::string text = run_started([] {
        std::string seen;
        for (int32_t planning : {0, 900}) {
            network_game_description game = make_description('nets', 0, 3600, 4);
            game.parameters.planning_time = planning;
            modal_script::start(modal_script::then(
                {[&seen](dialog_record* dialog) {
                    const uint32_t flags = get_selected_entry_point_flags(dialog, 14);
                    std::set<int32_t> offered, expected;
                    for (int16_t row = 0; row < count_list_items(dialog, 16); row++) {
                        string_list_row record = {};
                        get_list_item(dialog, 16, row, &record, sizeof record);
                        offered.insert(record.entry_id);
                    }
                    const int32_t names = count_string_list(load_optional_string_list('innn'));
                    for (int32_t bit = 0; bit < names && bit < 32; bit++)
                        if ((flags & 0xFFFFC804u) >> bit & 1)
                            expected.insert(bit);
                    const bool box_20 = (flags & 0x20000) && get_checkbox_state(dialog, 27);
                    const bool box_21 = flags & 0x40000;
                    seen += std::string(offered.empty() ? "no types " : "") +
                            (offered == expected ? "types follow" : "types differ") +
                            (dialog_control_is_active(dialog, 20) == box_20 ? " 20 follows" : " 20 differs") +
                            (dialog_control_is_active(dialog, 21) == box_21 ? " 21 follows\n" : " 21 differs\n");
                }},
                modal_script::press(2)));
            run_netgame_parameters_dialog(&game, 0, nullptr);
        }
        return seen;
    });
    EXPECT_EQ(text, "types follow 20 follows 21 follows\ntypes follow 20 follows 21 follows\n");
}

TEST(PluginChooser, CancelAndOkWithoutPlugInsLeaveNothingOpen)
{
    const std::string text = run_started([] {
        std::string seen;
        uint8_t     list[required_plugin_list_size] = {};
        int16_t     count = 300; // no list holds that many: nothing is decoded
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                seen += "rows " + std::to_string(count_list_items(dialog, 4)) + " " +
                        std::to_string(count_list_items(dialog, 5)) + "\n";
            }},
            modal_script::press(2)));
        choose_plugins_dialog(list, &count, nullptr);
        seen += "cancelled count " + std::to_string(count) + "\n";
        modal_script::start(modal_script::press(1));
        choose_plugins_dialog(list, &count, nullptr);
        seen += "confirmed count " + std::to_string(count) + " picture collection " +
                std::to_string(load_collection('##p#')) + "\n";
        return seen;
    });
    EXPECT_EQ(text, "rows 0 0\ncancelled count 300\nconfirmed count 0 picture collection -1\n");
}

} // namespace
