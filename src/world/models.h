// Models: the landscape's 3D features standing on mesh cells, with their
// definitions.
#pragma once

#include "base/world_types.h"

#include "world/markers.h"

// Start-up: registers the model groups and allocates the model array.
void initialize_models();
void initialize_models_for_new_map();
void dispose_models();

// The model marker type's procedures.
void    resolve_model_marker(marker_palette_entry* entry);
int16_t new_model_from_marker(marker_data* marker);
void    delete_model(int16_t model_index);

// Tests a move from start to end of a body of that radius against the
// models; on a hit, true with the point and the normal there.
bool test_move_against_models(const world_point3d* start, const world_point3d* end,
                              world_point3d* point, vector3d* normal, int16_t radius);

// The "geometry" definition of a 'geom' tag, or -1.
int16_t get_geometry_definition_index(tag geometry_tag);
