// The network game as the game shell sees it: setting a game up, starting it
// in step on every machine, exchanging the commands each frame and ending it.
// For now these are stand-ins that behave as a program without any network
// session; the network game replaces them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/game_data.h"

// The description of a network game, 712 bytes. The game shell fills the
// game name and the parameters and leaves the rest zero.
struct network_game_description
{
    char                game_name[32];
    char                map_name[64];
    char                password[32];
    new_game_parameters parameters;
    uint32_t            host_address;
    int32_t             ping_time;
    uint16_t            port;
    uint16_t            flags;
    uint32_t            online_value;
    uint32_t            data_signature;
    uint32_t            reserved;
    uint8_t             player_count;
    uint8_t             unused;
    uint16_t            lobby_value;
};
static_assert(sizeof(network_game_description) == 712);
static_assert(offsetof(network_game_description, parameters) == 128);

// The network protocol version of this build; the tag data signature is
// computed from it.
int32_t get_network_version();

// The rules version of the described game: bits 18-19 of its flags plus 2.
int32_t get_game_network_version(const network_game_description* game);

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
