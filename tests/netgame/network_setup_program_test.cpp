// The road into a network game in the real program under the tests' private
// X server, driven by X clicks and keys: from the main menu's network button
// through the setup dialog (direct play) to the TCP/IP join-or-gather dialog,
// where a game is gathered under a typed name on port 3453; a second program
// (without a window) finds it in its list of the local network's games and
// joins it with a double click on the row; the host's gather dialog shows
// the second player, its parameters button opens 'nepd' with the demo's
// network map listed, and leaving the gather dialog returns to the main
// menu. Pixels of the window show the setup's radio pictures. The pictures
// are kept in the build folder (network_setup.ppm, network_gather.ppm,
// network_parameters.ppm) for a person to look at.
#include "game/shell.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "lan_game_sides.h"
#include "network/lan_enumeration.h"
#include "network/net_sessions.h"
#include "network/vosk_networking.h"
#include "platform/media_layer.h"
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
#include <cstdio>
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

// 'nesp' has controls of these ids too (labels and an edit).
bool is_join_dialog(dialog_record* dialog)
{
    return dialog && find_dialog_control(dialog, 17) && find_dialog_control(dialog, 18) &&
           find_dialog_control(dialog, 4) && !is_setup_dialog(dialog);
}

std::string edit_text(dialog_record* dialog, int16_t id)
{
    char text[64] = "";
    get_edit_text(dialog, id, text, sizeof text);
    return text;
}

// Who is in the game, as the host's steps write it down.
std::string gathered;

// The gather dialog is the setup dialog the network code records.
bool is_gather_dialog(dialog_record* dialog)
{
    return dialog && dialog == network_globals.setup_dialog &&
           network_globals.setup_dialog_identifier == gather_dialog_identifier;
}

bool is_parameters_dialog(dialog_record* dialog)
{
    return dialog && find_dialog_control(dialog, 14) && find_dialog_control(dialog, 16) &&
           find_dialog_control(dialog, 25) && find_dialog_control(dialog, 28);
}

// The network dialogs run over the main menu's state: none of them is the
// newest.
bool on_main_menu()
{
    dialog_record* dialog = newest();
    return in_state(shell_state_main_menu) && dialog && !is_setup_dialog(dialog) &&
           !is_join_dialog(dialog) && !is_gather_dialog(dialog) && !is_parameters_dialog(dialog) &&
           dialog_control_is_active(dialog, 3);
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

// The last click sent. On a loaded machine a click can go unseen: while the
// next step has not come three seconds after it and the clicked dialog is
// still the newest, the click is sent again.
struct sent_click
{
    dialog_record*           dialog = nullptr;
    uint32_t                 created_tick = 0;
    int16_t                  id = 0;
    steady_clock::time_point when;
};
sent_click last_click;

void click(int16_t id)
{
    dialog_record* dialog = newest();
    last_click = {dialog, dialog ? dialog->created_tick : 0, id, steady_clock::now()};
    if (dialog)
        click_control(dialog, id);
}

std::function<bool()> after_click(std::function<bool()> ready)
{
    return [ready] {
        if (ready())
            return true;
        dialog_record* dialog = newest();
        if (dialog && dialog == last_click.dialog &&
            dialog->created_tick == last_click.created_tick &&
            steady_clock::now() - last_click.when > std::chrono::seconds(3)) {
            std::fprintf(stderr, "control %d clicked again\n", last_click.id);
            click(last_click.id);
        }
        return false;
    };
}

// The window dumped once the control of the newest dialog shows at least
// the colours given; kept at path.
bool dumped_when_drawn(int16_t id, size_t colours, const std::string& path)
{
    const window_picture picture = dump_own_window(path);
    if (picture.pixels.empty() || control_colours(picture, newest(), id) < colours)
        return false;
    keep_picture(picture, path);
    return true;
}

// The steps from the main menu to direct play confirmed in 'nesp'.
std::vector<x_step> steps_to_direct_play(std::string* text, const std::string& picture_path)
{
    return {
        {"the main menu's network button", on_main_menu, [] { click(3); }},
        {"'nesp' with its radio pictures drawn", after_click([picture_path] {
             if (!is_setup_dialog(newest()))
                 return false;
             const window_picture picture = dump_own_window(picture_path);
             for (int16_t id : {8, 9})
                 if (picture.pixels.empty() || control_colours(picture, newest(), id) < 3)
                     return false;
             keep_picture(picture, picture_path);
             return true;
         }),
         [text] {
             *text += "nesp: radio pictures drawn, online " +
                      std::to_string(get_radio_button(newest(), 8)) + "; ";
             click(9);
         }},
        {"direct play chosen",
         after_click([] { return is_setup_dialog(newest()) && get_radio_button(newest(), 9); }),
         [] { click(1); }},
    };
}

std::string host_body()
{
    std::string text;
    gathered.clear();
    std::vector<x_step> steps = steps_to_direct_play(&text, VOSK2_BINARY_DIR "/network_setup.ppm");
    steps.push_back({"the join-or-gather dialog",
                     after_click([] { return is_join_dialog(newest()); }), [] { click(18); }});
    // The game's name is selected in its edit: typing replaces it.
    steps.push_back({"gathering chosen in the join-or-gather dialog", after_click([] {
                         return is_join_dialog(newest()) && get_radio_button(newest(), 18) &&
                                dialog_control_is_visible(newest(), 3);
                     }),
                     [] { type_text("fjord"); }});
    // A key can be lost as well: the name is typed again when it has not
    // arrived whole after a while.
    steps.push_back({"the game's name typed",
                     [] {
                         static auto typed = steady_clock::now();
                         if (!is_join_dialog(newest()))
                             return false;
                         if (edit_text(newest(), 3) == "fjord")
                             return true;
                         if (steady_clock::now() - typed > std::chrono::seconds(5)) {
                             std::fprintf(stderr, "the game's name typed again\n");
                             typed = steady_clock::now();
                             set_edit_text(newest(), 3, "");
                             type_text("fjord");
                         }
                         return false;
                     },
                     [&text] {
                         keep_picture(dump_own_window(VOSK2_BINARY_DIR "/network_gather.ppm"),
                                      VOSK2_BINARY_DIR "/network_gather.ppm");
                         text += "gather as fjord, ok " +
                                 std::to_string(dialog_control_is_active(newest(), 1)) + "; ";
                         click(1);
                     }});
    // The gather dialog shows the players; its parameters button opens
    // 'nepd', and leaving the gather dialog returns to the menu.
    steps.push_back({"a second player in the gather dialog", after_click([] {
                         return is_gather_dialog(newest()) &&
                                get_net_player_count(network_globals.session) >= 2;
                     }),
                     [&text] {
                         note_players();
                         text += gathered + "; ";
                         click(3);
                     }});
    steps.push_back(
        {"'nepd' from the gather dialog's parameters button", after_click([] {
             return is_parameters_dialog(newest()) &&
                    dumped_when_drawn(14, 2, VOSK2_BINARY_DIR "/network_parameters.ppm");
         }),
         [&text] {
             text += "nepd maps " + std::to_string(count_list_items(newest(), 14)) + "; ";
             click(2);
         }});
    steps.push_back({"'nepd' cancelled", after_click([] { return is_gather_dialog(newest()); }),
                     [] { click(4); }});
    steps.push_back({"back on the main menu after hosting", after_click(on_main_menu),
                     [&text] { text += "menu"; }});
    open_main_menu_with_input();
    const bool done = take_steps(steps, std::chrono::seconds(150));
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
                    "hosting, players 2, second Guest; nepd maps 1; menu, all steps");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << joined.str();
    EXPECT_EQ(joined.str().substr(0, joined.str().find("\n--\n")),
              "rows 1 first \"fjord\"\njoined as server 0\nplayers 2\n")
        << joined.str();
}

} // namespace
} // namespace network_setup_program_test_file
