// The client of the online meeting service: one TCP connection at a time,
// first to the meeting service, then to the room the player enters. Every
// packet received becomes a numbered event for the one event procedure the
// lobby installs; challenges and keep-alives are answered here. The select
// thread only fills the incoming queue and the connection flags; everything
// else runs on the main thread.
#pragma once

#include <cstdint>

#include "network/yarl.h"
#include "online/metaserver_packets.h"

// What the service shows of the local player, 112 bytes: seven values (the
// eighth is not used), a name and a text.
struct metaserver_player_info
{
    int16_t values[8];
    char    name[32];
    char    text[64];
};
static_assert(sizeof(metaserver_player_info) == 112);

constexpr uint16_t metaserver_port = 6330;

// What the login sends. The account key alone answers the service's
// challenge: no password is kept.
struct metaserver_login_record
{
    const char*    product_code;
    int16_t        version;
    const char*    login_name;
    uint8_t        account_key[16];
    const char*    build_date;
    const char*    build_time;
    int32_t        flags;
    int32_t        user_id;
    int16_t        reserved;
    const uint8_t* player_data;
    int16_t        player_data_length;
    int16_t        language;
};

// The client's events, by the packet that produces each.
enum : int16_t
{
    metaserver_event_room_entered = 0,
    metaserver_event_code_2 = 1,
    metaserver_event_code_1 = 2,
    metaserver_event_code_3 = 3,
    metaserver_event_refused = 4,
    metaserver_event_room_closed = 5,
    metaserver_event_code_14 = 6,
    metaserver_event_code_15 = 7,
    metaserver_event_data_chunk = 11,
    metaserver_event_connection_lost = 13,
    metaserver_event_room_data = 14,
    metaserver_event_directed_data = 15,
    metaserver_event_player_list = 16,
    metaserver_event_room_list = 17,
    metaserver_event_game_list = 18,
    metaserver_event_own_player_data = 19,
    metaserver_event_room_login_accepted = 20,
    metaserver_event_unknown_message = 21,
    metaserver_event_server_message = 22,
    metaserver_event_version_query = 24,
    metaserver_event_full_game_list = 25,
    metaserver_event_room_player_list = 26, // 26, 27, 28 for packets 14, 15, 16
    metaserver_event_player_statistics = 29,
    metaserver_event_update_available = 30,
    metaserver_event_buddy_list = 31,
    metaserver_event_order_members = 32,
    metaserver_event_33 = 33
};

typedef void (*metaserver_event_procedure)(int16_t event, const void* data, int32_t length,
                                           void* context);

// Opens the connection to the meeting service at host ("name" or
// "name:port"; port 6330 when none) and sends the login. False, with nothing
// left allocated, when any part fails.
bool connect_to_metaserver(const char* host, metaserver_event_procedure procedure,
                           const metaserver_login_record* login, void* context);
// Closes the endpoint, waiting at most 7000 ms for the module to report it gone.
void close_metaserver_endpoint();
// Closes the endpoint, frees the queue and buffers, and wipes the key and token.
void close_metaserver_connection();
// Replaces the connection by one to the room server; true once the room
// accepted the login, false when it refused, closed or did not answer in 5000 ms.
bool login_to_room(uint32_t address, uint16_t port);
// Each lobby turn: dispatches what arrived and delivers a pending event 13.
void idle_metaserver_client();
void process_metaserver_packets();
// True when processing must stop for this turn.
bool dispatch_metaserver_packet(void* packet);
// Swaps the packet to wire order in place and sends it.
void send_metaserver_packet(void* packet, int32_t length);

// "%d.%d.%d.%d", the first octet from the high byte; buffer holds 16.
// The protocol configuration of a stream to address (dotted) and port; null
// when it cannot be made.
NMConfig* make_protocol_config(const char* address, uint16_t port);
void format_ip_address(uint32_t address, char buffer[16]);

// True while an endpoint is open.
bool metaserver_client_connected();

// The send operations.
void send_room_data(const void* bytes, int32_t count);
void send_directed_data(int32_t target_player_id, int32_t value, const void* bytes, int32_t count);
void send_player_data(const void* block, int16_t length);
void send_player_mode(int16_t in_game);
void create_metaserver_game(int16_t port, int16_t flag, const void* blob, int16_t length);
void update_metaserver_game(int16_t port, int16_t flag, const void* blob, int16_t length);
void announce_game_player_list();
void remove_metaserver_game();
void send_game_start(int32_t value);
void send_game_player_list(int32_t value, const int32_t* player_ids, int16_t count);
void send_game_score(int32_t value, const game_results* results);
void send_lobby_entered();
void send_metaserver_keepalive();
void send_version_info(int32_t application_version, int32_t patch_number);
// Copies the record and sends it to the service.
void set_metaserver_player_info(const metaserver_player_info* info);
void send_metaserver_player_info();
void send_player_search(const char* name);
// Asks the service for a fresh buddy list or order list.
void request_buddy_list();
void request_order_list();
void send_buddy_update(int32_t player_id, int32_t state);
void request_player_info(int32_t player_id);
void send_player_info_text(char* strings[4]);

// Queries.
int32_t get_user_id();
int16_t get_login_value();
// The status of the player's entry in the buddy list, 0 when he has none.
int16_t get_buddy_status(int32_t player_id);
const metaserver_buddy_entry* get_buddy_table();
const metaserver_order_member* get_order_members(int16_t* count);
void set_buddy_table(const void* table);
void set_order_members(int16_t count, const metaserver_order_member* members);

// Tests see the type of every packet a send operation built, connected or not.
typedef void (*metaserver_send_observer)(int16_t type);
void set_metaserver_send_observer_for_testing(metaserver_send_observer observer);
