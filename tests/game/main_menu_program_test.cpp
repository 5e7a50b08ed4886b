// The real program under a private X server: the splash picture and the
// prologue lead to the main menu, whose screenshot is kept in the build
// folder (main_menu.ppm) for a person to look at; New Game clicked through X
// takes the demo's one level, shows the loading bar and starts the game.
#include "game/shell.h"
#include "game/vosk.h"
#include "interface/input_controller_linux.h"
#include "interface/progress_dialog.h"
#include "platform/media_layer.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

bool progress_bar_seen = false;

void watch_for_progress_bar(const char*)
{
    progress_bar_seen |= get_progress_dialog() != nullptr;
}

TEST(MainMenuProgram, TheMenuIsShownAndNewGameClickedThroughXStartsTheLevel)
{
    xvfb_server server;
    if (!server.started())
        GTEST_SKIP() << "Xvfb could not be started";
    std::string            display = server.display_name();
    temporary_folder       home;
    std::string            shot = VOSK2_BINARY_DIR "/main_menu.ppm";
    started_program_result result = run_in_started_program(
        {"-s", "-c"}, home.path(),
        [display, shot] {
            open_main_menu_with_input();
            for (int turn = 0; turn < 5; turn++)
                update_game_shell();
            push_key(SDL_KEYDOWN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
            push_key(SDL_KEYUP, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
            for (int turn = 0; turn < 3; turn++)
                update_game_shell();
            std::error_code error;
            std::filesystem::copy_file("screen00.ppm", shot,
                                       std::filesystem::copy_options::overwrite_existing, error);
            std::string text = std::string(error ? "no screenshot" : "shot") + ", menu state " +
                               std::to_string(current_game_data->shell_state);
            // New Game's centre in the 640 x 480 menu.
            int32_t x = 320, y = 195;
            map_picture_point_to_window(&x, &y);
            if (!send_x_button_press(display, get_media_window(), 1, x, y))
                return text + ", no X click";
            set_vosk_step_tracer_for_testing(watch_for_progress_bar);
            run_shell_until_state(shell_state_game);
            set_vosk_step_tracer_for_testing(nullptr);
            enable_input_sampling(false);
            return text + ", then state " + std::to_string(current_game_data->shell_state) +
                   " map " + tag_to_string(get_game_setup()->parameters.map) +
                   (progress_bar_seen ? " after its bar" : " without a bar");
        },
        [] { set_started_program_video_driver("x11"); });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "shot, menu state 1, then state 2 map thkm after its bar")
        << result.standard_error;
}

} // namespace
