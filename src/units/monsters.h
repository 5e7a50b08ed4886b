// Units: the records of every unit on the map, their creation from markers
// and their per-tick update.
#pragma once

#include "world/markers.h"

// Start-up: registers the unit groups and allocates the unit array.
void initialize_monsters();
void initialize_monsters_for_new_map();
void dispose_monsters();

// Per tick: every unit's update.
void update_monsters();

// The unit marker type's procedures: the palette entry's unit definition,
// and the unit a marker places (-1 none).
void    resolve_unit_marker(marker_palette_entry* entry);
int16_t new_monster(marker_data* marker);
