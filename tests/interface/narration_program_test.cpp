// The narration in the real program under a private X server: New Game
// clicked in the main menu shows the demo level's narration, whose
// screenshot in its main phase is kept in the build folder (narration.ppm)
// for a person to look at; a click on its text through X ends it and the
// level starts.
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/input_controller_linux.h"
#include "interface/narration.h"
#include "platform/media_layer.h"
#include "sound/sound_manager.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

std::string display;
std::string phases;
int32_t     main_passes = -1; // -1 before the main phase
int32_t     passes_before_fade_out = -1;
bool        clicked = false;

// Where the screen is: its dialog (400 x 300) is centred in the 640 x 480
// window.
constexpr int32_t dialog_left = 120;
constexpr int32_t dialog_top = 90;

void follow_phase(const char* phase)
{
    phases += std::string(phases.empty() ? "" : ", ") + phase;
    if (std::strcmp(phase, "main") == 0)
        main_passes = 0;
    if (std::strcmp(phase, "fade out") == 0)
        passes_before_fade_out = main_passes;
}

// In the main phase: a screenshot at its 60th pass (the text has come
// up), a click on the text at its 70th.
void act_in_main_phase(const char*, const char* function)
{
    if (std::strcmp(function, "update_sound_manager") != 0 || main_passes < 0)
        return;
    main_passes++;
    if (main_passes == 60) {
        push_key(SDL_KEYDOWN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
        push_key(SDL_KEYUP, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
    }
    if (main_passes == 70) {
        int32_t x = dialog_left + 290, y = dialog_top + 170;
        map_picture_point_to_window(&x, &y);
        clicked = send_x_button_press(display, get_media_window(), 1, x, y);
    }
}

TEST(NarrationProgram, NewGameShowsTheNarrationAndAClickOnItsTextStartsTheLevel)
{
    xvfb_server server;
    if (!server.started())
        GTEST_SKIP() << "Xvfb could not be started";
    display = server.display_name();
    temporary_folder       home;
    started_program_result result = run_in_started_program(
        {"-s", "-c"}, home.path(),
        [] {
            open_main_menu_with_input();
            set_narration_phase_observer_for_testing(follow_phase);
            set_sound_call_observer_for_testing(act_in_main_phase);
            // New Game's centre in the 640 x 480 menu.
            int32_t x = 320, y = 195;
            map_picture_point_to_window(&x, &y);
            if (!send_x_button_press(display, get_media_window(), 1, x, y))
                return std::string("no X click");
            const bool started = run_shell_until_state(shell_state_game, 2000);
            set_sound_call_observer_for_testing(nullptr);
            set_narration_phase_observer_for_testing(nullptr);
            enable_input_sampling(false);
            const std::string shot = read_file("screen00.ppm");
            std::error_code   ignored;
            std::filesystem::copy_file("screen00.ppm", VOSK2_BINARY_DIR "/narration.ppm",
                                       std::filesystem::copy_options::overwrite_existing, ignored);
            // The click comes back through X within a few passes; unclicked,
            // the text would run for more than a hundred.
            return phases + "\nclicked " + std::to_string(clicked) + ", ended early " +
                   std::to_string(passes_before_fade_out > 70 && passes_before_fade_out < 90) +
                   ", level " +
                   std::to_string(started) + " " + tag_to_string(get_game_setup()->parameters.map) +
                   "\nshot " + shot.substr(0, 14);
        },
        [] { set_started_program_video_driver("x11"); }, 120000);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "fade in, title, cross-fade, main, fade out, movie\n"
                                  "clicked 1, ended early 1, level 1 thkm\n"
                                  "shot P6\n640 480\n255")
        << result.standard_error;
}

} // namespace
