// The demo level's staff and the units that may take it, for tests that play
// 'thkm' in a started program: the item lying on the map, army 0's units by
// their distance from a point, and the shots of a holder.
#pragma once

#include "base/world_types.h"

#include <cstdint>
#include <vector>

// The class of the demo's swordsmen.
constexpr int16_t demo_melee_class = 7;

// The staff lying on the ground or falling there (not held): an object whose
// projectile names an artifact; -1 none.
int16_t find_staff_item();

// Team 0's units of the class (-1: of any class), nearest to the point first.
std::vector<int16_t> find_army_0_units_by_distance(const world_point3d& point, int16_t unit_class);

// Moves the unit's body to the point.
void move_unit_body(int16_t unit, const world_point3d& point);

// One shot of the held artifact's attack at the unit's target: aimed, then
// fired.
void fire_held_artifact(int16_t unit);
