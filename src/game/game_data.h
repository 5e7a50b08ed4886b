// What the application is doing and what kind of game runs: the one game_data
// record, alive for the whole run, and the game setup that describes a game
// before it starts (kept by the shell, stored in every recording, exchanged by
// the network code). The game shell turns a setup into game_data at every map
// load; the tick loop, the units and the interface read and change game_data.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "game/players.h"

enum game_mode : int16_t
{
    game_mode_replay        = 0,
    game_mode_network       = 1,
    game_mode_single_player = 2,
    game_mode_background    = 3, // the main menu's background game: no local player
    number_of_game_modes    = 4
};

enum game_end_state : int16_t
{
    end_state_planning      = 0, // planning phase: orders that move or fight are dropped
    end_state_no_time_limit = 1,
    end_state_timed         = 2,
    end_state_pre_end       = 4, // 3 is never used
    end_state_over          = 5
};

// game_data's run-time flags; every other bit stays 0.
enum : uint32_t
{
    runtime_flag_pre_end_entered   = 0x01,
    runtime_flag_game_over         = 0x02,
    runtime_flag_pre_end_requested = 0x04,
    runtime_flag_out_of_sync       = 0x08,
    runtime_flag_no_game_loaded    = 0x10, // set, alone, by a map load without a setup
    runtime_flag_paused            = 0x800,
    runtime_flag_clock_frozen      = 0x1000
};

// Game flags: the flags word of new_game_parameters, copied into game_data.
// The bits not named here are carried unchanged.
enum : uint32_t
{
    game_flag_limited_visibility   = 0x4,
    game_flag_single_player        = 0x8,
    game_flag_units_traded         = 0x10,
    game_flag_claims_carried_units = 0x20,     // unit markers may take veterans
    game_flag_continues_previous   = 0x40,     // rankings and carried units stay
    game_flag_campaign_level       = 0x80,
    game_flag_camera_follows       = 0x400,
    game_flag_alliances_may_change = 0x2000,
    game_flag_overhead_map_all     = 0x4000,
    game_flag_level_restarts       = 0x20000,
    game_flag_killed_units_return  = 0x100000,
    game_flags_rules_version       = 0xC0000   // rules version minus 2, bits 18 and 19
};

// The one game state record. Never stored or sent. The input timer thread
// counts real ticks and reads the clock-frozen flag while the main thread
// runs the game, so those two fields are atomics; everything else belongs to
// the main thread.
struct game_data
{
    int16_t               shell_state;         // -1 before the first state is entered
    int16_t               saved_shell_state;   // the state a running modal dialog interrupted
    int16_t               difficulty;
    int16_t               game_mode;           // game_mode
    int16_t               game_type;           // 0 to 13
    int16_t               team_seed;
    int16_t               team_limit;          // most teams a game may have; 0 or less: no limit
    std::atomic<uint32_t> runtime_flags;       // runtime_flag_...
    uint32_t              game_flags;          // game_flag_...
    std::atomic<int32_t>  real_ticks;          // 30 Hz ticks while the clock is not frozen
    int16_t               speed_index;         // 5 is normal speed
    int16_t               maximum_ticks_per_frame;
    int16_t               tick_fraction;       // 1/256ths of a tick carried between frames
    int32_t               ticks_run;
    int32_t               game_time;           // ticks simulated since the start
    int32_t               time_limit;          // ticks after the planning phase; 0 or less: none
    int32_t               countdown;           // ticks left in the current end state
    int16_t               end_state;           // game_end_state
    int32_t               ticks_available;     // commands are known up to this game time
    int16_t               stall_state;         // 1 while waiting for commands
    int16_t               lead;                // ticks of commands kept in reserve
    // The real ticks at which the stall window began. Held whole rather than
    // as its low 16 bits, which stop comparing with the real ticks after
    // 18 minutes and would open a new window at every stall.
    int32_t               stall_window_start;
    int16_t               stall_count;
    int16_t               winner_team;         // -1 none
    int16_t               outcome;             // 0 none, 1 or 2 success, 3 failure
    uint32_t              sync_seed;           // random seed at the last seed checkpoint
    int32_t               sync_tick;           // game time of that checkpoint
    int32_t               sync_countdown;      // ticks to the next sync check
};

// The record itself, valid after allocate_game_data.
extern game_data* current_game_data;

// The most ticks the tick loop runs per frame, by game mode.
extern const int16_t maximum_ticks_per_frame_by_mode[number_of_game_modes];

// How a game is to be played, 556 bytes stored big-endian.
struct new_game_parameters
{
    int16_t  game_mode;
    int16_t  game_type;
    uint32_t game_flags;
    int32_t  time_limit;           // ticks; 0 or less: none
    tag      map;                  // the mesh tag id
    int16_t  difficulty;
    int16_t  player_limit;         // carried unchanged
    int16_t  team_seed;
    int16_t  team_limit;
    uint32_t random_seed;
    int32_t  planning_time;        // ticks
    uint8_t  unused[8];            // carried unchanged, not converted
    int16_t  room_identifier;      // carried unchanged
    int16_t  required_plugin_count;
    // Kept in its stored form; the tag file system encodes and decodes it.
    uint8_t  required_plugin_list[512];
};
static_assert(sizeof(new_game_parameters) == 556);
static_assert(offsetof(new_game_parameters, random_seed) == 24);
static_assert(offsetof(new_game_parameters, room_identifier) == 40);
static_assert(offsetof(new_game_parameters, required_plugin_list) == 44);

constexpr int16_t maximum_required_plugins = 16;

// A game as the new-map call takes it, 2556 bytes stored big-endian.
struct game_setup
{
    new_game_parameters parameters;
    int16_t             player_count;  // at most 16
    int16_t             local_player;  // index into players, -1 none
    player_information  players[maximum_players_per_game];
    uint8_t             unused[12];    // carried unchanged, not converted
};
static_assert(sizeof(game_setup) == 2556);
static_assert(offsetof(game_setup, players) == 560);

// The conversion program of new_game_parameters ("new game parameter data");
// the plug-in list at its end is skipped.
extern const byte_swap_definition new_game_parameters_definition;

// Start-up: allocates game_data (failure is fatal, kind 8); shell state -1,
// every other field 0.
void allocate_game_data();

// Map load: sets game_data up from the setup. A setup that
// validate_game_setup refuses changes nothing and answers false.
bool initialize_game_data(const game_setup* setup);

// True when the setup (in machine order) is in range: at most 16 players, a
// local player that is -1 or one of them, at most 16 required plug-ins and a
// known game mode. Otherwise reports kind 10 and answers false. Setups read
// from a recording or received from a peer go through it before use.
bool validate_game_setup(const game_setup* setup);

// Fills parameters from the built-in template with this mode and map; replays
// and the background game never keep limited visibility.
void build_new_game_parameters(new_game_parameters* parameters, int16_t mode, tag map);

// Convert in place between the stored and the machine order.
void byte_swap_new_game_parameters(new_game_parameters* parameters);
void byte_swap_game_setup(game_setup* setup);

// The rules version of the running game, 2 to 5, from game flag bits 18-19.
int16_t get_game_rules_version();
bool    game_rules_version_at_least(int16_t version);

// Clears limited visibility unless this is a campaign level.
void clear_limited_visibility();
