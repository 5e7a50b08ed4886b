/*
 * Plays network games with nobody at the screen, as a network_script directs.
 * gather_network_simulation installs drive_dialogs as an observer of sound calls, and while a
 * setup dialog runs its own loop, that observer presses the buttons and prints the progress. After
 * a successful gathering come start_network_simulation, await_network_ticks before a tick is
 * played, and end_network_simulation, which either leads into another game or leaves the session.
 * The static driver keeps its state across all of these.
 */
#include "network_mode.h"

#include "base/machine.h"
#include "base/string_functions.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/game_results.h"
#include "game/shell.h"
#include "game/vosk.h"
#include "interface/controls/standard_controls.h"
#include "interface/action_queue.h"
#include "interface/dialogs.h"
#include "interface/interface_messages.h"
#include "base/errors.h"
#include "network/game_packets.h"
#include "network/gather_dialogs.h"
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
static const char games_name[] = "--net-games=";
static const char mode_name[] = "--net-mode=";
// The one option here without a value, so it is compared whole and not as a prefix.
static const char linger_name[] = "--net-linger";

// On a match *rest points into the argument itself, so "--net-mode=3" gives "3" without a copy;
// otherwise *rest is left as it was.
static bool starts_with(const char* argument, const char* prefix, const char** rest)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(argument, prefix, length) != 0)
        return false;
    *rest = argument + length;
    return true;
}

// Returns false, with the script unchanged, for an argument that is none of these options. Numbers
// out of range are corrected and not refused: "--clock-rate=0" and "--clock-rate=abc" both give 1,
// as atoi returns 0 for text, and a mode other than 3 becomes 2.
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
    else if (starts_with(argument, games_name, &rest))
        script->games = std::max(1, std::atoi(rest));
    else if (std::strcmp(argument, linger_name) == 0)
        script->linger = true;
    else if (starts_with(argument, mode_name, &rest))
        script->mode = std::atoi(rest) == 3 ? 3 : 2;
    else
        return false;
    return true;
}

// A signal can cut the sleep short. That does not matter, because the callers come round again and
// only need to give up the processor for a moment.
static void pause_briefly()
{
    const timespec pause = {0, pause_milliseconds * 1000000L};
    nanosleep(&pause, nullptr);
}

// The host's clock runs clock_rate times faster, so that tests of many ticks
// last seconds; the game itself never sees the difference.
static int32_t clock_rate = 1;
// Counts from its first call and multiplies the elapsed time: at a rate of 10, 50 real
// milliseconds read as 500. The steady clock does not jump when the system time is changed. The
// result wraps at 32 bits, after about 49 days of the multiplied time.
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
    // Uses the name already copied into the record, so the copy has to come first; "Ann" gives
    // "Ann's Team".
    const data_format_argument name = {'s', player->appearance.name, 0};
    format_data_text(player->appearance.team_name, sizeof player->appearance.team_name,
                     "%s's Team", &name, 1);
    // Multiplying by 257 repeats the byte in both halves of the 16 bits, spreading 0 to 255 over 0
    // to 65535. 'A' is 65, which gives 16705, and its counterpart is 65535 - 16705 = 48830. The
    // inner cast keeps characters above 127 from turning negative, and an empty name gives shade
    // 0.
    const uint16_t shade = static_cast<uint16_t>(static_cast<uint8_t>(script.name[0]) * 257);
    player->appearance.primary_color = {shade, static_cast<uint16_t>(65535 - shade), 12000, 0};
    player->appearance.secondary_color = {12000, shade, static_cast<uint16_t>(65535 - shade), 0};
}

// The driver has nobody at the screen: it presses the setup dialogs'
// controls as a player would, through the dialogs' own press, and reads out
// on standard output a message box that a failure opens (the connection
// refused, plug-ins missing), where the driver's scripts look for it. Runs
// once per main-loop turn.
struct dialog_driver
{
    // Borrowed from the caller of gather_network_simulation. The script must outlive the post-game
    // dialogs too, not just the gathering.
    const network_script* script = nullptr;
    const dialog_record*  seen_dialog = nullptr; // the setup dialog last acted on
    // The box last read out, so that its text is printed once and not on each turn while it stays
    // open.
    const dialog_record*  read_box = nullptr;
    // Not cleared when a new dialog opens, so the "hosting" or "joined" line appears once in a
    // run.
    bool                  announced = false;
    bool                  pressed = false; // in the dialog now open
    int32_t               games_ended = 0;
    std::chrono::steady_clock::time_point joined; // when the gather dialog first opened
};
static dialog_driver driver;

static void read_out_message_box(dialog_record* dialog)
{
    if (dialog == driver.read_box)
        return;
    driver.read_box = dialog;
    for (int16_t id = 1; id <= 6; id++) {
        // A number with no control is passed over, and so is a control that is not static text,
        // known by its handler; button titles thus stay out of the output.
        const dialog_control* control = find_dialog_control(dialog, id);
        if (!control || control->handler != find_dialog_control_handler(static_text_control_kind))
            continue;
        char text[256];
        get_static_text(dialog, id, text, sizeof text);
        if (text[0])
            std::printf("message: %s\n", text);
    }
    // Output to a pipe is buffered, so without the flush a script waiting for the message might
    // not see it yet.
    std::fflush(stdout);
}

// Returns false, without pressing, while the control is disabled or hidden. The callers store the
// result in driver.pressed, so a press that was not possible is tried again on the next turn and a
// successful one is not repeated.
static bool press_when_active(dialog_record* dialog, int16_t id)
{
    if (!dialog_control_is_active(dialog, id) || !dialog_control_is_visible(dialog, id))
        return false;
    press_dialog_control(dialog, nullptr, id);
    return true;
}

// A client is ready once he is listed and holds the description (and
// --ready-after has passed since he joined); the host starts once the
// expected players are listed and the start is enabled.
static void drive_gather_dialog(dialog_record* dialog)
{
    // A positive host_players marks the host throughout; anything else means a client.
    const bool hosting = driver.script->host_players > 0;
    if (!driver.announced) {
        if (hosting)
            std::printf("hosting\n");
        else
            std::printf("joined %d\n", get_local_player_id(network_globals.session));
        driver.announced = true;
        driver.joined = std::chrono::steady_clock::now();
    }
    if (driver.pressed)
        return;
    if (hosting) {
        if (network_globals.player_count >= driver.script->host_players)
            driver.pressed = press_when_active(dialog, setup_start_button);
    } else if (find_player_index(get_local_player_id(network_globals.session)) >= 0 &&
               network_globals.description.parameters.map != 0 &&
               std::chrono::steady_clock::now() - driver.joined >=
                   std::chrono::milliseconds(driver.script->ready_delay)) {
        driver.pressed = press_when_active(dialog, setup_ready_button);
        if (driver.pressed)
            std::printf("ready\n");
    }
}

// The host plays the script's number of games, then leaves (with
// --net-linger once its clients have left); a client waits for the host's
// choice, and leaves when the host is gone.
static void drive_post_game_dialog(dialog_record* dialog)
{
    if (driver.pressed)
        return;
    // games_ended was raised when this dialog opened. With --net-games=2 the first dialog finds 1
    // < 2 and asks for the next game, while the second finds 2 < 2 false and goes on to leave. A
    // lingering host returns with pressed still false, so it looks again each turn until
    // player_count is down to 1. A client takes the disabled chat field as the sign that the
    // connection is gone.
    if (driver.script->host_players > 0 && driver.games_ended < driver.script->games)
        driver.pressed = press_when_active(dialog, post_game_next_game_button);
    else if (driver.script->host_players > 0 && driver.script->linger &&
             network_globals.player_count > 1)
        return;
    else if (driver.script->host_players > 0 || !dialog_control_is_active(dialog, gather_chat_edit))
        driver.pressed = press_when_active(dialog, gather_leave_button);
}

// Hears of sound calls by name and uses update_sound_manager as its beat; other calls, and turns
// without a modal dialog, are ignored.
static void drive_dialogs(const char*, const char* function)
{
    if (std::strcmp(function, "update_sound_manager") != 0 ||
        current_game_data->shell_state != shell_state_modal_dialog)
        return;
    // Hits come back as the dialogs take snapshots: one with nothing held a
    // turn; the pause lets several drivers share a core.
    static input_snapshot idle = [] {
        // Built once and used again each turn. The negative position lies outside the screen, so
        // the pointer rests on no control.
        input_snapshot snapshot = {};
        snapshot.typed_character = -1;
        snapshot.key_code = -1;
        snapshot.mouse_x = snapshot.mouse_y = -1000;
        return snapshot;
    }();
    // Queued before the dialog is examined, so that a message box gets its input as well as the
    // setup dialogs.
    enqueue_input_snapshot(&idle);
    pause_briefly();
    dialog_record* dialog = get_newest_dialog();
    if (!dialog)
        return;
    // While another dialog is the newest, the setup dialog is not driven; the other one is only
    // read out.
    if (dialog != network_globals.setup_dialog) {
        read_out_message_box(dialog);
        return;
    }
    // A different address means that a new setup dialog has opened. Clearing pressed allows one
    // press in it, and a post-game dialog counts as one more game ended.
    if (dialog != driver.seen_dialog) {
        driver.seen_dialog = dialog;
        driver.pressed = false;
        if (network_globals.setup_dialog_identifier == post_game_dialog_identifier) {
            driver.games_ended++;
            std::printf("post-game dialog %s\n",
                        dialog_control_is_active(dialog, gather_chat_edit) ? "connected"
                                                                          : "disconnected");
        }
    }
    // Both dialogs are reached through the same setup_dialog pointer, and only the identifier
    // tells them apart.
    if (network_globals.setup_dialog_identifier == gather_dialog_identifier)
        drive_gather_dialog(dialog);
    else if (network_globals.setup_dialog_identifier == post_game_dialog_identifier)
        drive_post_game_dialog(dialog);
}

// Printed after the first gathering and again for each following game. The number shown as the
// counter is the setup's team_seed.
static void print_gathered(const game_setup* setup)
{
    const new_game_parameters& parameters = setup->parameters;
    std::printf("gathered %d players, counter %d, flags 0x%x, map %s\n", setup->player_count,
                parameters.team_seed, parameters.game_flags, tag_to_string(parameters.map));
}

static bool gather_scripted_game(const network_script& script, tag map, int32_t time_limit,
                                 int32_t game_type, player_information* player, game_setup* setup)
{
    new_game_parameters parameters;
    build_new_game_parameters(&parameters, game_mode_network, map);
    parameters.time_limit = time_limit;
    // A game type of -1 keeps the one that build_new_game_parameters has chosen.
    if (game_type != -1)
        parameters.game_type = static_cast<int16_t>(game_type);
    const bool hosting = script.host_players > 0;
    // The limit is the same number of players at which drive_gather_dialog presses the start
    // button.
    if (hosting)
        parameters.player_limit = static_cast<int16_t>(script.host_players);
    network_game_description description;
    build_network_game_description(&description, "simulation", "", &parameters,
                                   network_default_port, 0, 1);
    if (!hosting) {
        // inet_pton takes a numeric IPv4 address only; a host name is not looked up, and an empty
        // string fails here as well.
        in_addr address = {};
        if (inet_pton(AF_INET, script.join_address.c_str(), &address) != 1) {
            std::printf("bad address %s\n", script.join_address.c_str());
            return false;
        }
        description.host_address = ntohl(address.s_addr);
    }
    // The network setup dialog starts the protocol module it chose.
    if (ProtocolStartModule(internet_launch_kind) != 0) {
        std::printf("no network session\n");
        return false;
    }
    // Separates a connection that failed from a dialog that was left, which the return value alone
    // would not show.
    bool connection_failed = false;
    const bool gathered =
        host_or_join_network_game(setup, &description, player, hosting ? 2 : 1,
                                  internet_launch_kind, nullptr, &connection_failed);
    if (connection_failed)
        std::printf("connect failed\n");
    else if (!gathered)
        std::printf("gather left\n");
    else
        print_gathered(setup);
    return gathered;
}

// The hooks go in before the gathering, because the dialogs run inside it and nothing else would
// press their buttons. They stay installed on return, so that the post-game dialogs are driven
// too.
bool gather_network_simulation(const network_script& script, tag map, int32_t time_limit,
                               int32_t game_type, game_setup* setup)
{
    // Only a host's clock is sped up. A client runs at rate 1 whatever its script says, and its
    // clock is not replaced.
    clock_rate = script.host_players > 0 ? script.clock_rate : 1;
    if (clock_rate > 1)
        set_machine_tick_count_for_testing(read_fast_clock);
    driver.script = &script;
    set_protocol_config_mode_for_testing(script.mode);
    set_sound_call_observer_for_testing(drive_dialogs);
    player_information player;
    build_local_player(script, &player);
    // The setup runs under the menu's map, as the shell's network state does.
    if (!initialize_vosk_for_new_map(nullptr))
        return false;
    // The result is kept while the menu's map is disposed of, which happens whether or not the
    // gathering succeeded.
    const bool gathered = gather_scripted_game(script, map, time_limit, game_type, &player, setup);
    dispose_vosk_map();
    return gathered;
}

// Returns nothing to tell success from failure. When the players cannot be synchronized, the game
// is ended right here, and its results are built before quit_current_game.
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

// The comparison is strict: at game_time 100, ticks_available must be at least 101 for the next
// tick to be played.
static bool tick_covered()
{
    return current_game_data->ticks_available > current_game_data->game_time;
}

// Waits until the next tick may be played. It also returns when the shell is about to change
// state, so that a game that has ended does not hold it forever; a return is therefore no proof
// that a tick is available.
void await_network_ticks(const network_script& script)
{
    // Static, so the seed is disturbed once in a run, even over several games. A negative
    // desync_tick turns this off.
    static bool desynchronized = false;
    if (script.desync_tick >= 0 && !desynchronized &&
        current_game_data->game_time >= script.desync_tick) {
        // An exclusive or with a nonzero value always changes the seed, so from here on this
        // player's random numbers differ from the others'.
        set_random_seed(get_random_seed() ^ 0x5a5a);
        desynchronized = true;
    }
    // Idling may itself bring the missing tick, so the second check avoids a needless pause.
    while (!tick_covered() && get_shell_globals()->next_shell_state == shell_state_none) {
        idle_network_game();
        if (!tick_covered())
            pause_briefly();
    }
}

// True means that another game follows and setup describes it; false means that the session has
// been left.
bool end_network_simulation(game_setup* setup)
{
    // end_network_game is called only when the shell is heading for the end of a network game.
    // With another next state, or when no further game comes of it, the session is left below.
    if (get_shell_globals()->next_shell_state == shell_state_network_game_over &&
        end_network_game(setup, current_game_data->outcome, false)) {
        print_gathered(setup);
        return true;
    }
    leave_network_game(false, true);
    return false;
}
