// The network game as the game shell sees it: the network state, the session
// and its players, the game's description on this machine and on the host,
// the synchronisation table, and the hooks the game shell calls to set a game
// up, start it in step on every machine, exchange the commands each frame and
// end it. The game packets' handlers (game_packets.cpp) and the players'
// module (network_players.cpp) read and write the state kept here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/game_data.h"
#include "game/players.h"
#include "network/net_sessions.h"
#include "network/network_game_description.h"

struct dialog_record;

// network_state
enum : int16_t
{
    network_state_none     = 0, // no network game
    network_state_session  = 1, // a session, no game set up or played
    network_state_gathering = 2, // a setup dialog (gather or post-game) is open
    net_Game_in_progress   = 3,
    network_state_leaving  = 4, // while the session is closed
    network_state_next_game = 5 // the next game of the same session is set up
};

// Setup dialogs' identifiers, launch kinds, and the forced results the
// packet handlers give the open setup dialog.
constexpr uint32_t gather_dialog_identifier = 'ne#1';
constexpr uint32_t post_game_dialog_identifier = 'endi';
constexpr uint32_t internet_launch_kind = 'Inet';
constexpr uint32_t ten_launch_kind = 'ten ';
enum : int16_t
{
    no_forced_dialog_result = -1,
    dialog_result_leave     = 4,
    dialog_result_start     = 100
};

constexpr int16_t network_server_player_id = 0;
constexpr int32_t network_sync_data_size = 516;
constexpr int32_t network_player_data_size = sizeof(player_information);
constexpr int32_t network_queue_size = 16384;

struct network_sync_entry
{
    bool    received;
    int16_t length;
    uint8_t data[network_sync_data_size];
};

// The module's state, reset by reset_network_state.
struct network_globals_data
{
    int16_t                  network_state;
    int16_t                  previous_network_state; // what cancelling a setup dialog returns to
    uint32_t                 launch_kind;            // the protocol type, or ten_launch_kind
    net_session*             session;                // null without one
    dialog_record*           setup_dialog;           // the open gather or post-game dialog
    uint32_t                 setup_dialog_identifier;
    int16_t                  forced_dialog_result;   // no_forced_dialog_result or a control
    // The players in session order, the host first (network_players.h).
    int16_t                  player_count;
    player_information       players[maximum_net_players];
    network_game_description description;      // the game's, as this machine knows it
    network_game_description host_description; // what the host edits and sends
    int32_t                  online_game_identifier; // -1 when the service does not list it
    bool                     gather_dialog_running;
    // Synchronisation at the start and the end of every game.
    bool                     synchronization_flag;
    bool                     starting; // the start synchronisation runs: departures only noted
    network_sync_entry       sync_table[maximum_net_players];
    bool                     delivered[maximum_net_players];
    int16_t                  departed_count;
    int16_t                  departed_ids[maximum_net_players];
};

extern network_globals_data network_globals;

// Set when the start synchronisation failed; the online score report reads it.
extern bool network_start_failed;

// Forgets the game: the launch kind, state 1, no dialog, no forced result, no
// players, the synchronisation data cleared.
void reset_network_state(uint32_t launch_kind);

// Makes the session of a launch kind with the game's procedures and resets
// the state; false when the library could not make it.
bool create_network_session(uint32_t launch_kind);

// The host's decision on a joining player: a whole record whose names end
// within their fields; else message 30 goes into refusal (size bytes).
bool check_joining_player(const void* player_data, int16_t length, char* refusal, int32_t size);

// Entry n of 'inns', the session's status strings; never null.
const char* get_network_session_string(int16_t n);

// Server: a new random seed in the host's description, sent to everybody,
// and the online listing brought up to date.
void send_game_description();

// Tells the online service the listed count and whether the game is open.
void update_online_game();

// The library's notices (new player, player left, disconnected, player data
// changed), handed over by handle_net_packet in machine order.
void handle_network_notice(net_packet_header* notice);

// True when a network protocol is available; otherwise the reason goes into
// message (at least 256 bytes) and the answer is false.
bool check_network_available(char* message);

// Runs the network game setup from shell state 7 with the launch mode (0 via
// the online service, 1 host or join directly): 0 back to the main menu, 1 the
// setup is filled and the game starts, 2 the program ends through the closing
// picture.
int16_t run_network_game_setup(int16_t launch_mode, game_setup* setup);

// After the map of a network game loaded: true when every player answered in
// time and the game may start.
bool synchronize_network_game_start();

// Once per frame of a network game: sends the outgoing commands, queues the
// incoming ones and moves the command horizon. Nothing without a session.
void idle_network_game();

// True when a session exists and the local player is its server.
bool is_network_server();

// Run when the shell leaves the game state.
void leave_network_game_state();

// Ends the network game (with abort, only leaves the session); true when a
// following game was set up into setup.
bool end_network_game(game_setup* setup, int16_t result, bool abort);

// Entry n of the networking messages; never null.
const char* get_network_message_string(int16_t n);

// ---- Sessions and the lockstep exchange

// What run_network_game_setup answers the shell.
enum : int16_t
{
    network_setup_main_menu = 0,
    network_setup_start = 1,
    network_setup_closing_picture = 2
};

// A game the online service lists: its identifier there, and the local
// player's user id and value with the service.
struct online_game_info
{
    int32_t game_identifier;
    int32_t user_id;
    int16_t online_value;
};

// Makes the session and connects (mode 0 through the join-or-gather dialog,
// 1 joining the description's address, 2 hosting), then gathers; true when
// the game starts with the setup built. connection_failed (may be null) is set
// when connecting failed. Without a game the session is left.
bool host_or_join_network_game(game_setup* setup, network_game_description* description,
                               player_information* player, int16_t mode, uint32_t launch_kind,
                               const online_game_info* online, bool* connection_failed);

// Connects the session made for launch_kind by mode (above); failures are
// shown in the error dialog. Hosting uses port 3453.
bool connect_network_game(network_game_description* description, player_information* player,
                          uint32_t launch_kind, int16_t mode);

// Closes the session (in state 5 only when forced) and, with disconnect, the
// online service's connection; true when disconnect was asked and the
// session was spared.
bool leave_network_game(bool disconnect, bool force);

// Sends every queued local command to the server.
void send_outgoing_commands();

// The barrier: true when every listed player reached it and the data (up to
// 516 bytes) of every player was exchanged; bounded by 180 s, cancelled from
// the progress dialog that shows after 1 s with 'inmn' progress_message, and
// ended at once when the server is gone.
bool synchronize_network_players(const void* data, int16_t length, int16_t progress_message);

// Server: removes the players who left during the start barrier, each by a
// player-left command that every machine executes at the same tick.
void process_departed_players();
