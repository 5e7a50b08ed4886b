// The frame of a game in the real program under a private X server: the
// demo level started from the command line shows the status panel's art
// across the top 64 rows and the command bar's along the bottom 32 (probed
// in a screenshot, kept in the build folder as game_frame.ppm for a person
// to look at), Escape opens the game menu, which stops the game time until
// its resume button closes it.
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/game_menu.h"
#include "interface/input_controller_linux.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The colour of a pixel of a binary PPM as "rrggbb"; "none" when the file
// is not one or the pixel lies outside.
std::string pixel_at(const std::string& bytes, int x, int y)
{
    int width = 0, height = 0, maximum = 0, header = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &header) != 3 ||
        maximum != 255 || x >= width || y >= height)
        return "none";
    const size_t at = static_cast<size_t>(header) + 1 + (size_t(y) * size_t(width) + size_t(x)) * 3;
    if (bytes.size() < at + 3)
        return "none";
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", uint8_t(bytes[at]), uint8_t(bytes[at + 1]),
                  uint8_t(bytes[at + 2]));
    return text;
}

TEST(GameFrameProgram, ThePanelsFrameTheBattlefieldAndEscapeOpensAMenuThatStopsTheGame)
{
    xvfb_server server;
    if (!server.started())
        GTEST_SKIP() << "Xvfb could not be started";
    temporary_folder       home;
    started_program_result result = run_in_started_program(
        {"-w", "-s", "-c", "--", "-mesh", "thkm"}, home.path(),
        [] {
            start_game_shell_until_the_game();
            run_timed_shell_turns(10);
            push_key(SDL_KEYDOWN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
            push_key(SDL_KEYUP, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
            run_timed_shell_turns(3);
            const std::string shot = read_file("screen00.ppm");
            std::error_code ignored;
            std::filesystem::copy_file("screen00.ppm", VOSK2_BINARY_DIR "/game_frame.ppm",
                                       std::filesystem::copy_options::overwrite_existing, ignored);
            // The panel's frame: its border at the top edge, its interior
            // below it; the bar's interior above the bottom edge.
            std::string text = "panel " + pixel_at(shot, 320, 0) + " " + pixel_at(shot, 200, 40) +
                               " bar " + pixel_at(shot, 630, 470) + "\n";
            push_key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            push_key(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            for (int turn = 0; turn < 100 && !game_menu_is_open(); turn++)
                run_timed_shell_turns(1);
            run_timed_shell_turns(5);
            const int32_t time = current_game_data->game_time;
            run_timed_shell_turns(20);
            text += "menu " + std::to_string(game_menu_is_open()) + " time stopped " +
                    std::to_string(current_game_data->game_time == time) + "\n";
            dialog_record* menu = get_newest_dialog();
            press_dialog_control(menu, nullptr, 2);
            run_timed_shell_turns(20);
            text += "resumed: menu " + std::to_string(game_menu_is_open()) + " time runs " +
                    std::to_string(current_game_data->game_time != time) + "\n";
            enable_input_sampling(false);
            return text;
        },
        [] { set_started_program_video_driver("x11"); });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "panel 8090a0 283848 bar 283848\n"
              "menu 1 time stopped 1\n"
              "resumed: menu 0 time runs 1\n");
}

} // namespace
