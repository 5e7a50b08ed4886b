/*
 * Runs a network game's session from its creation to the return to the online lobby, with
 * network_globals as the state that every step shares. run_network_game_setup goes through the
 * lobby, the setup dialog or a launch to a connected session, and the notices then keep the player
 * list in step with it. A wait keeps calling the pump, because a barrier completes only through
 * packets handled there. synchronize_network_players is that barrier, passed by server and clients
 * at the start and at the end of a game. leave_network_game then disposes the session, unless a
 * next game has already been set up on it.
 */
#include "network/vosk_networking.h"

#include "base/errors.h"
#include "base/machine.h"
#include "base/raw_files.h"
#include "base/string_functions.h"
#include "game/command_queues.h"
#include "game/game_evaluation.h"
#include "game/shell.h"
#include "interface/dialogs.h"
#include "interface/interface_messages.h"
#include "interface/player_lists.h"
#include "interface/progress_dialog.h"
#include "network/game_packets.h"
#include "network/gather_dialogs.h"
#include "network/net_connections.h"
#include "network/network_players.h"
#include "network/network_setup_dialogs.h"
#include "online/metaserver_client_dialog.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_login.h"
#include "online/metaserver_preferences.h"
#include "tags/string_lists.h"
#include "units/monster_commands.h"
#include "world/mesh.h"

#include <openssl/crypto.h>
#include <time.h>

#include <cstdio>
#include <cstring>

// Holds the session pointer, which create_network_session fills and leave_network_game disposes
// and clears. The players, sync_table and delivered arrays share one index, the position in the
// player list.
network_globals_data network_globals;
// Set to the opposite of the result by each synchronize_network_game_start. It lies outside
// network_globals, so reset_network_state does not clear it.
bool                 network_start_failed = false;

// Entries of 'inmn' used here.
enum : int16_t
{
    player_left_message  = 7,  // the player's name
    disconnected_message = 20,
    join_refused_message = 30
};

// Both bits can be set at once: a full game that is already being played is sent as 0x11.
enum : uint32_t
{
    online_game_closed      = 0x10,
    online_game_in_progress = 0x1
};

// Starts a session with an empty player list, sync table and departure list. The fields whose
// neutral value is not zero are set after the clearing.
void reset_network_state(uint32_t launch_kind)
{
    // The pointer lives inside the record about to be cleared, so it is carried across the memset.
    // Without this the new session would be lost and never disposed.
    net_session* const session = network_globals.session;
    std::memset(&network_globals, 0, sizeof network_globals);
    network_globals.session = session;
    network_globals.launch_kind = launch_kind;
    network_globals.network_state = network_state_session;
    network_globals.previous_network_state = network_state_session;
    network_globals.forced_dialog_result = no_forced_dialog_result;
    network_globals.online_game_identifier = -1;
}

// A name field of a record read from a peer must end within it.
static bool name_ends_within(const char* name, size_t size)
{
    // The search is bounded by size, so a name that fills its field without a terminator gives
    // false and is not read past the field.
    return std::memchr(name, '\0', size) != nullptr;
}

// The session calls this with the record as it came over the network. The length is tested before
// the copy, which keeps the memcpy within the data. Only character arrays are examined, so no byte
// swap is needed first.
bool check_joining_player(const void* player_data, int16_t length, char* refusal, int32_t size)
{
    bool accepted = length == network_player_data_size;
    if (accepted) {
        // The library's buffer keeps no alignment.
        player_information record;
        std::memcpy(&record, player_data, sizeof record);
        accepted = name_ends_within(record.appearance.name, sizeof record.appearance.name) &&
                   name_ends_within(record.appearance.team_name, sizeof record.appearance.team_name);
    }
    // The refusal text is optional: without a buffer the player is still turned away, only without
    // a reason.
    if (!accepted && refusal && size > 0)
        copy_string(refusal, get_network_message_string(join_refused_message), size);
    return accepted;
}

// Leaves network_globals untouched when the library gives no session. A ten launch gets a session
// kind without connections, for which network_server_lost never reports a loss.
bool create_network_session(uint32_t launch_kind)
{
    const int16_t kind =
        launch_kind == ten_launch_kind ? net_session_without_connections : net_session_network;
    net_session* session = create_net_session(
        kind, network_queue_size, network_queue_size, handle_net_packet, byteswap_game_packet,
        network_player_data_size, update_progress_dialog, get_network_session_string,
        check_joining_player);
    if (!session)
        return false;
    set_net_player_data_check(session, check_player_data_change);
    // The pointer must be stored before the reset, which saves and restores whatever session it
    // finds in the record.
    network_globals.session = session;
    reset_network_state(launch_kind);
    return true;
}

const char* get_network_session_string(int16_t n)
{
    return get_string_list_text(load_optional_string_list('inns'), n);
}

const char* get_network_message_string(int16_t n)
{
    return get_string_list_text(load_optional_string_list('inmn'), n);
}

// Needs both a hosting session and the server's player id, so a host that has not yet joined its
// own session as that player does not count. It is false without a session, which lets callers ask
// at any time.
bool is_network_server()
{
    return network_globals.session && net_session_is_server(network_globals.session) &&
           get_local_player_id(network_globals.session) == network_server_player_id;
}

// Takes the random seed from the tick count anew at each send, so host_description holds the seed
// of the latest description sent.
void send_game_description()
{
    if (!network_globals.session)
        return;
    network_globals.host_description.parameters.random_seed = machine_tick_count();
    send_description(net_every_player_id, &network_globals.host_description);
    update_online_game();
}

void update_online_game()
{
    if (!network_globals.session || !metaserver_connected())
        return;
    // The server's working copy is host_description, while a client reports from description.
    network_game_description* description = is_network_server()
                                                 ? &network_globals.host_description
                                                 : &network_globals.description;
    // The count is written into the description itself, not into a temporary copy, so it stays
    // there after the update.
    description->player_count = static_cast<uint8_t>(network_globals.player_count);
    uint32_t flags = 0;
    // A game counts as closed when the session accepts nobody or the list has reached the limit:
    // with a limit of 8, the eighth player closes it and a departure opens it again.
    if (!get_net_accepting(network_globals.session) ||
        network_globals.player_count >= description->parameters.player_limit)
        flags |= online_game_closed;
    if (network_globals.network_state == net_Game_in_progress)
        flags |= online_game_in_progress;
    send_game_to_metaserver(metaserver_game_update, description, flags);
}

// ---------------------------------------------------------------- notices

static int16_t read_notice_int16(const net_packet_header* notice, int32_t offset)
{
    // The offset need not be aligned for an int16_t, hence the copy. Nothing is checked here, so
    // the caller must first know that the notice reaches two bytes past offset.
    int16_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(notice) + offset, sizeof value);
    return value;
}

// Name, player id, the record in its stored order.
static void handle_new_player(const net_packet_header* notice)
{
    // The player id follows directly after the fixed-size name, and the record starts two bytes
    // after it, at an offset that may be unaligned.
    constexpr int32_t id_offset = sizeof(net_packet_header) + net_player_name_size;
    constexpr int32_t record_offset = id_offset + 2;
    // Demanding the exact length here is what makes both reads below stay within the notice.
    if (notice->length != record_offset + network_player_data_size) {
        print_warning("new player notice of %d bytes; dropped", notice->length);
        return;
    }
    const int16_t      player_id = read_notice_int16(notice, id_offset);
    player_information record;
    std::memcpy(&record, reinterpret_cast<const uint8_t*>(notice) + record_offset, sizeof record);
    // From here on the record is in host order, as the entries of the player list are.
    byte_swap_player_information(&record);
    if (!name_ends_within(record.appearance.name, sizeof record.appearance.name) ||
        !name_ends_within(record.appearance.team_name, sizeof record.appearance.team_name)) {
        print_warning("new player #%d with an unterminated name; dropped", player_id);
        return;
    }
    // A notice for an id already listed reuses its entry, so a repeated notice adds no second
    // player.
    int16_t index = find_player_index(player_id);
    if (index < 0) {
        if (network_globals.player_count >= maximum_net_players) {
            print_warning("new player #%d beyond %d players; dropped", player_id,
                          int{maximum_net_players});
            return;
        }
        // With three players listed, the new entry gets index 3 and the count becomes 4. Outside
        // gathering the entry keeps only its identifiers, since the received record is stored only
        // in that state.
        index = network_globals.player_count++;
        std::memset(&network_globals.players[index], 0, sizeof(player_information));
        network_globals.players[index].captain_identifier = -1;
        network_globals.players[index].player_identifier = player_id;
    }
    if (player_id == network_server_player_id)
        record.status_values[player_ready_value] = 1;
    if (network_globals.network_state == network_state_gathering) {
        // The id from the notice replaces whatever id the record carries, so the list agrees with
        // the library about who this is.
        record.player_identifier = player_id;
        network_globals.players[index] = record;
        refill_setup_player_list();
        if (is_network_server()) {
            // The flag has to be cleared before the description goes out, or the players would
            // receive it still set.
            network_globals.host_description.parameters.game_flags &=
                ~network_game_flag_next_in_series;
            send_game_description();
            follow_start_button();
        }
    }
    // In a ten launch the newcomer is sent every listed record, including the entry just added
    // under its own id.
    if (is_network_server() && network_globals.launch_kind == ten_launch_kind)
        for (int16_t i = 0; i < network_globals.player_count; i++)
            send_player_information(static_cast<uint8_t>(player_id),
                                    static_cast<int16_t>(network_globals.players[i].player_identifier),
                                    &network_globals.players[i]);
}

// Closes the gap and keeps the order: removing index 1 of four moves 2 to 1 and 3 to 2 and leaves
// a count of 3. Every later player's index changes, so an index held from before the call is no
// longer valid.
static void remove_listed_player(int16_t index)
{
    for (int16_t i = index; i + 1 < network_globals.player_count; i++)
        network_globals.players[i] = network_globals.players[i + 1];
    network_globals.player_count--;
}

static void handle_player_left(const net_packet_header* notice)
{
    // The notice must hold at least the two bytes of the player id after the header.
    if (notice->length < static_cast<int32_t>(sizeof(net_packet_header)) + 2)
        return;
    const int16_t player_id = read_notice_int16(notice, sizeof(net_packet_header));
    const int16_t index = find_player_index(player_id);
    // During the start barrier the list must not shift, because sync_table and delivered are
    // indexed by position in it. The server only queues the departure, and
    // process_departed_players carries it out once the barrier is passed.
    if (network_globals.starting) {
        if (is_network_server()) {
            // Counts the missing data as received, so collect_sync_data does not wait for a player
            // who is gone. The entry is still sent out with the others, with length 0 if nothing
            // had come from the player.
            if (index >= 0)
                network_globals.sync_table[index].received = true;
            if (network_globals.departed_count < maximum_net_players)
                network_globals.departed_ids[network_globals.departed_count++] = player_id;
        }
        return;
    }
    // An id that is not listed has nothing to remove, which also covers a second notice for the
    // same player.
    if (index < 0)
        return;
    // The message has to be built before the entry is removed, because the argument points at the
    // name inside it.
    if (network_globals.network_state == net_Game_in_progress) {
        const data_format_argument name = {'s', network_globals.players[index].appearance.name, 0};
        char text[256];
        format_data_text(text, sizeof text, get_network_message_string(player_left_message),
                         &name, 1);
        post_interface_message("%s", text);
    }
    if (network_globals.setup_dialog) {
        if (is_network_server())
            release_departed_player_team(player_id);
        remove_player_list_entry(network_globals.setup_dialog, setup_player_list, player_id);
    }
    remove_listed_player(index);
    if (network_globals.network_state == network_state_gathering)
        refill_setup_player_list();
    if (is_network_server()) {
        // The start button and the online entry depend on the number of players, so both follow
        // only after the list has shrunk.
        if (network_globals.gather_dialog_running)
            follow_start_button();
        update_online_game();
        if (network_globals.network_state == net_Game_in_progress) {
            // The departure also goes out as a game command, the same one process_departed_players
            // sends for players who left during the start.
            command_buffer buffer;
            send_command(build_player_left_command(&buffer, player_id), net_server_player_id);
        }
    }
}

// Acts only in a setup or a running game. A barrier in progress notices the loss by itself,
// through network_server_lost in its next pass.
static void handle_disconnected()
{
    if (network_globals.network_state == network_state_gathering) {
        // Only records a result for the setup dialog; the session is not disposed here.
        network_globals.forced_dialog_result = dialog_result_leave;
    } else if (network_globals.network_state == net_Game_in_progress) {
        post_interface_message("%s", get_network_message_string(disconnected_message));
        set_game_end_state(1);
        // A client whose server is gone gets no more commands: end the game
        // as a failed start does.
        quit_current_game();
    }
}

static void handle_player_data_changed(const net_packet_header* notice)
{
    // The length stays 0 when no data is found. The id is read from the notice only after data of
    // the right size has been confirmed.
    int16_t     length = 0;
    const void* data = get_notice_player_data(notice, &length);
    if (!data || length != network_player_data_size) {
        print_warning("player data notice of %d bytes; dropped", length);
        return;
    }
    const int16_t      player_id = read_notice_int16(notice, sizeof(net_packet_header));
    player_information record;
    std::memcpy(&record, data, sizeof record);
    byte_swap_player_information(&record);
    update_player_information(player_id, &record, length);
}

void handle_network_notice(net_packet_header* notice)
{
    switch (notice->what) {
    case net_new_player_notice:
        handle_new_player(notice);
        break;
    case net_player_left_notice:
        handle_player_left(notice);
        break;
    case net_disconnected_notice:
        handle_disconnected();
        break;
    case net_player_data_changed_notice:
        handle_player_data_changed(notice);
        break;
    default:
        // The library's own bit is masked off, so the log shows the plain notice number.
        std::fprintf(stderr, "Unknown (%d) networking library packet\n",
                     notice->what & ~net_library_packet_bit);
        break;
    }
}

// ---------------------------------------------------------------- the lockstep game

enum : uint32_t
{
    network_wait_limit = 180000,  // milliseconds a barrier waits at most
    network_dialog_delay = 1000,  // milliseconds before its progress dialog shows
    network_wait_pause = 1        // milliseconds a waiting pass sleeps
};

enum : int16_t
{
    message_connect_failed = 3,
    message_waiting_for_player = 4,
    message_end_synchronization = 5,
    message_start_synchronization = 6,
    message_button_ok = 14,
    message_host_failed = 19
};

enum : int16_t
{
    server_command_start_clock = 0,
    server_command_stop_clock = 1
};

enum : int16_t
{
    connect_by_dialog = 0,
    connect_by_address = 1,
    connect_as_host = 2
};

// Every buffer for an error text here has this size. check_network_available copies up to this
// many bytes, so its caller must provide a message buffer at least as large.
constexpr int32_t network_error_text_size = 256;

// The server is gone, or dropped the local player: the library leaves a
// joined client without players then, and no barrier can complete.
static bool network_server_lost()
{
    const net_session* session = network_globals.session;
    if (!session)
        return true;
    // An empty player list means a loss only for a joined client, so a server and a session
    // without connections are excluded.
    return session->kind == net_session_network && !net_session_is_server(session) &&
           get_net_player_count(session) == 0;
}

static void pause_network_wait()
{
    // One millisecond is 1000000 nanoseconds. A signal may end the sleep early, which merely makes
    // the next pass come sooner.
    const timespec pause = {0, network_wait_pause * 1000000L};
    nanosleep(&pause, nullptr);
}

// Empties the queue in order, sending each command before the next is taken; a null pointer marks
// the empty queue.
void send_outgoing_commands()
{
    while (const command_header* command = dequeue_outgoing_command())
        send_command(command, net_server_player_id);
}

// The pump: runs inside every wait and setup dialog loop and once per turn
// of a network game's tick loop; every received packet is handled here.
static void pump_network_session()
{
    network_globals_data& network = network_globals;
    if (!network.session || network.network_state == network_state_none)
        return;
    // The connection to the online service is served even when the session is not active.
    idle_metaserver_connection();
    if (net_session_active(network.session)) {
        // Commands queued before the game is in progress stay in the queue until this state is
        // reached.
        if (network.network_state == net_Game_in_progress)
            send_outgoing_commands();
        if (net_session_is_server(network.session))
            idle_server_clock();
    }
    // Runs on every pass, active or not, so a session that is still connecting also makes
    // progress.
    idle_net_session(network.session);
}

void idle_network_game()
{
    pump_network_session();
}

void leave_network_game_state() {}

bool check_network_available(char* message)
{
    // The probe is a zeroed local record used only to ask whether a protocol can be selected. On
    // success message is left untouched.
    net_session probe{};
    if (select_net_session_protocol(&probe))
        return true;
    copy_string(message, get_string_list_text(load_optional_string_list('innu'), 0),
                network_error_text_size);
    return false;
}

// ---- Barriers

// One barrier wait: when it began, and whether its progress dialog shows.
struct network_wait
{
    uint32_t start;
    bool     dialog_open;
};

// Gives the next phase of a barrier its own full time limit. dialog_open is kept, so a dialog
// opened in an earlier phase is not opened again.
static void restart_network_wait(network_wait* wait)
{
    wait->start = machine_tick_count();
}

// One pass of a wait: pumps and answers whether to go on waiting. A lost
// server, the wait limit or the dialog's cancel end it; the dialog opens
// with text once the wait has lasted a second.
static bool continue_network_wait(network_wait* wait, const char* text)
{
    // Pumping comes first, so a loss that shows up in this pass ends the wait at once. The caller
    // tests its own condition again after each true.
    pump_network_session();
    if (network_server_lost())
        return false;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // it gives 512 milliseconds.
    const uint32_t elapsed = machine_tick_count() - wait->start;
    if (elapsed >= network_wait_limit)
        return false;
    if (elapsed >= network_dialog_delay) {
        // The pass that opens the dialog does not poll it; a cancel is looked for from the next
        // pass on.
        if (!wait->dialog_open) {
            wait->dialog_open = true;
            update_progress_dialog(progress_open, text, 0);
        } else if (update_progress_dialog(progress_poll, nullptr, 0) != 0) {
            return false;
        }
    }
    pause_network_wait();
    return true;
}

// Gives -1 when every entry has been received, and also for an empty player list, so the
// collecting loop then ends at once.
static int16_t first_player_without_sync_data()
{
    for (int16_t index = 0; index < network_globals.player_count; index++)
        if (!network_globals.sync_table[index].received)
            return index;
    return -1;
}

// Server: waits for every listed player's data, then hands each player's
// data to everybody. The dialog names the first player still missing.
static bool collect_sync_data(network_wait* wait)
{
    network_globals_data& network = network_globals;
    restart_network_wait(wait);
    int16_t shown = -1;
    char    text[network_error_text_size] = "";
    // The search is repeated on each pass, because the pump inside the wait may have marked
    // entries as received.
    for (int16_t missing; (missing = first_player_without_sync_data()) >= 0;) {
        // The text is formatted only when the first missing player changes, not on each pass of
        // about a millisecond.
        if (missing != shown) {
            const data_format_argument name = {'s', network.players[missing].appearance.name, 0};
            format_data_text(text, sizeof text,
                             get_network_message_string(message_waiting_for_player), &name, 1);
            if (wait->dialog_open)
                update_progress_dialog(progress_set_text, text, 0);
            shown = missing;
        }
        // The dialog opens with the general message. If this pass was the one that opened it, the
        // text naming the missing player replaces that message right away.
        const bool was_open = wait->dialog_open;
        if (!continue_network_wait(wait,
                                   get_network_message_string(message_end_synchronization)))
            return false;
        if (!was_open && wait->dialog_open)
            update_progress_dialog(progress_set_text, text, 0);
    }
    // Nothing is handed on before all entries are in, so a wait that fails sends out no partial
    // set.
    for (int16_t index = 0; index < network.player_count; index++) {
        const network_sync_entry& entry = network.sync_table[index];
        send_sync_data(false, static_cast<int16_t>(network.players[index].player_identifier),
                       entry.data, entry.length);
    }
    return true;
}

static bool every_player_delivered()
{
    for (int16_t index = 0; index < network_globals.player_count; index++)
        if (!network_globals.delivered[index])
            return false;
    return true;
}

// The barrier has three waits: for the begin signal, on the server for everybody's data, and for
// the delivery of every player's data. Each starts its own time limit, and the first to fail ends
// the whole barrier. Null data with length 0 is a valid contribution and is what the start and the
// end of a game pass.
bool synchronize_network_players(const void* data, int16_t length, int16_t progress_message)
{
    network_globals_data& network = network_globals;
    if (!network.session || length < 0 || length > network_sync_data_size)
        return false;
    const bool  server = net_session_is_server(network.session);
    const char* text = get_network_message_string(progress_message);
    if (server) {
        // The table must be empty before the begin signal goes out, since clearing it afterwards
        // could wipe an answer that had already arrived.
        std::memset(network.sync_table, 0, sizeof network.sync_table);
        send_sync_begin();
    }
    std::memset(network.delivered, 0, sizeof network.delivered);
    network_wait wait = {machine_tick_count(), false};
    bool         success = true;
    // The flag is not cleared on entry, so a begin signal that reached a client before this call
    // still counts and the loop ends without a wait. The server waits for the flag as well.
    while (success && !network.synchronization_flag)
        success = continue_network_wait(&wait, text);
    // The signal is used up whether or not the wait succeeded, so the next barrier needs a new
    // one.
    network.synchronization_flag = false;
    if (success) {
        send_sync_data(true, get_local_player_id(network.session), data, length);
        if (server)
            success = collect_sync_data(&wait);
    }
    if (success) {
        restart_network_wait(&wait);
        while (success && !every_player_delivered())
            success = continue_network_wait(&wait, text);
    }
    // Reached on success and on failure alike, so a progress dialog never outlives the barrier.
    if (wait.dialog_open)
        update_progress_dialog(progress_close, nullptr, 0);
    return success;
}

// Catches up on departures queued during the start barrier, now that shifting the list can no
// longer upset the sync table. Each player leaves the list first, so the online update reports the
// reduced count; then the command is sent and the library drops the player.
void process_departed_players()
{
    network_globals_data& network = network_globals;
    for (int16_t index = 0; index < network.departed_count; index++) {
        const int16_t player_id = network.departed_ids[index];
        const int16_t listed = find_player_index(player_id);
        // An id may no longer be listed; its command and its removal from the session still
        // follow.
        if (listed >= 0)
            remove_listed_player(listed);
        update_online_game();
        command_buffer command;
        send_command(build_player_left_command(&command, player_id), net_server_player_id);
        drop_net_player(network.session, player_id);
    }
    network.departed_count = 0;
}

bool synchronize_network_game_start()
{
    network_globals_data& network = network_globals;
    network.departed_count = 0;
    // While this is set, handle_player_left queues departures and leaves the list alone. It must
    // therefore cover exactly the barrier.
    network.starting = true;
    const bool success =
        synchronize_network_players(nullptr, 0, message_start_synchronization);
    network.starting = false;
    if (success && is_network_server()) {
        // The clock starts only after everybody has passed the barrier, and only on success.
        send_server_command(server_command_start_clock);
        process_departed_players();
    }
    // The state changes even after a failed barrier; callers must look at the result or at
    // network_start_failed to tell the two apart.
    network.network_state = net_Game_in_progress;
    network_start_failed = !success;
    return success;
}

// ---- Sessions

bool leave_network_game(bool disconnect, bool force)
{
    network_globals_data& network = network_globals;
    bool                  spared = false;
    if (network.session) {
        if (force || network.network_state != network_state_next_game) {
            // Set before the disposal, so a notice handled meanwhile finds neither a setup nor a
            // running game to act on.
            network.network_state = network_state_leaving;
            if (is_network_server())
                send_server_command(server_command_stop_clock);
            dispose_net_session(network.session);
            // While the online service is connected the module keeps running, and whoever
            // disconnects later has to stop it.
            if (!metaserver_connected())
                ProtocolStopModule(internet_launch_kind);
            network.session = nullptr;
            network.network_state = network_state_none;
        } else {
            spared = true;
        }
    }
    if (disconnect && !spared)
        disconnect_from_metaserver();
    return disconnect && spared;
}

// The text of an 'inmn' message with the library's error text in it.
static void show_connection_error(int16_t message, const char* error_text)
{
    char                       text[network_error_text_size];
    const data_format_argument argument = {'s', error_text, 0};
    format_data_text(text, sizeof text, get_network_message_string(message), &argument, 1);
    show_network_error_dialog(text, get_network_message_string(message_button_ok));
}

static bool join_described_game(const network_game_description* description,
                                const player_information* wire_player, uint32_t launch_kind,
                                char* error_text)
{
    // Stays null for a ten launch, which joins without a configuration. Otherwise it belongs to
    // this function and is disposed whether or not the join succeeds.
    NMConfig* configuration = nullptr;
    if (launch_kind != ten_launch_kind) {
        configuration = build_protocol_config(launch_kind, description->game_name,
                                              description->host_address, description->port);
        if (!configuration)
            return false;
    }
    const bool joined = join_net_session(
        network_globals.session, configuration, wire_player->appearance.name,
        description->password, wire_player, network_player_data_size, error_text,
        network_error_text_size, false);
    if (configuration)
        ProtocolDisposeConfig(configuration);
    return joined;
}

static bool host_described_game(network_game_description* description,
                                const player_information* wire_player, uint32_t launch_kind,
                                char* error_text)
{
    // The port is written into the caller's description, so what is later announced names the port
    // actually hosted on. Address 0 is passed because a host has no peer to name.
    description->port = network_default_port;
    NMConfig* configuration =
        build_protocol_config(launch_kind, description->game_name, 0, description->port);
    if (!configuration)
        return false;
    const bool hosted = host_net_session(network_globals.session, configuration,
                                         description->password, 0, error_text,
                                         network_error_text_size);
    ProtocolDisposeConfig(configuration);
    // Failures of hosting and of the host's own join are reported here, each with its own message,
    // so connect_network_game shows nothing more for this mode.
    if (!hosted) {
        show_connection_error(message_host_failed, error_text);
        return false;
    }
    // The host must also join its own session as a player, without a configuration. If that fails,
    // the hosted session stays open until host_or_join_network_game disposes it.
    if (join_net_session(network_globals.session, nullptr, wire_player->appearance.name,
                         description->password, wire_player, network_player_data_size,
                         error_text, network_error_text_size, true))
        return true;
    show_connection_error(message_connect_failed, error_text);
    return false;
}

bool connect_network_game(network_game_description* description, player_information* player,
                          uint32_t launch_kind, int16_t mode)
{
    char first_game[128];
    // The flag is set before the record is copied for sending, so the other players receive it
    // too.
    if (application_installed(get_port_message(first_game, sizeof first_game,
                                               port_message_first_game_name)))
        player->flags |= network_player_flag_first_game_installed;
    // The library gets a byte-swapped copy, while the caller's record stays in host order for
    // further use.
    player_information wire_player = *player;
    byte_swap_player_information(&wire_player);
    char error_text[network_error_text_size] = "";
    bool connected = false;
    switch (mode) {
    case connect_by_dialog:
        connected = run_join_or_gather_dialog(launch_kind, network_globals.session,
                                              player->appearance.name, description->game_name,
                                              description->password, &wire_player,
                                              network_player_data_size);
        break;
    case connect_by_address:
        connected = join_described_game(description, &wire_player, launch_kind, error_text);
        if (!connected)
            show_connection_error(message_connect_failed, error_text);
        break;
    case connect_as_host:
        connected = host_described_game(description, &wire_player, launch_kind, error_text);
        break;
    default:
        break;
    }
    explicit_bzero(&wire_player, sizeof wire_player);
    // Tests the session alone, so it also covers a host that came out of the dialog. The player
    // limit applies only on the hosting side.
    if (connected && net_session_is_server(network_globals.session)) {
        reset_server_clock();
        set_net_max_players(network_globals.session, description->parameters.player_limit);
    }
    return connected;
}

// Offline games pass a null online record and get -1 as their identifiers. connection_failed is
// optional and is set only when connecting itself fails, which lets the caller tell that from a
// setup the player gave up.
bool host_or_join_network_game(game_setup* setup, network_game_description* description,
                               player_information* player, int16_t mode, uint32_t launch_kind,
                               const online_game_info* online, bool* connection_failed)
{
    // Without a session connection_failed stays unset, so run_network_game_setup returns to the
    // main menu and does not show the dialog again.
    if (!create_network_session(launch_kind))
        return false;
    network_globals.online_game_identifier = online ? online->game_identifier : -1;
    player->status_values[player_online_user_value] = online ? online->user_id : -1;
    player->appearance.badge_frame = online ? online->online_value : int16_t{-1};
    bool result = false;
    // The records of the players already there arrive while connecting; the
    // packet handlers keep them only while a setup dialog may show them.
    network_globals.network_state = network_state_gathering;
    const bool connected = connect_network_game(description, player, launch_kind, mode);
    // Only a state still at gathering is put back, so a change made while connecting is not
    // overwritten.
    if (network_globals.network_state == network_state_gathering)
        network_globals.network_state = network_state_session;
    if (connected)
        result = gather_network_game(setup, description, false);
    else if (connection_failed)
        *connection_failed = true;
    // Forced, so no state can spare the session. The online service is left only when the game
    // came from it.
    if (!result)
        leave_network_game(online != nullptr, true);
    return result;
}

// ---- The shell's hooks

// The "networking" record after a setup: the description only on the server.
static void save_setup_preferences(const network_game_description* description,
                                   const player_information* player, const game_setup* setup,
                                   uint32_t protocol)
{
    save_network_preferences(is_network_server() ? description : nullptr, player, setup,
                             &protocol);
}

// Through the online service; -1 goes back to the setup dialog.
static int16_t run_online_network_setup(game_setup* setup, network_game_description* description,
                                        player_information* player, uint32_t protocol,
                                        metaserver_preferences* online, char* password)
{
    switch (metaserver_login(description, player, online->login_name, password)) {
    case metaserver_login_done:
        save_network_preferences(nullptr, player, setup, &protocol);
        if (run_metaserver_lobby(setup, description, player, protocol, true)) {
            save_setup_preferences(description, player, setup, protocol);
            return network_setup_start;
        }
        // The order matters: leave_network_game does not stop the module while the service is
        // connected, so it is stopped here after the disconnect.
        disconnect_from_metaserver();
        ProtocolStopModule(internet_launch_kind);
        return network_setup_main_menu;
    case metaserver_login_ask_again:
    case metaserver_login_refused:
        return -1;
    case metaserver_login_launch:
        return network_setup_closing_picture;
    default:
        return network_setup_main_menu;
    }
}

// Hosting or joining straight from the command line's "ten " launch.
static int16_t run_launched_network_setup(game_setup* setup,
                                          network_game_description* description,
                                          player_information* player)
{
    // A failed launch has no setup dialog to return to and ends at the closing picture.
    if (!host_or_join_network_game(setup, description, player, connect_by_address,
                                   ten_launch_kind, nullptr, nullptr))
        return network_setup_closing_picture;
    save_setup_preferences(description, player, setup, ten_launch_kind);
    return network_setup_start;
}

int16_t run_network_game_setup(int16_t launch_flag, game_setup* setup)
{
    network_game_description description;
    player_information       player;
    uint32_t                 protocol = 0;
    if (!load_network_preferences(&description, &player, setup, &protocol))
        return network_setup_main_menu;
    setup->parameters = description.parameters;
    player.team = -1;
    if (launch_flag)
        return run_launched_network_setup(setup, &description, &player);
    // Each round of the loop starts again from the description as loaded, because a failed attempt
    // may have changed its fields.
    const network_game_description stored = description;
    metaserver_preferences online;
    load_metaserver_preferences(&online);
    // Cleared before the dialog receives the flags, so the bit, if found set later, comes from
    // this run and not from the stored preferences.
    online.flags = static_cast<int16_t>(online.flags & ~metaserver_flag_appearance_changed);
    for (;;) {
        description = stored;
        // The typed password lives only until the login has turned it into
        // the account key.
        char password[16] = "";
        if (!run_network_setup_dialog(&player.appearance, &protocol, &online.flags,
                                      online.login_name, password)) {
            OPENSSL_cleanse(password, sizeof password);
            return network_setup_main_menu;
        }
        store_metaserver_preferences(&online);
        if (online.flags & metaserver_flag_use_service) {
            const int16_t result =
                run_online_network_setup(setup, &description, &player, protocol, &online, password);
            // Wiped on each way out of the round, before the result is looked at. A plain memset
            // just before the buffer goes out of scope could be optimized away.
            OPENSSL_cleanse(password, sizeof password);
            if (result >= 0)
                return result;
            continue;
        }
        OPENSSL_cleanse(password, sizeof password);
        bool connection_failed = false;
        if (host_or_join_network_game(setup, &description, &player, connect_by_dialog, protocol,
                                      nullptr, &connection_failed)) {
            save_setup_preferences(&description, &player, setup, protocol);
            return network_setup_start;
        }
        // Only a failed connection shows the dialog again; giving up while gathering goes to the
        // main menu.
        if (!connection_failed)
            return network_setup_main_menu;
    }
}

// ---- The end of a game

// The map proposed for the next game: a won game's (result 1) or another
// result 2's, as the played map's mesh header names them; -1 for none.
static tag find_next_network_map(tag played_map, int16_t result)
{
    // The header is read as a raw record, so these two fields must keep their places in it.
    static_assert(offsetof(mesh_header, reached_level) == 156);
    static_assert(offsetof(mesh_header, tested_level) == 160);
    mesh_header header;
    if ((result != 1 && result != 2) || !read_mesh_header(played_map, &header))
        return -1;
    return result == 1 ? header.reached_level : header.tested_level;
}

// Back to the online lobby once a game without a follower has ended; true
// when the lobby set up the next game.
static bool return_to_online_lobby(game_setup* setup)
{
    network_game_description description;
    player_information       player;
    uint32_t                 protocol = 0;
    if (!load_network_preferences(&description, &player, setup, &protocol))
        return false;
    // The lobby runs with the launch kind of the game just played, while the protocol loaded above
    // is only saved back with the preferences.
    if (run_metaserver_lobby(setup, &description, &player, network_globals.launch_kind, false)) {
        save_setup_preferences(&description, &player, setup, protocol);
        // With this state an unforced leave_network_game spares the session that the lobby has
        // just set up.
        network_globals.network_state = network_state_next_game;
        return true;
    }
    leave_network_game(true, false);
    ProtocolStopModule(internet_launch_kind);
    return false;
}

// Returns true only when a next game is ready on a live session. Otherwise the session is gone,
// though the online connection may remain after the game for the lobby.
bool end_network_game(game_setup* setup, int16_t result, bool leaving)
{
    network_globals_data& network = network_globals;
    if (leaving) {
        leave_network_game(true, false);
        return false;
    }
    bool connected = true;
    tag  next_map = -1;
    if (result == 0) {
        // Result 0 gives up the session at once but stays with the online service. The end dialog
        // then runs as unconnected, on the description that leaving does not clear.
        leave_network_game(false, false);
        connected = false;
    } else {
        next_map = find_next_network_map(setup->parameters.map, result);
        // The clock is stopped before the barrier, so the server tells the clients that the turns
        // are over before everybody synchronizes.
        if (is_network_server())
            send_server_command(stop_clock_verb);
        if (synchronize_network_players(nullptr, 0, message_end_synchronization))
            network.network_state = network_state_session;
        else {
            std::fprintf(stderr, "netunsync failed.  What's that mean?\n");
            // Without the host the post-game dialog has nobody to talk to.
            connected = !network_server_lost();
        }
    }
    recount_players_and_teams();
    mark_game_evaluation_in_use();
    send_game_score_to_metaserver(network.online_game_identifier);
    if (run_network_game_end_dialog(&network.description, connected)) {
        // When the played map names no follower, the next game is proposed on the same map.
        if (next_map != -1)
            network.description.parameters.map = next_map;
        if (gather_network_game(setup, &network.description, true)) {
            network.network_state = network_state_next_game;
            return true;
        }
    }
    // After result 0 the session is already null and this does nothing. The service is not
    // disconnected, since the next line needs it to go back to the lobby.
    leave_network_game(false, false);
    return metaserver_connected() && return_to_online_lobby(setup);
}

