// Mesh effects: changes of the terrain's shape (craters, quakes).
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// Start-up.
void initialize_mesh_effects();
void initialize_mesh_effects_for_new_map();
void dispose_mesh_effects_for_map();

// Per tick: advances the terrain changes under way.
void update_mesh_effects();

// The "mesh effect" definition of a 'meef' tag, or -1.
int16_t get_mesh_effect_definition_index(tag effect_tag);

// Starts an effect at a world point.
void start_mesh_effect(int16_t definition, int32_t x, int32_t y);
