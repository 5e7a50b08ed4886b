// The road into a network game in the real program under the tests' private
// X server, driven by X clicks and keys: from the main menu's network button
// through the setup dialog (direct play) to the TCP/IP join-or-gather dialog,
// where a game is gathered under a typed name on port 3453; a second program
// (without a window) finds it in its list of the local network's games and
// joins it with a double click on the row; with the real gather dialog its
// parameters button opens 'nepd' before the host leaves. Pixels of the
// window show the setup's radio pictures. The pictures are kept in the build
// folder (network_setup.ppm, network_gather.ppm, network_parameters.ppm) for
// a person to look at.
#include "game/shell.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "base/stand_ins.h"
#include "network/lan_enumeration.h"
#include "network/net_sessions.h"
#include "network/vosk_networking.h"
#include "platform/media_layer.h"
#include "lan_game_sides.h"
#include "support/child_process.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/window_dumps.h"
#include "support/x_steps.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace network_setup_program_test_file {
namespace {

using std::chrono::steady_clock;

// This program's own window as the X server shows it (both programs' windows
// carry the same title), as 0xRRGGBB rows.
struct window_picture
{
    std::vector<uint32_t> pixels;
    uint32_t              width = 0, height = 0;
};

window_picture dump_own_window(const std::string& path)
{
    window_picture picture;
    SDL_SysWMinfo  information;
    SDL_VERSION(&information.version);
    if (!SDL_GetWindowWMInfo(get_media_window(), &information))
        return picture;
    const std::string id = std::to_string(information.info.x11.window);
    const child_process_result dumped = run_child_process(
        {"/usr/bin/xwd", {"xwd", "-silent", "-id", id, "-out", path + ".xwd"}, {}, "", 10000});
    std::ifstream     file(path + ".xwd", std::ios::binary);
    std::stringstream dump;
    dump << file.rdbuf();
    std::remove((path + ".xwd").c_str());
    if (dumped.exit_status == 0)
        picture.pixels = read_dump_pixels(dump.str(), &picture.width, &picture.height);
    return picture;
}

void keep_picture(const window_picture& picture, const std::string& path)
{
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    for (uint32_t pixel : picture.pixels)
        file << static_cast<char>(pixel >> 16) << static_cast<char>(pixel >> 8)
             << static_cast<char>(pixel);
}

// The colours within a rectangle of the dialog (dialog coordinates).
size_t colours_in(const window_picture& picture, dialog_record* dialog, const rectangle2d& local)
{
    const rectangle2d on_screen = picture_rectangle(dialog, local);
    int32_t left = on_screen.left, top = on_screen.top, right = on_screen.right,
            bottom = on_screen.bottom;
    map_picture_point_to_window(&left, &top);
    map_picture_point_to_window(&right, &bottom);
    std::set<uint32_t> colours;
    for (int32_t y = std::max(top, 0); y < bottom && y < static_cast<int32_t>(picture.height); y++)
        for (int32_t x = std::max(left, 0); x < right && x < static_cast<int32_t>(picture.width); x++)
            colours.insert(picture.pixels[static_cast<size_t>(y) * picture.width + x]);
    return colours.size();
}

size_t control_colours(const window_picture& picture, dialog_record* dialog, int16_t id)
{
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    return colours_in(picture, dialog, bounds);
}

bool is_setup_dialog(dialog_record* dialog)
{
    return dialog && find_dialog_control(dialog, 19) && find_dialog_control(dialog, 16) &&
           find_dialog_control(dialog, 8);
}

bool is_join_dialog(dialog_record* dialog)
{
    return dialog && find_dialog_control(dialog, 17) && find_dialog_control(dialog, 18) &&
           find_dialog_control(dialog, 4);
}

bool on_main_menu()
{
    return in_state(shell_state_main_menu) && newest() && !is_setup_dialog(newest()) &&
           dialog_control_is_active(newest(), 3);
}

std::string edit_text(dialog_record* dialog, int16_t id)
{
    char text[64] = "";
    get_edit_text(dialog, id, text, sizeof text);
    return text;
}

// What each program saw when its gather dialog was called (it is still a
// stand-in): the host waits there for the second player as the gather dialog
// would.
std::string gathered;
bool        waiting_for_a_player = false;

bool is_gather_dialog(dialog_record* dialog)
{
    return dialog && find_dialog_control(dialog, 4) && find_dialog_control(dialog, 6) &&
           find_dialog_control(dialog, 10) && find_dialog_control(dialog, 15) &&
           !find_dialog_control(dialog, 20);
}

bool is_parameters_dialog(dialog_record* dialog)
{
    return dialog && find_dialog_control(dialog, 14) && find_dialog_control(dialog, 16) &&
           find_dialog_control(dialog, 25) && find_dialog_control(dialog, 28);
}

// Who is in the game, into gathered.
void note_players()
{
    net_session* session = network_globals.session;
    char         second[32] = "";
    if (get_net_player_count(session) >= 2)
        get_net_player_name(session, get_net_player_id(session, 1), second);
    gathered = std::string(is_network_server() ? "hosting" : "joined") + ", players " +
               std::to_string(get_net_player_count(session)) + ", second " + second;
}

void note_gathering(const char*, const char* function)
{
    if (std::strcmp(function, "gather_network_game") != 0 || !network_globals.session)
        return;
    net_session* session = network_globals.session;
    const auto   deadline = steady_clock::now() + std::chrono::seconds(60);
    while (waiting_for_a_player && get_net_player_count(session) < 2 && steady_clock::now() < deadline) {
        idle_net_session(session);
        usleep(2000);
    }
    note_players();
    // The joining side hears of its acceptance before the host lets go.
    const auto linger = steady_clock::now() + std::chrono::milliseconds(waiting_for_a_player ? 2000 : 200);
    while (steady_clock::now() < linger) {
        idle_net_session(session);
        usleep(2000);
    }
}

// Ready once the condition holds; until then the control of the dialog the
// test looks for is clicked every second and a half (a click that comes
// before the dialog takes input is lost).
std::function<bool()> clicked_until(std::function<bool(dialog_record*)> shown, int16_t id,
                                    std::function<bool()> holds)
{
    auto last = std::make_shared<steady_clock::time_point>();
    return [=] {
        if (holds())
            return true;
        if (shown(newest()) && steady_clock::now() - *last > std::chrono::milliseconds(1500)) {
            click_control(newest(), id);
            *last = steady_clock::now();
        }
        return false;
    };
}

// The steps from the main menu to direct play confirmed in 'nesp'.
std::vector<x_step> steps_to_direct_play(std::string* text, const std::string& picture_path)
{
    return {
        {"the main menu's network button", on_main_menu, [] { click_control(newest(), 3); }},
        {"'nesp' with its radio pictures drawn",
         [picture_path] {
             if (!is_setup_dialog(newest()))
                 return false;
             const window_picture picture = dump_own_window(picture_path);
             for (int16_t id : {8, 9})
                 if (picture.pixels.empty() || control_colours(picture, newest(), id) < 3)
                     return false;
             if (!picture_path.empty())
                 keep_picture(picture, picture_path);
             return true;
         },
         [text] {
             *text += "nesp: radio pictures drawn, online " +
                      std::to_string(get_radio_button(newest(), 8)) + "; ";
         }},
        {"direct play chosen",
         clicked_until(is_setup_dialog, 9,
                       [] { return is_setup_dialog(newest()) && get_radio_button(newest(), 9); }),
         [] {}},
        {"'nesp' confirmed", clicked_until(is_setup_dialog, 1, [] { return !is_setup_dialog(newest()); }),
         [] {}},
    };
}

std::string host_body()
{
    std::string text;
    waiting_for_a_player = true;
    set_stand_in_observer_for_testing(note_gathering);
    std::vector<x_step> steps = steps_to_direct_play(&text, VOSK2_BINARY_DIR "/network_setup.ppm");
    // The game's name is selected in its edit: typing replaces it.
    steps.push_back({"gathering chosen in the join-or-gather dialog",
                     clicked_until(is_join_dialog, 18,
                                   [] {
                                       return is_join_dialog(newest()) &&
                                              get_radio_button(newest(), 18) &&
                                              dialog_control_is_visible(newest(), 3);
                                   }),
                     [] { type_text("fjord"); }});
    steps.push_back({"the game's name typed",
                     [] { return is_join_dialog(newest()) && edit_text(newest(), 3) == "fjord"; },
                     [&text] {
                         keep_picture(dump_own_window(VOSK2_BINARY_DIR "/network_gather.ppm"),
                                      VOSK2_BINARY_DIR "/network_gather.ppm");
                         text += "gather as fjord, ok " +
                                 std::to_string(dialog_control_is_active(newest(), 1)) + "; ";
                     }});
    // While the gather dialog is a stand-in, the stand-in's observer waits
    // for the second player and the setup returns to the menu; the real
    // dialog shows the players, its parameters button opens 'nepd', and
    // leaving it returns to the menu.
    auto stand_in = [] { return !gathered.empty(); };
    steps.push_back({"a second player in the game",
                     clicked_until(is_join_dialog, 1,
                                   [stand_in] {
                                       if (stand_in())
                                           return true;
                                       if (!is_gather_dialog(newest()) ||
                                           get_net_player_count(network_globals.session) < 2)
                                           return false;
                                       note_players();
                                       return true;
                                   }),
                     [&text] { text += gathered + "; "; }});
    steps.push_back({"'nepd' from the gather dialog's parameters button",
                     clicked_until(is_gather_dialog, 3,
                                   [stand_in] { return stand_in() || is_parameters_dialog(newest()); }),
                     [stand_in] {
                         if (!stand_in())
                             keep_picture(dump_own_window(VOSK2_BINARY_DIR "/network_parameters.ppm"),
                                          VOSK2_BINARY_DIR "/network_parameters.ppm");
                     }});
    steps.push_back({"'nepd' cancelled",
                     clicked_until(is_parameters_dialog, 2,
                                   [stand_in] { return stand_in() || is_gather_dialog(newest()); }),
                     [] {}});
    steps.push_back({"back on the main menu after hosting",
                     clicked_until(is_gather_dialog, 4, [] { return on_main_menu(); }),
                     [&text] { text += "menu"; }});
    open_main_menu_with_input();
    const bool done = take_steps(steps, std::chrono::seconds(150));
    set_stand_in_observer_for_testing(nullptr);
    return text + (done ? ", all steps" : ", stopped");
}

class NetworkSetupProgram : public XStepsProgramTest
{
};

TEST_F(NetworkSetupProgram, AGameGatheredInTheWindowIsFoundAndJoinedByDoubleClickInAnotherProgram)
{
    temporary_folder  joiner_home, results;
    const std::string joiner_result = results.join("joiner.txt");
    // The second program, from a process forked while this one has no threads.
    const pid_t joiner = fork();
    if (joiner == 0) {
        const started_program_result result = run_in_started_program(
            {"-s", "-c"}, joiner_home.path(), lan_game_sides::joiner_body, {}, 200000);
        std::ofstream(joiner_result) << result.body_result << "\n--\n" << result.standard_error;
        _exit(result.exit_status == 0 ? 0 : 1);
    }
    ASSERT_GT(joiner, 0);
    const std::string host = run({"-s", "-c"}, host_body);
    int               status = 0;
    waitpid(joiner, &status, 0);
    std::ifstream     file(joiner_result);
    std::stringstream joined;
    joined << file.rdbuf();
    EXPECT_EQ(host, "nesp: radio pictures drawn, online 1; gather as fjord, ok 1; "
                    "hosting, players 2, second Guest; menu, all steps");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << joined.str();
    EXPECT_EQ(joined.str().substr(0, joined.str().find("\n--\n")),
              "rows 1 first \"fjord\"\njoined as server 0\nplayers 2\n")
        << joined.str();
}

} // namespace
} // namespace network_setup_program_test_file
