// The network setup of a host in a started program that gathers a vosk2-sim
// client through the real dialogs and starts the game: it answers "start"
// and the "networking" record then holds the gathered description (its
// password blank), the local player, the game's plug-ins and the protocol.
#include "base/string_functions.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "dialog_controls_present.h"
#include "netgame_drivers.h"
#include "network/gather_dialogs.h"
#include "network/net_sessions.h"
#include "network/network_game_description.h"
#include "network/network_players.h"
#include "network/vosk_networking.h"
#include "support/started_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace network_setup_record_test_file {
namespace {

using std::chrono::steady_clock;

// A step that waits, turn by turn, until the condition holds or the time
// is up.
modal_script::step wait_until(std::function<bool(dialog_record*)> holds, steady_clock::time_point deadline)
{
    return [holds, deadline](dialog_record* dialog) {
        if (!holds(dialog) && steady_clock::now() < deadline)
            modal_script::next_step--;
    };
}

std::string gathering_mark_path;

const std::string& gathering_mark()
{
    return gathering_mark_path;
}

int32_t players_at_start = 0;

// Whether a file below the folder holds the text.
bool some_file_holds(const std::string& folder, const std::string& text)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream     file(entry.path(), std::ios::binary);
        std::stringstream contents;
        contents << file.rdbuf();
        if (contents.str().find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::string host_a_started_game()
{
    register_game_dialog_controls();
    load_empty_map_or_exit();
    // The player the record holds before the setup.
    player_information known;
    load_network_preferences(nullptr, &known, nullptr, nullptr);
    copy_string(known.appearance.name, "Warden", sizeof known.appearance.name);
    save_network_preferences(nullptr, &known, nullptr, nullptr);
    const auto deadline = steady_clock::now() + std::chrono::seconds(90);
    auto is_setup = [](dialog_record* d) { return has_dialog_controls(d, {19, 16, 8, 9}); };
    auto is_join = [](dialog_record* d) { return has_dialog_controls(d, {17, 18, 4, 3}); };
    auto is_gather = [](dialog_record* d) {
        return has_dialog_controls(d, {4, 5, 6, 10, 15, 16}) &&
               network_globals.setup_dialog_identifier == gather_dialog_identifier;
    };
    std::vector<modal_script::step> script = {wait_until(is_setup, deadline)};
    script = modal_script::then(script, modal_script::press(9));
    script = modal_script::then(script, modal_script::press(1));
    script.push_back(wait_until(is_join, deadline));
    script = modal_script::then(script, modal_script::press(18));
    script.push_back([](dialog_record* dialog) { set_edit_text(dialog, 3, "Record game"); });
    script = modal_script::then(script, modal_script::press(1));
    // The test starts the client once the host's gather dialog is up.
    script.push_back(wait_until(is_gather, deadline));
    // A password the host set must never reach the record on disk.
    script.push_back([](dialog_record*) {
        copy_string(network_globals.host_description.password, "hushhush",
                    sizeof network_globals.host_description.password);
        std::ofstream(gathering_mark()) << "up\n";
    });
    // The client listed and ready enables start. The session counts him
    // before his record arrives, when the start may still show enabled for
    // the host alone: the listed records are what tell.
    script.push_back(wait_until(
        [is_gather](dialog_record* d) {
            return is_gather(d) && get_net_player_count(network_globals.session) >= 2 &&
                   network_globals.player_count >= 2 && all_players_ready() &&
                   modal_script::can_be_pressed(d, setup_start_button);
        },
        deadline));
    script.push_back([](dialog_record*) {
        players_at_start = get_net_player_count(network_globals.session);
    });
    script = modal_script::then(script, modal_script::press(setup_start_button));
    // The start comes back through the session a few turns later.
    script.push_back(wait_until([is_gather](dialog_record* d) { return !is_gather(d); }, deadline));
    // Should anything above fail, every dialog is left.
    for (int i = 0; i < 4; i++) {
        script = modal_script::then(script, modal_script::press(4));
        script = modal_script::then(script, modal_script::press(2));
    }
    modal_script::start(script);
    game_setup    setup = {};
    const int16_t answer = run_network_game_setup(0, &setup);
    modal_script::stop();
    std::string seen = "answer " + std::to_string(answer) + " with " +
                       std::to_string(players_at_start) + " players\n";
    const bool hosted = is_network_server();
    const int16_t plugins = setup.parameters.required_plugin_count;
    leave_network_game(false, true);

    network_game_description description;
    player_information       player;
    game_setup               stored = {};
    uint32_t                 protocol = 0;
    std::memset(&description, 0x55, sizeof description);
    if (!load_network_preferences(&description, &player, &stored, &protocol))
        return seen + "no record";
    bool blank_password = true;
    for (char c : description.password)
        blank_password = blank_password && c == 0;
    seen += std::string("host ") + (hosted ? "yes" : "no") + "\ngame \"" + description.game_name +
            "\" password " + (blank_password ? "blank" : "kept") + "\nplayer \"" +
            player.appearance.name + "\"\nplug-ins " +
            (stored.parameters.required_plugin_count == plugins ? "as the setup's" : "other") +
            "\nprotocol " + tag_to_string(protocol) + "\n";
    const char* home = std::getenv("HOME");
    seen += std::string("on disk: game name ") +
            (some_file_holds(home, "Record game") ? "yes" : "no") + ", password " +
            (some_file_holds(home, "hushhush") ? "yes" : "no") + "\n";
    return seen;
}

TEST(NetworkSetupRecord, AStartedHostsSetupAnswersStartAndSavesTheNetworkingRecord)
{
    netgame_drivers::network_game clients;
    temporary_folder               home;
    // The client is started once the host's game is up.
    temporary_folder               marks;
    gathering_mark_path = marks.join("gathering");
    std::thread client_starter([&clients] {
        const auto deadline = steady_clock::now() + std::chrono::seconds(90);
        while (access(gathering_mark().c_str(), F_OK) != 0 && steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        clients.start_client(1, {"--net-mode=3"});
    });
    const started_program_result result =
        run_in_started_program({"-s", "-c"}, home.path(), host_a_started_game, {}, 150000);
    client_starter.join();
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "answer 1 with 2 players\nhost yes\ngame \"Record game\" password blank\n"
              "player \"Warden\"\nplug-ins as the setup's\nprotocol Inet\n"
              "on disk: game name yes, password no\n")
        << result.standard_error << clients.drivers[0]->text() << clients.drivers[0]->errors();
}

} // namespace
} // namespace network_setup_record_test_file
