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
#include "game/game_data.h"
#include "tags/definitions.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"
#include "tags/tag_test_fixture.h"
#include "world/mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

// Builds the record the dialog tests start from. The fields it does not name are zero, so there is
// no password, no planning time, no required plug-in and an online value of 0; a test that depends
// on one of these sets it on the result before opening the dialog.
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

// Runs a test's body inside the started program, with a temporary folder as its home, and brings
// back only the text the body returns. The bodies therefore write what they see into one string,
// and the tests compare it here with a single expectation. Whatever the body needs from the
// program has to be set up before it is called.
std::string run_started(const std::function<std::string()>& body)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [&] {
        register_game_dialog_controls();
        load_empty_map_or_exit();
        rescan_plugins();
        // The entry-point cache is built after the plug-ins are scanned, the same order
        // install_test_plugins() repeats once it has added its files. The map list of the dialog
        // is read through entry points, so a test that adds plug-ins has to do both steps again.
        build_entry_point_cache();
        std::string text = body();
        modal_script::stop();
        return text;
    });
    // A program that ends badly is reported with its own error output; the caller's comparison of
    // the text still runs after this.
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.body_result;
}

// Gives one letter for each control, in the order the ids are passed: E is visible and active, d
// visible but inactive, - hidden. A hidden control reads - whatever its active state, so "E-d" for
// {6, 12, 34} means 6 can be used, 12 is not shown and 34 is shown at rest.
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
        // The four values lie below, at the lower end of, inside and beyond the range the field
        // accepts. The outer two must come out as its ends: 900 is raised to 1800 and 200000
        // lowered to 162000.
        for (int32_t stored : {900, 1800, 36000, 200000}) {
            network_game_description game = make_description('nets', 0x2, stored, 8);
            // The copy is taken before the dialog opens, and the whole record is compared
            // afterwards. A write to a field the dialog does not show would be noticed as well,
            // and so would the corrected time limit if it reached the record despite Cancel.
            const network_game_description before = game;
            // The script has to be in place before the dialog is run, since that call returns only
            // once the dialog is closed. Its first step reads the controls while they exist; the
            // press on 2, Cancel, comes last and ends the call.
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
        // The room is marked before the dialog opens, because the opening values and the hidden
        // boxes are what is checked. The call is made inside the body so that it acts on the
        // started program, which is where the dialog runs.
        set_in_restricted_room(true);
        // The flags start as 0x100082. After OK they are 0x40006: 0x80 and 0x100000 are gone, 0x2
        // has stayed and 0x40004 was added. The time limit starts at 900, well under the 10800
        // that stands for three minutes, which makes 60 units a second.
        network_game_description game = make_description('nets', 0x80 | 0x100000 | 0x2, 900, 4);
        std::string              seen;
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                seen += std::to_string(get_number_value(dialog, 11)) + " boxes 22 35 " +
                        states(dialog, {22, 35}) + "\n";
            }},
            modal_script::press(1)));
        // The result is not needed here: the flags and the time limit printed below change only if
        // the press on 1 has confirmed the dialog.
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
        // Each of these values has to change in some way. The player limit of 1 is under the
        // least, 2, and the time limit of 900 under 1800. The flags are 0x4a: without 0x8 they are
        // 0x42, and with the added 0x40004 they become the expected 0x40046.
        network_game_description game = make_description('nets', 0x40 | 0x2 | 0x8, 900, 1);
        modal_script::start(modal_script::press(1));
        const bool confirmed = run_netgame_parameters_dialog(&game, 0, nullptr);
        char flags[16];
        std::snprintf(flags, sizeof flags, "%#x", game.parameters.game_flags);
        // The online value was 0 in the record passed in, so 4294967295, all bits set, is written
        // by confirming. The game name is printed to show that a field the test left alone comes
        // back as it was.
        return std::string(confirmed ? "confirmed" : "cancelled") + " players " +
               std::to_string(game.parameters.player_limit) + " flags " + flags + " time " +
               std::to_string(game.parameters.time_limit) + " map " +
               tag_to_string(game.parameters.map) + " online " + std::to_string(game.online_value) +
               " name " + game.game_name;
    });
    // 0x8 is no box's: it goes; 0x40 is the caller's and stays. 'nets' is no
    // listed map: the first one listed (the demo's capture map) is taken.
    EXPECT_EQ(text, "confirmed players 2 flags 0x40046 time 1800 map cptf online 4294967295 "
                    "name Evening game");
}

TEST(NetgameParametersDialog, ACooperativeGameHasFixedTypeNoPlanningAndItsControlsRest)
{
    const std::string text = run_started([] {
        network_game_description game = make_description('thkm', 0x80 | 0x100000, 3600, 4);
        // A planning time other than 0 is stored first, so that the 0 expected after OK shows it
        // was cleared and not merely left alone. The game type serves the same way: it goes in as
        // 1 and must come out as 13, and the time limit goes from 3600 to -1.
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
        // The flags go in as 0x100080 and come out as 0x40084: 0x80 is kept this time, 0x100000 is
        // dropped and 0x40004 is added. In the restricted room the same 0x80 is removed, which is
        // the difference between the two tests.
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
        // Both entries need the same type for the braced list to compile, hence the explicit
        // int16_t for the plain kind 0. The two passes differ in nothing but this kind, so any
        // difference between the two lines of text comes from it.
        for (int16_t kind : {int16_t{0}, ten_launch_session_kind}) {
            network_game_description game = make_description('nets', 0, 1800, 4);
            modal_script::start(modal_script::then(
                {[&seen](dialog_record* dialog) { seen += states(dialog, {6, 7, 29, 30, 12, 19, 26, 34}) + "\n"; }},
                modal_script::press(2)));
            run_netgame_parameters_dialog(&game, kind, nullptr);
        }
        return seen;
    });
    // Controls 6, 7, 29 and 30 are usable for kind 0 and hidden for the "ten " launch. The other
    // four are the same in both lines: 12, 19 and 26 are hidden and 34 is shown but inactive.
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
        // A planning time of 0 and one of 900 give the two cases for box 20. What is expected is
        // read from check box 27 in the open dialog instead of being assumed from the number, so
        // the test holds for whichever map the list selects.
        for (int32_t planning : {0, 900}) {
            network_game_description game = make_description('nets', 0, 3600, 4);
            game.parameters.planning_time = planning;
            modal_script::start(modal_script::then(
                {[&seen](dialog_record* dialog) {
                    const uint32_t flags = get_selected_entry_point_flags(dialog, 14);
                    // Sets are compared, not sequences: the order of the rows in the list does not
                    // matter to this test, and a type listed twice would not be noticed.
                    std::set<int32_t> offered, expected;
                    for (int16_t row = 0; row < count_list_items(dialog, 16); row++) {
                        string_list_row record = {};
                        get_list_item(dialog, 16, row, &record, sizeof record);
                        offered.insert(record.entry_id);
                    }
                    const int32_t names = count_string_list(load_optional_string_list('innn'));
                    // The bit number is the game type, so bit 1, flag 0x2, stands for type 1. A
                    // bit beyond the names in the string list is not expected in the list, since
                    // it would have no text; the limit of 32 keeps the shift within the width of
                    // the flags. The shift binds before the last &, so one masked bit is tested at
                    // a time.
                    for (int32_t bit = 0; bit < names && bit < 32; bit++)
                        if ((flags & 0xFFFFC804u) >> bit & 1)
                            expected.insert(bit);
                    const bool box_20 = (flags & 0x20000) && get_checkbox_state(dialog, 27);
                    const bool box_21 = flags & 0x40000;
                    // Two empty sets would be equal and pass for a match. The "no types " prefix
                    // spoils the expected text in that case, so an empty list of types fails the
                    // test.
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

// Declared here because the team size test needs it before its definition, which follows the
// helpers that build its meshes.
void install_test_plugins();

// A press on the upper (or lower) half of a number field's arrows with the
// left button held; the real clock moves on so that every press steps once.
int32_t press_number_arrow(dialog_record* dialog, int16_t id, bool up, bool shift = false)
{
    // The point pressed is in the middle across and just inside the top or bottom edge. With a top
    // of 100 and a bottom of 120 it is at 101 for up and 118 for down, so it falls in the wanted
    // half whatever the height of the arrows.
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    input_snapshot snapshot = modal_script::idle_snapshot();
    snapshot.mouse_x = static_cast<int16_t>((bounds.left + bounds.right) / 2);
    snapshot.mouse_y = static_cast<int16_t>(up ? bounds.top + 1 : bounds.bottom - 2);
    set_action_flag(&snapshot, left_button_action);
    if (shift)
        set_action_flag(&snapshot, shift_action);
    current_game_data->real_ticks += 16;
    press_dialog_control(dialog, &snapshot, id);
    // The value is read back after the press. A caller learns that the field has reached its end
    // by finding the value it had before, as walk_number() does.
    return get_number_value(dialog, id);
}

// The values a number field passes through, pressed one way until it stops:
// "from, +step×presses reached, ...".
std::string walk_number(dialog_record* dialog, int16_t id, bool up)
{
    int32_t     value = get_number_value(dialog, id);
    std::string text = std::to_string(value);
    int32_t     step = 0, presses = 0;
    // The walk ends at the first press that leaves the value as it was. The limit of 200 is there
    // for a field that never settles; the longest walk expected here takes 28 presses and one more
    // to find the end.
    for (int press = 0; press < 200; press++) {
        const int32_t next = press_number_arrow(dialog, id, up);
        if (next == value)
            break;
        // A run is written when the step changes. From 1800, nine presses of 1800 reach 18000; the
        // tenth moves by 3600, so "+1800x9 18000" is added and counting starts again. Testing
        // presses keeps the very first press, which differs from the initial step of 0, from
        // writing an empty run.
        if (next - value != step && presses) {
            text += ", " + std::string(step > 0 ? "+" : "") + std::to_string(step) + "x" +
                    std::to_string(presses) + " " + std::to_string(value);
            presses = 0;
        }
        step = next - value;
        presses++;
        value = next;
    }
    // The last run is still open when the loop ends and is written here. A field that did not move
    // at all has no run, and the text is its starting value alone.
    if (presses)
        text += ", " + std::string(step > 0 ? "+" : "") + std::to_string(step) + "x" +
                std::to_string(presses) + " " + std::to_string(value);
    return text;
}

TEST(NetgameParametersDialog, TheTimeLimitAndPlanningTimeStepFurtherTheLongerTheyAre)
{
    const std::string text = run_started([] {
        network_game_description game = make_description('nets', 0x2, 1800, 4);
        game.parameters.planning_time = 450;
        std::string seen;
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                // The four walks depend on their order: each way down starts where the way up
                // ended and so covers the whole range again. At a boundary the direction decides
                // the step: from 36000 the time limit goes up by 9000 but down by 3600.
                seen += "time up: " + walk_number(dialog, 11, true) + "\n";
                seen += "time down: " + walk_number(dialog, 11, false) + "\n";
                seen += "planning up: " + walk_number(dialog, 28, true) + "\n";
                seen += "planning down: " + walk_number(dialog, 28, false) + "\n";
            }},
            modal_script::press(2)));
        run_netgame_parameters_dialog(&game, 0, nullptr);
        return seen;
    });
    EXPECT_EQ(text, "time up: 1800, +1800x9 18000, +3600x5 36000, +9000x14 162000\n"
                    "time down: 162000, -9000x14 36000, -3600x5 18000, -1800x9 1800\n"
                    "planning up: 450, +450x3 1800, +900x8 9000, +1800x5 18000\n"
                    "planning down: 18000, -1800x5 9000, -900x8 1800, -450x3 450\n");
}

// The team size goes up to the number of teams in the selected map's mesh
// header: with the maps' plug-in open (as while a game uses it) its meshes
// are read; closed, the plug-in's own map has no header to read (0: the
// least size, 2, is all) and the wide field's is the installation's.
TEST(NetgameParametersDialog, TheTeamSizeGoesUpToTheTeamsOfTheSelectedMap)
{
    const std::string text = run_started([] {
        install_test_plugins();
        std::string seen;
        // The open pass comes first and the closed one after it, in the same program. The map of
        // results is made anew in each pass, so sizes found with the plug-in open cannot carry
        // over into the second line.
        for (bool open : {true, false}) {
            if (open)
                open_game_plugin(tag_tests::find_plugin_row("Fjord maps"));
            else
                close_game_plugin();
            std::map<std::string, int32_t> largest;
            // Each map offered is clicked in turn (rows past the list's end
            // are left alone) and the team size pressed up with Shift.
            std::vector<modal_script::step> script;
            // The script is put together before the dialog exists, when the number of maps is not
            // yet known, so it tries eight rows. Each click is followed by a step that records a
            // size only if that row exists and really became the selected one.
            for (int16_t row = 0; row < 8; row++) {
                script = modal_script::then(script, modal_script::click_row(14, row));
                // The row is captured by value because the step runs long after this loop has
                // ended. The results are captured by reference, which is sound since the dialog is
                // run and closed within the same pass.
                script.push_back([&largest, row](dialog_record* dialog) {
                    // One press with Shift is enough to reach the largest size: for 'b400' the
                    // field goes from 2 straight to 9. The sizes are kept under the map's tag, so
                    // the text comes out sorted by tag and not in the order of the list.
                    if (row < count_list_items(dialog, 14) && get_list_selection(dialog, 14) == row)
                        largest[tag_to_string(get_selected_entry_point_tag(dialog, 14))] =
                            press_number_arrow(dialog, 25, true, true);
                });
            }
            modal_script::start(modal_script::then(script, modal_script::press(2)));
            network_game_description game = make_description('fjor', 0x2, 1800, 8);
            // The size starts at the least allowed in place of the -1 from make_description(), so
            // a map without a team count is seen to stay at 2.
            game.parameters.team_limit = 2;
            run_netgame_parameters_dialog(&game, 0, nullptr);
            seen += open ? "open:" : "closed:";
            for (const auto& [map, size] : largest)
                seen += " " + map + " up to " + std::to_string(size);
            mesh_header header;
            // The header is read only if the call succeeded. It is the same call in both passes:
            // with the plug-in open it finds the plug-in's copy with 9 teams, and with it closed
            // the installation's mesh, whose count is 0.
            seen += std::string(" (installation's b400: ") +
                    (read_mesh_header('b400', &header) ? std::to_string(header.team_count) : "none") +
                    ")\n";
        }
        return seen;
    });
    // The demo's capture map has no team count in its header: the value
    // stays at the least.
    EXPECT_EQ(text, "open: b400 up to 9 cptf up to 2 fjor up to 6 (installation's b400: 9)\n"
                    "closed: b400 up to 2 cptf up to 2 fjor up to 2 (installation's b400: 0)\n");
}

// A tag of the installation as it is stored.
std::string stored_tag(tag group, tag tag_id, tag_info* info)
{
    // A tag that is not found, or whose details cannot be had, gives an empty string and no bytes
    // are read. Otherwise the details are left in info for the caller, who needs the version, user
    // data and kind to build a copy.
    const int32_t index = find_tag(group, tag_id);
    std::string   data;
    if (index != -1 && get_tag_info(index, info)) {
        // The string is given its full size first, since the read writes straight into its
        // storage.
        data.resize(static_cast<size_t>(info->size));
        tag_file_read(index, 0, info->size, data.data());
    }
    return data;
}

// A copy of one of the installation's meshes for network games of type 1
// (not a single-player level) with more map flags and another number of
// teams (fields stored big-endian).
tag_tests::fixture_tag network_mesh(tag source, tag tag_id, uint32_t added_flags, int32_t teams)
{
    tag_info    info = {};
    std::string mesh = stored_tag('mesh', source, &info);
    // A mesh too short to hold the team count, such as the empty string of a missing tag, is
    // passed on unchanged, so the count is not written past its end.
    if (mesh.size() >= offsetof(mesh_header, team_count) + 4) {
        // Clearing 0x10000 takes away the single-player mark and 0x2 is the bit for game type 1.
        // The added flags are those that boxes 20 and 21 depend on: 0x20000 for the wide field and
        // 0x40000 for the fjord.
        const uint32_t flags =
            (tag_tests::get_big_endian_32(mesh, offsetof(mesh_header, mesh_flags)) & ~0x10000u) |
            0x2 | added_flags;
        tag_tests::put_big_endian_32(mesh, offsetof(mesh_header, mesh_flags), flags);
        tag_tests::put_big_endian_32(mesh, offsetof(mesh_header, team_count),
                                     static_cast<uint32_t>(teams));
    }
    // Only the name, the id and the changed fields are new. Version, user data and kind are taken
    // from the source tag, because the bytes are still in its format.
    return {"mesh " + std::string(tag_to_string(tag_id)), 'mesh', tag_id, mesh, info.version,
            info.user_data, static_cast<uint8_t>(info.kind)};
}

// An installation with two ordinary plug-ins (one with a picture collection,
// a copy of one of the installation's own), a plug-in with two maps for
// network games and a patch.
void install_test_plugins()
{
    using namespace tag_tests;
    tag_info          info = {};
    // This also fills info, which the "Red banners" tag below uses for its version, user data and
    // kind.
    const std::string collection = stored_tag('.256', 'inmg', &info);
    auto plugin = [](const std::string& name, int16_t type, int16_t number,
                     std::vector<fixture_tag> tags, std::vector<fixture_entry_point> points = {}) {
        fixture_file file;
        file.type = type;
        file.number = number;
        file.name = name;
        file.tags = std::move(tags);
        file.entry_points = std::move(points);
        // The path is relative, so the files go to the plug-in folder under the program's working
        // directory. The stream is a temporary and closes at the end of this statement; each file
        // is complete on disk before the plug-ins are scanned.
        std::ofstream("plugins/" + name, std::ios::binary) << file.bytes();
    };
    plugin("Red banners", 1, 1,
           {{"red banners", '.256', '##p#', collection, info.version, info.user_data,
             static_cast<uint8_t>(info.kind)}});
    plugin("Blue banners", 1, 1, {{"blue", 'text', 'blub', "blue"}});
    // Two maps for network games: the installation's wide field, whose own
    // mesh is read while the plug-in is closed, and one of the plug-in's own.
    plugin("Fjord maps", 1, 1,
           {network_mesh('b400', 'b400', 0x20000, 9), network_mesh('thkm', 'fjor', 0x40000, 6)},
           {{'b400', "Wide field", "The wide field for teams", 0},
            {'fjor', "Fjord", "A fjord", 0}});
    plugin("Patch two", 2, 2, {{"patch", 'text', 'pat2', "patch"}});
    // The scan made at start-up in run_started() came before these files existed. The plug-ins are
    // scanned again first and the entry points gathered from them second; without this the new
    // maps and plug-ins would not be offered.
    rescan_plugins();
    build_entry_point_cache();
}

// Finds the first row whose name matches exactly, or -1 if there is none. Rows shift as plug-ins
// move between the lists, so a result is good only until the next move.
int16_t plugin_list_row_named(dialog_record* dialog, int16_t id, const char* name)
{
    for (int16_t row = 0; row < count_list_items(dialog, id); row++) {
        plugin_list_row record = {};
        get_list_item(dialog, id, row, &record, sizeof record);
        if (std::strcmp(record.name, name) == 0)
            return row;
    }
    return -1;
}

// The names are sorted on the way out, so the expectations do not depend on the order of the rows.
// An empty list gives "[]".
std::string plugin_rows(dialog_record* dialog, int16_t id)
{
    std::set<std::string> names;
    for (int16_t row = 0; row < count_list_items(dialog, id); row++) {
        plugin_list_row record = {};
        get_list_item(dialog, id, row, &record, sizeof record);
        names.insert(record.name);
    }
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return "[" + text + "]";
}

// Two separate things are reported: whether the picture control has a sequence to show, and
// whether the collection's definition is in memory. A picture that vanished while its collection
// stayed loaded would read "empty (loaded)".
std::string plugin_picture(dialog_record* dialog)
{
    bitmap_control_state state = {};
    get_bitmap_control_state(dialog, 7, &state);
    return std::string(state.sequence >= 0 ? "shown" : "empty") +
           (find_definition_index(get_collection_group(), '##p#') != -1 ? " (loaded)" : "");
}

// The required plug-ins a confirmed game keeps: the ordinary ones it named
// and the selected map's plug-in, once, whichever map plug-ins it named.
TEST(NetgameParametersDialog, ConfirmingRequiresTheMapsPlugInOnceBesideTheOrdinaryOnes)
{
    const std::string text = run_started([] {
        install_test_plugins();
        using tag_tests::find_plugin_row;
        std::string seen;
        // Named with the map's plug-in, then without it.
        for (int16_t named_count : {2, 1}) {
            network_game_description game = make_description('fjor', 0x2, 1800, 4);
            // The ordinary plug-in stands first, so a count of 1 names it alone and a count of 2
            // adds the map's own plug-in.
            const int16_t named[] = {static_cast<int16_t>(find_plugin_row("Red banners")),
                                     static_cast<int16_t>(find_plugin_row("Fjord maps"))};
            game.parameters.required_plugin_count = named_count;
            encode_required_plugins(named, named_count, game.parameters.required_plugin_list);
            modal_script::start(modal_script::press(1));
            run_netgame_parameters_dialog(&game, 0, nullptr);
            int16_t rows[maximum_required_plugin_count];
            int32_t count = 0;
            decode_required_plugins(rows, &count, game.parameters.required_plugin_list,
                                    required_plugin_list_size, nullptr, 0);
            // The set would hide a plug-in listed twice. That is why the text also gives the count
            // from the record and the number of rows decoded: both must be 2, whether the map's
            // plug-in was named beforehand or not.
            std::set<std::string> names;
            for (int32_t n = 0; n < count; n++) {
                plugin_info info = {};
                get_plugin_info(rows[n], &info);
                names.insert(info.name);
            }
            seen += "named " + std::to_string(named_count) + ", " +
                    std::string(tag_to_string(game.parameters.map)) + ": count " +
                    std::to_string(game.parameters.required_plugin_count) + ", list of " +
                    std::to_string(count);
            for (const std::string& name : names)
                seen += ", " + name;
            seen += "\n";
        }
        return seen;
    });
    EXPECT_EQ(text, "named 2, fjor: count 2, list of 2, Fjord maps, Red banners\n"
                    "named 1, fjor: count 2, list of 2, Fjord maps, Red banners\n");
}

TEST(PluginChooser, RowsMoveBetweenTheListsAndOkEncodesTheRequiredOnes)
{
    const std::string text = run_started([] {
        install_test_plugins();
        std::string seen;
        // Makes a step that writes both lists and the picture at the moment it is run, so that the
        // same description can be put between any two actions of the script.
        auto        describe = [&seen](const char* step) {
            return modal_script::step([&seen, step](dialog_record* dialog) {
                seen += std::string(step) + ": available " + plugin_rows(dialog, 4) +
                        " required " + plugin_rows(dialog, 5) + " picture " +
                        plugin_picture(dialog) + "\n";
            });
        };
        auto click_named = [](int16_t id, const char* name) {
            // The row is found when the click is made.
            std::vector<modal_script::step> script = modal_script::click_row(id, 0);
            // Only the first step of the click is replaced; the rest of the script from
            // click_row() is kept. The new step looks the name up and runs the first step for the
            // row found. A name that is not in the list is not clicked, and the next description
            // shows what came of it.
            script[0] = [id, name](dialog_record* dialog) {
                const int16_t row = plugin_list_row_named(dialog, id, name);
                if (row >= 0)
                    modal_script::click_row(id, row)[0](dialog);
            };
            return script;
        };
        std::vector<modal_script::step> script = {describe("opened")};
        script = modal_script::then(script, click_named(4, "Red banners"));
        script.push_back(describe("red selected"));
        // Control 8 moves the selected row from the available list, 4, to the required list, 5,
        // and control 9 moves it back. Each press therefore needs a click in the right list before
        // it.
        script = modal_script::then(script, modal_script::press(8));
        script.push_back(describe("red added"));
        script = modal_script::then(script, click_named(4, "Blue banners"));
        script.push_back(describe("blue selected"));
        script = modal_script::then(script, modal_script::press(8));
        script = modal_script::then(script, click_named(5, "Blue banners"));
        script = modal_script::then(script, modal_script::press(9));
        script.push_back(describe("blue added and removed"));
        script = modal_script::then(script, modal_script::press(1));
        modal_script::start(script);
        uint8_t list[required_plugin_list_size] = {};
        int16_t count = 0;
        // The list and the count are read as well as written: the second call below opens with
        // what this one confirmed, which is how "Red banners" can be clicked in the required list
        // there.
        choose_plugins_dialog(list, &count, nullptr);
        int16_t rows[maximum_required_plugin_count];
        int32_t decoded = 0;
        const bool known = decode_required_plugins(rows, &decoded, list, sizeof list, nullptr, 0);
        plugin_info info = {};
        // The name is printed only if decoding succeeded and gave exactly one row. The rest of the
        // line checks what the picture leaves behind: after OK the collection is out of memory and
        // the plug-in's tag can no longer be found.
        seen += "count " + std::to_string(count) + ", list " +
                (known && decoded == 1 && get_plugin_info(rows[0], &info) ? info.name : "other") +
                ", picture collection " +
                (find_definition_index(get_collection_group(), '##p#') == -1 ? "unloaded" : "loaded") +
                ", plug-in tag " + (find_tag('.256', '##p#') == -1 ? "gone" : "still there") + "\n";

        // Cancel leaves the list as it was.
        modal_script::start(modal_script::then(click_named(5, "Red banners"),
                                               modal_script::then(modal_script::press(9),
                                                                  modal_script::press(2))));
        // Here the required plug-in is moved out before Cancel is pressed, so there is a real
        // change to throw away. Both the bytes of the list and the count of 1 must survive it.
        uint8_t before[required_plugin_list_size];
        std::memcpy(before, list, sizeof list);
        choose_plugins_dialog(list, &count, nullptr);
        seen += "cancelled: count " + std::to_string(count) + ", list " +
                (std::memcmp(before, list, sizeof list) == 0 ? "unchanged" : "changed") + "\n";
        return seen;
    });
    EXPECT_EQ(text, "opened: available [Blue banners, Red banners] required [] picture empty\n"
                    "red selected: available [Blue banners, Red banners] required [] picture shown (loaded)\n"
                    "red added: available [Blue banners] required [Red banners] picture empty\n"
                    "blue selected: available [Blue banners] required [Red banners] picture empty\n"
                    "blue added and removed: available [Blue banners] required [Red banners] picture empty\n"
                    "count 1, list Red banners, picture collection unloaded, plug-in tag gone\n"
                    "cancelled: count 1, list unchanged\n");
}

TEST(PluginChooser, CancelAndOkWithoutPlugInsLeaveNothingOpen)
{
    const std::string text = run_started([] {
        std::string seen;
        uint8_t     list[required_plugin_list_size] = {};
        int16_t     count = 300; // no list holds that many: nothing is decoded
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                // No plug-ins have been installed in this program, so both lists are empty, the
                // required one in spite of the count passed in.
                seen += "rows " + std::to_string(count_list_items(dialog, 4)) + " " +
                        std::to_string(count_list_items(dialog, 5)) + "\n";
            }},
            modal_script::press(2)));
        choose_plugins_dialog(list, &count, nullptr);
        seen += "cancelled count " + std::to_string(count) + "\n";
        modal_script::start(modal_script::press(1));
        // The count is still 300 when the chooser opens the second time, since Cancel left it. OK
        // writes the length of the empty required list, so it becomes 0.
        choose_plugins_dialog(list, &count, nullptr);
        // Loading the collection gives -1: its only source in these tests is the "Red banners"
        // plug-in, which was not installed here.
        seen += "confirmed count " + std::to_string(count) + " picture collection " +
                std::to_string(load_collection('##p#')) + "\n";
        return seen;
    });
    EXPECT_EQ(text, "rows 0 0\ncancelled count 300\nconfirmed count 0 picture collection -1\n");
}

} // namespace
