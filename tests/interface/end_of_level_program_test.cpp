// The screens around a level in the real program under a private X server,
// keys and clicks sent through X once the program shows what each step waits
// for: the demo level won with Control and keypad plus fades in its victory
// picture with the buttons and the level report (veterans included), and
// Return goes on to the next level's narration; lost, its defeat picture
// offers a replay that starts the level at once, and after a save the
// restore of that game. A game on the next level whose setup is given unit
// trading and a planning time shows the trading dialog at the top left in
// place of the status panel; a row raised and accepted remakes the army.
// Screenshots are kept in the build folder (end_of_level_victory.ppm,
// end_of_level_defeat.ppm, unit_trading.ppm) for a person to look at.
#include "game/game_data.h"
#include "game/game_results.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "game/recording.h"
#include "game/shell.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/controls/value_controls.h"
#include "interface/dialogs.h"
#include "interface/input_controller_linux.h"
#include "interface/narration.h"
#include "interface/status_panel.h"
#include "interface/tips_dialog.h"
#include "interface/unit_trading_dialog.h"
#include "platform/media_layer.h"
#include "render/screen.h"
#include "shapes/collections.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/window_dumps.h"
#include "support/x_steps.h"
#include "support/xvfb_server.h"
#include "unit_trading_helpers.h"
#include "units/monster_initializers.h"
#include "units/monsters.h"
#include "world/markers.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Controls of the end-of-level screen.
constexpr int16_t end_picture = 1, next_level = 2, restore = 3, replay = 4, report = 7;

std::string narration_phases;

std::string current_map()
{
    return tag_to_string(get_game_setup()->parameters.map);
}

// The narration's first phase with the map it briefs (a map without a
// briefing goes to its movie at once); dismissed as it opens, as every
// started program does, so that the level follows at once.
void note_narration(const char* phase)
{
    if (narration_phases.empty())
        narration_phases = current_map() + " " + phase;
    dismiss_narration_as_it_opens(phase);
}

// The end picture's dialog once its fade-in is over: the black over the
// picture is gone and the screen waits for a button.
bool end_picture_faded_in()
{
    dialog_record* dialog = newest();
    if (!dialog || get_collection_tag(dialog->background_collection) != 'thke')
        return false;
    bitmap_control_state state{};
    return get_bitmap_control_state(dialog, end_picture, &state) && !state.filled;
}

std::string end_screen_layout()
{
    dialog_record* dialog = newest();
    auto           shown = [dialog](int16_t id) {
        return std::to_string(dialog_control_is_visible(dialog, id));
    };
    return "next " + shown(next_level) + " restore " + shown(restore) + " replay " +
           shown(replay) + " report " + shown(report) + " default " +
           std::to_string(get_dialog_default_control(dialog));
}

// Whether units were carried, and the report's veterans: as many lines as
// carried units, below a heading.
std::string reported_veterans()
{
    const post_game_text* text = get_post_game_text();
    int16_t               carried = 0;
    get_monster_initializers(&carried);
    return "veterans " + std::to_string(carried > 0) + " in the report " +
           std::to_string((text->section_mask & 0x8) && text->line_counts[3] == carried + 1);
}

// Every run follows the narration.
class EndOfLevelProgram : public XStepsProgramTest
{
  protected:
    std::string run_briefed(const std::vector<std::string>&     arguments,
                            const std::function<std::string()>& body)
    {
        return run(arguments, [&] {
            narration_phases.clear();
            set_narration_phase_observer_for_testing(note_narration);
            return body();
        });
    }
};

TEST_F(EndOfLevelProgram, AVictoryShowsItsPictureAndReportAndReturnStartsTheNextLevel)
{
    const std::string shot = VOSK2_BINARY_DIR "/end_of_level_victory.ppm";
    std::string       text = run_briefed({"-s", "-c", "-w", "--", "-mesh", "thkm"}, [shot] {
        start_game_shell_until_the_game();
        run_timed_shell_turns(5);
        narration_phases.clear();
        press_control_with_keypad_key(key_code_keypad_plus, '+');
        std::string text;
        bool        done = take_steps(
            {
                {"the victory picture faded in", end_picture_faded_in,
                 [&] { text += end_screen_layout() + ", " + reported_veterans(); }},
                {"its screenshot", [shot] { return dump_when_drawn(newest(), report, shot); },
                 [] { type_key(XK_Return); }},
                {"the next level's narration",
                 [] { return narration_phases.rfind("thk2", 0) == 0; },
                 [&] { text += ", then " + narration_phases; }},
            },
            std::chrono::seconds(100));
        return text + (done ? ", all steps" : ", stopped");
    });
    EXPECT_EQ(text, "next 1 restore 0 replay 0 report 1 default 2, veterans 1 in the report 1, "
                    "then thk2 movie, all steps");
}

TEST_F(EndOfLevelProgram, ADefeatReplaysTheLevelAtOnceAndAfterASaveRestoresIt)
{
    const std::string shot = VOSK2_BINARY_DIR "/end_of_level_defeat.ppm";
    std::string       text = run_briefed({"-s", "-c", "-w", "--", "-mesh", "thkm"}, [shot] {
        start_game_shell_until_the_game();
        run_timed_shell_turns(5);
        press_control_with_keypad_key(key_code_keypad_minus, '-');
        std::string text;
        int32_t     entered = 0, lost_at = 0;
        bool        done = take_steps(
            {
                {"the defeat picture faded in", end_picture_faded_in,
                 [&] { text += end_screen_layout(); }},
                {"its screenshot", [shot] { return dump_when_drawn(newest(), report, shot); },
                 [&] {
                     narration_phases.clear();
                     entered = get_games_entered();
                     type_key(XK_Return);
                 }},
                {"the level again", game_entered_after(&entered),
                 [&] { text += ", again " + current_map() + " briefed '" + narration_phases + "'"; }},
                {"the battle under way",
                 [] {
                     return in_state(shell_state_game) && current_game_data->game_time >= 60 &&
                            !tips_dialog_is_open();
                 },
                 [] { type_key(XK_Escape); }},
                {"Save in the game menu", menu_button_ready(5), [] { click_control(newest(), 5); },
                 true},
                {"the save dialog",
                 [] {
                     return newest() && dialog_control_is_visible(newest(), 3) &&
                            find_dialog_control(newest(), 6) &&
                            find_dialog_control(newest(), 6)->handler ==
                                find_dialog_control_handler('snap');
                 },
                 [] {
                     set_edit_text(newest(), 3, "");
                     type_text("lost");
                 }},
                {"the name typed",
                 [] {
                     char name[64] = "";
                     get_edit_text(newest(), 3, name, sizeof name);
                     return std::strcmp(name, "lost") == 0;
                 },
                 [] { type_key(XK_Return); }},
                {"back in the game, saved",
                 [] { return in_state(shell_state_game) && last_saved_game_exists(); },
                 [] {}},
            },
            std::chrono::seconds(100));
        if (!done)
            return text + ", stopped";
        press_control_with_keypad_key(key_code_keypad_minus, '-');
        lost_at = current_game_data->game_time;
        done = take_steps(
            {
                {"the defeat picture after a save", end_picture_faded_in,
                 [&] {
                     text += ", saved: " + end_screen_layout();
                     entered = get_games_entered();
                     type_key(XK_Return);
                 }},
                {"the saved game", game_entered_after(&entered),
                 [&] {
                     text += ", restored " + current_map() + " earlier " +
                             std::to_string(current_game_data->game_time < lost_at);
                 }},
            },
            std::chrono::seconds(60));
        return text + (done ? ", all steps" : ", stopped");
    });
    EXPECT_EQ(text, "next 0 restore 0 replay 1 report 1 default 4, again thkm briefed '', "
                    "saved: next 0 restore 1 replay 1 report 1 default 3, restored thkm "
                    "earlier 1, all steps");
}

// The local team's units on the battlefield, by type name.
std::string local_army()
{
    const int16_t                  team = get_player_data(get_local_player_index())->team;
    std::map<std::string, int32_t> counts;
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
        if (const monster_data* monster = get_monster(unit); monster && monster->team == team)
            counts[get_monster_type_name(monster->definition, 2)]++;
    std::string army;
    for (const auto& [name, count] : counts)
        army += (army.empty() ? "" : " ") + std::to_string(count) + " " + name;
    return army;
}

// A number field steps up in its upper half and down in its lower half
// while the button is held there: one press steps it once.
point2d number_field_point(dialog_record* dialog, int16_t id, bool up)
{
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    const rectangle2d on_screen = picture_rectangle(dialog, bounds);
    int32_t           x = on_screen.right - 4;
    int32_t y = up ? on_screen.top + 2 : on_screen.bottom - 3;
    map_picture_point_to_window(&x, &y);
    return {static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

void hold_number_field(int16_t id, bool up, bool down)
{
    const point2d at = number_field_point(find_trading_dialog(), id, up);
    if (down)
        send_x_button_press_to_named_window(x_step_display, x_program_window_name, 1, at.x, at.y);
    else
        send_x_button_release_to_named_window(x_step_display, x_program_window_name, 1, at.x,
                                              at.y);
}

// The value of a row's number field (rows 0 and 1: items 15 and 19).
int32_t field(int16_t id)
{
    dialog_record* dialog = find_trading_dialog();
    return dialog ? get_number_value(dialog, id) : -1;
}

// The dialog over the next level with the demo's one tradeable type, then
// reopened with both types tradeable: the first row (archers, 5 points, a
// reserve out of play) one more for two of the second (swordsmen, 4 points).
TEST_F(EndOfLevelProgram, TheTradingDialogTakesThePanelsPlaceAndARaisedRowRemakesTheArmy)
{
    const std::string shot = VOSK2_BINARY_DIR "/unit_trading.ppm";
    std::string       text = run_briefed({"-s", "-c", "-w"}, [shot] {
        open_main_menu_with_input();
        // The test's hook: the next level as a game with unit trading and a
        // planning time, which the single-player setup never gives.
        start_single_player_level('thk2', true);
        game_setup* setup = get_game_setup();
        setup->parameters.game_flags |= game_flag_units_traded;
        setup->parameters.time_limit = 9000;
        setup->parameters.planning_time = 900;
        std::string text;
        int32_t     first = 0, second = 0;
        std::string army;
        auto        rows = [&] {
            dialog_record* dialog = find_trading_dialog();
            std::string    shown;
            for (int16_t row = 0; row < 8 && dialog_control_is_visible(dialog, 12 + 4 * row); row++)
                shown += (row ? ", " : "") + static_text(dialog, 12 + 4 * row) + " " +
                         std::to_string(get_number_value(dialog, 15 + 4 * row));
            return shown;
        };
        bool done = take_steps(
            {
                {"the trading dialog drawn",
                 [shot] {
                     return find_trading_dialog() && dump_when_drawn(find_trading_dialog(), 44, shot);
                 },
                 [&] {
                     rectangle2d interface;
                     get_interface_rectangle(&interface);
                     const rectangle2d at = picture_rectangle(find_trading_dialog(), {0, 0, 0, 0});
                     text += "at " + std::to_string(at.top - interface.top) + "," +
                             std::to_string(at.left - interface.left) + " panel " +
                             std::to_string(get_status_panel_rect(nullptr)) + " rows " + rows() +
                             ", army " + local_army();
                     make_local_types_tradeable();
                     click_control(find_trading_dialog(), 2);
                 }},
                {"cancelled", [] { return !find_trading_dialog() && get_status_panel_rect(nullptr); },
                 [] { open_unit_trading_dialog(); }},
                {"reopened with two rows",
                 [] { return find_trading_dialog() && dialog_control_is_visible(find_trading_dialog(), 16); },
                 [&] {
                     first = field(15);
                     second = field(19);
                     text += "; reopened " + rows();
                     hold_number_field(19, false, true);
                 }},
                {"the second row one fewer", [&] { return field(19) == second - 1; },
                 [] { hold_number_field(19, false, false); }},
                {"released", [&] { return field(19) == second - 1; },
                 [] { hold_number_field(19, false, true); }},
                {"the second row two fewer", [&] { return field(19) <= second - 2; },
                 [] { hold_number_field(19, false, false); }},
                {"released again", [] { return true; }, [] { hold_number_field(15, true, true); }},
                {"the first row one more", [&] { return field(15) > first; },
                 [] { hold_number_field(15, true, false); }},
                {"raised",
                 [] { return true; },
                 [&] {
                     text += ", chosen " + rows();
                     click_control(find_trading_dialog(), 1);
                 }},
                {"the choice taken", [] { return !find_trading_dialog(); },
                 [&] {
                     text += ", accepted: panel " + std::to_string(get_status_panel_rect(nullptr));
                     army = local_army();
                 }},
                // The choice travels as a command: the army changes at a
                // later tick.
                {"the army remade", [&] { return local_army() != army; },
                 [&] { text += ", army " + local_army(); }},
            },
            std::chrono::seconds(80));
        return text + (done ? ", all steps" : ", stopped");
    });
    EXPECT_EQ(text, "at 0,0 panel 0 rows swordsmen 4, army 4 archers 4 swordsmen; reopened "
                    "archers 4, swordsmen 4, chosen archers 5, swordsmen 2, accepted: panel 1, "
                    "army 5 archers 2 swordsmen, all steps");
}

} // namespace
