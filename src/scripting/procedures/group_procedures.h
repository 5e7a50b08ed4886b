// Procedures that gather units into groups, legions and behind leaders.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t group_action_proc(int16_t action_index);
int16_t leader_action_proc(int16_t action_index);
int16_t legion_action_proc(int16_t action_index);
