// The terrain of a map: the 'mesh' tag with its header, cells, markers,
// map actions and the other blocks of one map, loaded for each new map and
// disposed at its end. Exactly one mesh is loaded at a time; the world, the
// units and the renderer query its cells.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// Start-up: registers the "mesh" definition group.
void initialize_mesh();

// New map: loads the map's mesh; false ends the map load.
bool initialize_mesh_for_new_map(tag map_id);

// End of map: frees the cells and ends the group.
void dispose_mesh();

// The wind and particle system tags the loaded map's header names (NONE_TAG
// when it names none, or while no mesh is loaded).
tag get_mesh_wind_tag();
tag get_mesh_particle_system_tag();

// Flags of the map header that the game tests.
enum : uint32_t
{
    mesh_flag_fixed_game_speed = 0x00800000 // the game speed cannot be changed
};

// The loaded map header's flags (mesh_flag_...); 0 while no mesh is loaded.
uint32_t get_mesh_flags();
