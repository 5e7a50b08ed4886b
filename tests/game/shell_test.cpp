// The main loop and the shell states in a started program on the demo
// installation: the launch keywords, the states a launch goes through, a
// request made under a modal dialog, the global keys, leaving a game and the
// frame's work per state.
#include "base/errors.h"
#include "base/stand_ins.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/game_preferences.h"
#include "interface/input_controller_linux.h"
#include "interface/interface_messages.h"
#include "platform/shell_linux.h"
#include "render/camera_modes.h"
#include "render/render.h"
#include "render/screen.h"
#include "sound/sound_manager.h"
#include "support/game_modules.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/string_lists.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Puts what the launch keywords left in the shell's globals on one line, so that a case compares a
// single string. It is called after initialize_game_shell and before any turn of the main loop,
// while next_shell_state still holds the choice made at launch.
std::string describe_launch()
{
    const shell_globals* globals = get_shell_globals();
    char                 text[160];
    // The map is printed only when its flag is set, so a launch without a map reads "none"
    // whatever launch_map holds.
    std::snprintf(text, sizeof text, "flags %#x map %s number %d flag %d next %d mode %d",
                  globals->shell_flags,
                  globals->shell_flags & shell_flag_launched_with_map
                      ? tag_to_string(globals->launch_map)
                      : "none",
                  globals->network_launch_number, globals->network_launch_flag,
                  globals->next_shell_state, globals->setup.parameters.game_mode);
    return text;
}

TEST(LaunchKeywords, ChooseTheFirstStateAndGarbledOnesAreIgnored)
{
    // The flags are 0x40 for a plain launch; an accepted -mesh adds 0x01 and an accepted -ten adds
    // 0x02, so both together give 0x43. With both, next is 11 and mode 2 as for the map alone: the
    // map decides the first state, while the number 3 is still kept. A keyword with a missing,
    // empty, garbled or too large value must leave exactly the line of the plain launch.
    const struct
    {
        std::vector<std::string> keywords;
        std::string              expected;
    } cases[] = {
        {{}, "flags 0x40 map none number -1 flag 0 next 0 mode 0"},
        {{"-mesh", "demo"}, "flags 0x41 map demo number -1 flag 0 next 11 mode 2"},
        {{"-ten", "3"}, "flags 0x42 map none number 3 flag 1 next 7 mode 0"},
        {{"-ten", "3", "-mesh", "demo"}, "flags 0x43 map demo number 3 flag 1 next 11 mode 2"},
        {{"-mesh"}, "flags 0x40 map none number -1 flag 0 next 0 mode 0"},
        {{"-mesh", ""}, "flags 0x40 map none number -1 flag 0 next 0 mode 0"},
        {{"-mesh", "!?!?"}, "flags 0x40 map none number -1 flag 0 next 0 mode 0"},
        {{"mesh", "demo"}, "flags 0x40 map none number -1 flag 0 next 0 mode 0"},
        {{"-ten", "x"}, "flags 0x40 map none number -1 flag 0 next 0 mode 0"},
        {{"-ten", "99999999999"}, "flags 0x40 map none number -1 flag 0 next 0 mode 0"},
        {{"-ten"}, "flags 0x40 map none number -1 flag 0 next 0 mode 0"},
    };
    for (const auto& c : cases) {
        // The keywords follow "--", which separates them from the program's own options.
        std::vector<std::string> arguments = {"-s", "-c", "-w", "--"};
        arguments.insert(arguments.end(), c.keywords.begin(), c.keywords.end());
        temporary_folder       home;
        // Each row starts a program of its own with a fresh home, so flags or a map accepted in
        // one row cannot show up in the next.
        started_program_result result = run_in_started_program(arguments, home.path(), [] {
            initialize_game_shell();
            return describe_launch();
        });
        ASSERT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.body_result, c.expected) << testing::PrintToString(c.keywords);
    }
}

// The states entered so far, in order. Nothing clears it: every expected text begins with the
// first state of its own test, which holds because each body runs in a newly started program.
std::string entered_states;

// Every number is followed by a space, so a body can append its verdict directly: "0 13 1 5 " and
// "ok" make "0 13 1 5 ok".
void record_state(int16_t state)
{
    entered_states += std::to_string(state) + " ";
}

// Turns the main loop until the state is reached (at most 100 turns).
bool run_until_state(int16_t state)
{
    // The bound turns a state that is never reached into a false result instead of a test that
    // hangs. The state is checked before each turn, so one that already holds costs no turn; a
    // caller that has just requested a change must therefore turn the loop once itself, or this
    // returns at once for the old state.
    for (int turn = 0; turn < 100; turn++) {
        if (current_game_data->shell_state == state)
            return true;
        update_game_shell();
    }
    // The hundredth turn may be the one that reaches the state, and the loop ends before looking
    // at it.
    return current_game_data->shell_state == state;
}

// Queues the event that closing the program would send; it takes effect only when a later turn of
// the main loop reads the queue.
void push_quit_event()
{
    SDL_Event event = {};
    event.type = SDL_QUIT;
    // SDL copies the event into its queue, so the local variable may go out of scope.
    SDL_PushEvent(&event);
}

// The test framework makes a new fixture for each test, so every launch finds an empty home and no
// preferences saved by another test.
class ShellStates : public testing::Test
{
  protected:
    temporary_folder home;
};

TEST_F(ShellStates, APlainLaunchShowsTheSplashThePrologueAndTheMenuAndQuitsOnTheQuitEvent)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        // Set before the shell is initialized, so that the very first state is in the record too.
        set_shell_state_observer_for_testing(record_state);
        initialize_game_shell();
        bool in_menu = run_until_state(shell_state_main_menu);
        // Read before the quit event is pushed, since it has to describe the menu and not the
        // program on its way out.
        bool without_game = !game_in_progress();
        push_quit_event();
        bool quit = run_until_state(shell_state_quit);
        // The states stand in front of the verdict, so a failure also shows how far the launch
        // came. In the expected text the splash is 0, the prologue 13, the menu 1 and quit 5.
        return entered_states + (in_menu && without_game && quit ? "ok" : "stuck");
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "0 13 1 5 ok");
    // The prologue went to the movie module itself, which found no movie in
    // this installation and went on to the menu.
    EXPECT_EQ(result.standard_error.find("STUB: Call to movies"), std::string::npos);
}

TEST_F(ShellStates, AMapGivenAtLaunchGoesThroughItsBriefingIntoTheGame)
{
    started_program_result result =
        run_in_started_program({"-s", "-c", "-w", "--", "-mesh", "thkm"}, home.path(), [] {
            set_shell_state_observer_for_testing(record_state);
            initialize_game_shell();
            // The game is asked about only when its state was reached; otherwise "playing" is
            // missing from the text.
            bool               playing = run_until_state(shell_state_game) && game_in_progress();
            const game_data*   game = current_game_data;
            const game_preferences* preferences = get_game_preferences();
            // The demo map is the first scenario every player has reached.
            bool reached = preferences->reached_count == 1 &&
                           preferences->reached_scenarios[0] == static_cast<tag>('thkm');
            char text[120];
            // The facts are written out before the quit event, because game and preferences point
            // at live data that leaving the program may change. The states are joined only at the
            // return, so the final 5 is included.
            std::snprintf(text, sizeof text, "mode %d type %d flags %#x%s%s",
                          game->game_mode, game->game_type, game->game_flags,
                          playing ? " playing" : "", reached ? " reached" : "");
            push_quit_event();
            run_until_state(shell_state_quit);
            return entered_states + text;
        });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "11 2 5 mode 2 type 13 flags 0x460fc playing reached");
}

TEST_F(ShellStates, TheNetworkSetupCancelledAndANetworkMapThatFailsToLoadLeadBackToTheMenu)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        initialize_game_shell();
        bool in_menu = run_until_state(shell_state_main_menu);
        // The observer is set only once the menu is reached, so the launch's own states stay out
        // of the record and it begins with 7.
        set_shell_state_observer_for_testing(record_state);
        // The setup dialog, whose controls this program does not register,
        // answers cancel.
        set_next_shell_state(shell_state_network_setup);
        // set_next_shell_state only makes a request and the state is still the main menu. Without
        // this turn run_until_state would find the menu at once and report success before the
        // setup was ever entered.
        update_game_shell();
        bool back = run_until_state(shell_state_main_menu);
        // A network game whose map is not installed.
        game_setup* setup = get_game_setup();
        // The setup is filled in by hand, as a network game would leave it, before the game state
        // is requested. The load fails in state 2 and the shell falls back to 1, which gives the
        // "2 1" of the expected text.
        setup->parameters.game_mode = game_mode_network;
        setup->parameters.map = 'nope';
        set_next_shell_state(shell_state_game);
        // Again one turn to take up the request, since the menu is still the current state.
        update_game_shell();
        bool returned = run_until_state(shell_state_main_menu);
        push_quit_event();
        run_until_state(shell_state_quit);
        return entered_states + (in_menu && back && returned ? "ok" : "stuck");
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "7 1 2 1 5 ok");
}

TEST_F(ShellStates, AQuitRequestedUnderAModalDialogIsKeptUntilTheDialogEnds)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        initialize_game_shell();
        run_until_state(shell_state_main_menu);
        // The dialog manager's modal loop: it keeps the state it interrupts,
        // turns the main loop while the dialog runs, then puts the state back.
        game_data* game = current_game_data;
        // The menu's state is kept here because the next line overwrites it, and it is what the
        // shell must return to when the dialog ends.
        game->saved_shell_state = game->shell_state;
        game->shell_state = shell_state_modal_dialog;
        push_quit_event();
        // Three turns give the loop ample chance to read the quit event and act on it; the state
        // must still be the dialog's, 6, afterwards.
        for (int turn = 0; turn < 3; turn++)
            update_game_shell();
        std::string text = "under the dialog " + std::to_string(game->shell_state);
        game->shell_state = game->saved_shell_state;
        // The line above has put the menu's state back and no new event is pushed, so a 5 after
        // this one turn can only come from the request kept under the dialog.
        update_game_shell();
        return text + ", after it " + std::to_string(game->shell_state);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "under the dialog 6, after it 5");
}

// ---- Global keys ----

// The panels' keys (Escape, F15, Alt+Q, F6, Shift+F6, '?') reach the real
// status panel and command bar, which this shell without a map has not made:
// they act on nothing here; the game frame's program test presses them in a
// game.
const std::set<std::string> key_actions = {"adjust_sound_volume", "cycle_overhead_map_mode",
                                           "toggle_frame_rate_display"};

// The actions of one key press, separated by spaces; press_key clears it before each press.
std::string observed_actions;

void record_key_action(const char*, const char* function)
{
    if (key_actions.count(function))
        observed_actions += std::string(observed_actions.empty() ? "" : " ") + function;
}

// One press and the situation it happens in. The members are filled by position in the table, so
// their order matters.
struct key_case
{
    int16_t     key;
    int16_t     held_action; // -1 none
    int16_t     state;
    int16_t     mode;
    tag         map;
    bool        game_loaded;
    std::string expected; // the actions seen, then the flags each toggle left
};

// Sets up the situation of the row, presses the key once and describes the effects. Some effects
// are seen by observers during the call, others by comparing values from before and after it. The
// text lists a caption first, then observed calls, the frame rate display and the camera mode, and
// after "; " the resulting flags.
std::string press_key(const key_case& c)
{
    game_data* game = current_game_data;
    game->shell_state = c.state;
    game->game_mode = c.mode;
    game->runtime_flags = c.game_loaded ? 0u : uint32_t{runtime_flag_no_game_loaded};
    get_game_setup()->parameters.map = c.map;
    // Both sets of flags are reset for each row, so every press starts from "screen 3 follows 0"
    // and a toggle shows as one changed bit: F5 leaves 2, F11 leaves 1.
    get_screen_preferences()->flags = screen_full_resolution | screen_landscape_smoothing;
    get_game_preferences()->flags = 0;

    input_snapshot snapshot = {};
    snapshot.key_code = c.key;
    // The held actions are bits in 32-bit words: action 40, for instance, would be bit 8 of word
    // 1. The check above keeps -1 out, which would give a negative shift.
    if (c.held_action != -1)
        snapshot.action_flags[c.held_action / 32] |= 1u << (c.held_action % 32);
    observed_actions.clear();
    // The frame rate display, the camera mode and the caption count are noted beforehand, because
    // a change in them is found by comparison after the press.
    bool frame_rate_shown = frame_rate_display_shown();
    const int16_t camera_mode = get_camera_mode();
    const int32_t captions = get_caption_count();
    // The observers are set only around the call, so nothing done while preparing or describing
    // the row is recorded.
    set_stand_in_observer_for_testing(record_key_action);
    set_sound_call_observer_for_testing(record_key_action);
    bool consumed = handle_global_key(&snapshot);
    set_sound_call_observer_for_testing(nullptr);
    set_stand_in_observer_for_testing(nullptr);
    // The caption goes in front of what the observers recorded, so its place in the text does not
    // depend on when it was shown.
    if (get_caption_count() != captions)
        observed_actions = "show_caption" + (observed_actions.empty() ? "" : " " + observed_actions);
    if (frame_rate_display_shown() != frame_rate_shown)
        observed_actions += (observed_actions.empty() ? "" : " ") +
                            std::string("toggle_frame_rate_display");
    clear_error(); // the demo installation has no caption lists
    char flags[80];
    // "used " appears when the handler reports the key as consumed. No row of the table expects
    // it, so each of these presses must also return false.
    std::snprintf(flags, sizeof flags, "%sscreen %u follows %u", consumed ? "used " : "",
                  get_screen_preferences()->flags,
                  (get_game_preferences()->flags & game_preferences_camera_follows) ? 1 : 0);
    // The camera mode is not reset between rows and is named only when it changed. The first F12
    // row ends in mode 4 and the second goes from there to 0, so reordering rows can change their
    // text.
    if (get_camera_mode() != camera_mode)
        observed_actions += (observed_actions.empty() ? "" : " ") + std::string("camera mode ") +
                            std::to_string(get_camera_mode());
    return (observed_actions.empty() ? "" : observed_actions + "; ") + flags;
}

// A key must act in the states and modes meant for it and do nothing elsewhere. F11, for example,
// toggles its flag in state 2 but leaves "screen 3" in state 1, and F12 acts in modes 0 and 1 but
// not in 2.
TEST(GlobalKeys, EachKeyActsInItsStatesOnly)
{
    const int16_t none = -1;
    const key_case cases[] = {
        {key_code_escape, none, 2, 2, 'demo', true, "screen 3 follows 0"},
        {key_code_f15, none, 2, 2, 'demo', true, "screen 3 follows 0"},
        {key_code_escape, none, 1, 3, 'demo', true, "screen 3 follows 0"},
        // A speed that changes shows its caption; a replay's may change in the menu.
        {key_code_f1, none, 2, 2, 'demo', true, "show_caption; screen 3 follows 0"},
        {key_code_f2, shift_action, 1, 0, 'demo', true, "show_caption; screen 3 follows 0"},
        {key_code_f2, none, 2, 2, '00tm', true, "screen 3 follows 0"},
        {key_code_f1, none, 1, 3, 'demo', false, "screen 3 follows 0"},
        {key_code_f3, none, 0, 0, 'demo', false, "adjust_sound_volume; screen 3 follows 0"},
        {key_code_f4, shift_action, 2, 2, 'demo', true, "adjust_sound_volume; screen 3 follows 0"},
        {key_code_f5, none, 2, 2, 'demo', true, "show_caption; screen 2 follows 0"},
        {key_code_f5, none, 0, 0, 'demo', false, "screen 3 follows 0"},
        {key_code_f6, none, 2, 2, 'demo', true, "screen 3 follows 0"},
        {key_code_f6, shift_action, 2, 2, 'demo', true, "screen 3 follows 0"},
        {key_code_f6, none, 1, 3, 'demo', true, "screen 3 follows 0"},
        {key_code_f9, none, 2, 1, 'demo', true, "screen 3 follows 0"},
        {key_code_f11, none, 2, 2, 'demo', true, "show_caption; screen 1 follows 0"},
        {key_code_f11, none, 1, 3, 'demo', true, "screen 3 follows 0"},
        {key_code_f12, none, 2, 0, 'demo', true,
         "show_caption camera mode 4; screen 3 follows 1"},
        {key_code_f12, none, 2, 1, 'demo', true,
         "show_caption camera mode 0; screen 3 follows 1"},
        {key_code_f12, none, 2, 2, 'demo', true, "screen 3 follows 0"},
        {key_code_q, alt_action, 2, 2, 'demo', true, "screen 3 follows 0"},
        {key_code_q, alt_action, 1, 3, 'demo', true, "screen 3 follows 0"},
        {key_code_q, none, 2, 2, 'demo', true, "screen 3 follows 0"},
        {key_code_question_mark, none, 2, 2, 'demo', true, "screen 3 follows 0"},
        {key_code_question_mark, none, 1, 3, 'demo', true, "screen 3 follows 0"},
        {key_code_delete, none, 0, 0, 'demo', false,
         "toggle_frame_rate_display; screen 3 follows 0"},
        // The developer's end keys read the Control key itself, which is up.
        {key_code_keypad_minus, control_action, 2, 2, 'demo', true, "screen 3 follows 0"},
        {7, none, 2, 2, 'demo', true, "screen 3 follows 0"},
    };
    temporary_folder       home;
    // All rows share one started program and run in table order, so whatever press_key does not
    // reset carries over to the next row.
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [&] {
        initialize_game_shell();
        begin_string_definitions();
        std::string text;
        for (const key_case& c : cases)
            text += press_key(c) + "\n";
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    std::vector<std::string> lines = split_lines(result.body_result);
    // Stops here on a wrong number of lines, since the loop below uses the same index for the
    // lines and the table.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected)
            << "key " << cases[i].key << " state " << cases[i].state << " mode " << cases[i].mode;
}

// The same key with Alt alone does nothing in the table above; with Control added the process
// itself must end. The handler is therefore called in a death test's child, where status 0 can
// only come from the key: if the handler returns, the child leaves with 3 instead. Both actions
// lie in the second word of flags, hence the 32 subtracted from each.
TEST(GlobalKeys, AltControlQQuitsAtOnce)
{
    temporary_folder home;
    EXPECT_EXIT(
        {
            start_program({"-s", "-c", "-w"}, home.path());
            initialize_game_shell();
            input_snapshot snapshot = {};
            snapshot.key_code = key_code_q;
            snapshot.action_flags[1] = 1u << (alt_action - 32) | 1u << (control_action - 32);
            handle_global_key(&snapshot);
            std::fprintf(stderr, "still running\n");
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
}

// ---- Leaving a game ----

TEST(LeavingAGame, EachGameModeLeavesForItsOwnState)
{
    // With a launch map, quitting a single player game leads to 4 instead of 1, while finishing it
    // leads to 12 either way. The other modes leave for the same state in both cases.
    const struct
    {
        std::vector<std::string> arguments;
        int16_t                  mode;
        int16_t                  quit_state;   // quit_current_game
        int16_t                  finish_state; // finish_game
        const char*              message;
    } cases[] = {
        {{}, game_mode_replay, 1, 1, "Quitting replay...\n"},
        {{}, game_mode_network, 10, 10, "Quitting networked game...\n"},
        {{}, game_mode_single_player, 1, 12, "Quitting single player game...\n"},
        {{"--", "-mesh", "demo"}, game_mode_single_player, 4, 12,
         "Quitting single player game...\n"},
        {{}, game_mode_background, 1, 1, "Quitting demo...\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"-s", "-c", "-w"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        temporary_folder       home;
        started_program_result result = run_in_started_program(arguments, home.path(), [&] {
            initialize_game_shell();
            // The mode is set by hand and no game is loaded. No turn of the main loop follows, so
            // the states are only requested and never entered.
            current_game_data->game_mode = c.mode;
            quit_current_game();
            // Read between the two calls, because finish_game makes its request in the same field.
            std::string text = std::to_string(get_shell_globals()->next_shell_state);
            finish_game();
            return text + " " + std::to_string(get_shell_globals()->next_shell_state);
        });
        ASSERT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.body_result,
                  std::to_string(c.quit_state) + " " + std::to_string(c.finish_state))
            << "mode " << c.mode;
        // The message goes to standard error, apart from the text the body returns.
        EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << c.message;
    }
}

// ---- The frame ----

std::string frame_work;

// Notes each kind of watched work once per frame, in order of first appearance, so several copies
// to the screen within one frame still read as one.
void record_frame_work(const char*, const char* function)
{
    static const std::set<std::string> watched = {"render_frame", "copy_drawing_bitmap_to_screen"};
    const std::string work = function;
    if (watched.count(function) && frame_work.find(work) == std::string::npos)
        frame_work += std::string(frame_work.empty() ? "" : " ") + work;
}

// Presenting is reported through its own observer; passing it on under a watched name puts it in
// the same record as the rest.
void record_frame_presentation(const rectangle2d*)
{
    record_frame_work("screen", "copy_drawing_bitmap_to_screen");
}

// A drawn world view runs the post-render callbacks.
void record_rendered_frame(render_view*)
{
    record_frame_work("render", "render_frame");
}

TEST(Frame, TheWorldRunsAndIsDrawnOnlyWhileAGameIsLoaded)
{
    // Drawing the world needs a loaded game, in the menu's state 1 as well as in 2. With no ticks
    // the world is drawn but not copied to the screen. A redraw only copies, even with 3 ticks
    // pending and even without a game.
    const struct
    {
        int16_t     state;
        bool        game_loaded;
        int32_t     ticks;
        bool        redraw_only;
        const char* expected;
    } cases[] = {
        // The world's ticks run as well; the status panel's update, their
        // last step, is no stand-in any more to tell it.
        {2, true, 2, false, "render_frame copy_drawing_bitmap_to_screen"},
        {2, true, 0, false, "render_frame"},
        {2, true, 3, true, "copy_drawing_bitmap_to_screen"},
        {1, true, 1, false, "render_frame copy_drawing_bitmap_to_screen"},
        {1, false, 1, false, ""},
        {0, false, 1, false, ""},
        {0, false, 0, true, "copy_drawing_bitmap_to_screen"},
    };
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [&] {
        std::string text;
        // Added once for all rows, unlike the two observers, which are set and removed around each
        // frame.
        add_post_render_callback(0, record_rendered_frame);
        for (const auto& c : cases) {
            current_game_data->shell_state = c.state;
            current_game_data->runtime_flags =
                c.game_loaded ? 0u : uint32_t{runtime_flag_no_game_loaded};
            frame_work.clear();
            set_stand_in_observer_for_testing(record_frame_work);
            set_presentation_observer_for_testing(record_frame_presentation);
            update_and_draw_frame(c.ticks, c.redraw_only);
            set_presentation_observer_for_testing(nullptr);
            set_stand_in_observer_for_testing(nullptr);
            // A frame that did nothing still adds its line break, so the lines stay in step with
            // the table.
            text += frame_work + "\n";
        }
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    std::vector<std::string> lines = split_lines(result.body_result);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected)
            << "state " << cases[i].state << " loaded " << cases[i].game_loaded << " ticks "
            << cases[i].ticks << " redraw " << cases[i].redraw_only;
}

// Both conditions are needed: a loaded game under a modal dialog or between levels does not count
// as in progress, and neither does the game state with nothing loaded.
TEST(GameInProgress, HoldsInTheMenuAndTheGameWhileAGameIsLoaded)
{
    // This test needs no started program: it sets up the game modules in the test process and
    // changes current_game_data there directly.
    start_game_modules();
    const struct
    {
        int16_t state;
        bool    game_loaded;
        bool    expected;
    } cases[] = {
        {shell_state_main_menu, true, true},  {shell_state_game, true, true},
        {shell_state_game, false, false},     {shell_state_main_menu, false, false},
        {shell_state_modal_dialog, true, false}, {shell_state_new_level, true, false},
    };
    for (const auto& c : cases) {
        current_game_data->shell_state = c.state;
        current_game_data->runtime_flags =
            c.game_loaded ? 0u : uint32_t{runtime_flag_no_game_loaded};
        EXPECT_EQ(game_in_progress(), c.expected) << c.state << " " << c.game_loaded;
    }
}

} // namespace
