// The driver's network mode: one process hosts on port 3453, the others join
// it; the real gather and post-game dialogs run, their controls pressed as a
// player would, and the game runs the shell's path (start barrier, lockstep
// frames, the end of the game).
#pragma once

#include <cstdint>
#include <string>

#include "base/string_functions.h"

struct game_setup;

struct network_script
{
    int32_t     host_players = 0;   // --net-host=N: the players the host waits for
    std::string join_address;       // --net-join=ADDRESS
    std::string name = "Player";    // --net-name=NAME
    int32_t     clock_rate = 1;     // --clock-rate=K: the host's clock K times faster
    int32_t     desync_tick = -1;   // --desync-at=TICK: the random seed altered then
    int32_t     ready_delay = 0;    // --ready-after=MS: a client's ready that long after joining
    int32_t     games = 1;          // --net-games=N: the host starts the next game until N
    int32_t     mode = 2;           // --net-mode=3: speaks to games of the setup dialogs
    bool        linger = false;     // --net-linger: the host leaves after its clients
};

// The options above; false when the argument is none of them.
bool read_network_option(const char* argument, network_script* script);

// Hosts or joins and gathers until the host starts the game; the setup is
// then built from the gathered players. False (with a line on standard
// output) when the session cannot be had.
bool gather_network_simulation(const network_script& script, tag map, int32_t time_limit,
                               int32_t game_type, game_setup* setup);

// The start barrier after the map load; a failure ends the game as the shell
// ends it.
void start_network_simulation();

// Before a frame: pumps the session, pausing between passes so that several
// drivers share a core, until a tick is covered by commands or the game asks
// for another shell state. --desync-at alters the random seed here.
void await_network_ticks(const network_script& script);

// After the frames: the end of the game as shell state 10 runs it; true
// when the next game of the session was gathered into setup.
bool end_network_simulation(game_setup* setup);
