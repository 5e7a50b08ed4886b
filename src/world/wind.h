// Wind: the map's wind, which pushes projectiles and particles.
#pragma once

#include "base/world_types.h"

#include "base/string_functions.h"

// Start-up: registers the "wind" group.
void initialize_wind();

// New map: the wind the mesh names (NONE_TAG: the built-in one).
void initialize_wind_for_new_map(tag wind_id);
void dispose_wind_for_map();

// Per tick: changes the wind.
void update_wind();

// The wind's velocity (16.16 per component); false when there is none.
bool get_wind_velocity(fixed_vector3d* velocity);
