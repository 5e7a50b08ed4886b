// Explosions: damage spread over an area and its visible effects.
#pragma once

// Start-up.
void initialize_explosions();
void initialize_explosions_for_new_map();
void dispose_explosions_for_map();

// Per tick: spreads the explosions' damage fronts.
void update_explosions();
