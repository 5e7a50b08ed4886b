// The battlefield input: selection, command modes and the orders the
// player's clicks and keys give the selected units.
#pragma once

#include "interface/action_queue.h"
#include "render/render.h"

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
// press's world point, the world point under the mouse and whether the
// press was on an object (then every selected unit gets an arrow).
bool get_facing_drag_points(world_point3d* press, world_point3d* mouse, bool* press_on_object);

// Draws the facing arrow pointing along facing at each selected unit within
// 30719 world units of the view's position.
void draw_selected_unit_markers(const render_view* view, angle facing);

// New map and end of map (the camera's hooks call them): the players'
// formation table is set up for every game.
void initialize_selection_for_new_map();
void dispose_selection_for_map();

// Takes the unit out of the selection (scripts that move units at once).
void remove_unit_from_selection(int16_t unit);

// Stores a numbered group of units (identifiers) in a replay.
void set_unit_group(int16_t group, int16_t count, const int16_t* identifiers);
