// The status overlay and the end of a game in the real program under a
// private X server: the demo level started from the command line is a
// single-player game, which shows no status overlay; Control with keypad
// plus ends it won, team 0 ranked first in the results, and the shell moves
// on to the end-of-level state once the closing ticks have passed: the
// victory screen there, left with Escape for the main menu.
#include "game/game_data.h"
#include "game/game_results.h"
#include "game/shell.h"
#include "interface/dialogs.h"
#include "interface/input_controller_linux.h"
#include "platform/media_layer.h"
#include "shapes/collections.h"
#include "sound/sound_manager.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The overlay's first team row: 14 rows into the world view, which starts
// below the status panel's 64.
constexpr int first_row_y = 64 + 14;

// Whether the screenshot shows the top edge of the overlay's first team row:
// from (8, first_row_y) a run of at least 150 pixels of one colour that the pixel
// left of it does not share. -1 when the file is not a binary PPM.
int shows_first_row_frame(const std::string& path)
{
    std::string bytes = read_file(path);
    int         width = 0, height = 0, maximum = 0, header = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &header) != 3 ||
        maximum != 255 || width < 200 || height < 20)
        return -1;
    const size_t pixels = static_cast<size_t>(header) + 1;
    if (bytes.size() < pixels + size_t(width) * size_t(height) * 3)
        return -1;
    auto at = [&](int x, int y) { return bytes.substr(pixels + (size_t(y) * width + x) * 3, 3); };
    const std::string edge = at(8, first_row_y);
    if (at(4, first_row_y) == edge)
        return 0;
    for (int x = 8; x < 158; x++)
        if (at(x, first_row_y) != edge)
            return 0;
    return 1;
}

std::string states_entered;

void note_state(int16_t state)
{
    states_entered += " " + std::to_string(state);
}

// The victory screen waits for a button (Escape, its cancel button, goes to
// the main menu rather than on to the next level), the ending for a click on
// its text: one comes at every turn.
void click_the_ending(const char*, const char* function)
{
    dialog_record* dialog = get_newest_dialog();
    if (std::string(function) != "update_sound_manager" || !dialog)
        return;
    const tag pictures = get_collection_tag(dialog->background_collection);
    if (pictures == 'inge')
        press_dialog_control(dialog, nullptr, 1);
    else if (pictures == 'thke')
        push_key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
}

void take_screenshot()
{
    push_key(SDL_KEYDOWN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
    push_key(SDL_KEYUP, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
    for (int turn = 0; turn < 3; turn++)
        update_game_shell();
}

TEST(GameStatusProgram, ASinglePlayerGameShowsNoOverlayAndControlKeypadPlusWinsIt)
{
    xvfb_server server;
    if (!server.started())
        GTEST_SKIP() << "Xvfb could not be started";
    temporary_folder       home;
    started_program_result result = run_in_started_program(
        {"-w", "-s", "-c", "--", "-mesh", "thkm"}, home.path(),
        [] {
            start_game_shell_until_the_game();
            std::string text = "flags " + std::to_string(current_game_data->game_flags & 0x8);
            // The table would show in the first 150 ticks of a game.
            run_timed_shell_turns(5);
            take_screenshot();
            press_control_with_keypad_key(key_code_keypad_plus, '+');
            const bool over = current_game_data->runtime_flags & runtime_flag_game_over;
            // Over, the table shows unless the game is a single-player one;
            // drawn once as for another game, the probe finds its rows.
            take_screenshot();
            current_game_data->game_flags &= ~0x8u;
            run_timed_shell_turns(3);
            take_screenshot();
            current_game_data->game_flags |= 0x8u;
            const game_results* results = get_game_results();
            text += over ? ", over" : ", running";
            text += ", winner " + std::to_string(current_game_data->winner_team);
            text += ", team 0 rank " + std::to_string(results ? results->teams[0].rank : -2);
            text += ", overlay " + std::to_string(shows_first_row_frame("screen00.ppm")) +
                    std::to_string(shows_first_row_frame("screen01.ppm")) +
                    std::to_string(shows_first_row_frame("screen02.ppm"));
            // 300 ticks of 33 ms, with room to spare.
            set_shell_state_observer_for_testing(note_state);
            set_sound_call_observer_for_testing(click_the_ending);
            for (int turn = 0; turn < 1500 && current_game_data->shell_state == shell_state_game;
                 turn++) {
                SDL_Delay(15);
                update_game_shell();
            }
            set_sound_call_observer_for_testing(nullptr);
            set_shell_state_observer_for_testing(nullptr);
            enable_input_sampling(false);
            return text + ", states" + states_entered;
        },
        [] { set_started_program_video_driver("x11"); });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "flags 8, over, winner 0, team 0 rank 0, overlay 001, states 12 1")
        << result.standard_error;
}

} // namespace
