// The battlefield input: selection, command modes and the orders the
// player's clicks and keys give the selected units.
#pragma once

#include "interface/action_queue.h"

// Start-up: allocates the selection's state.
void initialize_selection();

// Per snapshot that nothing before it took.
void handle_battlefield_input(const input_snapshot* snapshot);

// New map step: sorts the unit kinds by name.
void sort_unit_types_by_name();

// Sets or clears the highlight of the local team's units.
void highlight_team_units(bool on);

// While a drag box is being drawn out: true and the box on the screen.
bool get_drag_rectangle(rectangle2d* box);

// During a facing drag whose press was not on the overhead map: true, the
// press's world point and the world point under the mouse.
bool get_facing_drag_points(world_point3d* press, world_point3d* mouse);

// New map and end of map (the camera's hooks call them): the players'
// formation table is set up for every game.
void initialize_selection_for_new_map();
void dispose_selection_for_map();

// Stores a numbered group of units (identifiers) in a replay.
void set_unit_group(int16_t group, int16_t count, const int16_t* identifiers);
