// The packets of the online meeting service and its room servers: an 8-byte
// header (s16 0xDEAD, s16 type, s32 length of the whole packet), then a payload
// whose numbers are big-endian on the wire. The builders write a packet in the
// machine's order into a 16384-byte buffer; byte_swap_metaserver_packet turns
// it to wire order before sending and back after receiving; the readers walk
// received packets. The service connection calls all of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"

struct circular_queue;
struct game_results;
struct metaserver_player_info;

constexpr int32_t metaserver_packet_buffer_size = 16384;
constexpr int16_t metaserver_packet_magic = static_cast<int16_t>(0xDEAD);
// The receive queue holds one byte less than its buffer.
constexpr int32_t maximum_metaserver_packet_length = metaserver_packet_buffer_size - 1;

enum : int16_t
{
    // From the service.
    metaserver_room_list_packet = 0,
    metaserver_player_list_packet = 1,
    metaserver_game_list_packet = 2,
    metaserver_message_code_packet = 3,
    metaserver_ignored_message_packet = 4,
    metaserver_data_chunk_packet = 5,
    metaserver_password_challenge_packet = 6,
    metaserver_login_accepted_packet = 7,
    metaserver_own_player_data_packet = 8,
    metaserver_room_login_accepted_packet = 9,
    metaserver_server_message_packet = 10,
    metaserver_version_query_packet = 12,
    metaserver_full_game_list_packet = 13,
    metaserver_room_player_list_packet = 14, // 14, 15 and 16 share the layout
    metaserver_last_room_player_list_packet = 16,
    metaserver_player_statistics_packet = 17,
    metaserver_update_available_packet = 18,
    metaserver_buddy_list_packet = 19,
    metaserver_order_members_packet = 20,
    metaserver_event_33_packet = 21,
    // From the client.
    metaserver_login_packet = 100,
    metaserver_room_login_packet = 101,
    metaserver_unused_header_packet = 102,
    metaserver_player_data_packet = 103,
    metaserver_create_game_packet = 104,
    metaserver_remove_game_packet = 105,
    metaserver_unused_short_packet = 106,
    metaserver_player_mode_packet = 107,
    metaserver_data_chunk_request_packet = 108,
    metaserver_password_answer_packet = 109,
    metaserver_lobby_entered_packet = 110,
    metaserver_game_player_list_packet = 111,
    metaserver_game_score_packet = 112,
    metaserver_game_player_list_follows_packet = 113,
    metaserver_start_game_packet = 114,
    metaserver_version_packet = 115,
    metaserver_player_info_packet = 116,
    metaserver_player_search_packet = 117,
    metaserver_buddy_list_request_packet = 118,
    metaserver_order_list_request_packet = 119,
    metaserver_buddy_update_packet = 120,
    metaserver_player_info_request_packet = 121,
    metaserver_player_info_text_packet = 122,
    // Both ways.
    metaserver_room_data_packet = 200,
    metaserver_directed_data_packet = 201,
    metaserver_keepalive_packet = 202
};

struct metaserver_packet_header
{
    int16_t magic;
    int16_t type;
    int32_t length; // the whole packet, header included
};
static_assert(sizeof(metaserver_packet_header) == 8);

// The login (100) payload, kept in the machine's order by the connection.
struct metaserver_login_payload
{
    int16_t zero;
    int16_t version;
    int32_t flags;
    int32_t user_id;
    int16_t one;
    int16_t player_data_length;
    char    product_code[32];
    char    build_date[32];
    char    build_time[32];
    char    login_name[32];
    uint8_t player_data[128]; // a metaserver_player_data block, already in wire order
    int16_t language;
    int16_t reserved;
};
static_assert(sizeof(metaserver_login_payload) == 276);
static_assert(offsetof(metaserver_login_payload, player_data) == 144);

struct metaserver_room_list_entry
{
    int16_t room_id;  // slot of the 128-slot room table, as read
    int16_t room_number;
    int32_t  address; // IPv4, first octet in the high byte
    uint16_t port;    // an s16 on the wire; ports pass 32767
    int16_t  second_count;
    int16_t kind;     // 1 restricted
    int16_t unused[5];
};
static_assert(sizeof(metaserver_room_list_entry) == 24);

struct metaserver_player_entry
{
    int16_t verb;  // 0 add, 1 remove, 2 update
    int16_t flags;
    int32_t unused;
    int32_t player_id;
    int32_t second_id;
    int16_t value;
    int16_t data_length; // of the metaserver_player_data block that follows
    int16_t list_value;
    int16_t unused_2;
};
static_assert(sizeof(metaserver_player_entry) == 24);

struct metaserver_game_entry
{
    int32_t  game_id;
    int32_t  address;
    uint16_t port;
    uint8_t  verb; // 0 add, 1 remove, 2 update
    uint8_t unused;
    int32_t lobby_value; // its low 16 bits go into the description
    int32_t unused_2;
    int16_t blob_length; // of the game description blob that follows
    uint8_t unused_3[10];
};
static_assert(sizeof(metaserver_game_entry) == 32);

struct metaserver_order_member
{
    int32_t player_id;
    int32_t state;
};
static_assert(sizeof(metaserver_order_member) == 8);

struct metaserver_buddy_entry
{
    int32_t player_id; // -1 ends the table
    uint8_t status;    // 0, 1 or 2
    uint8_t unused[3];
};
static_assert(sizeof(metaserver_buddy_entry) == 8);

constexpr int16_t metaserver_buddy_count = 8;
constexpr int16_t maximum_order_members = 50;
constexpr int32_t metaserver_player_statistics_size = 4356; // the fixed payload of 17
constexpr int32_t maximum_player_info_text = 432;            // the four strings of 122

// Writes the header (magic, type, length 8); returns 8.
int32_t start_packet(void* packet, int16_t type);

// Copies count bytes behind the packet's length and adds them to it; returns
// the new length. Bytes that would pass the 16384-byte buffer are left out.
int32_t append_to_packet(void* packet, const void* bytes, int32_t count);

// One builder per client packet: each starts the packet in the buffer (at
// least 16384 bytes), appends its fields in the machine's order and returns the
// length. Names and texts are cut to their fields.
int32_t build_login_packet(void* packet, const metaserver_login_payload* payload);
int32_t build_room_login_packet(void* packet, const uint8_t user_token[32], const char* login_name);
int32_t build_unused_header_packet(void* packet);
int32_t build_player_data_packet(void* packet, const void* block, int16_t length);
int32_t build_create_game_packet(void* packet, int16_t port, int16_t option_flag, const void* blob,
                                 int16_t blob_length);
int32_t build_remove_game_packet(void* packet);
int32_t build_unused_short_packet(void* packet, int16_t value);
int32_t build_player_mode_packet(void* packet, int16_t in_game);
int32_t build_data_chunk_request_packet(void* packet, const int32_t identifier[4]);
int32_t build_password_answer_packet(void* packet, const uint8_t answer[16]);
int32_t build_lobby_entered_packet(void* packet);
int32_t build_game_player_list_packet(void* packet, int32_t game_value, const int32_t* player_ids,
                                      int16_t count);
int32_t build_game_score_packet(void* packet, int32_t game_value, const game_results* results);
int32_t build_game_player_list_follows_packet(void* packet);
int32_t build_start_game_packet(void* packet, int32_t game_value);
int32_t build_version_packet(void* packet, int32_t patch_number, int32_t application_version);
int32_t build_player_info_packet(void* packet, const metaserver_player_info* info);
int32_t build_player_search_packet(void* packet, const char* name);
int32_t build_buddy_list_request_packet(void* packet);
int32_t build_order_list_request_packet(void* packet);
int32_t build_buddy_update_packet(void* packet, int32_t player_id, int32_t state);
int32_t build_player_info_request_packet(void* packet, int32_t player_id);
// Cuts the four strings in place so that with their NULs they take at most
// 432 bytes: the first that passes is cut to the rest, those after it emptied.
int32_t build_player_info_text_packet(void* packet, char* strings[4]);
int32_t build_room_data_packet(void* packet, const void* bytes, int32_t count);
int32_t build_directed_data_packet(void* packet, int32_t target_player_id, int32_t value,
                                   const void* bytes, int32_t count);
int32_t build_keepalive_packet(void* packet);

// Takes the next whole packet out of the queue into packet (16384 bytes),
// header included, and consumes it. False while it is incomplete (nothing is
// consumed). A header with another magic or a length outside 8 to 16383 can
// never be taken: false, nothing copied or consumed, and broken set, so the
// connection's owner closes the stream.
bool read_packet_header(circular_queue* queue, void* packet, bool* broken);

// Converts the packet in place by its type: to wire order when machine_order
// is set (about to be sent), else from it (just received). Nothing past the
// header's length is touched; a list walk ends at the first item running past it.
void byte_swap_metaserver_packet(void* packet, bool machine_order);

// Readers over a received packet in the machine's order. An item past the end
// of the list, or one running past the packet, answers false.
bool get_room_list_item(const void* packet, int32_t n, metaserver_room_list_entry* entry);
bool get_player_list_item(const void* packet, int32_t n, metaserver_player_entry* entry,
                          int16_t* data_length, const uint8_t** data);
bool get_game_list_item(const void* packet, int32_t n, metaserver_game_entry* entry,
                        int16_t* blob_length, const uint8_t** blob);
bool get_room_player_list_item(const void* packet, int32_t n, int32_t* room_id,
                               metaserver_player_entry* entry, int16_t* data_length,
                               const uint8_t** data);
bool get_own_player_data(const void* packet, metaserver_player_entry* entry, int16_t* data_length,
                         const uint8_t** data);
// The text after the code of a message code packet, and the string after it;
// null when the packet ends before the string's NUL.
const char* get_message_text(const void* packet);
const char* get_second_message_text(const void* packet);

// The byte-swap program of every fixed part, for the size checks.
struct metaserver_swap_rule
{
    int16_t                type;
    byte_swap_definition   definition; // header and fixed part
};
const metaserver_swap_rule* get_metaserver_swap_rules(int32_t* count);
