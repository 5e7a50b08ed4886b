// Unit movement: planning a walk towards the goal and stepping it, and the
// terrain a unit's definition forbids around the point it stands on. Units
// recompute their direction mask whenever they change cell.
#pragma once

#include <cstdint>

#include "base/world_types.h"

// Plans the walk of a unit that asked for it.
void plan_monster_movement(int16_t unit);

// Not 0 when the target left the unit's range.
int16_t check_monster_target_range(int16_t unit);

// Moves the goal along the unit's path; false at its end.
bool follow_path(int16_t unit);

// Steps aside round an obstacle object in the unit's way.
void side_step_monster(int16_t unit, int16_t obstacle);

// Frees a path (-1 none).
void delete_path(int16_t path);

// Bits of a direction mask: a triangle near the point whose terrain type is
// in the terrain mask. Bits 0 and 1 are the point's own cell (first and
// second triangle), 4-7 the triangles of the four neighbours that touch it
// (north, west, south, east); 2 and 3 are always 0.
enum : uint8_t
{
    direction_mask_own_first = 0x01,
    direction_mask_own_second = 0x02,
    direction_mask_north = 0x10,
    direction_mask_west = 0x20,
    direction_mask_south = 0x40,
    direction_mask_east = 0x80
};

// The direction mask at a point, clamped to the cells 1 .. size - 2.
uint8_t get_monster_direction_mask(uint16_t terrain_mask, const world_point2d* point);

// Whether two units may pass close by each other (measured with their
// passing radii): allied owners, neither attacking a point, and neither
// closing on or attacking a target unless a has a target unit that is not b.
bool monsters_may_pass(int16_t a, int16_t b);

// After terrain or models changed at a cell: every unit standing in the
// 3 × 3 cells around it recomputes its direction mask and plans its
// movement again.
void update_monster_move_masks_near_cell(int32_t cell_x, int32_t cell_y);
