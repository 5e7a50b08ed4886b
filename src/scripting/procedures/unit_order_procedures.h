// Procedures that order units: general commands, movement, attack, following, teleporting.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t general_command_action_proc(int16_t action_index);
int16_t move_action_proc(int16_t action_index);
int16_t attack_action_proc(int16_t action_index);
int16_t follow_action_proc(int16_t action_index);
int16_t teleport_monsters_action_proc(int16_t action_index);
