// The cursor the player sees, with the real start-up on the demo data: under
// a private X server the window's cursor is the game's arrow (the server's
// own cursor image, asked through XFixes, has its size, hotspot and pixels);
// with --sw-cursor no colour cursor is made and the arrow is drawn into the
// frame at the mouse position.
#include "interface/interface.h"

#include "base/machine.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "platform/color_cursor.h"
#include "platform/media_layer.h"
#include "render/screen.h"
#include "support/drawing_bitmaps.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"

#include <SDL.h>
#include <gtest/gtest.h>
// After the test framework: Xlib defines None, a name the framework uses.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <string>

namespace {

void reach_main_menu()
{
    initialize_game_shell();
    for (int turn = 0; turn < 100 && current_game_data->shell_state != shell_state_main_menu; turn++)
        update_game_shell();
}

// The demo arrow's rows 0 and 2 from the left: 'X' black, 'o' white, '.'
// clear; its tip is the key point.
constexpr const char* arrow_row_0 = "X...";
constexpr const char* arrow_row_2 = "XoX.";

TEST(CursorProgram, UnderAnXServerTheWindowShowsTheGamesArrow)
{
    xvfb_server server;
    if (!server.started())
        GTEST_SKIP() << "Xvfb could not be started";
    temporary_folder home;
    std::string      display = server.display_name();
    started_program_result result = run_in_started_program(
        {"-s", "-c", "-w"}, home.path(),
        [display] {
            reach_main_menu();
            set_mouse_position(200, 200);
            for (int turn = 0; turn < 5; turn++)
                update_game_shell();
            Display* connection = XOpenDisplay(display.c_str());
            if (!connection)
                return std::string("no display");
            XFixesCursorImage* image = XFixesGetCursorImage(connection);
            if (!image) {
                XCloseDisplay(connection);
                return std::string("no cursor image");
            }
            // Pixels are premultiplied ARGB, one per unsigned long.
            auto cell = [&](int x, int y) {
                unsigned long pixel = image->pixels[y * image->width + x];
                if ((pixel >> 24 & 0xff) == 0)
                    return '.';
                return (pixel & 0xffffff) == 0xffffff ? 'o' : (pixel & 0xffffff) == 0 ? 'X' : '?';
            };
            std::string text = std::to_string(image->width) + "x" + std::to_string(image->height) +
                                " at " + std::to_string(image->xhot) + "," +
                                std::to_string(image->yhot) + " ";
            for (int y : {0, 2}) {
                for (int x = 0; x < 4; x++)
                    text += cell(x, y);
                text += " ";
            }
            text += color_cursor_installed() ? "installed" : "not installed";
            XFree(image);
            XCloseDisplay(connection);
            return text;
        },
        [] { set_started_program_video_driver("x11"); });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, std::string("16x16 at 0,0 ") + arrow_row_0 + " " + arrow_row_2 +
                                      " installed");
}

TEST(CursorProgram, WithTheSoftwareCursorTheFrameCarriesTheArrow)
{
    temporary_folder       home;
    started_program_result result =
        run_in_started_program({"-s", "-c", "-w", "--sw-cursor"}, home.path(), [] {
            reach_main_menu();
            int32_t x = 300, y = 200;
            map_picture_point_to_window(&x, &y);
            push_mouse_motion(x, y);
            redraw_screen();
            rectangle2d interface;
            get_interface_rectangle(&interface);
            interface = {0, 0, static_cast<int16_t>(interface.bottom - interface.top),
                         static_cast<int16_t>(interface.right - interface.left)};
            bitmap_data* frame = get_screen_drawing_bitmap(&interface);
            if (!frame)
                return std::string("no frame");
            // The arrow's white fill at (1, 2) from its tip; black around it.
            uint32_t fill = read_pixel(frame, 301, 202);
            uint32_t outline = read_pixel(frame, 302, 202);
            std::string text = color_cursor_installed() ? "installed" : "not installed";
            text += get_last_color_cursor_image() ? ", built" : ", not built";
            text += cursor_is_drawn_into_frames() ? ", drawn" : ", not drawn";
            text += fill != outline && (fill & 0x7fff) == 0x7fff && (outline & 0x7fff) == 0
                        ? ", arrow"
                        : ", no arrow";
            return text;
        });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "not installed, not built, drawn, arrow");
}

} // namespace
