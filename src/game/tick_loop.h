// The tick loop: turns the nominal ticks of a main-loop turn into simulated
// ticks by the game speed and the commands known so far, runs every module's
// per-tick update in its fixed order and drives the end of a game. The main
// loop and the global keys call it.
#pragma once

#include <cstdint>

// Advances the world by the ticks this turn is worth.
void run_game_ticks(int32_t nominal_ticks);

// F1 and F2: one step slower or faster, or to the slowest or fastest.
void change_game_speed(bool up, bool to_limit);

// Ends the running game (the developer's win and lose keys among others).
void end_game();

// Caps the ticks run per frame; -1 restores the game mode's cap.
void set_max_ticks_per_frame(int16_t ticks);
