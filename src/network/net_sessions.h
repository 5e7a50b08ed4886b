// The session of a network game: one machine hosts (it is the server and a
// player of its own game), the others join it; every packet goes to the
// server, which stamps the true sender into it and passes it on. The game owns
// one session, gives it its procedures and calls idle_net_session every frame;
// what arrives reaches its packet handler on the main thread, in machine order.
//
// Every packet starts with an 8-byte header, big-endian on the wire:
//   what u16 (bit 15: a library packet, kind in bits 0-14; else a game packet)
//   length u16 (header included, 8 to 4096), receiver u8, sender u8, 0 u16.
// Receivers 254 and 255 mean the server and every player.
#pragma once

#include "base/byte_swapping.h"
#include "network/circular_queue.h"
#include "network/yarl.h"

#include <atomic>
#include <cstdint>
#include <mutex>

enum
{
    maximum_net_players = 16,
    net_packet_buffer_size = 4096,
    net_player_name_size = 32,
    net_password_size = 64,
    maximum_net_player_data_size = 128,
    maximum_net_game_data_size = 480,
    net_refusal_text_size = 256
};

enum : uint8_t
{
    net_server_player_id = 254,
    net_every_player_id = 255
};

enum : uint16_t
{
    net_library_packet_bit = 0x8000,
    // Library packets, by kind.
    net_join_request = 0,
    net_player_data_changed = 1,
    net_game_data_update = 2,
    net_new_player = 3,
    net_join_refused = 4,
    net_player_left = 5,
    net_game_data = 6,
    net_session_closed = 7,
    // Notices, what the library tells the game through its status queue.
    net_new_player_notice = 0x8000,
    net_player_left_notice = 0x8001,
    net_disconnected_notice = 0x8002,
    net_player_data_changed_notice = 0x8003,
    net_game_data_notice = 0x8004
};

struct net_packet_header
{
    uint16_t what;
    uint16_t length;
    uint8_t  receiver;
    uint8_t  sender;
    uint16_t reserved;
};
static_assert(sizeof(net_packet_header) == 8);

// The byte-swap programs of the library packets: the header alone, and the
// header with the s16 fields that follow it in kinds 5, 1 and 3.
extern const byte_swap_definition header_only_byteswap_packet;
extern const byte_swap_definition full_byteswap_packet;
extern const byte_swap_definition player_data_changed_byteswap_packet;
extern const byte_swap_definition new_player_byteswap_packet;

// Swaps a library packet between machine and network order; to_network tells
// which order it is in now, so that its kind can be read.
void byteswap_library_packet(net_packet_header* packet, bool to_network);

typedef void (*net_packet_handler)(net_packet_header* packet);
typedef void (*net_byte_swap_procedure)(net_packet_header* packet, bool to_network);
// Codes: 0 show with text, 5 progress in 256ths, 4 poll (non-zero: cancelled), 3 hide.
typedef int32_t (*net_status_procedure)(int16_t code, const char* text, int32_t value);
typedef const char* (*net_string_procedure)(int16_t index);
// The host's decision on a joining player; a refusal writes its text into
// refusal (size bytes).
typedef bool (*net_join_check)(const void* player_data, int16_t length, char* refusal,
                               int32_t size);
// The host's decision on "player data changed" sent by sender about player;
// it may mend the data (in its stored order) before it is taken.
typedef bool (*net_player_data_check)(int16_t sender, int16_t player, void* player_data);

// Indexes of the string procedure's texts.
enum : int16_t
{
    net_string_join_waiting = 0,
    net_string_join_cancelled = 1,
    net_string_join_timed_out = 2,
    net_string_connect_failed = 3, // formatted with the error code
    net_string_listen_failed = 4,  // formatted with the error code
    net_string_server_queues_failed = 5,
    net_string_no_server_memory = 6,
    net_string_disconnect_failed = 7,
    net_string_server_shutdown_failed = 8,
    net_string_password_needed = 9,
    net_string_password_wrong = 10
};

enum : int16_t
{
    net_session_network = 0,
    net_session_without_connections = 1 // the "ten " launch
};

enum : uint16_t
{
    net_session_state_none = 0,
    net_session_state_created = 1,
    net_session_state_connected = 2,
    net_session_state_closing = 4
};

enum : int16_t
{
    net_join_idle = 0, // not joining, or joined
    net_join_waiting = 2,
    net_join_refused_state = 4
};

struct net_player_entry
{
    char    name[net_player_name_size];
    int16_t player_id;
    uint8_t unused[10];
};

// A server slot's life: the select thread reserves a free slot for an
// accepted connection so that its bytes have a queue at once; only the main
// thread lists, closes and frees it.
enum : uint8_t
{
    net_slot_free = 0,
    net_slot_reserved = 1,
    net_slot_listed = 2,
    net_slot_closing = 3
};

struct net_server_slot
{
    std::atomic<uint8_t> state;
    int16_t              player_id; // -1 when free
    NMEndpoint*          connection; // null for the host's own player
    int16_t              context_index; // -1 without a connection
    uint16_t             flags; // bit 0 joined
    uint8_t              player_data[maximum_net_player_data_size];
    int16_t              player_data_length;
    circular_queue       incoming;
    circular_queue       outgoing;
};

struct net_server
{
    int32_t           host_option; // kept; nothing reads it
    std::atomic<bool> listening;
    NMEndpoint*       listener;
    uint8_t           game_data[maximum_net_game_data_size];
    int16_t           game_data_length;
    char              game_password[net_password_size];
    int16_t           player_count;
    net_player_entry  players[maximum_net_players];
    net_server_slot   slots[maximum_net_players];
};

// What the select thread tells the main thread about connections.
struct net_connection_event
{
    uint8_t kind; // net_connection_accepted or net_connection_gone
    bool    tell; // gone: the others hear that the player left
    int16_t context_index;
    int16_t slot;
};

enum : uint8_t
{
    net_connection_accepted = 1,
    net_connection_gone = 2
};

enum
{
    net_connection_event_capacity = 64 // two per context and the listener's, with room
};

struct net_session
{
    int16_t                 kind;
    int32_t                 is_server;
    uint16_t                state;
    net_packet_handler      packet_handler;
    net_byte_swap_procedure byte_swap_procedure;
    net_status_procedure    status_procedure;
    net_string_procedure    string_procedure;
    net_join_check          join_check;
    net_player_data_check   player_data_check;
    int16_t                 queue_size;
    int16_t                 player_data_size;
    circular_queue          client_incoming;
    circular_queue          client_outgoing;
    circular_queue          client_status;
    int16_t                 local_player_id;
    int16_t                 join_state;
    char*                   error_text;
    int32_t                 error_text_size;
    NMEndpoint*             server_connection;
    int16_t                 server_context; // its context's index
    char                    player_name[net_player_name_size];
    char                    game_password[net_password_size];
    int16_t                 player_count;
    net_player_entry        players[maximum_net_players];
    net_server*             server;

    std::mutex           event_lock; // held only for a copy, never across a Protocol call
    net_connection_event events[net_connection_event_capacity];
    int32_t              event_count;
};

// ---- Session life
net_session* create_net_session(int16_t kind, int32_t incoming_queue_size, int32_t queue_size,
                                net_packet_handler packet_handler,
                                net_byte_swap_procedure byte_swap_procedure,
                                int16_t player_data_size, net_status_procedure status_procedure,
                                net_string_procedure string_procedure, net_join_check join_check);
// Joins the game the configuration names; local is set when the host joins
// its own game. On failure the text goes into error_text (error_size bytes).
bool join_net_session(net_session* session, NMConfig* configuration, const char* player_name,
                      const char* game_password, const void* player_data, int16_t data_length,
                      char* error_text, int32_t error_size, bool local);
bool host_net_session(net_session* session, NMConfig* configuration, const char* game_password,
                      int32_t host_option, char* error_text, int32_t error_size);
void dispose_net_session(net_session* session);
// Flushes, processes what arrived, pumps the system events; every frame.
void idle_net_session(net_session* session);

// ---- Sending: packets in machine order with what, length and receiver filled in.
void send_net_packet(net_session* session, const net_packet_header* packet, int32_t length,
                     bool as_server);
void send_game_packet(net_session* session, const net_packet_header* packet, int32_t length);
void send_player_data(net_session* session, int16_t player_id, const void* data);
void send_game_data_update(net_session* session, const void* data, int16_t length);

// ---- Players
int16_t get_local_player_id(const net_session* session);
bool    net_session_is_server(const net_session* session);
bool    net_session_active(const net_session* session);
int16_t get_net_session_kind(const net_session* session);
int16_t get_net_player_count(const net_session* session);
int16_t get_net_player_id(const net_session* session, int16_t index); // -1 past the list
// Copies the name (32 bytes) or "<Unknown>" for an id not listed.
void get_net_player_name(const net_session* session, int16_t player_id, char* name);
bool drop_net_player(net_session* session, int16_t player_id);
void set_net_game_password(net_session* session, const char* text);
void set_net_player_data_check(net_session* session, net_player_data_check check);

const void* get_notice_player_data(const net_packet_header* notice, int16_t* length);
const void* get_notice_game_data(const net_packet_header* notice, int16_t* length);
const char* get_net_session_string(const net_session* session, int16_t index);
bool        select_net_session_protocol(net_session* session);

// ---- Used by the connections (net_connections.cpp).
// Removes a server's player right away: frees its slot and, when it had
// joined and tell is set, the others hear that it left.
void remove_server_player(net_session* session, int16_t slot, bool tell);
// Forgets the server connection of a joined player and posts "disconnected".
void forget_server_connection(net_session* session);
// Ends a connection without waiting: the local player's to the server, or a
// server's player (the host's own is removed at once).
void drop_local_player(net_session* session);
void drop_server_player(net_session* session, int16_t slot);
// Lists an accepted connection's reserved slot under a free player id.
void list_accepted_player(net_session* session, int16_t slot);
