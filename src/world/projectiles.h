// Projectiles: arrows, bolts, thrown and falling things in flight.
#pragma once

// Start-up: registers the projectile groups and allocates the array.
void initialize_projectiles();
void initialize_projectiles_for_new_map();
void dispose_projectiles_for_map();

// Per tick: moves every projectile and detonates those that hit.
void update_projectiles();
