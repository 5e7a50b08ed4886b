// Spatial groups: clusters of nearby living units of one owner, rebuilt for
// the map actions and the attack AI. The map-action hooks start, reset and
// dispose them.
#pragma once

void initialize_spatial_groups();
void initialize_spatial_groups_for_new_map();
void dispose_spatial_groups();
