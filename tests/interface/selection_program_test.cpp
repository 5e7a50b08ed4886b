// The running game on 'thkm' under the tests' private X server: a box
// dragged with the pointer around the local army selects it, and a click on
// open ground beyond it moves those units: the game runs the local player's
// movement command with them. Pictures of the window, one with the selection
// boxes and one with the destination markers, are kept for a person to look
// at.
#include "interface/selection.h"

#include "game/game_data.h"
#include "game/players.h"
#include "game/shell.h"
#include "interface/game_controls.h"
#include "interface/controls/status_entry_control.h"
#include "interface/input_controller_linux.h"
#include "interface/status_panel.h"
#include "platform/media_layer.h"
#include "render/object_rendering.h"
#include "render/observer.h"
#include "render/render.h"
#include "render/screen.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/window_dumps.h"
#include "support/xvfb_server.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/objects.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

namespace {

// The units of the local player's movement commands the game ran.
std::set<int16_t> moved_units;

// The local player's commands run with the issuer -1 and his index in the
// header.
void watch_movements(const command_header* command, int32_t)
{
    // Movement orders of other players are passed over here, so the set holds just what the local
    // player's orders moved. The type is tested before the bytes are read, as the layout below is
    // that of a movement command.
    if (command->type != monster_command_movement || command->player != get_local_player_index())
        return;
    // Header, the 8-byte movement block, then the count and the identifiers.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(command) + sizeof(command_header) + 8;
    // The count and the identifiers are read high byte first whatever the machine's byte order:
    // bytes 0x01 0x02 give 0x0102, or 258.
    const int16_t  count = int16_t(bytes[0] << 8 | bytes[1]);
    // At most 30 identifiers are read whatever the count says, and a zero or negative count reads
    // none.
    for (int16_t n = 0; n < count && n < 30; n++) {
        // The list starts after the two count bytes, so n = 0 reads bytes 2 and 3, and n = 1 reads
        // bytes 4 and 5.
        const int16_t identifier = int16_t(bytes[2 + 2 * n] << 8 | bytes[3 + 2 * n]);
        // A command names units by identifier while the selection gives slot indexes. Searching
        // the slots turns one into the other, so that the two sets can be compared later. A unit
        // ordered twice is still one entry in the set.
        for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
            if (get_monster(unit) && get_monster_identifier(unit) == identifier)
                moved_units.insert(unit);
    }
}

// Runs the shell the given number of times with a pause of at least 15 ms before each update, so
// turn(20) takes 300 ms or more. The waits in both tests are counted in these turns and therefore
// end even when the awaited state never comes.
void turn(int turns)
{
    for (int n = 0; n < turns; n++) {
        SDL_Delay(15);
        update_game_shell();
    }
}

// The shell run, with input from the X server, until the level plays.
bool start_the_game()
{
    register_game_dialog_controls();
    initialize_game_shell();
    enable_input_sampling(true);
    // Gives up after 600 turns, at least 9 seconds, so a level that never starts is reported as
    // false rather than hanging the test.
    for (int n = 0; n < 600 && current_game_data->shell_state != shell_state_game; n++)
        turn(1);
    return current_game_data->shell_state == shell_state_game;
}

// Where a world point shows in the window; false when off the view.
bool window_point(world_point3d point, int* x, int* y)
{
    const render_view* view = get_render_view();
    render_vertex      vertex = {};
    // The order matters: the transformed vertex gets its clip codes next, and its screen
    // coordinates are used only once the flags show that it can be projected. On that early return
    // x and y keep the caller's values.
    transform_point_to_view(view, &point, &vertex, false);
    compute_vertex_clip_codes(view, &vertex);
    if (vertex.flags & vertex_cannot_be_projected)
        return false;
    rectangle2d world_view;
    get_world_view_rectangle(&world_view);
    // The view may be drawn enlarged in the window, so screen coordinates are multiplied by the
    // whole ratio of the widths: 1280 window pixels over a view 640 wide give 2. A view without
    // width gives 1 and avoids dividing by zero.
    const int scale = view->width > 0 ? (world_view.right - world_view.left) / view->width : 1;
    *x = world_view.left + vertex.screen_x * scale;
    *y = world_view.top + vertex.screen_y * scale;
    // The bounds are checked in the view's own pixels, before scaling, with the right and bottom
    // edges outside. By now x and y are written even if the result is false, so callers must look
    // at the result first.
    return vertex.screen_x >= 0 && vertex.screen_x < view->width && vertex.screen_y >= 0 &&
           vertex.screen_y < view->height;
}

} // namespace

// The lambda plays the game in the started program and hands back text; the checks at the end read
// that text. A run that cannot go on returns a short reason instead of the two expected lines.
TEST(SelectionProgram, ABoxDraggedAroundTheArmyAndAClickOnTheGroundMoveIt)
{
    xvfb_server server;
    if (std::string missing = find_why_windows_cannot_be_dumped(server.started()); !missing.empty())
        GTEST_SKIP() << missing;
    const std::string display = server.display_name();
    temporary_folder  home;
    const std::string picture = std::string(VOSK2_BINARY_DIR) + "/";
    started_program_result result = run_in_started_program(
        {"-w", "-s", "-c", "--", "-mesh", "thkm"}, home.path(),
        [display, picture] {
            // Set before the shell starts, so that the watcher is in place for every command the
            // level runs.
            set_monster_command_observer_for_testing(watch_movements);
            if (!start_the_game())
                return std::string("no game");
            // The camera over the local army.
            int64_t sum_x = 0, sum_y = 0, count = 0;
            for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
                if (const monster_data* monster = get_monster(unit);
                    monster && monster->player == get_local_player_index()) {
                    sum_x += get_object(monster->object)->position.x;
                    sum_y += get_object(monster->object)->position.y;
                    count++;
                }
            if (!count)
                return std::string("no army");
            observer_location over = {{world_distance(sum_x / count), world_distance(sum_y / count)},
                                      0x4000};
            center_observer_on_point(&over);
            turn(20);
            const std::string window = SDL_GetWindowTitle(get_media_window());
            // The local army's box on the window, 20 pixels around.
            int     left = 10000, top = 10000, right = -1, bottom = -1;
            int16_t army = 0;
            world_point3d centre = {0, 0, 0};
            for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
                const monster_data* monster = get_monster(unit);
                int                 x, y;
                if (!monster || monster->player != get_local_player_index())
                    continue;
                const object_data* object = get_object(monster->object);
                // Units out of view are neither boxed nor counted, since the pointer cannot reach
                // them.
                if (!window_point(object->position, &x, &y))
                    continue;
                // The box reaches further up than down: a unit shown at (300, 200) needs 280 to
                // 320 across and 160 to 220 down.
                left = std::min(left, x - 20);
                right = std::max(right, x + 20);
                top = std::min(top, y - 40);
                bottom = std::max(bottom, y + 20);
                // This ends as the position of the last visible unit, not the mean of the army;
                // the ground point for the click is measured from it.
                centre = object->position;
                army++;
            }
            if (!army)
                return std::string("no army in view");
            if (!send_x_button_press_to_named_window(display, window, 1, left, top))
                return std::string("no X pointer");
            turn(5);
            // The pointer moves in six steps with turns between them, so the game can see the drag
            // in progress. From left 100 to right 220 it stops at 120, 140 and so on; step 6 lands
            // exactly on the corner where the button is released.
            for (int step = 1; step <= 6; step++) {
                move_x_pointer_in_named_window(display, window, left + (right - left) * step / 6,
                                               top + (bottom - top) * step / 6);
                turn(3);
            }
            send_x_button_release_to_named_window(display, window, 1, right, bottom);
            // Both conditions are needed: units chosen and the selection back at rest. If time
            // runs out the test goes on, and the count in the text shows it.
            for (int n = 0; n < 200 && (get_selection_count() == 0 ||
                                        get_selection_state() != selection_idle);
                 n++)
                turn(1);
            std::string text = "selected " + std::to_string(get_selection_count()) + " of " +
                               std::to_string(army) + "\n";
            // Open ground ahead of the army, away from its box.
            int x = 0, y = 0;
            world_point3d ahead = centre;
            ahead.y += 2048;
            // If the point ahead is off the view or inside the box, the click goes 60 pixels above
            // the box at its middle, but no higher than row 5: a top of 200 gives row 140.
            if (!window_point(ahead, &x, &y) || (x >= left && x <= right && y >= top && y <= bottom)) {
                x = (left + right) / 2;
                y = std::max(top - 60, 5);
            }
            // The selection is copied before the click, so later changes to it cannot alter what
            // the moved units are compared with.
            std::set<int16_t> chosen;
            for (int16_t n = 0; n < get_selection_count(); n++)
                chosen.insert(get_selected_unit(n));
            dump_named_window(window, picture + "selection_program.xwd");
            send_x_button_press_to_named_window(display, window, 1, x, y);
            turn(4);
            send_x_button_release_to_named_window(display, window, 1, x, y);
            // The markers show for 7 real ticks after the order, while the
            // selection boxes blink off.
            for (int n = 0; n < 200 && get_render_overlay_count() == 0; n++)
                turn(1);
            dump_named_window(window, picture + "selection_markers.xwd");
            for (int n = 0; n < 200 && moved_units.empty(); n++)
                turn(1);
            // The sets must be equal, so a unit left behind or an extra one both fail. Two empty
            // sets would be equal too, hence the separate test that something was chosen.
            text += std::string("moved ") +
                    (moved_units == chosen && !chosen.empty() ? "the selection"
                                                              : std::to_string(moved_units.size()) +
                                                                    " units, not the " +
                                                                    std::to_string(chosen.size())) +
                    "\n";
            enable_input_sampling(false);
            return text;
        },
        [] { set_started_program_video_driver("x11"); }, 180000);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    std::vector<std::string> lines = split_lines(result.body_result);
    // An early reason such as "no army" is a single line, so it stops here and is printed.
    ASSERT_EQ(lines.size(), 2u) << result.body_result << result.standard_error;
    EXPECT_EQ(lines[0].substr(0, 9), "selected ") << result.body_result;
    // The blank after the zero is part of the comparison, which covers all eleven characters of
    // "selected 0 ".
    EXPECT_NE(lines[0].substr(0, 11), "selected 0 ") << result.body_result;
    EXPECT_EQ(lines[1], "moved the selection") << result.body_result;
}

// A click on one own unit selects it alone and the status panel's entry
// shows its name.
TEST(SelectionProgram, AClickOnAnOwnUnitNamesItInTheStatusPanel)
{
    xvfb_server server;
    if (std::string missing = find_why_windows_cannot_be_dumped(server.started()); !missing.empty())
        GTEST_SKIP() << missing;
    const std::string display = server.display_name();
    temporary_folder  home;
    started_program_result result = run_in_started_program(
        {"-w", "-s", "-c", "--", "-mesh", "thkm"}, home.path(),
        [display] {
            if (!start_the_game())
                return std::string("no game");
            // The camera over the first own unit, whose body's middle is clicked.
            int16_t unit = -1;
            for (int16_t each = 0; each < get_monster_slot_count() && unit == -1; each++)
                if (const monster_data* monster = get_monster(each);
                    monster && monster->player == get_local_player_index())
                    unit = each;
            if (unit == -1)
                return std::string("no army");
            // The demo's units have no names of their own: each gets one.
            for (int16_t each = 0; each < get_monster_slot_count(); each++)
                if (monster_data* monster = get_monster(each))
                    std::snprintf(monster->name, sizeof monster->name, "Unit %d", int(each));
            const object_data* body = get_object(get_monster_object(unit));
            observer_location  over = {{body->position.x, body->position.y}, 0x4000};
            center_observer_on_point(&over);
            turn(20);
            world_point3d middle = body->position;
            // The position is raised by the mean of the body's bottom and top: 0 and 400 add 200.
            middle.z += (body->bottom + body->top) / 2;
            int x = 0, y = 0;
            if (!window_point(middle, &x, &y))
                return std::string("the unit is not in view");
            const std::string window = SDL_GetWindowTitle(get_media_window());
            if (!send_x_button_press_to_named_window(display, window, 1, x, y))
                return std::string("no X pointer");
            turn(3);
            send_x_button_release_to_named_window(display, window, 1, x, y);
            // The selection follows the next snapshots, the panel the next tick.
            const auto panel_title = [] {
                // The panel is looked up afresh at each call, and one that does not exist yet
                // reads as an empty title, so the wait below can start before it appears.
                dialog_record* panel = get_status_panel_dialog();
                return std::string(panel ? get_status_entry_title(panel, 2) : "");
            };
            // The count is tested first, so the selected unit is asked for only when there is
            // exactly one.
            for (int n = 0; n < 400 && (get_selection_count() != 1 ||
                                        panel_title() != get_monster_name(get_selected_unit(0)));
                 n++)
                turn(1);
            enable_input_sampling(false);
            if (get_selection_count() != 1)
                return "selected " + std::to_string(get_selection_count());
            const int16_t     chosen = get_selected_unit(0);
            const std::string name = get_monster_name(chosen);
            std::string       text = get_monster(chosen)->player == get_local_player_index()
                                         ? "own unit"
                                         : "another unit";
            // An empty name would match the empty title of an absent panel, so it is refused. On a
            // mismatch both strings go into the result for the failure message.
            return text + (!name.empty() && panel_title() == name
                               ? ", named in the panel"
                               : ", panel \"" + panel_title() + "\" name \"" + name + "\"");
        },
        [] { set_started_program_video_driver("x11"); }, 180000);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "own unit, named in the panel");
}

