// Lightning: bolts that strike the ground and the units on it.
#pragma once

// Start-up.
void initialize_lightning();
void initialize_lightning_for_new_map();
void dispose_lightning_for_map();

// Per tick: moves and strikes the bolts.
void update_lightning();
