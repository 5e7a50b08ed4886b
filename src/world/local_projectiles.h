// Local projectiles: presentation-only pieces (sparks, splashes, debris) that
// every machine may draw differently.
#pragma once

// Start-up.
void initialize_local_projectiles();
void initialize_local_projectiles_for_new_map();
void dispose_local_projectiles_for_map();
