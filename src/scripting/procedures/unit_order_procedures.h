// Procedures that order units: general orders, moves, attacks, following and
// teleports.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "base/world_types.h"

// Map-action procedures: the action's index in, its status out.
int16_t general_command_action_proc(int16_t action_index);
int16_t move_action_proc(int16_t action_index);
int16_t attack_action_proc(int16_t action_index);
int16_t follow_action_proc(int16_t action_index);
int16_t teleport_monsters_action_proc(int16_t action_index);

// The units an action's "monster_identifier" parameters of that name list (at
// most maximum), as indexes in order; identifiers no unit holds are dropped.
int16_t get_map_action_units(int16_t action_index, tag name, int16_t* units, int16_t maximum);

// The action's identifier as the issuer of its orders: a unit that arrives
// credits the action.
int32_t get_map_action_issuer(int16_t action_index);

// The vertices of the action's 'poly' parameters (at most
// maximum_polygon_vertices); their number.
constexpr int16_t maximum_polygon_vertices = 64;
int32_t get_map_action_polygon(int16_t action_index, world_point2d* vertices);
