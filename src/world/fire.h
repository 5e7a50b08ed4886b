// Fire: burning cells that spread over the mesh.
#pragma once

#include <cstdint>

// Start-up.
void initialize_fire();
void initialize_fire_for_new_map();
void dispose_fire_for_map();

// Per tick: burns and spreads the fire cells.
void update_fire();

struct world_point3d;

// Sets fire to the cell of a point for an owner (definition, unit and its
// identifier; -1 none).
void start_fire(const world_point3d* point, int16_t owner_definition, int16_t owner,
                int16_t owner_identifier);
