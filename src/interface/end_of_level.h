// The end-of-level screen of a single-player level: the level's victory or
// defeat picture faded in over the dialog 'epdi' with its sound, the level
// report and the buttons for what follows, or after the game's last level
// the ending screen 'inge'. The shell's next-level state runs it; the tick
// loop hands it the outcome of the game that ended.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// The outcome of the game that ended (game_data's), kept until the next one
// ends.
enum : int16_t
{
    game_outcome_none = 0,
    game_outcome_victory = 1,
    game_outcome_failed_victory = 2, // the map's end-game action marked it as failed
    game_outcome_defeat = 3
};

void    set_last_game_outcome(int16_t outcome);
int16_t get_last_game_outcome();

// Shows the screens of the level that ended and requests what follows (the
// next or the same level, the last saved game or the main menu); returns
// when the choice is made.
void run_end_of_level_sequence(tag scenario_id);
