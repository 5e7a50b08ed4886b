// Procedures of surrounding, lookouts and suicide units.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t surround_action_proc(int16_t action_index);
int16_t lookout_action_proc(int16_t action_index);
int16_t suicide_action_proc(int16_t action_index);
