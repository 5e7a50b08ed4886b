// Game results: the summary of a finished game for the result lists, the
// post-game text and the online service.
#pragma once

#include <cstdint>

// Fills the results record of the game that just ended.
void build_game_results(int16_t code);

// Game over: the text of the post-game screen.
void build_post_game_text();
