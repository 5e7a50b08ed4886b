// A host logged in to the test meeting peer runs the real gather dialog of an
// announced game: closing the game to newcomers reports it full (flag 0x10
// of the game's listing) to the service, reopening reports it open again; a
// game with as many players as its limit is full while open. The host's
// session is one without sockets.
#include "game/shell.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "meeting_peer_child.h"
#include "network/gather_dialogs.h"
#include "network/net_sessions.h"
#include "network/network_players.h"
#include "network/vosk_networking.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace gather_online_full_flag_test_file {
namespace {

constexpr int listing_packet_type = 104;
constexpr size_t listing_flags_hex = 24 + 2 * 564; // the blob's flags in the packet's hex

// The host of a session without sockets (what it sends stays in its
// queue), listed alone; false when there is no session.
bool host_without_sockets()
{
    if (!create_network_session(ten_launch_kind))
        return false;
    network_globals.session->is_server = 1;
    network_globals.session->local_player_id = network_server_player_id;
    player_information host = {};
    host.team = -1;
    host.captain_identifier = -1;
    host.player_identifier = network_server_player_id;
    host.status_values[player_ready_value] = 1;
    std::strcpy(host.appearance.name, "Host");
    network_globals.players[0] = host;
    network_globals.player_count = 1;
    network_globals.network_state = network_state_session;
    return true;
}

std::vector<modal_script::step> idle_turns(int turns)
{
    return std::vector<modal_script::step>(static_cast<size_t>(turns), [](dialog_record*) {});
}

// The flags of the game's listings the peer received after the first, one
// per change ("0010 0000").
std::string listing_flag_changes(started_meeting_peer& peer)
{
    const std::vector<std::string> listings =
        peer.packets_after("recv", listing_packet_type, 1500);
    std::string changes, last;
    for (size_t i = 1; i < listings.size(); i++) {
        if (listings[i].size() < listing_flags_hex + 4)
            return "short listing";
        const std::string flags = listings[i].substr(listing_flags_hex, 4);
        if (flags != last)
            changes += (changes.empty() ? "" : " ") + flags;
        last = flags;
    }
    return changes;
}

// The gather dialog of the host for a game of the player limit; presses
// close and open when asked to.
std::string gather_on_the_service(int16_t player_limit, bool close_and_open)
{
    register_game_dialog_controls();
    load_empty_map_or_exit();
    NMInitialize();
    ProtocolStartModule('Inet');
    started_meeting_peer     peer({});
    player_information       login_player = {};
    network_game_description login_description = {};
    if (log_in_to_meeting_peer(peer, 0, &login_player, &login_description) !=
        metaserver_state_in_room)
        return "not in a room";
    if (!host_without_sockets())
        return "not hosting";
    network_game_description game = {};
    std::strcpy(game.game_name, "Listed game");
    game.parameters.map = 'thkm';
    game.parameters.player_limit = player_limit;
    game.parameters.time_limit = 1800;
    game.parameters.team_limit = -1;
    send_game_to_metaserver(metaserver_game_create, &game, 0);
    std::vector<modal_script::step> script = idle_turns(3);
    if (close_and_open) {
        script = modal_script::then(script, modal_script::press(gather_accepting_button));
        script = modal_script::then(script, modal_script::press(gather_accepting_button));
    }
    script = modal_script::then(script, modal_script::press(gather_leave_button));
    modal_script::start(script);
    game_setup setup = {};
    gather_network_game(&setup, &game, false);
    modal_script::stop();
    const std::string players = std::to_string(network_globals.player_count) + " listed: ";
    leave_network_game(false, true);
    const std::string changes = listing_flag_changes(peer);
    disconnect_from_metaserver();
    return players + changes;
}

} // namespace
} // namespace gather_online_full_flag_test_file
using namespace gather_online_full_flag_test_file;

TEST(GatherOnlineFullFlag, ClosingTheGameListsItFullAndReopeningListsItOpen)
{
    struct full_case
    {
        int16_t     player_limit;
        bool        close_and_open;
        const char* expected;
    };
    const full_case cases[] = {
        {8, true, "1 listed: 0000 0010 0000"}, // open, closed by 13, reopened by 13
        {1, false, "1 listed: 0010"},          // as many players as the limit: full while open
    };
    for (const full_case& test : cases) {
        temporary_folder             home;
        const started_program_result result = run_in_started_program(
            {"-s", "-c"}, home.path(),
            [&test] { return gather_on_the_service(test.player_limit, test.close_and_open); });
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.body_result, test.expected)
            << "limit " << test.player_limit << "\n" << result.standard_error;
    }
}
