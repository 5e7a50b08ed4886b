#include "network_mode.h"

#include "base/machine.h"
#include "base/string_functions.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/game_results.h"
#include "game/shell.h"
#include "game/vosk.h"
#include "interface/controls/standard_controls.h"
#include "interface/dialogs.h"
#include "interface/interface_messages.h"
#include "base/errors.h"
#include "network/game_packets.h"
#include "network/net_connections.h"
#include "network/yarl.h"
#include "network/network_players.h"
#include "network/vosk_networking.h"
#include "sound/sound_manager.h"

#include <arpa/inet.h>
#include <time.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum
{
    frame_milliseconds = 33,
    pause_milliseconds = 2
};

static const char host_name[] = "--net-host=";
static const char join_name[] = "--net-join=";
static const char player_name[] = "--net-name=";
static const char rate_name[] = "--clock-rate=";
static const char desync_name[] = "--desync-at=";
static const char ready_name[] = "--ready-after=";

static bool starts_with(const char* argument, const char* prefix, const char** rest)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(argument, prefix, length) != 0)
        return false;
    *rest = argument + length;
    return true;
}

bool read_network_option(const char* argument, network_script* script)
{
    const char* rest = nullptr;
    if (starts_with(argument, host_name, &rest))
        script->host_players = std::atoi(rest);
    else if (starts_with(argument, join_name, &rest))
        script->join_address = rest;
    else if (starts_with(argument, player_name, &rest))
        script->name = rest;
    else if (starts_with(argument, rate_name, &rest))
        script->clock_rate = std::max(1, std::atoi(rest));
    else if (starts_with(argument, desync_name, &rest))
        script->desync_tick = std::atoi(rest);
    else if (starts_with(argument, ready_name, &rest))
        script->ready_delay = std::max(0, std::atoi(rest));
    else
        return false;
    return true;
}

static void pause_briefly()
{
    const timespec pause = {0, pause_milliseconds * 1000000L};
    nanosleep(&pause, nullptr);
}

// The host's clock runs clock_rate times faster, so that tests of many ticks
// last seconds; the game itself never sees the difference.
static int32_t clock_rate = 1;
static uint32_t read_fast_clock()
{
    static const auto start = std::chrono::steady_clock::now();
    const auto        elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() * clock_rate);
}

// The local player's record as the setup dialog would leave it: a team of
// his own, colours by the first letter of his name.
static void build_local_player(const network_script& script, player_information* player)
{
    std::memset(player, 0, sizeof *player);
    player->team = -1;
    player->captain_identifier = -1;
    copy_string(player->appearance.name, script.name.c_str(), sizeof player->appearance.name);
    const data_format_argument name = {'s', player->appearance.name, 0};
    format_data_text(player->appearance.team_name, sizeof player->appearance.team_name,
                     "%s's Team", &name, 1);
    const uint16_t shade = static_cast<uint16_t>(static_cast<uint8_t>(script.name[0]) * 257);
    player->appearance.primary_color = {shade, static_cast<uint16_t>(65535 - shade), 12000, 0};
    player->appearance.secondary_color = {12000, shade, static_cast<uint16_t>(65535 - shade), 0};
}

// The driver has nobody at the screen: a message box that a failure opens
// (the connection refused, plug-ins missing) is read out on standard
// output, where the driver's scripts look for it.
static void read_out_message_boxes(const char*, const char* function)
{
    static const dialog_record* read = nullptr;
    dialog_record*              dialog = get_newest_dialog();
    if (std::strcmp(function, "update_sound_manager") != 0 || !dialog || dialog == read ||
        current_game_data->shell_state != shell_state_modal_dialog)
        return;
    read = dialog;
    for (int16_t id = 1; id <= 6; id++) {
        const dialog_control* control = find_dialog_control(dialog, id);
        if (!control || control->handler != find_dialog_control_handler(static_text_control_kind))
            continue;
        char text[256];
        get_static_text(dialog, id, text, sizeof text);
        if (text[0])
            std::printf("message: %s\n", text);
    }
    std::fflush(stdout);
}

static bool connect_scripted_game(const network_script& script, tag map, int32_t time_limit,
                                  int32_t game_type, player_information* player)
{
    new_game_parameters parameters;
    build_new_game_parameters(&parameters, game_mode_network, map);
    parameters.time_limit = time_limit;
    if (game_type != -1)
        parameters.game_type = static_cast<int16_t>(game_type);
    const bool hosting = script.host_players > 0;
    if (hosting)
        parameters.player_limit = static_cast<int16_t>(script.host_players);
    network_game_description description;
    build_network_game_description(&description, "simulation", "", &parameters,
                                   network_default_port, 0, 1);
    if (!hosting) {
        in_addr address = {};
        if (inet_pton(AF_INET, script.join_address.c_str(), &address) != 1) {
            std::printf("bad address %s\n", script.join_address.c_str());
            return false;
        }
        description.host_address = ntohl(address.s_addr);
    }
    // The network setup dialog starts the protocol module it chose.
    if (ProtocolStartModule(internet_launch_kind) != 0 ||
        !create_network_session(internet_launch_kind)) {
        std::printf("no network session\n");
        return false;
    }
    // The gather dialog is open from the start, so that every player's
    // record that arrives while joining is kept.
    network_globals.network_state = network_state_gathering;
    if (hosting)
        network_globals.host_description = description;
    set_sound_call_observer_for_testing(read_out_message_boxes);
    const bool connected =
        connect_network_game(&description, player, internet_launch_kind, hosting ? 2 : 1);
    set_sound_call_observer_for_testing(nullptr);
    if (!connected) {
        std::printf("connect failed\n");
        return false;
    }
    if (hosting)
        std::printf("hosting\n");
    else
        std::printf("joined %d\n", get_local_player_id(network_globals.session));
    if (hosting) {
        set_net_accepting(network_globals.session, true);
        network_globals.gather_dialog_running = true;
        send_game_description();
    }
    return true;
}

// What the gather dialog's players do: a client is ready once he is listed
// and holds the description (and --ready-after has passed since he joined);
// the host starts once everybody is there and ready.
static void act_as_gather_dialog(const network_script& script, bool* ready, bool* start_sent)
{
    static const auto joined = std::chrono::steady_clock::now();
    const net_session* session = network_globals.session;
    if (script.host_players > 0) {
        if (!*start_sent && network_globals.player_count >= script.host_players &&
            all_players_ready()) {
            update_order_match_flag();
            send_configuration_request(dialog_result_start, 0);
            *start_sent = true;
        }
        return;
    }
    if (!*ready && find_player_index(get_local_player_id(session)) >= 0 &&
        network_globals.description.parameters.map != 0 &&
        std::chrono::steady_clock::now() - joined >=
            std::chrono::milliseconds(script.ready_delay)) {
        set_local_ready();
        *ready = true;
        std::printf("ready\n");
    }
}

static bool run_gather_autopilot(const network_script& script, game_setup* setup);

bool gather_network_simulation(const network_script& script, tag map, int32_t time_limit,
                               int32_t game_type, game_setup* setup)
{
    clock_rate = script.host_players > 0 ? script.clock_rate : 1;
    if (clock_rate > 1)
        set_machine_tick_count_for_testing(read_fast_clock);
    player_information player;
    build_local_player(script, &player);
    // The setup runs under the menu's map, as the shell's network state does.
    if (!initialize_vosk_for_new_map(nullptr))
        return false;
    const bool gathered = connect_scripted_game(script, map, time_limit, game_type, &player) &&
                          run_gather_autopilot(script, setup);
    dispose_vosk_map();
    return gathered;
}

// Until the host has started the game.
static bool run_gather_autopilot(const network_script& script, game_setup* setup)
{
    bool ready = false;
    bool start_sent = false;
    while (network_globals.forced_dialog_result != dialog_result_start) {
        if (network_globals.forced_dialog_result == dialog_result_leave ||
            !network_globals.session) {
            std::printf("gather left\n");
            return false;
        }
        act_as_gather_dialog(script, &ready, &start_sent);
        idle_network_game();
        pause_briefly();
    }
    build_network_game_setup(setup);
    network_globals.gather_dialog_running = false;
    network_globals.forced_dialog_result = no_forced_dialog_result;
    network_globals.network_state = network_state_session;
    if (script.host_players > 0)
        set_net_accepting(network_globals.session, false);
    std::printf("gathered %d players\n", setup->player_count);
    return true;
}

void start_network_simulation()
{
    if (synchronize_network_game_start())
        return;
    std::printf("network start failed\n");
    set_game_end_state(1);
    handle_error();
    build_game_results(1);
    quit_current_game();
}

static bool tick_covered()
{
    return current_game_data->ticks_available > current_game_data->game_time;
}

void await_network_ticks(const network_script& script)
{
    static bool desynchronized = false;
    if (script.desync_tick >= 0 && !desynchronized &&
        current_game_data->game_time >= script.desync_tick) {
        set_random_seed(get_random_seed() ^ 0x5a5a);
        desynchronized = true;
    }
    while (!tick_covered() && get_shell_globals()->next_shell_state == shell_state_none) {
        idle_network_game();
        if (!tick_covered())
            pause_briefly();
    }
}

void end_network_simulation(game_setup* setup)
{
    if (get_shell_globals()->next_shell_state == shell_state_network_game_over)
        end_network_game(setup, current_game_data->outcome, false);
    leave_network_game(false, true);
}
