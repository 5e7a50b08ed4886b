// Projectiles: arrows, bolts, thrown and falling things in flight.
#pragma once

#include "world/markers.h"

// Start-up: registers the projectile groups and allocates the array.
void initialize_projectiles();
void initialize_projectiles_for_new_map();
void dispose_projectiles_for_map();

// Per tick: moves every projectile and detonates those that hit.
void update_projectiles();

// The projectile marker type's procedures.
void    resolve_projectile_marker(marker_palette_entry* entry);
int16_t new_projectile_from_marker(marker_data* marker);
