// The lobby of the online meeting service as the room chooser, the game
// lists and the network game reach it: the table of the service's rooms,
// entering a room, whether the room entered is a restricted one, and the
// reports of the network game's listing, start and score. The lobby itself
// comes later; until then these are stand-ins. Main thread only.
#pragma once

#include <cstdint>

struct dialog_record;
struct network_game_description;
struct player_information;

constexpr int16_t room_table_size = 128;

// One room of the table.
struct metaserver_room
{
    int16_t  number;
    int16_t  second_count;
    uint32_t address;
    uint16_t port;
    int16_t  kind; // 1 and 2 carry badges; 1 is restricted
};

// The room in the slot; false for an empty slot.
bool get_room(int16_t slot, metaserver_room* room);

// The number of slots of the room table.
int16_t get_room_table_size();

// The level the room login accepted: rooms numbered at or above it are closed.
int16_t get_room_login_level();

// Enters the room of the slot (forward: searching up from it when it cannot
// be entered) and redraws the control; the slot entered, -1 for none.
int16_t join_metaserver_room(dialog_record* dialog, int16_t control, int16_t slot, bool forward);

// True while the room entered is a restricted one.
bool in_restricted_room();
void set_in_restricted_room(bool restricted);

// True while the service's lobby is connected.
bool metaserver_connected();

// The network game's listing: verb 0 creates, 1 updates, 2 removes it.
enum : int16_t
{
    metaserver_game_create = 0,
    metaserver_game_update = 1,
    metaserver_game_remove = 2
};
void send_game_to_metaserver(int16_t verb, const network_game_description* description,
                             uint32_t value);
// The game started with these players; value is the listed game's identifier.
void send_game_start_to_metaserver(int32_t value, const player_information* players,
                                   int16_t count, int32_t start_value);
void send_game_score_to_metaserver(int32_t value);
// The keep-alive, from the network game's idle work.
void idle_metaserver_connection();
void disconnect_from_metaserver();
