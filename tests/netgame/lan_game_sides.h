// The two sides of a TCP/IP game on the local network in started copies of
// the program, for the tests that host or join one: the start-up both share,
// and a joiner that waits in the join-or-gather dialog until a game is
// listed, then joins it with a double click on the row.
#pragma once

#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "network/lan_enumeration.h"
#include "network/net_connections.h"
#include "network/net_sessions.h"
#include "network/network_game_description.h"
#include "network/vosk_networking.h"
#include "network/yarl.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lan_game_sides {

using std::chrono::steady_clock;

inline constexpr uint32_t loopback_broadcast = 0x7FFFFFFF;

// The start-up both sides share, then the network session of a TCP/IP game
// with the stored player under the given name.
inline bool open_tcp_session(const char* name, network_game_description* description,
                      player_information* player)
{
    register_game_dialog_controls();
    load_empty_map_or_exit();
    NMInitialize();
    ProtocolStartModule('Inet');
    game_setup setup = {};
    uint32_t   protocol = 0;
    if (!load_network_preferences(description, player, &setup, &protocol))
        return false;
    std::strcpy(player->appearance.name, name);
    std::strcpy(description->game_name, "Fjord game");
    player->team = -1;
    return create_network_session('Inet');
}

// Idles the session until the players are listed or the time is up.
inline int16_t idle_until_players(int16_t wanted, std::chrono::seconds allowed)
{
    const auto deadline = steady_clock::now() + allowed;
    while (get_net_player_count(network_globals.session) < wanted && steady_clock::now() < deadline) {
        idle_net_session(network_globals.session);
        usleep(2000);
    }
    return get_net_player_count(network_globals.session);
}

inline void idle_for(std::chrono::milliseconds time)
{
    const auto deadline = steady_clock::now() + time;
    while (steady_clock::now() < deadline) {
        idle_net_session(network_globals.session);
        usleep(2000);
    }
}

inline std::string host_body()
{
    network_game_description description = {};
    player_information       player = {};
    if (!open_tcp_session("Host", &description, &player))
        return "no session";
    // Gather: the game's name is the one given, OK hosts.
    modal_script::start(modal_script::then(modal_script::press(18), modal_script::press(1)));
    const bool hosted = connect_network_game(&description, &player, 'Inet', 0);
    modal_script::stop();
    std::string seen = std::string(hosted ? "hosting" : "not hosting") + " as server " +
                       std::to_string(is_network_server()) + "\n";
    if (!hosted)
        return seen;
    // Joins are taken while the gather dialog runs; without it the host
    // lets them in itself.
    set_net_accepting(network_globals.session, true);
    const int16_t players = idle_until_players(2, std::chrono::seconds(60));
    char          name[32] = "";
    if (players >= 2)
        get_net_player_name(network_globals.session, get_net_player_id(network_globals.session, 1),
                            name);
    seen += "players " + std::to_string(players) + " second " + name + "\n";
    // The joiner hears of its acceptance before the host lets go.
    idle_for(std::chrono::milliseconds(3000));
    leave_network_game(false, true);
    return seen;
}

inline std::string joiner_body()
{
    network_game_description description = {};
    player_information       player = {};
    set_enumeration_broadcast_address_for_testing(loopback_broadcast);
    if (!open_tcp_session("Guest", &description, &player))
        return "no session";
    std::string seen;
    // The host may take a while to get its game going.
    const auto  deadline = steady_clock::now() + std::chrono::seconds(100);
    // Waits, turn by turn, for the host's row.
    std::vector<modal_script::step> script = {[deadline](dialog_record* dialog) {
        if (count_list_items(dialog, 4) == 0 && steady_clock::now() < deadline)
            modal_script::next_step--;
    }};
    script.push_back([&seen](dialog_record* dialog) {
        string_list_row row = {};
        if (count_list_items(dialog, 4) > 0)
            get_list_item(dialog, 4, 0, &row, sizeof row);
        seen += "rows " + std::to_string(count_list_items(dialog, 4)) + " first \"" + row.text +
                "\"\n";
    });
    // The host lists its game a moment before it takes joins: a refusal
    // shows in a dialog of its own, which is closed, and the row is double
    // clicked again a few times. Should that not join, the dialog is left.
    const size_t clicks = script.size();
    script = modal_script::then(script, modal_script::click_row(4, 0));
    script = modal_script::then(script, modal_script::click_row(4, 0, true));
    for (int turn = 0; turn < 40; turn++)
        script.push_back([](dialog_record*) {});
    const size_t check = script.size();
    auto         attempts = std::make_shared<int>(1);
    script.push_back([clicks, check, attempts, deadline](dialog_record* dialog) {
        if (!find_dialog_control(dialog, 17)) {
            press_dialog_control(dialog, nullptr, find_dialog_control(dialog, 2) ? 2 : 1);
            modal_script::next_step = check - 20;
        } else if (*attempts < 5 && steady_clock::now() < deadline) {
            ++*attempts;
            modal_script::next_step = clicks;
        }
    });
    script = modal_script::then(script, modal_script::press(2));
    modal_script::start(script);
    const bool joined = connect_network_game(&description, &player, 'Inet', 0);
    modal_script::stop();
    seen += std::string(joined ? "joined" : "not joined") + " as server " +
            std::to_string(is_network_server()) + "\n";
    if (joined) {
        seen += "players " + std::to_string(idle_until_players(2, std::chrono::seconds(20))) + "\n";
        // Stays until the host lets go (the count falls when the host is
        // gone), so that the host sees the second player however slowly
        // its dialogs come.
        const auto stay = steady_clock::now() + std::chrono::seconds(90);
        while (get_net_player_count(network_globals.session) >= 2 && steady_clock::now() < stay) {
            idle_net_session(network_globals.session);
            usleep(2000);
        }
        leave_network_game(false, true);
    }
    return seen;
}

} // namespace lan_game_sides
