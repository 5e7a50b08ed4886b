// The main menu, the single-player setup and the picture sequences, run in a
// started copy of the program on the demo installation.
#include "game/main_menu.h"

#include "base/errors.h"
#include "game/shell.h"
#include "game/vosk.h"
#include "interface/controls/standard_controls.h"
#include "dialog_writer.h"
#include "tags/local_tags.h"
#include "interface/game_controls.h"
#include "interface/entry_points.h"
#include "interface/game_preferences.h"
#include "interface/progress_dialog.h"
#include "render/screen.h"
#include "shapes/collections.h"
#include "sound/movies.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "interface/input_controller_linux.h"
#include "platform/shell_linux.h"
#include "tags/tag_test_fixture.h"
#include "world/mesh.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Packs a player into one line so that a whole setup can be compared as text. Three colour
// channels stand for the two colours: red and green of the primary, blue of the secondary. A
// change in the primary's blue does not show here; the background game test prints the secondary's
// red and green as well.
std::string describe_player(const player_information& player)
{
    char text[120];
    // The size bound makes a long name cut off the end of the line instead of running past the
    // buffer.
    std::snprintf(text, sizeof text, "%s team %d computer %d captain %d colours %04x %04x %04x",
                  player.appearance.name, player.team, player.computer_controlled,
                  player.captain_identifier, player.appearance.primary_color.red,
                  player.appearance.primary_color.green, player.appearance.secondary_color.blue);
    return text;
}

// Giving a map tag skips the level chooser, so no input is queued. The body runs in the started
// program and hands back one string; the checks are made here, on that string, with the program's
// standard error printed when they fail.
TEST(SinglePlayerGame, AGivenMapGetsTheCampaignSetupWithThreeSides)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        // The setup's own difficulty starts at zero, so the 4 in the expected text has to come
        // from the preferences.
        get_game_preferences()->difficulty = 4;
        game_setup setup = {};
        // A flag set before the call, to see what the setup makes of it. The expected flags
        // 0x460fc differ in one bit, 0x40, from the 0x460bc of the New Game test below, which
        // presets nothing.
        setup.parameters.game_flags = game_flag_level_restarts;
        bool       chosen = setup_single_player_game(&setup, 'demo');
        const new_game_parameters& parameters = setup.parameters;
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s mode %d type %d map %s flags %#x limit %d difficulty %d plug-ins %d "
                      "local %d players %d\n",
                      chosen ? "chosen" : "cancelled", parameters.game_mode, parameters.game_type,
                      tag_to_string(parameters.map), parameters.game_flags,
                      parameters.time_limit, parameters.difficulty,
                      parameters.required_plugin_count, setup.local_player, setup.player_count);
        std::string description = text;
        // One line per player in slot order, so the expected text also fixes which side sits in
        // which slot: the local player is 0, and the two sides after it are played by the
        // computer.
        for (int16_t i = 0; i < setup.player_count; i++)
            description += describe_player(setup.players[i]) + "\n";
        return description;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "chosen mode 2 type 13 map demo flags 0x460fc limit 0 difficulty 4 plug-ins 0 "
              "local 0 players 3\n"
              "Light team 0 computer 0 captain -1 colours ffff ffff ffff\n"
              "Dark team 1 computer 1 captain -1 colours 4000 4000 4000\n"
              "Neutral team 2 computer 1 captain -1 colours 4000 0000 0000\n");
}

// Enters the menu as the main loop does.
dialog_record* open_main_menu()
{
    // The order matters: the control kinds are registered and the shell initialised before a
    // dialog opens. Setting the next state merely records the request; applying the change is what
    // enters the menu and fills shell_dialog. The result can be null when no dialog opened, which
    // the first menu test checks before using it.
    register_game_dialog_controls();
    initialize_game_shell();
    set_next_shell_state(shell_state_main_menu);
    apply_shell_state_changes();
    return get_shell_globals()->shell_dialog;
}

// Writes ten lines: the dialog itself, its text item 1000, then buttons 2 to 9. A button's line
// therefore has the same index as its item number once the text is split, so lines[2] is button 2.
std::string describe_menu(dialog_record* menu)
{
    char text[400];
    std::snprintf(text, sizeof text, "flags %#x background %s/%d picture %s\n", menu->flags,
                  tag_to_string(get_collection_tag(menu->background_collection)),
                  menu->background_sequence, dialog_control_is_visible(menu, 1) ? "shown" : "hidden");
    std::string description = text;
    // The buffer and the rectangle start empty, so a text item that is not found gives an empty
    // string and zeros, not leftover memory.
    char        version[64] = "";
    get_static_text(menu, 1000, version, sizeof version);
    rectangle2d bounds = {};
    get_dialog_control_rect(menu, 1000, &bounds);
    std::snprintf(text, sizeof text, "text \"%s\" at %d %d %d %d\n", version, bounds.left,
                  bounds.top, bounds.right, bounds.bottom);
    description += text;
    for (int16_t id = 2; id <= 9; id++) {
        dialog_control* control = find_dialog_control(menu, id);
        // Collection and sequence start at -1, so a button whose picture is not filled in prints
        // -1 as its sequence.
        int16_t         collection = -1, sequence = -1;
        get_button_picture(menu, id, &collection, &sequence);
        std::snprintf(text, sizeof text, "%d: %s/%d alt+%c %s\n", id,
                      tag_to_string(get_collection_tag(collection)), sequence,
                      control ? control->shortcut_character : '?',
                      dialog_control_is_active(menu, id) ? "on" : "off");
        description += text;
    }
    return description;
}

// The menu's still form. The text is split into twelve lines: ten from describe_menu, the prologue
// line and the fade line.
TEST(MainMenu, WithoutABackgroundGameItShowsItsStillPictureAndButtonsThatNeverFade)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        dialog_record* menu = open_main_menu();
        if (!menu)
            return std::string("no menu");
        std::string description = describe_menu(menu);
        description += std::string("prologue ") + (cutscene_exists("prologue.mpg") ? "on" : "off");
        // A progress dialog still open would lengthen the prologue line. The check of button 7
        // compares with everything after "prologue " in that line, so the extra words would make
        // it fail.
        description += get_progress_dialog() ? " progress dialog left\n" : "\n";
        // Item -1 is the idle call, made when no control was hit. 500 calls are more than the 450
        // after which the buttons have faded fully in the background game test, so a fade of 0
        // here means that fading is off, not that it has yet to begin.
        for (int i = 0; i < 500; i++)
            main_menu_item_hit(menu, -1);
        description += "fade " + std::to_string(get_button_fade(menu, 2)) + "\n";
        return description;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    std::vector<std::string> lines = split_lines(result.body_result);
    // An assertion, not an expectation, because the lines below are indexed directly and a shorter
    // list would be read out of bounds.
    ASSERT_EQ(lines.size(), 12u) << result.body_result;
    EXPECT_EQ(lines[0], "flags 0x90 background imm6/9 picture hidden");
    EXPECT_EQ(lines[1], "text \"|iv1.3|p\" at 0 0 640 60");
    EXPECT_EQ(lines[2], "2: imm6/0 alt+N on");
    EXPECT_EQ(lines[3], "3: imm6/2 alt+G on");
    EXPECT_EQ(lines[4], "4: imm6/1 alt+C off"); // no saved game
    EXPECT_EQ(lines[5], "5: imm6/3 alt+F off"); // no film
    EXPECT_EQ(lines[6], "6: imm6/4 alt+T on");
    // The movie button follows the movie's presence.
    EXPECT_EQ(lines[7], "7: imm6/5 alt+I " + lines[10].substr(9));
    EXPECT_EQ(lines[8], "8: imm6/6 alt+P on");
    EXPECT_EQ(lines[9], "9: imm6/7 alt+Q on");
    EXPECT_EQ(lines[10].substr(0, 9), "prologue ");
    EXPECT_EQ(lines[11], "fade 0");
}

// The "game" preference's validation always asks for no background game;
// the tests take that back after it.
TEST(MainMenu, TheBackgroundGamePlaysBehindButtonsThatFadeWhileTheMouseRests)
{
    // The body first describes the setup made for the background game, then opens the menu with
    // that game running and counts idle calls to follow the fade.
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        game_setup setup;
        std::string text = setup_menu_background_game(&setup) ? "" : "no map\n";
        char line[160];
        std::snprintf(line, sizeof line, "map %s mode %d type %d local %d flags %#x players %d\n",
                      tag_to_string(setup.parameters.map), setup.parameters.game_mode,
                      setup.parameters.game_type, setup.local_player,
                      setup.parameters.game_flags & game_flag_camera_follows, setup.player_count);
        text += line;
        // The secondary colour's red and green complete the blue that describe_player prints, so
        // the secondary colour is compared in full. All four players are run by the computer, and
        // the local player is -1.
        for (int16_t i = 0; i < setup.player_count; i++) {
            const player_information& player = setup.players[i];
            std::snprintf(line, sizeof line, "%s flags %d id %d %04x %04x\n",
                          describe_player(player).c_str(), player.flags, player.player_identifier,
                          player.appearance.secondary_color.red,
                          player.appearance.secondary_color.green);
            text += line;
        }
        // This has to come before the menu opens, because the menu chooses between the still
        // picture and the running game as it is entered. The expected line shows the result: flags
        // 0x15 here against 0x90 for the still menu.
        get_game_preferences()->flags &= ~game_preferences_no_background_game;
        dialog_record* menu = open_main_menu();
        std::snprintf(line, sizeof line, "menu %#x picture %s game %s\n", menu->flags,
                      dialog_control_is_visible(menu, 1) ? "shown" : "hidden",
                      game_in_progress() ? "running" : "none");
        text += line;
        text += "fades";
        // The buttons stay at 0 for 300 idle calls and fade over the next 150. The expected values
        // fit 65536 * n / 150 rounded down, where n is the calls past 300: n = 1 gives 436, 75
        // gives 32768, 149 gives 65099, and 150 is held at 65535, the largest 16-bit value.
        for (int32_t call = 1; call <= 450; call++) {
            main_menu_item_hit(menu, -1);
            if (call == 300 || call == 301 || call == 375 || call == 449 || call == 450)
                text += " " + std::to_string(get_button_fade(menu, 9));
        }
        // Sampling is turned on before the motion is pushed, so that the next idle call can see
        // the mouse move. That single call takes the fade from full back to 0 and clears the idle
        // count.
        enable_input_sampling(true);
        push_mouse_motion(17, 23);
        main_menu_item_hit(menu, -1);
        text += "\nmoved " + std::to_string(get_button_fade(menu, 9)) + " idle " +
                std::to_string(get_shell_globals()->sequence_idle_count) + "\n";
        get_game_preferences()->flags |= game_preferences_no_background_game;
        // Button 8 is expected to ask for state 1, which is the main menu's own number, so the
        // menu is entered again afterwards.
        main_menu_item_hit(menu, 8);
        text += "preferences: next " + std::to_string(get_shell_globals()->next_shell_state) + "\n";
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "map 85gi mode 3 type 0 local -1 flags 0x400 players 4\n"
              "Player 0 team -1 computer 1 captain -1 colours e000 d000 ffff flags 1 id 0 ffff ffff\n"
              "Player 1 team -1 computer 1 captain -1 colours 2000 4000 8000 flags 1 id 1 3000 c000\n"
              "Player 2 team -1 computer 1 captain -1 colours 8000 2000 4000 flags 1 id 2 4000 0000\n"
              "Player 3 team -1 computer 1 captain -1 colours 0000 5000 5000 flags 1 id 3 5000 5000\n"
              "menu 0x15 picture shown game running\n"
              "fades 0 436 32768 65099 65535\n"
              "moved 0 idle 0\n"
              "preferences: next 1\n");
}

// The states entered, and a key for the closing picture's wait.
std::vector<int16_t> entered_states;

// Called by the shell with the state being entered. The closing picture waits for input, so the
// key is pushed from here: pushed earlier, it would have gone to the menu instead.
void note_state(int16_t state)
{
    entered_states.push_back(state);
    if (state == shell_state_closing_picture) {
        push_key(SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE);
        push_key(SDL_KEYUP, SDLK_SPACE, SDL_SCANCODE_SPACE);
    }
}

// A space follows each number, the last one included, which is why the expected text ends in a
// space.
std::string describe_entered_states()
{
    std::string text;
    for (int16_t state : entered_states)
        text += std::to_string(state) + " ";
    return text;
}

// Both keys have to give the same path: state 4, the closing picture, then state 5, quit. The
// cases run in separately started programs, and the second expects the same two numbers, so
// nothing recorded in the first may carry over.
TEST(MainMenu, AltQAndEscapeLeaveThroughTheClosingPicture)
{
    struct
    {
        SDL_Keycode  key;
        SDL_Scancode scancode;
        Uint16       modifiers;
    } cases[] = {{SDLK_q, SDL_SCANCODE_Q, KMOD_LALT}, {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE}};
    for (const auto& test : cases) {
        temporary_folder       home;
        started_program_result result =
            run_in_started_program({"-s", "-c", "-w"}, home.path(), [&test] {
                open_main_menu();
                // Set after the menu is open, so the menu's own entry is left out of the list.
                set_shell_state_observer_for_testing(note_state);
                enable_input_sampling(true);
                // For a shortcut with a modifier the Alt key itself goes down first, and the
                // letter's events carry the modifier as well. Escape has no modifier and skips
                // this step.
                if (test.modifiers)
                    push_key(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, test.modifiers);
                push_key(SDL_KEYDOWN, test.key, test.scancode, test.modifiers);
                push_key(SDL_KEYUP, test.key, test.scancode, test.modifiers);
                // The limit of 100 turns makes a menu that does not leave fail on the compared
                // text instead of hanging the test.
                for (int turn = 0; turn < 100 && current_game_data->shell_state != shell_state_quit;
                     turn++)
                    update_game_shell();
                return describe_entered_states();
            });
        ASSERT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.body_result, "4 5 ") << test.key;
    }
}

// With one level to choose from, hitting New Game needs no further input: the chooser is passed
// over and the map is in the game setup when the call returns. The hit merely requests state 11;
// no turn of the shell follows, so the level is not started.
TEST(MainMenu, NewGameWithTheOneScenarioTakesItAtOnce)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        dialog_record* menu = open_main_menu();
        main_menu_item_hit(menu, 2);
        const game_setup* setup = get_game_setup();
        char text[160];
        std::snprintf(text, sizeof text, "next %d map %s mode %d flags %#x plug-ins %d players %d",
                      get_shell_globals()->next_shell_state, tag_to_string(setup->parameters.map),
                      setup->parameters.game_mode, setup->parameters.game_flags,
                      setup->parameters.required_plugin_count, setup->player_count);
        return std::string(text);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "next 11 map thkm mode 2 flags 0x460bc plug-ins 0 players 3");
    // The result alone would not show that the code had passed through a stub on the way, so the
    // log is searched for one.
    EXPECT_EQ(result.standard_error.find("STUB: Call to main_menu"), std::string::npos);
}

// A second level in a plug-in makes the chooser run; keys pushed before it
// opens play it.
TEST(MainMenu, TheLevelChooserTakesTheSelectedLevelOrIsCancelled)
{
    // The plug-in has to be in the home folder before the program starts. The folders are made
    // from the outermost inwards, since each one lies in the one before.
    temporary_folder home;
    home.make_folder(".zorv", 0700);
    home.make_folder(".zorv/vosk2", 0700);
    home.make_folder(".zorv/vosk2/plugins", 0700);
    tag_tests::fixture_file plugin;
    plugin.type = 1;
    plugin.name = "levels";
    plugin.entry_points = {{'lev2', "105", "The Second Level"}};
    // The mesh header is zero apart from its flags, written at the field's own offset. They are
    // stored in big-endian order, the high byte first: 0x110000 becomes the bytes 00 11 00 00.
    std::string header(1024, '\0');
    header.replace(offsetof(mesh_header, mesh_flags), 4, tag_tests::big_endian_32(0x110000));
    // Its picture collection is no collection: the picture stays hidden.
    plugin.tags = {{"level two", 'mesh', 'lev2', header}, {"level picture", '.256', '##s#', "junk"}};
    home.write_file(".zorv/vosk2/plugins/levels", plugin.bytes());

    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        open_main_menu();
        // Marks the plug-in's level as reached, so that the chooser has it to offer beside the
        // demo's own.
        mark_scenario_reached('lev2');
        enable_input_sampling(true);
        std::string text;
        // Three visits to the chooser. Return alone takes the level selected at first, thkm; Down
        // and then Return takes lev2; Escape cancels. A key of 0 fills the unused second place and
        // is not pushed.
        struct
        {
            SDL_Keycode  key;
            SDL_Scancode scancode;
        } moves[][2] = {{{SDLK_RETURN, SDL_SCANCODE_RETURN}, {0, SDL_SCANCODE_UNKNOWN}},
                        {{SDLK_DOWN, SDL_SCANCODE_DOWN}, {SDLK_RETURN, SDL_SCANCODE_RETURN}},
                        {{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE}, {0, SDL_SCANCODE_UNKNOWN}}};
        for (const auto& keys : moves) {
            for (const auto& key : keys)
                if (key.key) {
                    push_key(SDL_KEYDOWN, key.key, key.scancode);
                    push_key(SDL_KEYUP, key.key, key.scancode);
                }
            // A fresh setup for each visit keeps the plug-in count of one from showing in the
            // next: lev2 needs 1 plug-in, and the cancelled visit after it reports 0.
            game_setup setup = {};
            // NONE_TAG means that no map is given, which brings up the chooser. The call returns
            // when the chooser has closed, so its keys must be in the queue beforehand.
            bool       chosen = setup_single_player_game(&setup, NONE_TAG);
            text += std::string(chosen ? tag_to_string(setup.parameters.map) : "cancelled") + " " +
                    std::to_string(setup.parameters.required_plugin_count) + "\n";
        }
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "thkm 0\nlev2 1\ncancelled 0\n");
}

// A dialog tag without its controls: the chooser cancels at once, and the
// menu still runs and quits on the window's close request.
TEST(MainMenu, DialogsWithoutTheirControlsNeitherHangNorCrash)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        open_main_menu();
        // Each dialog's header is written over with one that counts no
        // controls (the installation's tag is copied to a local one first).
        std::vector<uint8_t> empty = write_dialog({{0, 0, 100, 100}, {}});
        // Failing to find or to overwrite a dialog ends the body with a text of its own; otherwise
        // the test would go on with the full dialogs and prove nothing about empty ones.
        for (tag dialog_id : {'nega', 'imm6'}) {
            int32_t index = find_tag(dialog_tag_group, dialog_id);
            if (index == -1 ||
                !tag_file_write(&index, 0, static_cast<int32_t>(empty.size()), empty.data()))
                return std::string("no local dialog");
        }
        // The menu on screen was built from the dialog as it was before the overwrite. Closing it
        // and running the menu again makes it read the emptied one.
        close_shell_dialog();
        run_main_menu();
        dialog_record* menu = get_shell_globals()->shell_dialog;
        // The reopened menu is expected to count exactly one control; a missing dialog and a
        // different count both read as "no menu".
        std::string    text = menu && count_dialog_controls(menu) == 1 ? "menu" : "no menu";
        game_setup     setup = {};
        // No key has been pushed for the chooser, so the call has to come back by itself. A
        // chooser that waited for input would hang here.
        text += setup_single_player_game(&setup, NONE_TAG) ? " chosen" : " cancelled";
        enable_input_sampling(true);
        SDL_Event quit = {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        // At most 50 turns are given to handle the close request. State 5 is quit, so another
        // number in the result means that the menu did not leave.
        for (int turn = 0; turn < 50 && current_game_data->shell_state != shell_state_quit; turn++)
            update_game_shell();
        return text + " state " + std::to_string(current_game_data->shell_state);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "menu cancelled state 5");
}

// With no network, the notice's second button stops it for good.
TEST(MainMenu, TheNetworkNoticeSaysWhyAndItsSecondButtonStopsIt)
{
    // Both buttons report that no network is available. They differ in what they leave in the
    // preferences: button 1 keeps the notice's flag, whose value is 8, and button 2 clears it.
    for (int32_t button : {1, 2}) {
        temporary_folder       home;
        started_program_result result =
            run_in_started_program({"-s", "-c", "-w"}, home.path(), [button] {
                register_game_dialog_controls();
                // Replaces the real check, so the outcome does not depend on the network of the
                // machine that runs the test. Returning false means no network, and the message
                // gives the reason to show.
                set_network_check_for_testing([](char* message) {
                    std::snprintf(message, 256, "No network here.");
                    return false;
                });
                enable_input_sampling(true);
                // 'nelf' is 400 x 160, centred; its buttons 1 and 2 have
                // their centres at (340, 135) and (220, 135) in it.
                int32_t x = 120 + (button == 1 ? 344 : 220), y = 160 + 135;
                // The dialog's corner is at ((640 - 400) / 2, (480 - 160) / 2) = (120, 160), so
                // button 2 is clicked at (340, 295). The pointer enters the window and moves there
                // before the button goes down, and all of it is queued before the notice opens,
                // because the call returns after the answer.
                push_window_event(SDL_WINDOWEVENT_ENTER);
                push_mouse_motion(x, y);
                push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, x, y);
                push_mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x, y);
                bool available = show_network_notice(true);
                return std::string(available ? "available " : "none ") +
                       std::to_string(get_game_preferences()->flags & game_preferences_network_notice);
            });
        ASSERT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.body_result, button == 1 ? "none 8" : "none 0") << button;
    }
}

// Follows the page and the requested state through idle calls and item hits made directly, without
// the main loop. State changes are not applied, so a requested state stays readable in
// next_shell_state.
TEST(PictureSequences, PagesTurnByKeyOrIdleTimeAndEndInTheNextState)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        initialize_game_shell();
        set_next_shell_state(shell_state_none);
        shell_globals* shell = get_shell_globals();
        std::string    text;
        // Records the page and the request, then resets the request to -1. Without the reset a
        // later line could show a request left from an earlier step.
        auto           note = [&](const char* what) {
            text += std::string(what) + ": page " + std::to_string(shell->sequence_page) +
                    " next " + std::to_string(shell->next_shell_state) + "\n";
            shell->next_shell_state = -1;
        };
        register_game_dialog_controls();
        // The last argument sets the idle time for a page, and -1 turns it off: 1000 idle calls
        // leave the sequence on page 0 with nothing requested.
        run_interface_sequence('inee', shell_state_main_menu, 15, -1);
        dialog_record* dialog = shell->shell_dialog;
        for (int i = 0; i < 1000; i++)
            sequence_item_hit(dialog, -1);
        note("idle");
        sequence_item_hit(dialog, 1);
        note("click");
        // An item that the sequence does not know. It is expected to be reported in the log, which
        // is searched for the message at the end.
        sequence_item_hit(dialog, 7);
        close_shell_dialog();
        // The same pictures with an idle time of 3. A page now lasts 19 idle calls: the 18th
        // leaves page 0 up and the 19th turns to page 1. Another 19 run out the last page, so the
        // sequence requests the main menu, state 1, and its page number stays at 1.
        run_interface_sequence('inee', shell_state_main_menu, 15, 3);
        dialog = shell->shell_dialog;
        for (int i = 0; i < 18; i++)
            sequence_item_hit(dialog, -1);
        note("18 idle");
        sequence_item_hit(dialog, -1);
        note("19 idle");
        for (int i = 0; i < 19; i++)
            sequence_item_hit(dialog, -1);
        note("38 idle");
        close_shell_dialog();
        // No picture collection has this tag. The sequence then has nothing to show and at once
        // requests the state it was given, here 4, the closing picture.
        run_interface_sequence('none', shell_state_closing_picture, 15, -1);
        text += "missing: collection " + std::to_string(shell->sequence_collection) + " next " +
                std::to_string(shell->next_shell_state) + "\n";
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "idle: page 0 next -1\n"
                                  "click: page 0 next 1\n"
                                  "18 idle: page 0 next -1\n"
                                  "19 idle: page 1 next -1\n"
                                  "38 idle: page 1 next 1\n"
                                  "missing: collection -1 next 4\n");
    EXPECT_NE(result.standard_error.find("What dialog item 7?;g"), std::string::npos);
}

// The second argument of start_single_player_level decides two things together: false requests
// state 11 and leaves the restart flag clear, true requests state 2, the game itself, and sets it.
TEST(SinglePlayerGame, LevelsStartDirectlyOrThroughTheBriefing)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        initialize_game_shell();
        std::string text;
        auto        note = [&]() {
            text += std::to_string(get_shell_globals()->next_shell_state) + " " +
                    tag_to_string(get_game_setup()->parameters.map) + " " +
                    std::to_string((get_game_setup()->parameters.game_flags & game_flag_level_restarts) != 0) +
                    "\n";
        };
        start_single_player_level('thkm', false);
        note();
        start_single_player_level('demo', true);
        note();
        // The restart takes its map from the game setup, so writing the tag there is enough to
        // choose the level. The state change is not applied, so lvl3 is not loaded.
        get_game_setup()->parameters.map = 'lvl3';
        restart_current_level();
        note();
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "11 thkm 0\n2 demo 1\n2 lvl3 1\n");
}

// Checks that leaving the list of saved games undoes or touches nothing: the setup, the
// preferences, the screen flags and the pending restore are all compared with their values before
// the call.
TEST(SinglePlayerGame, ASavedGameThatCannotBeOpenedChangesNothing)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        initialize_game_shell();
        set_next_shell_state(shell_state_none);
        setup_single_player_game(get_game_setup(), 'thkm');
        // The two difficulties are made different, 1 in the setup and 3 in the preferences, so
        // that copying either one over the other would show.
        get_game_setup()->parameters.difficulty = 1;
        get_game_preferences()->difficulty = 3;
        // A copy of the whole setup, compared byte by byte after the call, so a change in a field
        // not printed here is caught too.
        game_setup before = *get_game_setup();
        // Cleared first, so that a load which switched to full resolution before failing would be
        // seen in the result.
        get_screen_globals()->flags &= ~screen_full_resolution;
        // The list of saved games is left with Escape.
        enable_input_sampling(true);
        push_key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        push_key(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        bool        loaded = load_saved_game();
        std::string text =
            std::to_string(loaded) + " same " +
            std::to_string(std::memcmp(&before, get_game_setup(), sizeof before) == 0) +
            " difficulty " + std::to_string(get_game_preferences()->difficulty) + " full " +
            std::to_string(get_screen_globals()->flags & screen_full_resolution) + " pending " +
            std::to_string(restore_is_pending()) + " next " +
            std::to_string(get_shell_globals()->next_shell_state);
        // With none remembered, a reload asks for a new game instead: with
        // no level listed yet the chooser has nothing and the menu returns.
        bool reloaded = reload_last_saved_game();
        return text + "\n" + std::to_string(reloaded) + " pending " +
               std::to_string(restore_is_pending()) + " next " +
               std::to_string(get_shell_globals()->next_shell_state);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "0 same 1 difficulty 3 full 0 pending 0 next -1\n"
                                  "0 pending 0 next 1");
}

// A report made at the new-map call's first error check fails the empty
// map's load.
void fail_empty_map_load(const char* step)
{
    // Compares the step's text, not its address. Other steps pass without effect, so the error is
    // raised from inside the load, at the point where it looks for one.
    if (std::string(step) == "handle_error")
        report_error(error_data_missing, "test", 1, "the empty map is missing");
}

// Six states are entered with the load of the empty map made to fail. The program has to end with
// exit status 1 and the message on its standard error. If entering the state returns instead, the
// body leaves with status 3, which fails the test and cannot be mistaken for the expected end.
TEST(ScreensWithoutAGame, EndTheProgramAsAFailureWhenTheEmptyMapCannotLoad)
{
    // The state's number is added to a failure's message, since the six runs are otherwise alike.
    for (int16_t state : {shell_state_main_menu, shell_state_information_screen,
                          shell_state_network_setup, shell_state_network_game_over,
                          shell_state_new_level, shell_state_next_level}) {
        temporary_folder home;
        EXPECT_EXIT(
            {
                start_program({"-s", "-c", "-w"}, home.path());
                register_game_dialog_controls();
                initialize_game_shell();
                set_vosk_step_tracer_for_testing(fail_empty_map_load);
                enter_shell_state(state);
                std::fprintf(stderr, "still running\n");
                std::_Exit(3);
            },
            testing::ExitedWithCode(1), "the empty map is missing")
            << state;
    }
}

} // namespace
