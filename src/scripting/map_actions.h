// Map actions: the scripts stored with each map, their triggers and
// schedules, run every 32 ticks.
#pragma once

// Start-up: allocates the map-action state.
void initialize_map_actions();
void initialize_map_actions_for_new_map();
void dispose_map_actions();

// Per tick (and once at a map's start): runs the actions that are due.
void update_map_actions();
