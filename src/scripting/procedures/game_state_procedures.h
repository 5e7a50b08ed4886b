// Procedures that change the game's state: the munger, team goals, game phases, network game types, player counts.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t munger_action_proc(int16_t action_index);
int16_t team_goal_action_proc(int16_t action_index);
int16_t game_phase_action_proc(int16_t action_index);
int16_t net_game_type_action_proc(int16_t action_index);
int16_t player_count_action_proc(int16_t action_index);

// Tests hand 'ngty' its team result rows in place of the evaluation's (null:
// the evaluation's again).
struct team_result_row;
void set_team_results_for_testing(const team_result_row* rows, int16_t count);
