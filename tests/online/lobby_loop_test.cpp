// The lobby's loop in a started program: logged in to the test meeting
// service, the lobby runs until the service goes away, says so with message
// 6 and ends without a game; the room it was in is kept for the next login.
#include "online/metaserver_client_dialog.h"

#include "game/game_data.h"
#include "game/players.h"
#include "game/shell.h"
#include "interface/game_controls.h"
#include "meeting_peer_child.h"
#include "network/network_game_description.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_login.h"
#include "online/metaserver_preferences.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace lobby_loop_test {
namespace {

std::string lobby_messages;
void note_lobby_message(int16_t message, int16_t button)
{
    lobby_messages += " message " + std::to_string(message) + "/" + std::to_string(button);
}

TEST(LobbyLoop, TheServiceGoingAwayShowsMessageSixAndLeavesTheLobby)
{
    temporary_folder             home;
    const started_program_result run = run_in_started_program(
        {"-s", "-c"}, home.path(),
        [] {
            load_empty_map_or_exit();
            // The setup dialogs before the lobby have the dialog kinds registered.
            register_game_dialog_controls();
            NMInitialize();
            ProtocolStartModule('Inet');
            set_metaserver_message_observer_for_testing(note_lobby_message);
            // The service ends itself a few seconds after it started.
            started_meeting_peer peer({"--exit-after", "10000"});
            if (peer.ports.size() != 3)
                return std::string("no peer");
            metaserver_preferences* preferences = load_metaserver_preferences();
            const std::string host = "127.0.0.1:" + std::to_string(peer.ports[0]);
            std::strcpy(preferences->host, host.c_str());
            preferences->flags = 1;
            save_metaserver_preferences(-1, nullptr, nullptr);
            network_game_description description = {};
            player_information       player = {};
            std::strcpy(player.appearance.name, "Tester");
            char       password[32] = "secret";
            game_setup setup = {};
            const int16_t login = metaserver_login(&description, &player, "tester", password);
            if (login != metaserver_login_done)
                return "login " + std::to_string(login) + lobby_messages;
            const bool played = run_metaserver_lobby(&setup, &description, &player, 'Inet', true);
            std::string text = played ? "played" : "left";
            text += lobby_messages;
            preferences = load_metaserver_preferences();
            text += " room " + std::to_string(preferences->last_room);
            text += " user " + std::to_string(preferences->user_id);
            text += peer.packets_after("recv", 116, 100).empty() ? " no info" : " info";
            return text;
        },
        {}, 90000);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    // The peer's rooms: the login enters slot 0; tester's user id is 1234.
    EXPECT_EQ(run.body_result, "left message 6/8 room 0 user 1234 info") << run.standard_error;
}

} // namespace
} // namespace lobby_loop_test
