// The controls that show network games from their 712-byte descriptions:
// the panel 'game' that describes one game in full, and the two game lists
// of the lobby, 'gaml' and 'opak', whose rows are descriptions. Both lists
// keep beside each row a slot of one shared table of 32 ping slots; while
// their dialog idles they ping the hosts, write the average echo times into
// the rows, count running games down and keep themselves sorted. The ping
// service's thread only adds replies to the slots (under the table's lock).
#pragma once

#include <cstdint>
#include <string>

#include "interface/dialogs.h"
#include "network/vosk_networking.h"

constexpr uint32_t game_info_control_kind = 'game';
constexpr uint32_t game_list_control_kind = 'gaml';
constexpr uint32_t room_game_list_control_kind = 'opak';

constexpr int32_t game_ping_slot_count = 32;
constexpr int16_t maximum_pings_per_host = 10;
constexpr int32_t ping_unmeasured = 0;
constexpr int32_t ping_none = 0x7fffffff;

// List flags of a row (the description's flags word).
enum : uint16_t
{
    game_row_running = 0x01,     // not joinable; shows its time left
    game_row_password = 0x02,
    game_row_unavailable = 0x04, // not playable here
    game_row_full = 0x10
};

// The list fields of a description: where they lie in the record.
inline int32_t& game_arrival(network_game_description* game)
{
    return reinterpret_cast<int32_t&>(game->online_value);
}
inline int16_t& game_time_left(network_game_description* game) // seconds, -1 not given
{
    return reinterpret_cast<int16_t&>(game->lobby_value);
}

intptr_t game_info_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);
intptr_t game_list_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);
intptr_t room_game_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                        void* parameter);

// Shows the game in the 'game' panel; plug-in -1 takes the last one the
// game requires (none when its list does not decode).
void set_game_info(dialog_record* dialog, int16_t control, const network_game_description* game,
                   int16_t plugin_index);

// ---- 'gaml' (dialog and control id first; another control does nothing) ----

// Adds the row and gives its host the first free ping slot (none when all 32
// are taken).
void add_game_list_entry(dialog_record* dialog, int16_t control, const network_game_description* game);
// Replaces the row of the same host, keeping its measured ping.
void update_game_list_entry(dialog_record* dialog, int16_t control, const network_game_description* game);
void remove_game_list_entry(dialog_record* dialog, int16_t control, uint32_t host_address);
void select_game_list_entry(dialog_record* dialog, int16_t control, uint32_t host_address);
bool get_selected_game_list_entry(dialog_record* dialog, int16_t control, network_game_description* game);
// Removes every row and clears the ping table.
void clear_game_list(dialog_record* dialog, int16_t control);

// ---- 'opak': the same over the games of the rooms ----

void add_peer_list_entry(dialog_record* dialog, int16_t control, const network_game_description* game);
void update_peer_list_entry(dialog_record* dialog, int16_t control, const network_game_description* game);
void remove_peer_list_entry(dialog_record* dialog, int16_t control, uint32_t host_address);
void select_peer_list_entry(dialog_record* dialog, int16_t control, uint32_t host_address);
bool get_selected_peer_list_entry(dialog_record* dialog, int16_t control, network_game_description* game);
void clear_peer_list(dialog_record* dialog, int16_t control);

// Opens the ping service with the lists' reply procedure; when it opens,
// clears the ping table and lets replies reach it.
void start_game_list_pings();

// The reply procedure the ping service calls on its thread: every slot in
// use with that address counts a reply and adds the time.
void record_game_list_ping_reply(void* context, uint32_t address, int16_t sequence, int32_t echo_time);

// Tests: a slot's pings sent, replies and round-trip total read together
// (false when no slot holds the address), and the ping table as when the
// service opened (every slot scanned by replies).
bool get_game_ping_slot_for_testing(uint32_t host_address, int16_t* pings_sent, int16_t* replies,
                                    int32_t* total);
void reset_game_pings_for_testing(bool service_open);

// Tests: the panel's text as drawn, lines ended by line feeds.
void get_game_info_text_for_testing(dialog_record* dialog, int16_t control, std::string* text);

// Tests: the description the last 'game' panel was given, null before any.
const network_game_description* get_game_info_for_testing();
