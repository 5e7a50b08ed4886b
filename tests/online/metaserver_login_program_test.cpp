// The login to the online service as a person reaches it in the real program
// under a private X server, driven by X clicks and keys: the main menu's
// network button opens 'nesp', where the online service is chosen, the
// password typed and Return pressed. Against the test peer (which holds its
// answer a while) the connecting dialog shows, the login goes through, the
// lobby (not built yet) hands back and the main menu returns while the peer
// sees the connection closed. With nothing listening at the installed
// service's address the message box shows message 4 over the main menu, and
// its button leads back there. Screenshots are kept in the build folder
// (online_connecting.ppm, online_no_service.ppm) for a person to look at.
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/progress_dialog.h"
#include "meeting_peer_child.h"
#include "online_setup_window.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_preferences.h"
#include "platform/media_layer.h"
#include "shapes/collections.h"
#include "support/started_program.h"
#include "support/x_steps.h"
#include "tags/string_lists.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace metaserver_login_program_file {
namespace {

using namespace online_setup_window;

constexpr int16_t box_text = 1, box_button = 2;

// The service at the host (empty: the installed one), "tester" as the
// account, the online service not chosen yet.
void store_service(const std::string& host)
{
    metaserver_preferences* preferences = load_metaserver_preferences();
    if (!host.empty())
        std::strcpy(preferences->host, host.c_str());
    std::strcpy(preferences->login_name, "tester");
    preferences->flags = 0;
    save_metaserver_preferences(-1, nullptr, nullptr);
}

// The colour (0xRRGGBB) of the screenshot at a point of the dialog given
// relative to it; 0xFFFFFFFF when the shot cannot be read.
uint32_t shot_pixel(const std::string& path, dialog_record* dialog, int16_t x, int16_t y)
{
    const rectangle2d on_screen = picture_rectangle(dialog, {y, x, int16_t(y + 1), int16_t(x + 1)});
    int32_t           window_x = on_screen.left, window_y = on_screen.top;
    map_picture_point_to_window(&window_x, &window_y);
    std::ifstream file(path, std::ios::binary);
    std::string   magic;
    uint32_t      width = 0, height = 0, maximum = 0;
    file >> magic >> width >> height >> maximum;
    file.get();
    if (magic != "P6" || window_x < 0 || window_y < 0 || uint32_t(window_x) >= width ||
        uint32_t(window_y) >= height)
        return 0xFFFFFFFF;
    file.seekg(std::streamoff(file.tellg()) + (std::streamoff(window_y) * width + window_x) * 3);
    unsigned char rgb[3] = {};
    if (!file.read(reinterpret_cast<char*>(rgb), 3))
        return 0xFFFFFFFF;
    return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

// The box's frame as the shot shows it: its border and its inside.
std::string frame_colours(const std::string& path, dialog_record* dialog)
{
    char text[40];
    std::snprintf(text, sizeof(text), "border %06X inside %06X", shot_pixel(path, dialog, 100, 0),
                  shot_pixel(path, dialog, 8, 50));
    return text;
}

std::string static_text_of(dialog_record* dialog, int16_t id)
{
    char text[256] = {};
    get_static_text(dialog, id, text, sizeof(text));
    return text;
}

// From the main menu to 'nesp', the online service chosen and the password
// given. The service is stored once the menu's data is in use, as the
// program's own setup finds it.
std::vector<x_step> road_to_the_login(const std::string& host)
{
    return {
        {"the main menu", main_menu_ready,
         [host] {
             store_service(host);
             click_control(newest(), menu_network);
         },
         true},
        {"'nesp'", setup_dialog_open, [] { click_control(newest(), setup_online); }, true},
        // A button reports its hit once it has flashed.
        {"the online service chosen",
         [] { return setup_dialog_open() && dialog_control_is_visible(newest(), setup_password); },
         [] {
             click_control(newest(), setup_password);
             type_text("sec");
         }},
        // A letter typed again soon after is taken for a held key: the
        // second 'e' goes out once the first half has arrived.
        {"half the password typed", [] { return password_typed("sec"); },
         [] { type_text("ret"); }},
        {"the password typed", [] { return password_typed("secret"); },
         [] { type_key(XK_Return); }},
    };
}

using MetaserverLoginProgram = XStepsProgramTest;

TEST_F(MetaserverLoginProgram, TheLoginRunsUnderTheConnectingDialogAndReturnsToTheMenu)
{
    started_meeting_peer peer({"--slow-login", "3000", "--exit-after", "150000"});
    ASSERT_EQ(peer.ports.size(), 3u);
    const std::string host = "127.0.0.1:" + std::to_string(peer.ports[0]);
    const std::string shot = VOSK2_BINARY_DIR "/online_connecting.ppm";
    const std::string text = run({"-s", "-c"}, [host, shot] {
        open_main_menu_with_input();
        std::string         text;
        std::vector<x_step> steps = road_to_the_login(host);
        steps.push_back({"the connecting dialog drawn",
                         [shot] {
                             dialog_record* dialog = newest();
                             return dialog && dialog == get_progress_dialog() &&
                                    dump_when_drawn(dialog, box_text, shot);
                         },
                         [&text, shot] {
                             text += static_text_of(newest(), box_text) + ", " +
                                     frame_colours(shot, newest());
                         }});
        // The login leads into the lobby; leaving it returns to the menu.
        steps.push_back({"the lobby",
                         [] {
                             dialog_record* lobby = get_metaserver_lobby_dialog();
                             return lobby && lobby == newest();
                         },
                         [&text] {
                             text += ", the lobby";
                             click_control(newest(), lobby_leave_button);
                         }});
        // A message in place of the menu is noted and closed.
        steps.push_back({"the main menu again",
                         [&text] {
                             dialog_record* dialog = newest();
                             if (dialog && dialog != get_progress_dialog() &&
                                 get_collection_tag(dialog->background_collection) == 'innb' &&
                                 text.find(", message") == std::string::npos) {
                                 text += ", message \"" + static_text_of(dialog, box_text) + "\"";
                                 type_key(XK_Return);
                             }
                             return main_menu_ready();
                         },
                         [&text] { text += ", then the main menu"; }});
        const bool done = take_steps(steps, std::chrono::seconds(120));
        return text + (done ? ", all steps" : ", stopped");
    });
    EXPECT_EQ(text, "Connecting to the meeting service..., border 506070 inside 283848, the "
                    "lobby, then the main menu, all steps");
    // The whole login reached the peer, and the room's connection was closed
    // after it.
    std::string room_connection;
    std::string log;
    for (const std::string& line : peer.lines)
        log += line.substr(0, 60) + "\n";
    EXPECT_TRUE(peer.wait_for([&](const std::string& line) {
        if (line.rfind("recv ", 0) == 0 && line.find(" dead0065") != std::string::npos)
            room_connection = line.substr(5, line.find(' ', 5) - 5);
        return !room_connection.empty();
    })) << log;
    EXPECT_TRUE(peer.wait_for(
        [&](const std::string& line) { return line == "closed " + room_connection; }, 20000));
    EXPECT_EQ(peer.packets("recv", 100).size(), 1u);
    EXPECT_EQ(peer.packets("recv", 109).size(), 1u);
}

TEST_F(MetaserverLoginProgram, WithNoServiceMessageFourShowsAndLeadsBackToTheMenu)
{
    const std::string shot = VOSK2_BINARY_DIR "/online_no_service.ppm";
    const std::string text = run({"-s", "-c"}, [shot] {
        open_main_menu_with_input();
        std::string         text;
        auto                last_return = std::chrono::steady_clock::now();
        // The installed service's address, where nothing listens.
        std::vector<x_step> steps = road_to_the_login("");
        steps.push_back({"the message box drawn",
                         [shot] {
                             dialog_record* dialog = newest();
                             return dialog && dialog != get_progress_dialog() &&
                                    get_collection_tag(dialog->background_collection) == 'innb' &&
                                    dump_when_drawn(dialog, box_text, shot);
                         },
                         [&text, shot, &last_return] {
                             dialog_record* dialog = newest();
                             char           label[64] = {};
                             get_button_text(dialog, box_button, label, sizeof(label));
                             const int16_t list = load_optional_string_list('inms');
                             text += std::string(static_text_of(dialog, box_text) ==
                                                         get_string_list_text(list, 4)
                                                     ? "message 4"
                                                     : "another text") +
                                     (label == std::string(get_string_list_text(list, 8))
                                          ? " with button 8"
                                          : " with another button") +
                                     ", " + frame_colours(shot, dialog);
                             // Its button is the default control: Return hits it.
                             type_key(XK_Return);
                             last_return = std::chrono::steady_clock::now();
                         }});
        // On a loaded machine a key can go unseen: while the box stays up,
        // Return is typed again every two seconds.
        steps.push_back({"the main menu again",
                         [&last_return] {
                             dialog_record* dialog = newest();
                             if (dialog && get_collection_tag(dialog->background_collection) ==
                                               'innb' &&
                                 std::chrono::steady_clock::now() - last_return >
                                     std::chrono::seconds(2)) {
                                 std::fprintf(stderr, "Return typed again\n");
                                 type_key(XK_Return);
                                 last_return = std::chrono::steady_clock::now();
                             }
                             return main_menu_ready();
                         },
                         [&text] { text += ", then the main menu"; }});
        const bool done = take_steps(steps, std::chrono::seconds(120));
        return text + (done ? ", all steps" : ", stopped");
    });
    EXPECT_EQ(text, "message 4 with button 8, border 506070 inside 283848, then the main menu, "
                    "all steps");
}

} // namespace
} // namespace metaserver_login_program_file
