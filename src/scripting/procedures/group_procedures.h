// Procedures that make several actions or unit groups act as one: a group
// handing its units to state actions, a leader keeping followers in a band,
// and legions of up to six groups advancing along a line.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t group_action_proc(int16_t action_index);
int16_t leader_action_proc(int16_t action_index);
int16_t legion_action_proc(int16_t action_index);

// Gives a 'grou' action new state actions (count identifiers): each gets
// 'subs' -1, the group 'stat' = the list and its own 'subs' -1. Any other
// action is left alone.
void set_group_state_actions(int16_t group_action, const int16_t* identifiers, int16_t count);
