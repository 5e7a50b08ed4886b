// The gather dialog of a host with real sessions over sockets on port 3453:
// the host is a started copy of the program running the real dialog, its
// players are driver processes joining by address. The host removes a player
// (his connection is dropped and his program leaves), and a player who is not
// ready when the start arrives leaves without a game while the others play
// without him.
#include "game/shell.h"
#include "interface/controls/text_edit.h"
#include "interface/controls/value_controls.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "interface/player_lists.h"
#include "netgame_drivers.h"
#include "network/game_packets.h"
#include "network/gather_dialogs.h"
#include "network/network_players.h"
#include "network/vosk_networking.h"
#include "network/yarl.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace gather_three_sessions_test_file {
namespace {

using std::chrono::steady_clock;

const player_information* listed_by_name(const char* name)
{
    for (int16_t i = 0; i < network_globals.player_count; i++)
        if (std::strcmp(network_globals.players[i].appearance.name, name) == 0)
            return &network_globals.players[i];
    return nullptr;
}

// The listed players by name, "r" after the ready ones when asked.
std::string listed_players(bool readiness = true)
{
    std::vector<std::string> names;
    for (int16_t i = 0; i < network_globals.player_count; i++) {
        const player_information& player = network_globals.players[i];
        names.push_back(std::string(player.appearance.name) +
                        (readiness && player.status_values[player_ready_value] ? "r" : ""));
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

std::string setup_players(const game_setup& setup)
{
    std::vector<std::string> names;
    for (int16_t i = 0; i < setup.player_count; i++)
        names.emplace_back(setup.players[i].appearance.name);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

// A step that is taken again, turn after turn, until the condition holds or
// the time is up.
modal_script::step wait_until(std::function<bool()> condition, int seconds)
{
    auto deadline = std::make_shared<steady_clock::time_point>();
    return [condition, deadline, seconds](dialog_record*) {
        if (*deadline == steady_clock::time_point())
            *deadline = steady_clock::now() + std::chrono::seconds(seconds);
        if (!condition() && steady_clock::now() < *deadline)
            modal_script::next_step--;
    };
}

// Clicks the player list's row of the named player.
modal_script::step select_player(const char* name)
{
    return [name](dialog_record* dialog) {
        const player_information* player = listed_by_name(name);
        const int16_t             rows = count_list_items(dialog, setup_player_list);
        for (int16_t row = 0; player && row < rows; row++)
            if (!player_list_row_is_team(dialog, setup_player_list, row, nullptr) &&
                get_player_list_entry(dialog, setup_player_list, row) == player->player_identifier) {
                modal_script::click_row(setup_player_list, row)[0](dialog);
                return;
            }
    };
}

// The start-up, then a TCP/IP game of four players hosted on port 3453 as
// the command line's host does; false when it cannot be hosted.
bool host_game_on_port(network_game_description* description)
{
    register_game_dialog_controls();
    load_empty_map_or_exit();
    NMInitialize();
    ProtocolStartModule('Inet');
    if (!create_network_session('Inet'))
        return false;
    player_information player = {};
    player.team = -1;
    player.captain_identifier = -1;
    std::strcpy(player.appearance.name, "Host");
    std::strcpy(player.appearance.team_name, "Host's Team");
    new_game_parameters parameters;
    build_new_game_parameters(&parameters, game_mode_network, 'thkm');
    parameters.time_limit = 300;
    parameters.player_limit = 4;
    build_network_game_description(description, "Three", "", &parameters, network_default_port,
                                   0, 1);
    network_globals.network_state = network_state_gathering;
    return connect_network_game(description, &player, 'Inet', 2);
}

std::string host_with_three_players()
{
    network_game_description description;
    if (!host_game_on_port(&description))
        return "not hosting";

    netgame_drivers::network_game players;
    std::string                   seen;
    std::vector<modal_script::step> script;
    // Ann gets ready at once; Bob and Cid never do.
    script.push_back([&players](dialog_record*) {
        players.start({"--net-join=127.0.0.1", "--net-name=Ann"});
        players.start({"--net-join=127.0.0.1", "--net-name=Bob", "--ready-after=600000"});
        players.start({"--net-join=127.0.0.1", "--net-name=Cid", "--ready-after=600000"});
    });
    script.push_back(wait_until(
        [] {
            const player_information* ann = listed_by_name("Ann");
            return network_globals.player_count == 4 && ann &&
                   ann->status_values[player_ready_value];
        },
        60));
    script.push_back([&seen](dialog_record* dialog) {
        seen += "listed: " + listed_players() + " | start " +
                (dialog_control_is_active(dialog, setup_start_button) ? "on" : "off") + "\n";
    });
    // The host removes Bob: his connection is dropped.
    script = modal_script::then(script, {select_player("Bob"), [](dialog_record*) {}});
    script = modal_script::then(script, modal_script::press(gather_remove_player_button));
    script.push_back(wait_until([] { return listed_by_name("Bob") == nullptr; }, 20));
    script.push_back([&seen, &players](dialog_record*) {
        seen += "after removing Bob: " + listed_players() + "\n";
        const int status = players.drivers[1]->wait_for_exit(20000);
        seen += "Bob " + std::string(players.drivers[1]->lines_starting("gather left").empty()
                                         ? "stayed"
                                         : "left the gathering") +
                ", exit " + std::to_string(status) + "\n";
    });
    // Cid had pressed ready and took it back while the host's start was on
    // its way: the start arrives with Cid not ready.
    script.push_back([](dialog_record*) { send_configuration_request(dialog_result_start, 0); });
    modal_script::start(script);
    game_setup setup = {};
    const bool started = gather_network_game(&setup, &description, false);
    modal_script::stop();
    seen += std::string(started ? "started" : "not started") + " with " + setup_players(setup) +
            "\n";
    if (!started) {
        leave_network_game(false, true);
        return seen;
    }
    const int cid_status = players.drivers[2]->wait_for_exit(30000);
    seen += "Cid " + std::string(players.drivers[2]->lines_starting("gather left").empty()
                                     ? "stayed"
                                     : "left the gathering") +
            ", exit " + std::to_string(cid_status) + "\n";
    // Cid was still connected when the setups were built; once the start's
    // barrier has seen him leave, his place is given up on every machine.
    const bool synchronized = synchronize_network_game_start();
    seen += std::string(synchronized ? "synchronized" : "not synchronized") + ": " +
            listed_players() + "\n";
    const auto ann_gathered = players.drivers[0]->lines_starting("gathered ");
    seen += "Ann " + (ann_gathered.empty() ? std::string("not gathered") : ann_gathered[0].substr(0, ann_gathered[0].find(','))) + "\n";
    leave_network_game(false, true);
    players.drivers[0]->wait_for_exit(30000);
    for (auto& driver : players.drivers) {
        const std::string errors = driver->errors();
        if (errors.find("AddressSanitizer") != std::string::npos ||
            errors.find("runtime error") != std::string::npos)
            seen += "sanitizer: " + errors + "\n";
    }
    return seen;
}

// The host's new parameters confirmed in 'nepd' (password edit 7, player
// limit 30) while Ann is in the game; then Bob, who knows no password, asks
// to join. What Bob's program showed, and who is listed.
std::string host_changing_the_parameters(const char* password, int32_t player_limit)
{
    // Bob's program may show the wait for the host's answer first.
    static const std::string refusal = "message: Could not join";
    network_game_description description;
    if (!host_game_on_port(&description))
        return "not hosting";
    netgame_drivers::network_game players;
    std::string                   seen;
    std::vector<modal_script::step> script;
    script.push_back([&players](dialog_record*) {
        players.start({"--net-join=127.0.0.1", "--net-name=Ann"});
    });
    script.push_back(wait_until([] { return network_globals.player_count == 2; }, 60));
    script = modal_script::then(script, modal_script::press(gather_parameters_button));
    // Now 'nepd' is the newest dialog.
    script.push_back([password, player_limit](dialog_record* dialog) {
        set_edit_text(dialog, 7, password);
        set_number_range(dialog, 30, 1, 16, player_limit);
    });
    script = modal_script::then(script, modal_script::press(1));
    script.push_back([&players](dialog_record*) {
        players.start({"--net-join=127.0.0.1", "--net-name=Bob"});
    });
    script.push_back(wait_until(
        [&players] {
            return !players.drivers[1]->lines_starting(refusal).empty() ||
                   !players.drivers[1]->lines_starting("joined").empty();
        },
        60));
    script = modal_script::then(script, std::vector<modal_script::step>(20, [](dialog_record*) {}));
    script.push_back([&seen, &players](dialog_record*) {
        if (!players.drivers[1]->lines_starting("joined").empty())
            seen += "Bob: joined\n";
        for (const std::string& line : players.drivers[1]->lines_starting(refusal))
            seen += "Bob: " + line + "\n";
        // Whether Ann pressed ready before or after the confirmation clears
        // it is a race: names only.
        seen += "listed: " + listed_players(false) + "\n";
    });
    script = modal_script::then(script, modal_script::press(gather_leave_button));
    modal_script::start(script);
    game_setup setup = {};
    gather_network_game(&setup, &description, false);
    modal_script::stop();
    leave_network_game(false, true);
    return seen;
}

} // namespace
} // namespace gather_three_sessions_test_file
using namespace gather_three_sessions_test_file;

TEST(GatherThreeSessions, ARemovedPlayerIsDroppedAndOneNotReadyAtTheStartIsLeftOut)
{
    temporary_folder             home;
    const started_program_result result =
        run_in_started_program({"-s", "-c"}, home.path(), host_with_three_players, {}, 200000);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "listed: Annr Bob Cid Hostr | start off\n"
                                  "after removing Bob: Annr Cid Hostr\n"
                                  "Bob left the gathering, exit 1\n"
                                  "started with Ann Cid Host\n"
                                  "Cid left the gathering, exit 1\n"
                                  "synchronized: Annr Hostr\n"
                                  "Ann gathered 3 players\n")
        << result.standard_error;
}

// The session takes the confirmed password and player limit: a newcomer
// without the password, or one beyond the limit, is not let in.
TEST(GatherThreeSessions, ConfirmedParametersGiveTheSessionItsPasswordAndPlayerLimit)
{
    const struct
    {
        const char* password;
        int32_t     player_limit;
        const char* expected;
    } cases[] = {
        {"", 3, "Bob: joined\nlisted: Ann Bob Host\n"},
        {"Pw-9", 3,
         "Bob: message: Could not join the game: This game needs a password.\n"
         "listed: Ann Host\n"},
        // The connection beyond the limit is not taken.
        {"", 2,
         "Bob: message: Could not join the game: Could not connect (error -4994).\n"
         "listed: Ann Host\n"},
    };
    for (const auto& test : cases) {
        temporary_folder             home;
        const started_program_result result = run_in_started_program(
            {"-s", "-c"}, home.path(),
            [&test] { return host_changing_the_parameters(test.password, test.player_limit); }, {},
            120000);
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.body_result, test.expected)
            << "password \"" << test.password << "\" limit " << test.player_limit << "\n"
            << result.standard_error;
    }
}
