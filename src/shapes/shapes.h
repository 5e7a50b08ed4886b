// The artwork library's module hooks: start-up registers the collection
// groups and builds the transparency tables; every map begins and ends the
// groups and releases what its collections made.
#pragma once

// Start-up.
void initialize_shapes();

// New map; no_setup when the empty map is loaded.
void initialize_shapes_for_new_map(bool no_setup);
void dispose_shapes_for_map();

// Whether a map is active (between its start and its disposal).
bool shapes_active();
