// The key reference in the real program under a private X server: the demo
// map started from the command line shows a black world view (nothing draws
// the landscape yet); F8 held through X lays the key reference over it in
// the demo fonts; Delete shows the frame rate. The screenshot with
// the overlay is kept in the build folder (key_reference.ppm) for a person
// to look at.
#include "game/shell.h"
#include "interface/input_controller_linux.h"
#include "platform/media_layer.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"

#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Light pixels (every channel above 0xC0) of a binary PPM within the
// rectangle, as the count; -1 when the file is not one.
int count_light_pixels(const std::string& path, int left, int top, int right, int bottom)
{
    std::string bytes = read_file(path);
    int         width = 0, height = 0, maximum = 0, header = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &header) != 3 ||
        maximum != 255)
        return -1;
    size_t pixels = static_cast<size_t>(header) + 1;
    if (bytes.size() < pixels + size_t(width) * size_t(height) * 3)
        return -1;
    int count = 0;
    for (int y = top; y < bottom && y < height; y++)
        for (int x = left; x < right && x < width; x++) {
            const auto* rgb =
                reinterpret_cast<const unsigned char*>(bytes.data()) + pixels + (size_t(y) * width + x) * 3;
            count += rgb[0] > 0xC0 && rgb[1] > 0xC0 && rgb[2] > 0xC0;
        }
    return count;
}

// Print pressed and released; the picture lands in the next free file.
void take_screenshot()
{
    push_key(SDL_KEYDOWN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
    push_key(SDL_KEYUP, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
    for (int turn = 0; turn < 3; turn++)
        update_game_shell();
}

// Nothing draws over the world view yet, so what an overlay drew stays:
// Delete comes first, then F8.
TEST(KeyReferenceProgram, DeleteShowsTheFrameRateAndF8HeldThroughXTheKeysOverTheBlackView)
{
    xvfb_server server;
    if (!server.started())
        GTEST_SKIP() << "Xvfb could not be started";
    std::string            display = server.display_name();
    temporary_folder       home;
    std::string            shot = VOSK2_BINARY_DIR "/key_reference.ppm";
    started_program_result result = run_in_started_program(
        {"-w", "-s", "-c", "--", "-mesh", "thkm"}, home.path(),
        [display, shot] {
            start_game_shell_until_the_game();
            // A frame is drawn when a tick has passed: turns 15 ms apart.
            auto press_and_show = [&](unsigned long keysym, int turns, bool held) {
                if (keysym && !send_x_key_press(display, get_media_window(), keysym))
                    return false;
                if (keysym && !held && !send_x_key_release(display, get_media_window(), keysym))
                    return false;
                for (int turn = 0; turn < turns; turn++) {
                    SDL_Delay(15);
                    update_game_shell();
                }
                take_screenshot();
                return true;
            };
            // The frame rate once 20 frames are counted; the key reference
            // while F8 is held.
            if (!press_and_show(0, 5, false) || !press_and_show(XK_Delete, 100, false) ||
                !press_and_show(XK_F8, 5, true))
                return std::string("no X key");
            enable_input_sampling(false);
            std::error_code error;
            std::filesystem::copy_file("screen02.ppm", shot,
                                       std::filesystem::copy_options::overwrite_existing, error);
            // The overlay's two columns of 14 lines of 25 pixels from
            // (3, 3) and (323, 3) of the world view, which starts below the
            // status panel's 64 rows, in light text; the frame rate in the
            // view's top right corner; nothing light below them down to the
            // command bar's 32 rows.
            constexpr int view_top = 64;
            auto shows_text = [](const char* file, int left) {
                return count_light_pixels(file, left, view_top + 3, left + 310, view_top + 353) > 500;
            };
            auto frame_rate = [](const char* file) {
                return count_light_pixels(file, 540, view_top, 640, view_top + 20) > 20;
            };
            auto black_below = [](const char* file) {
                return count_light_pixels(file, 0, view_top + 356, 640, 480 - 32) == 0;
            };
            return "state " + std::to_string(current_game_data->shell_state) +
                   (black_below("screen00.ppm") && !frame_rate("screen00.ppm") ? ", black" : "") +
                   (frame_rate("screen01.ppm") && !shows_text("screen01.ppm", 3) ? ", frame rate"
                                                                                 : "") +
                   (shows_text("screen02.ppm", 3) ? ", first column" : "") +
                   (shows_text("screen02.ppm", 323) ? ", second column" : "") +
                   (black_below("screen02.ppm") ? ", black below" : "");
        },
        [] { set_started_program_video_driver("x11"); });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "state 2, black, frame rate, first column, second column, black below")
        << result.standard_error;
}

} // namespace
