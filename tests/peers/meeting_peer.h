// The test meeting service: a small peer that speaks the online service's
// protocol over loopback so the client's login, rooms and lobby can be tested
// end to end. This is its protocol core, free of sockets: connections are
// numbers, arriving bytes go in, and the writes and closes it decides come
// out as actions. meeting_peer_main.cpp puts it on real ports.
#pragma once

#include "peer_packets.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Faults put into the bytes the peer sends, for the client's error paths.
enum class peer_byte_fault
{
    none,
    bad_magic,        // the first packet of a meeting connection has magic 0xBEEF
    length_7,         // ... a length of 7
    length_20000,     // ... a length of 20000
    one_byte_writes,  // every packet goes out one byte per write
    two_packets,      // login accepted and the room list go out in one write
    item_overrun,     // the room's player list has an item running past the packet
    room_id_300,      // the room list's first room has id 300
    order_count_1000, // the order members packet claims 1000 members
    random_megabyte   // 1 MB of random bytes for the first packet in a room
};

struct meeting_peer_options
{
    std::vector<int>  room_ports;          // the rooms' ports, in the room list
    int16_t           refuse_code = 0;     // 6, 12, 13, 14, 15: answers the login with it
    int16_t           challenge_type = 1;  // 0, 1 or 5
    bool              no_rooms = false;    // an empty room list
    int               refusing_room = -1;  // index of a room refusing its login
    bool              every_room_refuses = false;
    int16_t           room_refuse_code = 13; // what a refusing room answers (13 or 15)
    bool              drop_in_room = false; // closes a room connection after its login
    bool              send_keepalive = false;     // after login accepted
    bool              send_version_query = false; // after login accepted
    bool              send_update = false;        // update available, after login accepted
    uint32_t          update_address = 0;
    int16_t           update_port = 0;
    std::string       server_message;             // sent after login accepted when set
    bool              list_game = false;          // a game in every room's game list
    uint32_t          game_address = 0;
    int16_t           game_port = 0;
    peer_bytes        game_blob;
    peer_byte_fault   fault = peer_byte_fault::none;
    // Players the search (117) finds besides the connected ones: name, room id.
    std::vector<std::pair<std::string, int32_t>> search_results;
    std::string       statistics_name;            // 121 answers with a page of this player
    bool              statistics_short = false;   // ... cut 10 bytes short of its fixed part
    // After a login's first room, its room logins go without the own data (8).
    bool              withhold_own_data = false;
    // A server text (10) to a player as he enters a game (107 with 1), which
    // then waits unread at his side until he is back.
    std::string       message_in_game;
    uint32_t          random_seed = 1;            // of the random megabyte
};

struct meeting_peer_action
{
    int        connection;
    peer_bytes bytes;       // written in one write (or byte by byte, by the fault)
    bool       close = false;
};

struct meeting_peer_account
{
    const char* name;    // lowercase
    uint8_t     key[16]; // the account key; no password is kept
    int32_t     user_id;
};

// The account table: "tester", password "secret", user id 1234.
const meeting_peer_account* find_meeting_peer_account(const std::string& name);

class meeting_peer
{
public:
    explicit meeting_peer(const meeting_peer_options& options);

    // room: -1 for the meeting port, else the index of the room port.
    void connection_opened(int connection, int room);
    void connection_closed(int connection);
    void receive(int connection, const uint8_t* bytes, size_t count);
    // What to write and close, in order, since the last call.
    std::vector<meeting_peer_action> take_actions();
    // Called with every packet received and sent ("recv"/"send" lines).
    std::function<void(int connection, const char* direction, const peer_bytes& packet)> log;
    int32_t keepalives_received() const { return keepalives_; }

private:
    struct player
    {
        int32_t     room_player_id;
        int32_t     user_id;
        std::string name;
        peer_bytes  data;      // the player-data block as it came
        int16_t     mode = 0;  // 0 lobby, 1 in a game
        uint8_t     buddy = 0; // the status the buddy updates set
    };
    struct game
    {
        int32_t    game_id;
        int        room;
        int32_t    host_connection;
        uint32_t   address;
        int16_t    port;
        peer_bytes blob;
    };
    struct connection_state
    {
        int        room = -1;
        peer_bytes pending;
        bool       first_packet_sent = false;
        // Meeting: the login under way.
        const meeting_peer_account* account = nullptr;
        uint8_t    salt[16] = {};
        peer_bytes player_data;
        // Room: the player, once logged in.
        bool       in_room = false;
        player     self;
        bool       noise_sent = false;
    };
    struct token_owner
    {
        const meeting_peer_account* account;
        peer_bytes                  player_data;
        int                         room_logins = 0;
    };

    void handle_packet(int connection, const peer_bytes& packet);
    void handle_login(int connection, peer_packet_reader& reader, int32_t length);
    void handle_password_answer(int connection, peer_packet_reader& reader);
    void handle_room_login(int connection, peer_packet_reader& reader);
    void handle_room_packet(int connection, int16_t type, peer_packet_reader& reader,
                            const peer_bytes& packet);
    void send(int connection, peer_bytes packet);
    void send_to_room(int room, const peer_bytes& packet);
    void send_message_code(int connection, int32_t code);
    peer_bytes build_room_list() const;
    peer_bytes build_player_list(int16_t type, int room, int32_t verb, const player* only) const;
    peer_bytes build_game_list(int room, uint8_t verb, const game* only) const;
    void       write_player_item(peer_packet_writer& writer, const player& player, int16_t verb) const;
    void       write_game_item(peer_packet_writer& writer, const game& game, uint8_t verb) const;
    std::vector<const player*> players_in_room(int room) const;

    meeting_peer_options                  options_;
    std::map<int, connection_state>       connections_;
    std::map<std::string, token_owner>    tokens_;
    std::vector<game>                     games_; // in creation order; room from the blob
    std::vector<meeting_peer_action>      actions_;
    int32_t                               next_room_player_id_ = 7;
    int32_t                               next_game_id_ = 3;
    int32_t                               keepalives_ = 0;
};

// The canned answers, written field by field from the packet tables.
peer_bytes build_peer_statistics();
// A statistics page whose rows are numbered by their index r: number 100+r,
// second r, third 1000+r, fourth 2000+r, first 10+r, count 500+r; scales
// "Scale r" with first r/64, second 256/512 (maximum 0 in row 3), third
// 2000/4000, fourth 1000/2000 (reference/maximum); flag 1, icon 5; the
// strings "Jan 1999", the name, "About", "Likes", "Dislikes", "Motto".
peer_bytes build_peer_page_statistics(const std::string& name);
// A player-data block of the name (team "Blue").
peer_bytes build_peer_player_data(const std::string& name);
peer_bytes build_peer_buddy_list(uint8_t status_of_99);
peer_bytes build_peer_order_members(int32_t count);

// Whether a player-data block is well formed: a 40-byte head, two names whose
// NULs lie inside, and 40 + the names' lengths + 2 equal to its length.
bool check_peer_player_data(const peer_bytes& block, std::string* name);
