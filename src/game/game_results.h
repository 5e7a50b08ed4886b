// Game results: the summary of a finished game for the result lists, the
// post-game text and the online service.
#pragma once

#include <cstdint>

// A unit's damage or death (attacker -1: none) for the statistics and, in the
// game types that score kills, the teams' scores; previous_owner stands in
// for the victim's team when it has no owner.
void record_damage(int16_t attacker, int16_t victim, int32_t damage, bool killed, bool scoring,
                   bool not_counted, int16_t previous_owner);

// A unit of a unit type joins (count 1) or leaves (-1) its player's totals
// with its vitality.
void adjust_player_unit_totals(int16_t unit_definition, int16_t count, int16_t vitality);

// Fills the results record of the game that just ended.
void build_game_results(int16_t code);

// Game over: the text of the post-game screen.
void build_post_game_text();
