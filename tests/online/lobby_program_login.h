// A started program logged in to a test meeting peer child, for the tests
// that run the lobby's real modal dialogs.
#pragma once

#include "game/game_data.h"
#include "game/players.h"
#include "game/shell.h"
#include "interface/entry_points.h"
#include "interface/game_controls.h"
#include "meeting_peer_child.h"
#include "network/network_game_description.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_login.h"
#include "online/metaserver_preferences.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/tag_file_opening.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace lobby_program_login {

// The started program's body up to a logged-in lobby context: the dialog
// kinds, the maps, the network module, "quorvinet" pointing at the peer and
// the login of "tester"; "" when logged in, else what went wrong.
inline std::string log_in_started(const started_meeting_peer& peer,
                           network_game_description* description, player_information* player)
{
    register_game_dialog_controls();
    load_empty_map_or_exit();
    rescan_plugins();
    build_entry_point_cache();
    NMInitialize();
    ProtocolStartModule('Inet');
    if (peer.ports.size() != 3)
        return "no peer";
    metaserver_preferences* preferences = load_metaserver_preferences();
    const std::string       host = "127.0.0.1:" + std::to_string(peer.ports[0]);
    std::strcpy(preferences->host, host.c_str());
    preferences->flags = 1;
    save_metaserver_preferences(-1, nullptr, nullptr);
    std::strcpy(player->appearance.name, "Tester");
    char          password[32] = "secret";
    const int16_t login = metaserver_login(description, player, "tester", password);
    if (login != metaserver_login_done)
        return "login " + std::to_string(login);
    get_metaserver_lobby_context()->description = description;
    get_metaserver_lobby_context()->player = player;
    return "";
}

typedef std::function<std::string(started_meeting_peer& peer,
                                   network_game_description* description,
                                   player_information* player)>
    lobby_body;

// Runs the body in a started program logged in to a peer started with the
// switches (made in the program, where the tag files are open); its text,
// or what kept it from running.
inline std::string run_logged_in(const std::function<std::vector<std::string>()>& switches,
                          const lobby_body& body)
{
    temporary_folder             home;
    const started_program_result run = run_in_started_program(
        {"-s", "-c"}, home.path(),
        [&] {
            started_meeting_peer     peer(switches());
            network_game_description description = {};
            player_information       player = {};
            const std::string        failed = log_in_started(peer, &description, &player);
            return failed.empty() ? body(peer, &description, &player) : failed;
        },
        {}, 90000);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    return run.body_result;
}

} // namespace lobby_program_login
