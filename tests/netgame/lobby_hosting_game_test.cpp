// A game hosted from the online lobby in a started program, logged in to the
// test meeting service: 'nepd' confirmed announces it (104), a driver process
// joins the gathered game on 127.0.0.1:3453 and readies, the host starts it
// (the service hears 113, 111 and 114); the game's end reports the score
// (112) and runs the lobby again, which tells the service it is back
// (107 with 0, 105, the player data, 110). What the service sent while the
// game ran waited unread and is dropped on the way back.
#include "online/metaserver_client_dialog.h"

#include "game/game_data.h"
#include "game/players.h"
#include "game/shell.h"
#include "interface/entry_points.h"
#include "interface/game_controls.h"
#include "interface/controls/list_control.h"
#include "interface/player_lists.h"
#include "interface/modal_script.h"
#include "network/network_game_description.h"
#include "network/network_players.h"
#include "network/gather_dialogs.h"
#include "network/vosk_networking.h"
#include "online/meeting_peer_child.h"
#include "online/metaserver_data.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_login.h"
#include "online/metaserver_preferences.h"
#include "tags/tag_file_opening.h"
#include "netgame_drivers.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace lobby_hosting_game_test_file {
namespace {

using std::chrono::steady_clock;

bool setup_dialog_open(uint32_t identifier)
{
    return network_globals.setup_dialog && get_newest_dialog() == network_globals.setup_dialog &&
           network_globals.setup_dialog_identifier == identifier;
}

// The packet types the peer received after the game's announcement, in
// order; 107 with its value.
std::string received_after_announcement(const started_meeting_peer& peer)
{
    std::string text;
    bool        announced = false;
    for (const std::string& line : peer.lines) {
        if (line.compare(0, 5, "recv ") != 0 || line.find(" dead") == std::string::npos)
            continue;
        const size_t      at = line.find(" dead") + 5;
        const std::string type = line.substr(at, 4);
        if (type == "0068")
            announced = true;
        if (!announced)
            continue;
        if (type == "0071" || type == "006f" || type == "0072" || type == "0070" ||
            type == "0069" || type == "0067" || type == "006e")
            text += " " + std::to_string(std::stoi(type, nullptr, 16));
        else if (type == "006b")
            text += " 107/" + line.substr(at + 12, 4);
    }
    return text;
}

// The started program's start-up and the login of "tester" to the peer;
// "" when logged in.
std::string log_in(const started_meeting_peer& peer, network_game_description* description,
                   player_information* player, game_setup* setup)
{
    if (peer.ports.size() != 3)
        return "no peer";
    metaserver_preferences* preferences = load_metaserver_preferences();
    const std::string       host = "127.0.0.1:" + std::to_string(peer.ports[0]);
    std::strcpy(preferences->host, host.c_str());
    preferences->flags = 1;
    save_metaserver_preferences(-1, nullptr, nullptr);
    uint32_t protocol = 0;
    load_network_preferences(description, player, setup, &protocol);
    std::strcpy(player->appearance.name, "Tester");
    std::strcpy(description->game_name, "Lobby game");
    char          password[32] = "secret";
    const int16_t login = metaserver_login(description, player, "tester", password);
    return login == metaserver_login_done ? "" : "login " + std::to_string(login);
}

void start_program_modules()
{
    register_game_dialog_controls();
    load_empty_map_or_exit();
    rescan_plugins();
    build_entry_point_cache();
    NMInitialize();
    ProtocolStartModule('Inet');
}

constexpr const char* said_during_the_game = "Queued";

// The rows of the lobby's chat that hold the text.
int chat_rows_with(dialog_record* lobby, const char* text)
{
    int found = 0;
    for (int16_t row = 0; row < count_list_items(lobby, lobby_chat_log); row++) {
        chat_row line = {};
        if (get_list_item(lobby, lobby_chat_log, row, &line, sizeof(line)) == sizeof(line))
            found += std::strstr(line.text, text) != nullptr;
    }
    return found;
}

// The end of the game (without the drivers' barrier: result 0) reports the
// score and leads back to the lobby through the post-game dialog; there the
// chat is looked at after a second and twenty turns of the lobby, and the
// lobby is left. Whether the lobby came back, into text.
bool end_game_back_to_the_lobby(game_setup* setup, std::string* text,
                                steady_clock::time_point deadline)
{
    static steady_clock::time_point lobby_seen;
    static int                      lobby_turns;
    std::vector<modal_script::step> after = {[deadline](dialog_record*) {
        if (!setup_dialog_open(post_game_dialog_identifier) && steady_clock::now() < deadline)
            modal_script::next_step--;
    }};
    after = modal_script::then(after, modal_script::press(gather_leave_button));
    after.push_back([text, deadline](dialog_record*) {
        if (!get_metaserver_lobby_dialog() && steady_clock::now() < deadline) {
            modal_script::next_step--;
            return;
        }
        *text += " lobby again;";
        lobby_seen = steady_clock::now();
        lobby_turns = 0;
    });
    after.push_back([text, deadline](dialog_record*) {
        dialog_record* lobby = get_metaserver_lobby_dialog();
        if (lobby && (++lobby_turns < 20 || steady_clock::now() - lobby_seen < std::chrono::seconds(1)) &&
            steady_clock::now() < deadline) {
            modal_script::next_step--;
            return;
        }
        if (lobby)
            *text += " chat " + std::to_string(chat_rows_with(lobby, said_during_the_game)) + ";";
    });
    after = modal_script::then(after, modal_script::press(lobby_leave_button));
    modal_script::start(after);
    const bool next = end_network_game(setup, 0, false);
    modal_script::stop();
    return next;
}

// A driver the body started is ended here when the body was cut short: the
// pid file it left names it, and only a vosk2-sim of that number is killed.
void end_left_driver(const std::string& pid_file)
{
    std::ifstream file(pid_file);
    pid_t         pid = 0;
    if (!(file >> pid) || pid <= 0)
        return;
    std::ifstream command("/proc/" + std::to_string(pid) + "/cmdline");
    std::string   name;
    if (std::getline(command, name, '\0') && name == "vosk2-sim")
        kill(pid, SIGKILL);
}

std::string host_from_the_lobby(const std::string& pid_file)
{
    start_program_modules();
    started_meeting_peer peer({"--exit-after", "150000", "--message-in-game", said_during_the_game});
    network_game_description description = {};
    player_information       player = {};
    game_setup               setup = {};
    const std::string        failed = log_in(peer, &description, &player, &setup);
    if (!failed.empty())
        return failed;

    temporary_folder                              joiner_home;
    std::unique_ptr<netgame_drivers::driver_process> joiner;
    const auto                                    deadline = steady_clock::now() + std::chrono::seconds(120);
    std::string                                   text;
    // The lobby's host button, 'nepd' confirmed; in the gather dialog the
    // driver is started and the game started once it is listed and ready.
    std::vector<modal_script::step> script = modal_script::then(
        modal_script::press(lobby_host_button), modal_script::press(1));
    script.push_back([&](dialog_record*) {
        if (!setup_dialog_open(gather_dialog_identifier)) {
            if (steady_clock::now() < deadline)
                modal_script::next_step--;
            return;
        }
        text += "gathering;";
        joiner = std::make_unique<netgame_drivers::driver_process>(
            joiner_home, std::vector<std::string>{"--net-join=127.0.0.1", "--net-name=Driver"});
        std::ofstream(pid_file) << joiner->process_id() << "\n";
    });
    script.push_back([&](dialog_record* dialog) {
        if ((network_globals.player_count < 2 || !modal_script::can_be_pressed(dialog, setup_start_button)) &&
            steady_clock::now() < deadline)
            modal_script::next_step--;
    });
    script = modal_script::then(script, modal_script::press(setup_start_button));
    modal_script::start(script);
    const bool started = run_metaserver_lobby(&setup, &description, &player, 'Inet', true);
    modal_script::stop();
    text += started ? " started " + std::to_string(setup.player_count) + " players;" : " not started;";
    if (!started)
        return text + received_after_announcement(peer);
    // The game itself is the shell's.
    const bool next = end_game_back_to_the_lobby(&setup, &text, deadline);
    text += next ? " next game;" : " left;";
    peer.packets_after("recv", 110, 1000);
    // The text the lobby must not show went out while the game ran.
    text += " message " + std::to_string(peer.packets("send", 10).size()) + ";";
    text += received_after_announcement(peer);
    if (joiner) {
        const std::string reports = joiner->stop_and_take_sanitizer_reports();
        if (!reports.empty())
            text += " driver: " + reports;
        text += joiner->text().find("ready") != std::string::npos ? " driver ready" : " driver not ready";
    }
    return text;
}


// The peer lists the game a driver hosts on 127.0.0.1:3453; a double click
// on its row joins it, the client readies, the driver starts it.
std::string join_from_the_lobby()
{
    start_program_modules();
    std::vector<std::string> switches = listed_game_switches("Driven", 0, "127.0.0.1");
    switches.insert(switches.end(),
                    {"--exit-after", "150000", "--message-in-game", said_during_the_game});
    started_meeting_peer peer(switches);
    network_game_description description = {};
    player_information       player = {};
    game_setup               setup = {};
    const std::string        failed = log_in(peer, &description, &player, &setup);
    if (!failed.empty())
        return failed;
    const auto  deadline = steady_clock::now() + std::chrono::seconds(120);
    std::string text;
    std::vector<modal_script::step> script = {[&](dialog_record* dialog) {
        if (dialog == get_metaserver_lobby_dialog() && count_list_items(dialog, lobby_game_list) > 0)
            text += "listed;";
        else if (steady_clock::now() < deadline)
            modal_script::next_step--;
    }};
    script = modal_script::then(script, modal_script::click_row(lobby_game_list, 0));
    script = modal_script::then(script, modal_script::click_row(lobby_game_list, 0, true));
    script.push_back([&](dialog_record* dialog) {
        if ((!setup_dialog_open(gather_dialog_identifier) ||
             !modal_script::can_be_pressed(dialog, setup_ready_button)) &&
            steady_clock::now() < deadline)
            modal_script::next_step--;
        else
            text += " gathering;";
    });
    script = modal_script::then(script, modal_script::press(setup_ready_button));
    modal_script::start(script);
    const bool started = run_metaserver_lobby(&setup, &description, &player, 'Inet', true);
    modal_script::stop();
    text += started ? " started " + std::to_string(setup.player_count) + " players;" : " not started;";
    if (!started)
        return text;
    const bool next = end_game_back_to_the_lobby(&setup, &text, deadline);
    text += next ? " next game;" : " left;";
    return text;
}

TEST(LobbyHostingGame, ADriverJoinsTheGameHostedFromTheLobbyAndTheLobbyComesBack)
{
    temporary_folder             home;
    const std::string            pid_file = home.join("driver.pid");
    const started_program_result run = run_in_started_program(
        {"-s", "-c"}, home.path(), [&pid_file] { return host_from_the_lobby(pid_file); }, {},
        200000);
    end_left_driver(pid_file);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    // Leaving the lobby for the game: the player data and 107 with 1.
    EXPECT_EQ(run.body_result, "gathering; started 2 players; lobby again; chat 0; left; message 1; "
                               "103 107/0001 113 111 114 112 107/0000 105 103 110 driver ready")
        << run.standard_error;
}

TEST(LobbyHostingGame, ADoubleClickJoinsAGameADriverHostsAndTheLobbyComesBack)
{
    // The driver belongs to the test process, which ends it whatever the body does.
    temporary_folder                host_home;
    netgame_drivers::driver_process host(
        host_home, {"--net-host=2", "--net-name=Driver", "--time-limit=600"});
    ASSERT_TRUE(host.wait_for_line("hosting", 60000)) << host.errors();
    temporary_folder             home;
    const started_program_result run =
        run_in_started_program({"-s", "-c"}, home.path(), join_from_the_lobby, {}, 200000);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.body_result, "listed; gathering; started 2 players; lobby again; chat 0; left;")
        << run.standard_error;
    EXPECT_EQ(host.stop_and_take_sanitizer_reports(), "");
}

} // namespace
} // namespace lobby_hosting_game_test_file
