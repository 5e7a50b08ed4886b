// Procedures of the game's flow: the end of the game, model effects, locks, mesh cells, projectile groups, lightning, music, animations and mission hints.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t endgame_action_proc(int16_t action_index);
int16_t model_effect_action_proc(int16_t action_index);
int16_t lock_action_proc(int16_t action_index);
int16_t mesh_cell_action_proc(int16_t action_index);
int16_t local_projectile_group_action_proc(int16_t action_index);
int16_t lightning_action_proc(int16_t action_index);
int16_t cd_audio_action_proc(int16_t action_index);
int16_t model_animation_action_proc(int16_t action_index);
int16_t mission_hint_action_proc(int16_t action_index);
