// The end-of-level screen of a single-player level: the result, the
// survivors and the choice of what follows.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// Shows the screen and requests the shell state that follows itself.
void run_end_of_level_sequence(tag scenario_id);

// How the game just ended (game_data's outcome), for the screen.
void set_last_game_outcome(int16_t outcome);
