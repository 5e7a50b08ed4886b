// Procedures of wandering and monster waves.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t wander_action_proc(int16_t action_index);
int16_t monster_waves_action_proc(int16_t action_index);
