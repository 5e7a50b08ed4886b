// Units: the records of every unit on the map, their creation from markers
// and their per-tick update.
#pragma once

// Start-up: registers the unit groups and allocates the unit array.
void initialize_monsters();
void initialize_monsters_for_new_map();
void dispose_monsters();

// Per tick: every unit's update.
void update_monsters();
