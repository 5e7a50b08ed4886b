// Objects: the positioned, moving things of the world that units,
// projectiles, scenery, items and flags are made of, linked into the cells of
// the mesh.
#pragma once

#include <cstdint>

// Start-up: registers the "object" group and allocates the object array.
void initialize_objects();
void initialize_objects_for_new_map();
void dispose_objects();

// Removes an object (the delete procedure of the scenery and projectile
// marker types).
void delete_object(int16_t object_index);

// Links every object into the list of the cell it stands on again (after the
// mesh was saved).
void rebuild_cell_object_lists();
