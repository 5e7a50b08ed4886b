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

// Clips the segment p -> q against the rectangle [x0, x1] x [y0, y1]: 0 when
// it enters across a vertical side, 1 across a horizontal side (the entry
// point in point), -1 when it misses.
int16_t clip_segment_to_rectangle(world_distance x0, world_distance x1, world_distance y0,
                                  world_distance y1, const world_point2d* p,
                                  const world_point2d* q, world_point2d* point);

// Tests a move from start to end of a body of that radius against the
// models; on a hit, true with the point and the normal there.
bool test_move_against_models(const world_point3d* start, const world_point3d* end,
                              world_point3d* point, vector3d* normal, int16_t radius);

// The "geometry" definition of a 'geom' tag, or -1.
int16_t get_geometry_definition_index(tag geometry_tag);
