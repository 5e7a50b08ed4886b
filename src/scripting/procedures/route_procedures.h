// Procedures of routes, sounds, ambient sounds and healing.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t route_action_proc(int16_t action_index);
int16_t sound_action_proc(int16_t action_index);
int16_t ambient_sound_action_proc(int16_t action_index);
int16_t heal_weakest_ally_action_proc(int16_t action_index);
