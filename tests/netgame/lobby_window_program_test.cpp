// The online lobby in the real program under the tests' private X server,
// driven by X clicks and keys: the login through 'nesp', the lobby drawn with
// the room's player and the game a driver process hosts on 127.0.0.1:3453
// (probe pixels on both lists, the lobby kept as lobby_medi.ppm in the build
// folder for a person to look at), a double click on the game's row joins it,
// the joiner readies in the gather dialog, the game is played to its time
// limit, the post-game dialog is left and the lobby comes back.
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "network/network_game_description.h"
#include "network/network_players.h"
#include "network/gather_dialogs.h"
#include "network/vosk_networking.h"
#include "online/meeting_peer_child.h"
#include "online/online_setup_window.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_preferences.h"
#include "platform/media_layer.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/x_steps.h"
#include "tags/tag_file_opening.h"
#include "netgame_drivers.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace lobby_window_program_file {
namespace {

using namespace online_setup_window;
using std::chrono::steady_clock;

bool lobby_newest()
{
    dialog_record* lobby = get_metaserver_lobby_dialog();
    return lobby && lobby == newest();
}

bool network_dialog_newest(uint32_t identifier)
{
    return network_globals.setup_dialog && newest() == network_globals.setup_dialog &&
           network_globals.setup_dialog_identifier == identifier;
}

// The colours the shot shows in a rectangle of the dialog.
size_t colours_in(const ppm_picture& picture, dialog_record* dialog, const rectangle2d& local)
{
    const rectangle2d on_screen = picture_rectangle(dialog, local);
    int32_t left = on_screen.left, upper = on_screen.top, right = on_screen.right,
            lower = on_screen.bottom;
    map_picture_point_to_window(&left, &upper);
    map_picture_point_to_window(&right, &lower);
    std::set<uint32_t> colours;
    for (int32_t y = std::max(0, upper); y < lower && uint32_t(y) < picture.height; y++)
        for (int32_t x = std::max(0, left); x < right && uint32_t(x) < picture.width; x++)
            colours.insert(picture.pixels[size_t(y) * picture.width + size_t(x)]);
    return colours.size();
}

// The list's first row shows text right of its icon (several colours
// there), and the list below its last row is plain (the scroll bar left out).
std::string probe_list(const ppm_picture& picture, dialog_record* dialog, int16_t list)
{
    list_data* rows = get_list_data(dialog, list);
    if (!rows || rows->count == 0)
        return "no rows";
    const int32_t scrolled = rows->rows[rows->top_row].y + rows->top_offset;
    const auto    row_top = [&](int16_t row) {
        return static_cast<int16_t>(rows->bounds.top + rows->margin_v + rows->rows[row].y - scrolled);
    };
    const int16_t     first = row_top(0), height = rows->rows[0].height;
    const int16_t     right = static_cast<int16_t>(rows->bounds.right - 18);
    const rectangle2d text = {first, int16_t(rows->bounds.left + height + 4),
                              int16_t(first + height), right};
    const int16_t     last = static_cast<int16_t>(rows->count - 1);
    const rectangle2d rest = {int16_t(row_top(last) + rows->rows[last].height + 2),
                              int16_t(rows->bounds.left + 2), int16_t(rows->bounds.bottom - 2), right};
    const bool row_drawn = colours_in(picture, dialog, text) > 1;
    const bool rest_plain = rest.top < rest.bottom && colours_in(picture, dialog, rest) == 1;
    return std::string(row_drawn ? "row drawn" : "row not drawn") +
           (rest_plain ? " rest plain" : " rest not plain");
}

// A double click on the list's first row, as two X clicks.
void double_click_first_row(dialog_record* dialog, int16_t list)
{
    list_data* rows = get_list_data(dialog, list);
    if (!rows || rows->count == 0)
        return;
    const int32_t scrolled = rows->rows[rows->top_row].y + rows->top_offset;
    const int16_t y = static_cast<int16_t>(rows->bounds.top + rows->margin_v + rows->rows[0].y -
                                           scrolled + rows->rows[0].height / 2);
    const rectangle2d on_screen =
        picture_rectangle(dialog, {y, rows->bounds.left, int16_t(y + 1), int16_t(rows->bounds.left + 1)});
    click_picture_point(on_screen.left + 30, on_screen.top);
    click_picture_point(on_screen.left + 30, on_screen.top);
}

// After a game: the post-game dialog left, the lobby again and left, the main menu.
std::vector<x_step> road_back_to_the_menu(std::string& text, clicker& clicks)
{
    const auto click_leave = [] { click_control(newest(), gather_leave_button); };
    const auto leave_lobby = [] { click_control(newest(), lobby_leave_button); };
    return {
        {"the post-game dialog",
         [] { return network_dialog_newest(post_game_dialog_identifier) &&
                     dialog_control_is_active(newest(), gather_leave_button); },
         [&text, &clicks, click_leave] {
             text += "; game over";
             clicks.click(click_leave);
         }},
        {"the lobby again",
         [&clicks, click_leave] {
             clicks.again([] { return network_dialog_newest(post_game_dialog_identifier); }, click_leave);
             return lobby_newest();
         },
         [&text, &clicks, leave_lobby] {
             text += "; the lobby again";
             clicks.click(leave_lobby);
         }},
        {"the main menu again",
         [&clicks, leave_lobby] {
             clicks.again(lobby_newest, leave_lobby);
             return main_menu_ready();
         },
         [&text] { text += "; the main menu"; }},
    };
}

using LobbyWindowProgram = XStepsProgramTest;

TEST_F(LobbyWindowProgram, ADoubleClickJoinsTheListedGameWhichIsPlayedAndTheLobbyComesBack)
{
    temporary_folder                host_home;
    netgame_drivers::driver_process host(
        host_home, {"--net-host=2", "--net-name=Driver", "--time-limit=300"});
    ASSERT_TRUE(host.wait_for_line("hosting", 60000)) << host.errors();
    const std::string medi = VOSK2_BINARY_DIR "/lobby_medi.ppm";
    const std::string text = run({"-s", "-c"}, [medi] {
        // The driver's game as the service lists it: this data's signature, room 0.
        std::vector<std::string> switches = listed_game_switches("Driven", 0, "127.0.0.1");
        switches.insert(switches.end(), {"--exit-after", "190000"});
        started_meeting_peer peer(switches);
        if (peer.ports.size() != 3)
            return std::string("no peer");
        const std::string host_text = "127.0.0.1:" + std::to_string(peer.ports[0]);
        open_main_menu_with_input();
        std::string text;
        clicker     clicks;
        const auto  join_row = [] { double_click_first_row(newest(), lobby_game_list); };
        const auto  click_ready = [] { click_control(newest(), setup_ready_button); };
        int32_t     games_before = 0;
        // The ready button toggles: it is clicked again only while it still
        // shows the label it had before the click.
        std::string ready_label;
        const auto  label_of_ready = [] {
            char label[64] = {};
            get_button_text(newest(), setup_ready_button, label, sizeof(label));
            return std::string(label);
        };
        std::vector<x_step> steps = road_to_the_login(host_text, clicks);
        const std::vector<x_step> game = {
            {"the lobby drawn with the room's player and the listed game",
             [medi] {
                 dialog_record* lobby = get_metaserver_lobby_dialog();
                 return lobby_newest() && count_list_items(lobby, lobby_player_list) > 0 &&
                        count_list_items(lobby, lobby_game_list) > 0 &&
                        dump_when_drawn(lobby, lobby_game_list, medi);
             },
             [&, medi] {
                 const ppm_picture picture = read_ppm(medi);
                 dialog_record* lobby = get_metaserver_lobby_dialog();
                 text += "lobby: players " + probe_list(picture, lobby, lobby_player_list) +
                         ", games " + probe_list(picture, lobby, lobby_game_list);
                 games_before = get_games_entered();
                 clicks.click(join_row);
             }},
            {"the gather dialog, ready can be clicked",
             [&] {
                 clicks.again(lobby_newest, join_row);
                 return network_dialog_newest(gather_dialog_identifier) &&
                        dialog_control_is_active(newest(), setup_ready_button);
             },
             [&] {
                 text += "; gathering";
                 ready_label = label_of_ready();
                 clicks.click(click_ready);
             }},
            {"the game",
             [&] {
                 clicks.again([&] { return network_dialog_newest(gather_dialog_identifier) &&
                                           label_of_ready() == ready_label; },
                              click_ready);
                 return game_entered_after(&games_before)();
             },
             [&] { text += "; playing"; }},
        };
        steps.insert(steps.end(), game.begin(), game.end());
        const std::vector<x_step> back = road_back_to_the_menu(text, clicks);
        steps.insert(steps.end(), back.begin(), back.end());
        const bool done = take_steps(steps, std::chrono::seconds(170));
        return text + (done ? ", all steps" : ", stopped");
    });
    EXPECT_EQ(text, "lobby: players row drawn rest plain, games row drawn rest plain; "
                    "gathering; playing; game over; the lobby again; the main menu, all steps");
    EXPECT_EQ(host.stop_and_take_sanitizer_reports(), "");
}

} // namespace
} // namespace lobby_window_program_file
