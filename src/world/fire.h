// Fire: burning cells that spread over the mesh.
#pragma once

// Start-up.
void initialize_fire();
void initialize_fire_for_new_map();
void dispose_fire_for_map();

// Per tick: burns and spreads the fire cells.
void update_fire();
