// Mesh effects: changes of the terrain's shape (craters, quakes).
#pragma once

// Start-up.
void initialize_mesh_effects();
void initialize_mesh_effects_for_new_map();
void dispose_mesh_effects_for_map();

// Per tick: advances the terrain changes under way.
void update_mesh_effects();
