#include "network/vosk_networking.h"

#include "base/errors.h"
#include "base/machine.h"
#include "base/stand_ins.h"
#include "base/string_functions.h"
#include "game/shell.h"
#include "interface/dialogs.h"
#include "interface/interface_messages.h"
#include "interface/player_lists.h"
#include "interface/progress_dialog.h"
#include "network/game_packets.h"
#include "network/net_connections.h"
#include "network/network_players.h"
#include "online/metaserver_lobby.h"
#include "tags/string_lists.h"
#include "units/monster_commands.h"

#include <cstdio>
#include <cstring>

network_globals_data network_globals;
bool                 network_start_failed = false;

// Entries of 'inmn' used here.
enum : int16_t
{
    player_left_message  = 7,  // the player's name
    disconnected_message = 20,
    join_refused_message = 30
};

enum : uint32_t
{
    online_game_closed      = 0x10,
    online_game_in_progress = 0x1
};

void reset_network_state(uint32_t launch_kind)
{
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
    return std::memchr(name, '\0', size) != nullptr;
}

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
    if (!accepted && refusal && size > 0)
        copy_string(refusal, get_network_message_string(join_refused_message), size);
    return accepted;
}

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

bool is_network_server()
{
    return network_globals.session && net_session_is_server(network_globals.session) &&
           get_local_player_id(network_globals.session) == network_server_player_id;
}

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
    network_game_description* description = is_network_server()
                                                 ? &network_globals.host_description
                                                 : &network_globals.description;
    description->player_count = static_cast<uint8_t>(network_globals.player_count);
    uint32_t flags = 0;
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
    int16_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(notice) + offset, sizeof value);
    return value;
}

// Name, player id, the record in its stored order.
static void handle_new_player(const net_packet_header* notice)
{
    constexpr int32_t id_offset = sizeof(net_packet_header) + net_player_name_size;
    constexpr int32_t record_offset = id_offset + 2;
    if (notice->length != record_offset + network_player_data_size) {
        print_warning("new player notice of %d bytes; dropped", notice->length);
        return;
    }
    const int16_t      player_id = read_notice_int16(notice, id_offset);
    player_information record;
    std::memcpy(&record, reinterpret_cast<const uint8_t*>(notice) + record_offset, sizeof record);
    byte_swap_player_information(&record);
    if (!name_ends_within(record.appearance.name, sizeof record.appearance.name) ||
        !name_ends_within(record.appearance.team_name, sizeof record.appearance.team_name)) {
        print_warning("new player #%d with an unterminated name; dropped", player_id);
        return;
    }
    int16_t index = find_player_index(player_id);
    if (index < 0) {
        if (network_globals.player_count >= maximum_net_players) {
            print_warning("new player #%d beyond %d players; dropped", player_id,
                          int{maximum_net_players});
            return;
        }
        index = network_globals.player_count++;
        std::memset(&network_globals.players[index], 0, sizeof(player_information));
        network_globals.players[index].captain_identifier = -1;
        network_globals.players[index].player_identifier = player_id;
    }
    if (player_id == network_server_player_id)
        record.status_values[player_ready_value] = 1;
    if (network_globals.network_state == network_state_gathering) {
        record.player_identifier = player_id;
        network_globals.players[index] = record;
        refill_setup_player_list();
        if (is_network_server()) {
            network_globals.host_description.parameters.game_flags &=
                ~network_game_flag_next_in_series;
            send_game_description();
            follow_start_button();
        }
    }
    if (is_network_server() && network_globals.launch_kind == ten_launch_kind)
        for (int16_t i = 0; i < network_globals.player_count; i++)
            send_player_information(static_cast<uint8_t>(player_id),
                                    static_cast<int16_t>(network_globals.players[i].player_identifier),
                                    &network_globals.players[i]);
}

static void remove_listed_player(int16_t index)
{
    for (int16_t i = index; i + 1 < network_globals.player_count; i++)
        network_globals.players[i] = network_globals.players[i + 1];
    network_globals.player_count--;
}

static void handle_player_left(const net_packet_header* notice)
{
    if (notice->length < static_cast<int32_t>(sizeof(net_packet_header)) + 2)
        return;
    const int16_t player_id = read_notice_int16(notice, sizeof(net_packet_header));
    const int16_t index = find_player_index(player_id);
    if (network_globals.starting) {
        if (is_network_server()) {
            if (index >= 0)
                network_globals.sync_table[index].received = true;
            if (network_globals.departed_count < maximum_net_players)
                network_globals.departed_ids[network_globals.departed_count++] = player_id;
        }
        return;
    }
    if (index < 0)
        return;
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
        if (network_globals.gather_dialog_running)
            follow_start_button();
        update_online_game();
        if (network_globals.network_state == net_Game_in_progress) {
            command_buffer buffer;
            send_command(build_player_left_command(&buffer, player_id), net_server_player_id);
        }
    }
}

static void handle_disconnected()
{
    if (network_globals.network_state == network_state_gathering) {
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
        std::fprintf(stderr, "Unknown (%d) networking library packet\n",
                     notice->what & ~net_library_packet_bit);
        break;
    }
}

// Stand-in until the sessions exist: the start-up registers the one
// protocol, so one is available.
bool check_network_available(char* message)
{
    announce_stand_in_call("vosk_networking", "check_network_available");
    message[0] = '\0';
    return true;
}

int16_t run_network_game_setup(int16_t, game_setup*)
{
    announce_stand_in_call("vosk_networking", "run_network_game_setup");
    return 0;
}

bool synchronize_network_game_start()
{
    announce_stand_in_call("vosk_networking", "synchronize_network_game_start");
    return true;
}

void idle_network_game()
{
    announce_stand_in_call("vosk_networking", "idle_network_game");
}

void leave_network_game_state()
{
    announce_stand_in_call("vosk_networking", "leave_network_game_state");
}

bool end_network_game(game_setup*, int16_t, bool)
{
    announce_stand_in_call("vosk_networking", "end_network_game");
    return false;
}
