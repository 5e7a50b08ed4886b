// The game's own packets inside the network session: their layouts, byte-swap
// programs, builders and senders, the handlers that run on the receiving
// machine, and the server's relay of unit commands stamped with its 30 Hz
// clock. The session calls handle_net_packet and byteswap_game_packet.
//
// Behind the session's 8-byte header (what = the type 0-7):
//   0 chat: name[32], red, green, blue, 0, routed, addressing, target, 0 (s16), text NUL
//   1 command: the command_header (size s16, type u8, player u8, tick s32) and payload
//   2 configuration: request s16, verb s16, value s32
//   3 sync data: player id s16, direction s16, up to 516 bytes
//   4 sync begin: nothing
//   5 server command: verb s16
//   6 description: new_game_parameters (556), signature, reserved, 0 (u32),
//     flags u16, player count u8, 0 u8, game name NUL, map name NUL
//   7 player information: player id s16, 0 s16, length s16 (124), the record
// Only the fixed parts above are converted; texts, data and the command's
// payload travel as they are, the player record in its stored order.
#pragma once

#include <cstdint>

#include "game/players.h"
#include "network/net_sessions.h"
#include "network/network_game_description.h"

enum : uint16_t
{
    chat_packet_type               = 0,
    command_packet_type            = 1,
    configuration_packet_type      = 2,
    sync_data_packet_type          = 3,
    sync_begin_packet_type         = 4,
    server_command_packet_type     = 5,
    game_description_packet_type   = 6,
    player_information_packet_type = 7,
    number_of_game_packet_types    = 8
};

enum : int16_t
{
    chat_to_team       = 0,
    chat_to_player     = 1,
    chat_to_everybody  = 2,
    team_request_verb  = 11, // configuration: move the sender to the team in the value
    start_clock_verb   = 0,  // server command verbs
    stop_clock_verb    = 1,
    sync_to_players    = 0,  // sync data directions
    sync_to_host       = 1
};

constexpr int32_t chat_sender_block_size = 40; // name and colour
constexpr int32_t chat_packet_fixed_size = 56;
constexpr int32_t maximum_chat_text_length = 255;
constexpr int32_t sync_data_packet_fixed_size = 12;
constexpr int32_t description_packet_fixed_size = 8 + 556 + 16;
constexpr int32_t player_information_packet_size = 14 + 124;

// The name and colour a chat line carries.
struct chat_sender_block
{
    char      name[32];
    rgb_color color; // red, green, blue, 0
};
static_assert(sizeof(chat_sender_block) == chat_sender_block_size);

// ---- Byte order
// Converts a game packet in place; in_machine_order tells which order it is
// in now. Of types above 7 only the header is converted.
void byteswap_game_packet(net_packet_header* packet, bool in_machine_order);

// The fixed part each type's program covers (a command packet: 8), 0 for an
// unknown type; and the program itself, null for the types converted in
// pieces (command and description). For tests.
int32_t               game_packet_fixed_size(uint16_t type);
const byte_swap_code* game_packet_byte_swap_codes(uint16_t type);

// ---- Builders: each writes into buffer (net_packet_buffer_size bytes) in
// machine order and returns the packet's length.
int32_t build_chat_packet(void* buffer, const chat_sender_block* sender, uint8_t receiver,
                          int16_t routed, int16_t addressing, int16_t target, const char* text);
int32_t build_command_packet(void* buffer, uint8_t receiver, const void* command);
int32_t build_configuration_packet(void* buffer, uint8_t receiver, int16_t request, int16_t verb,
                                   int32_t value);
int32_t build_sync_data_packet(void* buffer, uint8_t receiver, int16_t player_id,
                               int16_t direction, const void* data, int32_t length);
int32_t build_sync_begin_packet(void* buffer, uint8_t receiver);
int32_t build_server_command_packet(void* buffer, uint8_t receiver, int16_t verb);
// Sets the password flag of the description when it has a password; the
// password itself is never put in the packet.
int32_t build_game_description_packet(void* buffer, uint8_t receiver,
                                      network_game_description* description);
// The record goes in as given (the stored order).
int32_t build_player_information_packet(void* buffer, uint8_t receiver, int16_t player_id,
                                        const player_information* record);

// Fills description from a description packet in machine order: keeps the
// description's own password, cuts the names to 31 and 63 characters; false
// (description untouched) for a packet too short or with a bad plug-in count.
bool unpack_game_description_packet(const net_packet_header* packet,
                                     network_game_description* description);

// ---- Senders over the module's session
// To the host; on the host to the addressee (a team's players, one player,
// or everybody).
void send_chat(const chat_sender_block* sender, int16_t addressing, int16_t target,
               const char* text);
void send_command(const void* command, uint8_t receiver);
void send_server_command(int16_t verb);
void send_sync_data(bool to_host, int16_t player_id, const void* data, int32_t length);
void send_sync_begin();
// The record in machine order; it goes out in the stored order.
void send_player_information(uint8_t receiver, int16_t player_id,
                             const player_information* record);
// A player's request to the host.
void send_configuration_request(int16_t verb, int32_t value);
void send_description(uint8_t receiver, network_game_description* description);

// Tests see every game packet the module sends (machine order, the sender
// byte 0) instead of the session; null restores the session.
typedef void (*game_packet_sender)(const net_packet_header* packet, int32_t length);
void set_game_packet_sender_for_testing(game_packet_sender sender);

// ---- Receiving
// The session's packet procedure: the packet in machine order.
void handle_net_packet(net_packet_header* packet);

// ---- The server's clock
// Ticks of 1/30 s since the start verb, from the 32-bit milliseconds.
uint32_t get_network_game_time();
// Stopped, at zero: when this machine becomes the server of a new session.
void reset_server_clock();
bool server_clock_running();
// Server, at every idle: an empty command when the clock has passed the last
// relay by more than 3 ticks.
void idle_server_clock();
