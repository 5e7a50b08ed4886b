// The frame of a running game: the demo level started from the command line
// as a single-player game in a started copy of the program, with the status
// panel, the command bar, the game menu and the tips dialog from the demo
// installation's tags. Hits reach the dialogs' procedures through the dialog manager, as a
// click's would.
#include "interface/status_panel.h"

#include "interface/command_bar.h"

#include "game/game_data.h"
#include "game/command_queues.h"
#include "game/game_results.h"
#include "game/shell.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/game_menu.h"
#include "interface/game_preferences.h"
#include "interface/selection.h"
#include "interface/tips_dialog.h"
#include "modal_script.h"
#include "render/screen.h"
#include "support/started_program.h"
#include "units/monster_commands.h"
#include "units/monsters.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using modal_script::deliver_hits;

// Pairs the press with the delivery of pending hits, so a caller can read the effect as soon as
// this returns. Calls that press through other entry points, such as press_tips_button, have to
// call deliver_hits themselves.
void press(dialog_record* dialog, int16_t id)
{
    press_dialog_control(dialog, nullptr, id);
    deliver_hits();
}

// Checks the identifiers from 1 to last inclusive and joins the visible ones with spaces, so a
// panel showing 1, 5, 8 and 10 gives "1 5 8 10". A visible control above last goes unreported, and
// the text is empty when nothing is visible.
std::string shown_controls(dialog_record* dialog, int16_t last)
{
    std::string shown;
    for (int16_t id = 1; id <= last; id++)
        if (dialog_control_is_visible(dialog, id))
            shown += (shown.empty() ? "" : " ") + std::to_string(id);
    return shown;
}

// The order is top, left, bottom, right: "0 0 64 640" is a strip 64 rows high and 640 columns
// wide.
std::string rectangle_text(const rectangle2d& r)
{
    return std::to_string(r.top) + " " + std::to_string(r.left) + " " + std::to_string(r.bottom) +
           " " + std::to_string(r.right);
}

// The comparison with zero turns the masked bit into a bool, so the tests print 0 or 1 whatever
// the flag's value.
bool paused()
{
    return (current_game_data->runtime_flags & runtime_flag_paused) != 0;
}

// Runs body in the started program once the shell has reached the game. The body's string is what
// comes back, so each test gathers its observations into one text there and compares it here
// afterwards.
std::string run_game(const std::function<std::string()>& body)
{
    temporary_folder       home;
    started_program_result result =
        run_in_started_program({"-s", "-c", "--", "-mesh", "thkm"}, home.path(), [&] {
            start_game_shell_until_the_game();
            return body();
        });
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can't be used in a function
    // that returns a value. After a failed exit the caller still compares whatever text came back.
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.body_result;
}

TEST(GamePanels, ThePanelTakesTheTopOfTheInterfaceAndMirrorsItsShownStateInThePreferences)
{
    std::string text = run_game([] {
        dialog_record* panel = get_status_panel_dialog();
        // The early return spells out std::string because all returns of a lambda without a
        // declared return type must deduce the same type; a bare literal would not compile beside
        // return seen.
        if (!panel)
            return std::string("no panel");
        std::string seen;
        rectangle2d rectangle = {};
        const bool  shown = get_status_panel_rect(&rectangle);
        seen += "shown " + std::to_string(shown) + " at " + rectangle_text(rectangle) + "\n";
        seen += "controls " + shown_controls(panel, 10) + "\n";
        show_status_panel(false);
        // The flag is printed as its masked bit, not as 0 or 1: hidden gives 0 and shown gives 16.
        // The rectangle call gets a null pointer because just its answer matters here.
        seen += "hidden: flag " +
                std::to_string(get_game_preferences()->flags & game_preferences_status_panel_shown) +
                " rect " + std::to_string(get_status_panel_rect(nullptr)) + "\n";
        show_status_panel(true);
        // With the panel shown, the world view has to start at row 64, which is the panel's bottom
        // edge.
        get_world_view_rectangle(&rectangle);
        seen += "shown: flag " +
                std::to_string(get_game_preferences()->flags & game_preferences_status_panel_shown) +
                " world view top " + std::to_string(rectangle.top) + "\n";
        // The map opened on the first tick: its button is pressed.
        seen += "map button " + std::to_string(get_button_state(panel, 5)) + "\n";
        // Argument 1 may open the map but not close it: the button is already down, so it has to
        // stay at 1.
        press_overhead_map_button(1);
        deliver_hits();
        seen += "only opens " + std::to_string(get_button_state(panel, 5)) + "\n";
        press_overhead_map_button(2);
        deliver_hits();
        seen += "only closes " + std::to_string(get_button_state(panel, 5)) + "\n";
        // Pressing close-only again on a closed map must change nothing. If argument 2 toggled,
        // this press would reopen the map and the toggle below would end at 0; the expected 1
        // shows it started from closed.
        press_overhead_map_button(2);
        deliver_hits();
        press_overhead_map_button(0);
        deliver_hits();
        seen += "toggles " + std::to_string(get_button_state(panel, 5)) + "\n";
        return seen;
    });
    EXPECT_EQ(text,
              "shown 1 at 0 0 64 640\n"
              // Outside network games the drawing buttons are hidden; nothing
              // is selected yet.
              "controls 1 5 8 10\n"
              "hidden: flag 0 rect 0\n"
              "shown: flag 16 world view top 64\n"
              "map button 1\n"
              "only opens 1\n"
              "only closes 0\n"
              "toggles 1\n");
}

TEST(GamePanels, TheGameMenuPausesOffersTheSinglePlayerChoicesAndResumes)
{
    std::string text = run_game([] {
        std::string seen;
        dialog_record* panel = get_status_panel_dialog();
        // The return value tells whether the press was accepted; the menu itself is looked up only
        // after the hit has been delivered.
        seen += "pressed " + std::to_string(press_game_menu_button()) + "\n";
        deliver_hits();
        dialog_record* menu = get_newest_dialog();
        if (!game_menu_is_open() || !menu)
            return seen + "no menu";
        // Controls 6 and 8 are expected to be hidden. Control 3 is visible but inactive, so
        // visibility and activity are reported separately.
        seen += "menu " + shown_controls(menu, 9) + " save " +
                std::to_string(dialog_control_is_active(menu, 5)) + " reload " +
                std::to_string(dialog_control_is_active(menu, 3)) + " paused " +
                std::to_string(paused()) + "\n";
        // With the menu open, both ways to the tips are tried, the direct call and the panel's
        // button, and neither may open them.
        show_tips_dialog(true);
        press_tips_button();
        deliver_hits();
        seen += "tips beside it " + std::to_string(tips_dialog_is_open()) + "\n";
        // Control 2 closes the menu. That must also clear the pause and release the panel's button
        // 1.
        press(menu, 2);
        seen += "resumed: open " + std::to_string(game_menu_is_open()) + " paused " +
                std::to_string(paused()) + " button " +
                std::to_string(get_button_state(panel, 1)) + "\n";
        return seen;
    });
    EXPECT_EQ(text,
              "pressed 1\n"
              "menu 1 2 3 4 5 7 9 save 1 reload 0 paused 1\n"
              "tips beside it 0\n"
              "resumed: open 0 paused 0 button 0\n");
}

TEST(GamePanels, EndingTheGameFromTheMenuBuildsTheResultsWithoutAnEndStateAndQuits)
{
    std::string text = run_game([] {
        press_game_menu_button();
        deliver_hits();
        // Control 1 of the menu ends the game.
        press(get_newest_dialog(), 1);
        // The shell leaves the game state in its own turns, so they are run here by hand. The
        // limit of 20 turns a game that never ends into "left the game 0" instead of an endless
        // loop.
        for (int turn = 0; turn < 20 && current_game_data->shell_state == shell_state_game; turn++)
            update_game_shell();
        return "code " + std::to_string(get_game_results()->code) + " open " +
               std::to_string(game_menu_is_open()) + " left the game " +
               std::to_string(current_game_data->shell_state != shell_state_game);
    });
    EXPECT_EQ(text, "code 2 open 0 left the game 1");
}

// Reads the open tips dialog: control 7 holds the counter, control 3 the tip's text and control 4
// the list, which adds one "s" per selectable row and "-" for any other. Three selectable rows
// give "rows sss".
std::string describe_tips(dialog_record* tips)
{
    char counter[32], tip[256];
    get_static_text(tips, 7, counter, sizeof counter);
    get_static_text(tips, 3, tip, sizeof tip);
    std::string rows;
    for (int16_t row = 0; row < count_list_items(tips, 4); row++)
        rows += list_item_is_selectable(tips, 4, row) ? "s" : "-";
    return std::string(counter) + " \"" + tip + "\" rows " + rows;
}

TEST(GamePanels, TheTipsOpenOnALimitedTipAndOkStoresItWithTheCheckBoxAsTheFlag)
{
    std::string text = run_game([] {
        std::string       seen;
        game_preferences* preferences = get_game_preferences();
        dialog_record*    panel = get_status_panel_dialog();
        // One stored tip lies above the range and one below it. With four tips, 99 has to open at
        // 4 / 4 and -5 at 1 / 4.
        for (int16_t stored : {99, -5}) {
            preferences->current_tip = stored;
            press_tips_button();
            deliver_hits();
            dialog_record* tips = get_newest_dialog();
            if (!tips_dialog_is_open())
                return seen + "no tips";
            seen += "tip " + std::to_string(stored) + ": " + describe_tips(tips) + " paused " +
                    std::to_string(paused()) + "\n";
            // The exclusion holds the other way round too: while the tips are open the game menu's
            // button is refused and returns 0.
            seen += "menu beside it " + std::to_string(press_game_menu_button()) + "\n";
            // Control 5 steps to the next tip and wraps round at the end: 4 / 4 goes to 1 / 4 in
            // the first pass, 1 / 4 to 2 / 4 in the second.
            press(tips, 5);
            seen += "next: " + describe_tips(tips) + "\n";
            // The map's own tips on the second tab.
            set_selected_tab(tips, 6, 1);
            // The second tab counts its own two tips, and one step shows 2 / 2. The second pass
            // expects 2 / 2 again, so the place reached on this tab does not carry over to the
            // next opening.
            press(tips, 5);
            seen += "map: " + describe_tips(tips) + "\n";
            // Back to the first tab before OK, whose tip is the one expected in the preferences.
            // The stored number counts from zero: 1 / 4 is stored as 0 and 2 / 4 as 1.
            set_selected_tab(tips, 6, 0);
            // The box is unchecked in the first pass and checked in the second. The flag is its
            // inverse: unchecked stores 256, checked stores 0.
            set_checkbox_state(tips, 2, stored == -5);
            press(tips, 1);
            seen += "ok: open " + std::to_string(tips_dialog_is_open()) + " stored " +
                    std::to_string(preferences->current_tip) + " flag " +
                    std::to_string(preferences->flags & game_preferences_tips_off) + " button " +
                    std::to_string(get_button_state(panel, 10)) + " paused " +
                    std::to_string(paused()) + "\n";
        }
        return seen;
    });
    EXPECT_EQ(text,
              "tip 99: 4 / 4 \"Formations keep your units together on the march.\" rows sss paused 1\n"
              "menu beside it 0\n"
              "next: 1 / 4 \"Press ? at any time to read the tips again.\" rows sss\n"
              "map: 2 / 2 \"Keep your archers behind the fence.\" rows sss\n"
              "ok: open 0 stored 0 flag 256 button 0 paused 0\n"
              "tip -5: 1 / 4 \"Press ? at any time to read the tips again.\" rows sss paused 1\n"
              "menu beside it 0\n"
              "next: 2 / 4 \"Escape opens the game menu, which pauses the game.\" rows sss\n"
              "map: 2 / 2 \"Keep your archers behind the fence.\" rows sss\n"
              "ok: open 0 stored 1 flag 0 button 0 paused 0\n");
}

// ---- The command bar ----

// Per button in control order: its picture sequence, and "h" when hidden or
// "i" when inactive.
std::string describe_bar(dialog_record* bar)
{
    // The text starts with the number of controls, so a layout with a missing or extra button
    // fails even if the rest matches. Hidden is tested before inactive, so a button that is both
    // shows only "h".
    std::string text = std::to_string(count_dialog_controls(bar)) + ":";
    for (int16_t id = 1; id <= count_dialog_controls(bar); id++) {
        int16_t collection = -1, sequence = -1;
        get_button_picture(bar, id, &collection, &sequence);
        text += " " + std::to_string(sequence);
        if (!dialog_control_is_visible(bar, id))
            text += "h";
        else if (!dialog_control_is_active(bar, id))
            text += "i";
    }
    return text;
}

TEST(CommandBar, EachSizeClassHasItsLayoutAndOutsideNetworkGamesTheMessageButtonRests)
{
    std::string text = run_game([] {
        std::string    seen;
        screen_globals* screen = get_screen_globals();
        // The size class is shared screen state that the loop overwrites, so it is kept for
        // restoring below.
        const int16_t  size_class = screen->size_class;
        for (int16_t layout : {0, 1, 2}) {
            screen->size_class = layout;
            // The layout is chosen when the bar is built, so each change of size class needs a
            // rebuild, and the dialog is fetched again after it. The three classes give 13, 17 and
            // 20 buttons.
            new_command_bar(true);
            dialog_record* bar = get_command_bar_dialog();
            seen += bar ? describe_bar(bar) + "\n" : "no bar\n";
        }
        screen->size_class = size_class;
        // Rebuilt once more so that the bar agrees with the restored size class.
        new_command_bar(true);
        return seen;
    });
    EXPECT_EQ(text,
              "13: 1i 1 1 1 1 1 2 3 4 5 6 7 8\n"
              "17: 1i 1 1 1 1 1 1i 2 3 4 5 6 7 8 9 10 11\n"
              "20: 1i 1h 1h 1h 1 1 1 1 1 1i 2 3 4 5 6 7 8 9 10 11\n");
}

TEST(CommandBar, BothPanelsFrameTheWorldViewAndTheBarMirrorsItsStateInThePreferences)
{
    std::string text = run_game([] {
        std::string seen;
        rectangle2d view = {}, bar = {};
        show_status_panel(true);
        show_command_bar(true);
        get_world_view_rectangle(&view);
        get_command_bar_rect(&bar);
        // The world view runs from row 64 to row 448, between the two panels. The bar's rectangle
        // reads 0 to 32, which gives its height but not its rows on the screen.
        seen += "view " + std::to_string(view.top) + " " + std::to_string(view.left) + " " +
                std::to_string(view.bottom) + " " + std::to_string(view.right) + " bar " +
                std::to_string(bar.top) + " " + std::to_string(bar.bottom) + "\n";
        show_command_bar(false);
        seen += "hidden: flag " +
                std::to_string(get_game_preferences()->flags & game_preferences_command_bar_shown) +
                " rect " + std::to_string(get_command_bar_rect(nullptr)) + "\n";
        show_command_bar(true);
        seen += "shown: flag " +
                std::to_string(get_game_preferences()->flags & game_preferences_command_bar_shown) + "\n";
        return seen;
    });
    EXPECT_EQ(text, "view 64 0 448 640 bar 0 32\nhidden: flag 0 rect 0\nshown: flag 32\n");
}

// Bar hits go through the selection's entry points, which refuse orders and
// modes without a selection: neither the stop button nor a formation button
// sends a command or enters a mode.
TEST(CommandBar, WithoutASelectionTheOrderButtonsSendNothing)
{
    std::string text = run_game([] {
        dialog_record* bar = get_command_bar_dialog();
        if (!bar)
            return std::string("no bar");
        std::string seen;
        for (int16_t id : {2, 9}) {
            // Empties the queue first, so that the count below holds only what this press sent.
            while (dequeue_outgoing_command()) {
            }
            press_dialog_control(bar, nullptr, id);
            deliver_hits();
            int32_t count = 0;
            while (dequeue_outgoing_command())
                count++;
            seen += std::to_string(id) + ": commands " + std::to_string(count) + " mode " +
                    std::to_string(get_command_mode()) + "\n";
        }
        return seen;
    });
    EXPECT_EQ(text, "2: commands 0 mode -1\n9: commands 0 mode -1\n");
}

// The queued commands as "type kind count" (kind: the payload's second
// word; count: the units listed after the first two words), the queue
// emptied.
std::string queued_commands()
{
    std::string text;
    while (const command_header* command = dequeue_outgoing_command()) {
        const uint8_t* payload = reinterpret_cast<const uint8_t*>(command) + sizeof(command_header);
        // The header's size covers the header as well, so its bytes are taken off to leave the
        // payload's length.
        const int32_t  size = int32_t(command->size) - int32_t(sizeof(command_header));
        // Reads a 16-bit word with the high byte first, so the bytes 00 04 give 4. A word that
        // would run past the payload gives "-": at offset 4 the payload needs at least 6 bytes.
        const auto     word = [&](int32_t at) {
            return at + 1 < size ? std::to_string(int16_t(payload[at] << 8 | payload[at + 1])) : "-";
        };
        text += (text.empty() ? "" : ", ") + std::to_string(command->type) + " " + word(2) + " " +
                word(4);
    }
    return text.empty() ? "none" : text;
}

// With two own units selected (recalled as group 0), the small layout's
// buttons give the general orders, a formation button sets the units'
// formation and shows its mode, and in a network game the message button
// opens the message to all of a one-player team.
TEST(CommandBar, WithASelectionTheButtonsGiveOrdersAndEnterModes)
{
    std::string text = run_game([] {
        screen_globals* screen = get_screen_globals();
        const int16_t   size_class = screen->size_class;
        // The control identifiers in the table below belong to the 13-button layout, so the bar is
        // rebuilt for size class 0 whatever the screen's own class is.
        screen->size_class = 0;
        new_command_bar(true);
        dialog_record* bar = get_command_bar_dialog();
        if (!bar)
            return std::string("no bar");
        // Takes the first two slots whose monster belongs to the local player. A slot may have no
        // monster, so the pointer is tested before its player is read.
        std::vector<int16_t> own;
        for (int16_t unit = 0; unit < get_monster_slot_count() && own.size() < 2; unit++)
            if (const monster_data* monster = get_monster(unit);
                monster && monster->player == get_local_player_index())
                own.push_back(unit);
        if (own.size() < 2)
            return std::string("no army");
        // Groups are made from monster identifiers, while get_monster takes slot numbers, so the
        // slots found above are converted first.
        const int16_t identifiers[2] = {get_monster_identifier(own[0]),
                                        get_monster_identifier(own[1])};
        set_unit_group(0, 2, identifiers);
        // Next group with no group holding the selection recalls group 0.
        input_snapshot next = modal_script::idle_snapshot();
        set_action_flag(&next, next_group_action);
        handle_battlefield_input(&next);
        // The result is dropped on purpose: this clears whatever is queued so far, so the first
        // button's line shows only its own command.
        queued_commands();
        std::string seen = "selected " + std::to_string(get_selection_count()) + "\n";
        const struct
        {
            const char* name;
            int16_t     id;
        } buttons[] = {{"stop", 2}, {"stand ground", 3}, {"scatter", 4}, {"retreat", 5},
                       {"formation 1", 8}, {"formation 9", 13}};
        for (const auto& button : buttons) {
            press(bar, button.id);
            // The formation buttons queue nothing ("none"), yet the unit's formation has already
            // changed when it is read here. The four general orders leave it at 0.
            seen += std::string(button.name) + ": " + queued_commands() + " mode " +
                    std::to_string(get_command_mode()) + " formation " +
                    std::to_string(get_monster(own[0])->formation) + "\n";
            // A formation button leaves mode 1 behind; clearing it makes every button start from
            // no mode.
            set_command_mode(command_mode_none);
        }
        const int16_t game_mode = current_game_data->game_mode;
        // The bar is rebuilt after the switch to a network game, because the message button is
        // inactive in a bar built outside one. The dialog is fetched again, as the old pointer
        // belongs to the replaced bar.
        current_game_data->game_mode = game_mode_network;
        new_command_bar(true);
        bar = get_command_bar_dialog();
        press(bar, 1);
        seen += "message: mode " + std::to_string(get_command_mode()) + "\n";
        set_command_mode(command_mode_none);
        // Game mode and size class are both put back before the last rebuild, so the bar is built
        // from the original values.
        current_game_data->game_mode = game_mode;
        screen->size_class = size_class;
        new_command_bar(true);
        return seen;
    });
    // General orders are command 2 (stop 0, stand ground 4, scatter 1,
    // retreat 2) with both units.
    EXPECT_EQ(text,
              "selected 2\n"
              "stop: 2 0 2 mode -1 formation 0\n"
              "stand ground: 2 4 2 mode -1 formation 0\n"
              "scatter: 2 1 2 mode -1 formation 0\n"
              "retreat: 2 2 2 mode -1 formation 0\n"
              "formation 1: none mode 1 formation 1\n"
              "formation 9: none mode 1 formation 9\n"
              "message: mode 6\n");
}

} // namespace
