// Artwork collections and shading tables: the collections a map's
// definitions name, their bitmaps in the bitmap cache and the shading tables
// built from their colour tables.
#pragma once

// Start-up: registers the collection groups.
void initialize_shapes();

// New map; no_setup when the empty map is loaded.
void initialize_shapes_for_new_map(bool no_setup);
void dispose_shapes_for_map();

// New map: loads the landscape textures around the camera's start, so
// that the first frames need not wait for them.
void preload_submesh_textures_near_observer();
