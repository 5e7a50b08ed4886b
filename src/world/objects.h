// Objects: the positioned, moving things of the world that units,
// projectiles, scenery, items and flags are made of, linked into the cells of
// the mesh.
#pragma once

// Start-up: registers the "object" group and allocates the object array.
void initialize_objects();
void initialize_objects_for_new_map();
void dispose_objects();
