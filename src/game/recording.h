// Recordings and saved games: every game played is written to the last
// recording as it runs; replays and saved games are read back from it.
#pragma once

#include "game/game_data.h"

// Start-up: allocates the recording buffer and registers the exit flush.
void initialize_recording();

// New map: starts recording a game (nothing for a null setup).
void start_new_recording(const game_setup* setup);
void dispose_recording_for_map();

// True once a replay or a saved game being re-simulated has no more
// commands.
bool replay_finished();

// Forgets the saved game remembered as the last one saved or loaded.
void forget_last_saved_game();
