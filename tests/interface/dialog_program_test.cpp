// End to end: the real shell runs a generated dialog modally while SDL mouse
// events go to one of its controls, through the media layer's event watch,
// the snapshot builder and the action queue; the control's id comes back
// from the run, and a Print key writes a screenshot that shows the dialog.
// Once under the dummy video driver, once under a private X server with the
// click sent as X button events.
#include "interface/dialogs.h"

#include "dialog_test_fixture.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/input_controller_linux.h"
#include "platform/media_layer.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"
#include "tags/local_tags.h"

#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace dialog_tests {
namespace {

// The dialog at (100, 100) of the 640 x 480 interface; control 2's centre is
// at (150, 150) in the window.
const written_dialog clicked_dialog = {{100, 100, 220, 300},
                                       {test_control(1, {10, 10, 30, 90}),
                                        test_control(2, {40, 10, 60, 90})}};
constexpr int32_t click_x = 150;
constexpr int32_t click_y = 150;

void open_clicked_dialog()
{
    register_dialog_control_type(test_kind, recording_handler);
    std::vector<uint8_t> bytes = write_dialog(clicked_dialog);
    int32_t index = create_local_tag_with_id(dialog_tag_group, "clicked", 1, 'clik');
    if (index == -1 || !tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()))
        std::abort();
    new_dialog('clik', nullptr, nullptr, 150, 0);
}

// The menu is closed again (with the empty map loaded as the screens
// without a game have it): the test's dialog is the only one.
void reach_main_menu()
{
    initialize_game_shell();
    for (int turn = 0; turn < 100 && current_game_data->shell_state != shell_state_main_menu; turn++)
        update_game_shell();
    close_shell_dialog();
    load_empty_map_or_exit();
}

// Print, then the turns that take the screenshot; the dialog's interior
// colour and the colour outside it, read from the screenshot.
std::string take_screenshot()
{
    // Out of a game the main loop draws no frames: the dialog is drawn as
    // progress dialogs are.
    redraw_screen();
    push_key(SDL_KEYDOWN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
    push_key(SDL_KEYUP, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
    for (int turn = 0; turn < 3; turn++)
        update_game_shell();
    std::ifstream file("screen00.ppm", std::ios::binary);
    std::string   picture((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string header = "P6\n640 480\n255\n";
    if (picture.compare(0, header.size(), header) != 0 ||
        picture.size() != header.size() + 640 * 480 * 3)
        return "no screenshot";
    auto color_at = [&](int32_t x, int32_t y) {
        char text[16];
        size_t at = header.size() + (static_cast<size_t>(y) * 640 + x) * 3;
        std::snprintf(text, sizeof text, "%02x%02x%02x", static_cast<uint8_t>(picture[at]),
                      static_cast<uint8_t>(picture[at + 1]), static_cast<uint8_t>(picture[at + 2]));
        return std::string(text);
    };
    return "inside " + color_at(250, 200) + " edge " + color_at(100, 150) + " outside " +
           color_at(50, 50);
}

class DialogProgram : public testing::Test
{
  protected:
    temporary_folder home;
};

TEST_F(DialogProgram, AClickPushedAtAControlComesBackFromTheModalRun)
{
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [] {
        reach_main_menu();
        open_clicked_dialog();
        enable_input_sampling(true);
        int32_t x = click_x, y = click_y;
        map_picture_point_to_window(&x, &y);
        push_window_event(SDL_WINDOWEVENT_ENTER);
        push_mouse_motion(x, y);
        push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, x, y);
        push_mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x, y);
        int16_t hit = run_modal_dialog();
        std::string text = "hit " + std::to_string(hit) + ", " + take_screenshot();
        enable_input_sampling(false);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // The interior and the light edge of the demo dialog art; black outside.
    EXPECT_EQ(result.body_result, "hit 2, inside 283848 edge 8090a0 outside 000000");
}

TEST_F(DialogProgram, AnXButtonPressAtAControlComesBackFromTheModalRun)
{
    xvfb_server server;
    if (!server.started())
        GTEST_SKIP() << "Xvfb could not be started";
    std::string display = server.display_name();
    started_program_result result = run_in_started_program(
        {"-s", "-c"}, home.path(),
        [display] {
            reach_main_menu();
            open_clicked_dialog();
            enable_input_sampling(true);
            for (int turn = 0; turn < 5; turn++)
                update_game_shell();
            int32_t x = click_x, y = click_y;
            map_picture_point_to_window(&x, &y);
            if (!send_x_button_press(display, get_media_window(), 1, x, y))
                return std::string("no X click");
            int16_t hit = run_modal_dialog();
            enable_input_sampling(false);
            return "hit " + std::to_string(hit);
        },
        [] { set_started_program_video_driver("x11"); });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "hit 2");
}

} // namespace
} // namespace dialog_tests
