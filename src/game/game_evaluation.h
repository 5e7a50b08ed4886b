// Game evaluation: the scoring of a game by its type, the end conditions
// and the player rankings kept over consecutive games.
#pragma once

#include <cstdint>

// Start-up: allocates the evaluation state.
void initialize_game_evaluation();
void initialize_game_evaluation_for_new_map();
void dispose_game_evaluation_for_map();

// A game that does not continue the last one starts its rankings afresh.
void reset_player_rankings();

// Scores the game; runs from the tick loop and once at a map's start.
void update_game_evaluation();

// A map action asks for the evaluation at once, ahead of its countdown.
void reevaluate_game();

// End of a game without a winner: names one when the scores decide.
void decide_winner();

// Takes a team whose last player left out of the game.
void eliminate_team(int16_t team);
