// Procedures that keep units guarding, fighting in melee and meandering.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t guard_action_proc(int16_t action_index);
int16_t melee_action_proc(int16_t action_index);
int16_t meander_action_proc(int16_t action_index);
