// The service lost while the lobby is open, in the real program under the
// tests' private X server: logged in by X clicks and keys, the lobby drawn,
// the test meeting service ended; the lobby says so with message 6 in the
// message box, whose button (clicked) leads back to the main menu.
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/standard_controls.h"
#include "interface/dialogs.h"
#include "meeting_peer_child.h"
#include "online/metaserver_lobby.h"
#include "online_setup_window.h"
#include "shapes/collections.h"
#include "support/started_program.h"
#include "support/x_steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace lobby_lost_window_program_file {
namespace {

using namespace online_setup_window;

constexpr int16_t box_text = 1, box_button = 2;

bool message_box_newest()
{
    dialog_record* dialog = newest();
    return dialog && dialog != get_metaserver_lobby_dialog() &&
           get_collection_tag(dialog->background_collection) == 'innb' &&
           dialog_control_is_active(dialog, box_button);
}

using LobbyLostWindowProgram = XStepsProgramTest;

TEST_F(LobbyLostWindowProgram, TheServiceGoingAwayShowsMessageSixAndTheMainMenuReturns)
{
    const std::string text = run({"-s", "-c"}, [] {
        auto peer = std::make_unique<started_meeting_peer>(
            std::vector<std::string>{"--exit-after", "180000"});
        if (peer->ports.size() != 3)
            return std::string("no peer");
        const std::string host = "127.0.0.1:" + std::to_string(peer->ports[0]);
        open_main_menu_with_input();
        std::string         text;
        clicker             clicks;
        const auto          click_box = [] { click_control(newest(), box_button); };
        std::vector<x_step> steps = road_to_the_login(host, clicks);
        const std::vector<x_step> lost = {
            {"the lobby",
             [] { return get_metaserver_lobby_dialog() && get_metaserver_lobby_dialog() == newest(); },
             [&] {
                 text += "lobby";
                 peer.reset(); // the service ends
             }},
            {"the message box",
             message_box_newest,
             [&] {
                 char shown[256] = {};
                 get_static_text(newest(), box_text, shown, sizeof(shown));
                 text += std::string(", message \"") + shown + "\"";
                 clicks.click(click_box);
             }},
            {"the main menu again",
             [&] {
                 clicks.again(message_box_newest, click_box);
                 return main_menu_ready();
             },
             [&] {
                 text += std::string(", the main menu") +
                         (get_metaserver_lobby_dialog() ? " under the lobby" : "");
             }},
        };
        steps.insert(steps.end(), lost.begin(), lost.end());
        const bool done = take_steps(steps, std::chrono::seconds(150));
        return text + (done ? ", all steps" : ", stopped");
    });
    EXPECT_EQ(text, "lobby, message \"The connection to the meeting service was lost.\", the main "
                    "menu, all steps");
}

} // namespace
} // namespace lobby_lost_window_program_file
