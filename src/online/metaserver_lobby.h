// The lobby of the online meeting service as the login, the room chooser,
// the game lists and the network game reach it: the lobby context, the table
// of the service's rooms, entering a room, the client's events, whether the
// room entered is a restricted one, and the reports of the network game's
// listing, start and score. Main thread only.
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

// The record every client event is handed with.
struct metaserver_lobby_context
{
    int16_t                   state; // metaserver_state_...
    dialog_record*            dialog; // the lobby dialog while it exists, else the open sub-dialog
    network_game_description* description;
    player_information*       player;
    int32_t                   room_player_id;
    int16_t                   own_icon_value; // -1 until the service reports it
    int16_t                   current_room;   // slot, -1 none
    bool                      sub_dialog_open = false; // a lobby sub-dialog runs in dialog's place
};

enum : int16_t
{
    metaserver_state_not_logged_in = 0,
    metaserver_state_connecting = 1,
    metaserver_state_in_room = 2,
    metaserver_state_code_3 = 3,
    metaserver_state_code_2 = 4,
    metaserver_state_code_1 = 5,
    metaserver_state_cancelled = 6,
    metaserver_state_no_connection = 7,
    metaserver_state_no_room = 8,
    metaserver_state_refused = 9,
    metaserver_state_launch = 10,
    metaserver_state_connection_lost = 11,
    metaserver_state_preferences_updated = 12,
    metaserver_state_update_available = 13,
    metaserver_state_code_14 = 14,
    metaserver_state_code_15 = 15
};

metaserver_lobby_context* get_metaserver_lobby_context();

// The lobby dialog's controls.
enum : int16_t
{
    lobby_room_chooser = 2,
    lobby_player_list = 3,
    lobby_game_list = 4,
    lobby_chat_log = 5,
    lobby_leave_button = 6,
    lobby_host_button = 7,
    lobby_join_button = 8,
    lobby_chat_edit = 9,
    lobby_mark_button = 10,
    lobby_info_button = 11,
    lobby_find_button = 12,
    lobby_buddy_button = 13,
    lobby_player_tabs = 14,
    lobby_game_tabs = 15,
    lobby_send_button = 16,
    lobby_settings_button = 17,
    lobby_peer_game_list = 18,
    lobby_order_list = 19,
    lobby_buddy_list = 20
};

// The 'medi' dialog the events change while it exists (the lobby sets it;
// a sub-dialog running over it does not replace it), null when none.
void           set_metaserver_lobby_dialog(dialog_record* dialog);
dialog_record* get_metaserver_lobby_dialog();

// Own data arrived (event 19) since the flag was last cleared.
bool own_metaserver_data_arrived();
void clear_own_metaserver_data_arrived();

// Brings a listed game's signature to this build's network version and sets
// its "not playable here" flag (0x4) unless the map is known, its plug-ins
// are present and the signatures match.
void prepare_listed_game(network_game_description* game);

// The values of the last update available packet, kept for the updater.
struct metaserver_update_values
{
    bool     available;
    int32_t  size;
    uint32_t address;
    int16_t  port;
};
metaserver_update_values* get_metaserver_update_values();

// The client's event procedure while the lobby context is its context.
void handle_metaserver_event(int16_t event, const void* data, int32_t length, void* context);

// The table: allocated once, emptied on later calls; disposing frees it.
void initialize_room_table();
void dispose_room_table();
// An empty slot gets a new room; an occupied one is updated but keeps its kind.
void add_room(int16_t slot, int16_t number, int16_t second_count, uint32_t address,
              uint16_t port, int16_t kind);
void delete_room(int16_t slot);
// The next occupied slot after slot (from 0 when -1), wrapping; -1 for none.
int16_t next_room(int16_t slot, bool forward);
bool    room_exists(int16_t slot);
// True once after any add or update.
bool    room_table_changed();
int16_t count_rooms();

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
