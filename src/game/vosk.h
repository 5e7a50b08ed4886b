// The game shell's module orders. Every module offers up to four hooks: a
// start-up initialiser, a new-map initialiser, a dispose procedure for the
// end of a map and a per-tick update. Here stand the first three orders, each
// as one table of named steps in its fixed order: initialize_vosk once at
// start-up, initialize_vosk_for_new_map whenever a game (or the empty map of
// a screen without a game) is brought up, and dispose_vosk_map whenever a
// state that held a map is left. Later steps rely on earlier ones.
#pragma once

#include "game/game_data.h"

// Start-up; ends the program itself when another copy runs.
void initialize_vosk();

// Brings every module up for the setup's game; with a null setup, to its
// no-map state. True only when every step succeeded and no error is pending.
bool initialize_vosk_for_new_map(const game_setup* setup);

// Releases every module's per-map state; answers whether an error was
// pending. The next tick is the first after a map load.
bool dispose_vosk_map();

// The exit handler: saves the "game" and the screen preferences.
void save_preferences_at_exit();

// The game shell's own dispose hook.
void dispose_game_shell_for_map();

// Set by dispose_vosk_map; the tick loop reads it and clears it on the first
// tick of a game.
bool is_first_tick_after_map_load();
void clear_first_tick_after_map_load();

// Tests see the name of every step as it runs, the tick loop's included;
// null stops watching.
typedef void (*vosk_step_tracer)(const char* step);
void set_vosk_step_tracer_for_testing(vosk_step_tracer tracer);
void trace_vosk_step(const char* step);
