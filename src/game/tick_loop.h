// The tick loop: turns the nominal ticks of a main-loop turn into simulated
// ticks by the game speed and the commands known so far, runs every module's
// per-tick update in its fixed order, drives the end of a game, stores the
// random seed checkpoints and issues the periodic sync check. The main loop,
// the global keys, the input timer and the command code call it.
#pragma once

#include <cstdint>

// Ticks between two sync checks, counted by the frames' wanted ticks; the
// countdown starts at this at every map load.
constexpr int32_t sync_check_ticks = 170;

// Advances the world by the ticks this turn of nominal_ticks (1/30 s each)
// is worth. Each tick's steps go to the game shell's step tracer, the last
// one as "tick_done".
void run_game_ticks(int32_t nominal_ticks);

// Fetches the commands for the coming ticks by game mode: the replay's
// blocks, the network's relayed commands, or the local player's outgoing
// commands stamped, recorded and queued; moves the command horizon.
void gather_tick_commands(int32_t ticks);

// F1 and F2: one step slower or faster, or to the slowest or fastest; only
// in replays and single-player games on maps that allow it.
void change_game_speed(bool up, bool to_limit);

// Ends the running game, through the pre-end state when one is requested.
void end_game();

// Asks for (or withdraws) an end through the pre-end state.
void request_pre_end(bool on);

// Records the local player's end as out of sync and flags the game so.
void mark_game_out_of_sync();

// Pause and frozen clock; both do nothing in network games.
void set_game_paused(bool on);
void set_game_clock_frozen(bool on);

// From the 30 Hz input timer's thread: one real tick, unless the clock is
// frozen.
void count_real_tick();

// Caps the ticks run per frame; -1 restores the game mode's cap.
void set_max_ticks_per_frame(int16_t ticks);
