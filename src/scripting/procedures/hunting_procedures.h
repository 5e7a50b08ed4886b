// Procedures that hunt: harassing, assassins, pursuing the invisible, delayed release.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t harass_action_proc(int16_t action_index);
int16_t assassin_action_proc(int16_t action_index);
int16_t pursue_invisible_action_proc(int16_t action_index);
int16_t delayed_release_action_proc(int16_t action_index);
