// A whole network game in the real program under the tests' private X
// server, driven by X clicks and keys: from the main menu through 'nesp'
// (direct play) and the TCP/IP dialog (join by the typed address 127.0.0.1)
// into the gather dialog of a vosk2-sim host, ready pressed, a game of 300
// ticks played, the post-game dialog's graph page looked at, and leave back
// to the main menu. The pictures of the gather and post-game dialogs are kept
// in the build folder (network_game_gather.ppm, network_game_end.ppm) for a
// person to look at.
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "network/gather_dialogs.h"
#include "network/net_sessions.h"
#include "network/network_players.h"
#include "network/vosk_networking.h"
#include "dialog_controls_present.h"
#include "netgame_drivers.h"
#include "support/environment.h"
#include "support/started_program.h"
#include "support/x_steps.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <functional>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace network_game_program_test_file {
namespace {

using std::chrono::steady_clock;

bool is_direct_play_dialog(dialog_record* dialog) { return has_dialog_controls(dialog, {19, 16, 8}); }
// 'nesp' has these controls too, and its protocol list (19).
bool is_address_dialog(dialog_record* dialog)
{
    return has_dialog_controls(dialog, {17, 18, 4, 16, 8}) && !find_dialog_control(dialog, 19);
}
bool is_post_game_dialog(dialog_record* dialog)
{
    return has_dialog_controls(dialog, {post_game_statistics_list, post_game_score_graph,
                                 post_game_first_page_button, post_game_last_page_button});
}
bool is_gather(dialog_record* dialog)
{
    return has_dialog_controls(dialog, {4, 6, 10, 15, 16}) && !is_post_game_dialog(dialog);
}

bool back_on_main_menu()
{
    return in_state(shell_state_main_menu) && newest() && !is_direct_play_dialog(newest()) &&
           !is_post_game_dialog(newest()) && dialog_control_is_active(newest(), 3);
}

std::string text_of_edit(dialog_record* dialog, int16_t id)
{
    char text[64] = "";
    get_edit_text(dialog, id, text, sizeof text);
    return text;
}

std::string text_of_button(dialog_record* dialog, int16_t id)
{
    char text[64] = "";
    get_button_text(dialog, id, text, sizeof text);
    return text;
}

// Ready once holds() does. The control is clicked once the dialog shown()
// looks for is the newest with the control active; on a loaded machine a
// click can go unseen, so while that dialog stays the newest and holds()
// has not come three seconds after a click, it is clicked again.
std::function<bool()> click_until(std::function<bool(dialog_record*)> shown, int16_t id,
                                  std::function<bool()> holds)
{
    auto last = std::make_shared<steady_clock::time_point>();
    auto clicked = std::make_shared<bool>(false);
    return [=] {
        if (holds())
            return true;
        if (shown(newest()) && dialog_control_is_active(newest(), id) &&
            dialog_control_is_visible(newest(), id) &&
            (!*clicked || steady_clock::now() - *last > std::chrono::seconds(3))) {
            if (*clicked)
                std::fprintf(stderr, "control %d clicked again\n", id);
            click_control(newest(), id);
            *last = steady_clock::now();
            *clicked = true;
        }
        return false;
    };
}

// The buttons of the graph pages follow the two list pages' buttons.
constexpr int16_t first_graph_page_button = post_game_first_page_button + 2;
int16_t           first_graph_button = first_graph_page_button;

constexpr const char* typed_address = "127.0.0.1";

// Ready once the address edit holds the address. Keys sent together can
// reach the program in one batch, where a key pressed again within it reads
// as still held: the address is typed a key at a time, the next once the
// edit shows the last, and a key not shown three seconds after it went out
// is typed again. A wrong character is taken back with a backspace.
std::function<bool()> address_typed()
{
    auto sent = std::make_shared<steady_clock::time_point>();
    auto shown_then = std::make_shared<std::string>("?");
    return [=] {
        if (!is_address_dialog(newest()))
            return false;
        const std::string shown = text_of_edit(newest(), 8);
        const std::string wanted = typed_address;
        if (shown == wanted)
            return true;
        const auto now = steady_clock::now();
        if (shown == *shown_then && now - *sent < std::chrono::seconds(3))
            return false;
        if (get_dialog_focus(newest()) != 8) {
            // The focus goes to the edit with a click on it.
            click_control(newest(), 8);
        } else if (wanted.compare(0, shown.size(), shown) == 0) {
            type_key(static_cast<unsigned long>(wanted[shown.size()]));
        } else {
            type_key(XK_BackSpace);
        }
        *sent = now;
        *shown_then = shown;
        return false;
    };
}

std::string player_body()
{
    std::string text;
    int32_t     entered = 0;
    std::vector<x_step> steps = {
        {"the main menu's network button",
         click_until([](dialog_record*) { return back_on_main_menu(); }, 3,
                     [] { return is_direct_play_dialog(newest()); }),
         [] {}},
        {"direct play chosen in 'nesp'",
         click_until(is_direct_play_dialog, 9,
                     [] { return is_direct_play_dialog(newest()) && get_radio_button(newest(), 9); }),
         [] {}},
        {"'nesp' confirmed",
         click_until(is_direct_play_dialog, 1, [] { return is_address_dialog(newest()); }), [] {}},
        {"join by address ticked",
         click_until(is_address_dialog, 16,
                     [] {
                         return is_address_dialog(newest()) && get_checkbox_state(newest(), 16) &&
                                dialog_control_is_visible(newest(), 8);
                     }),
         [] {}},
        {"the address in its edit", address_typed(),
         [&text] { text += std::string("address ") + typed_address + "; "; }},
        {"the gather dialog after join",
         click_until(is_address_dialog, 1, [] { return is_gather(newest()); }), [] {}},
        {"the gather dialog drawn with both players",
         [] {
             return is_gather(newest()) && get_net_player_count(network_globals.session) >= 2 &&
                    dump_when_drawn(newest(), 6, VOSK2_BINARY_DIR "/network_game_gather.ppm");
         },
         [&text, &entered] {
             entered = get_games_entered();
             text += "gather: start shown " +
                     std::to_string(dialog_control_is_visible(newest(), 5)) + ", ready text \"" +
                     text_of_button(newest(), 16) + "\"; ";
         }},
        {"ready pressed",
         click_until(is_gather, 16,
                     [&entered] {
                         return get_games_entered() > entered ||
                                (is_gather(newest()) && text_of_button(newest(), 16) == "Ready");
                     }),
         [] {}},
        {"the game of 300 ticks", game_entered_after(&entered), [&text] { text += "game; "; }},
        {"the post-game dialog", [] { return is_post_game_dialog(newest()); },
         [&text] {
             std::string offered;
             first_graph_button = -1;
             for (int16_t id = post_game_last_page_button; id >= post_game_first_page_button; id--) {
                 const bool active = dialog_control_is_active(newest(), id);
                 offered.insert(0, active ? "1" : "0");
                 if (active && id >= first_graph_page_button)
                     first_graph_button = id;
             }
             std::fprintf(stderr, "endi offers pages %s\n", offered.c_str());
             text += "endi: list page " +
                     std::to_string(dialog_control_is_visible(newest(), post_game_statistics_list)) +
                     ", page 14 selected " +
                     std::to_string(get_button_state(newest(), post_game_first_page_button)) +
                     "; ";
         }},
        // Which graph pages a game offers depends on how it went: the first
        // one offered is shown.
        {"a graph page shown",
         [clicking = std::function<bool()>()]() mutable {
             // The button is known once the dialog is; without a graph page
             // the list page stays.
             if (first_graph_button == -1)
                 return true;
             if (!clicking)
                 clicking = click_until(is_post_game_dialog, first_graph_button, [] {
                     return is_post_game_dialog(newest()) &&
                            dialog_control_is_visible(newest(), post_game_score_graph);
                 });
             return clicking();
         },
         [] {}},
        {"the graph drawn",
         [] {
             return is_post_game_dialog(newest()) &&
                    dump_when_drawn(newest(),
                                    first_graph_button == -1 ? post_game_statistics_list
                                                             : post_game_score_graph,
                                    VOSK2_BINARY_DIR "/network_game_end.ppm");
         },
         [&text] {
             text += first_graph_button == -1 ? "list drawn; " : "graph drawn; ";
         }},
        {"back on the main menu after leave",
         click_until(is_post_game_dialog, 4, back_on_main_menu), [&text] { text += "menu"; }},
    };
    open_main_menu_with_input();
    const bool done = take_steps(steps, std::chrono::seconds(170));
    text += "; states";
    for (int16_t state : get_states_entered())
        text += " " + std::to_string(state);
    return text + (done ? ", all steps" : ", stopped");
}

class NetworkGameProgram : public XStepsProgramTest
{
};

TEST_F(NetworkGameProgram, AGameJoinedByAddressInTheWindowIsPlayedToItsPostGameDialogAndLeft)
{
    netgame_drivers::network_game host_side;
    // Started beside the X server, the host's media layer keeps the system
    // bus library's known leak, suppressed as for the programs under X.
    temporary_folder suppressions;
    std::ofstream(suppressions.join("leaks")) << "leak:libdbus-1.so\n";
    const std::string                 leak_options = "suppressions=" + suppressions.join("leaks");
    const scoped_environment_variable quiet_bus("LSAN_OPTIONS", leak_options.c_str());
    // The host speaks the mode of the setup dialogs' games, and stays in
    // its post-game dialog until the program has left it.
    ASSERT_TRUE(host_side.start_host(2, 300, {"--net-mode=3", "--net-linger"}))
        << host_side.drivers[0]->text();
    const std::string seen = run({"-s", "-c"}, player_body);
    EXPECT_EQ(seen, "address 127.0.0.1; gather: start shown 0, ready text \"Not Ready\"; game; "
                    "endi: list page 1, page 14 selected 1; graph drawn; menu; states 1 7 2 10 1, "
                    "all steps");
    EXPECT_EQ(host_side.drivers[0]->wait_for_exit(60000), 0)
        << host_side.drivers[0]->text() << host_side.drivers[0]->errors();
    netgame_drivers::network_game::expect_quiet_sanitizers(*host_side.drivers[0]);
}

} // namespace
} // namespace network_game_program_test_file
