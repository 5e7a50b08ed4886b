// Unit movement: planning a walk (the goal from the unit's target, pick-up
// object or next waypoint, and a path to it), the per-tick walk of the
// moving, turning, approaching and aiming actions (turning, speed by
// terrain, collisions, stumbling, arrival), and the physical step of a
// unit's object (map edge, other bodies, blocking model cells, forbidden
// terrain triangles, water). The units' update calls the planning and the
// walk; pathfinding finds and follows the paths.
#pragma once

#include <cstdint>

#include "base/world_types.h"

// Plans the walk of a unit that asked for it (flag 0x20).
void plan_monster_movement(int16_t unit);

// The distance to the goal and the wanted facing, from where the unit
// stands.
void aim_monster_at_goal(int16_t unit);

// The handler of actions 4-7, once per tick.
void update_monster_movement(int16_t unit);

// Enters moving (action 4) with a walk style: 19 run, 20 alternative walk.
void set_monster_moving_sequence(int16_t unit, int8_t style);

// Bits of a move result; the index of an object collided with is in bits
// 16-31.
enum : uint32_t
{
    move_collided = 0x4,
    move_second_collision = 0x8,
    move_blocked = 0x10, // by a model cell or forbidden terrain
    move_map_margin = 0x20,
    move_no_bounce = 0x40, // one of the two colliding objects has object flag 0x2000
    move_changed_cell = 0x80,
    move_entered_water = 0x100,
    move_left_water = 0x200
};

// One step of a unit's object along its velocity.
uint32_t move_monster_object(int16_t object_index);

// The unit got to its goal: it picks up what it came for or goes on to its
// next waypoint.
void monster_reached_goal(int16_t unit);
void advance_monster_waypoint(int16_t unit);

// 0 when the target is in range (the goal becomes the unit's own position),
// positive the distance still to close, negative too close; the most
// negative value tells a wary unit to back off.
constexpr int32_t monster_target_too_close = INT32_MIN;
int32_t check_monster_target_range(int16_t unit);

// Height modes of get_monster_target_position.
enum : int16_t
{
    target_height_base = 0,  // the target's height less its lower extent
    target_height_upper = 1, // three quarters up the target
    target_height_plain = 2
};

// The target point or the target unit's position, led by lead ticks of its
// velocity; false (and the unit's own position) without a target.
bool get_monster_target_position(int16_t unit, world_point3d* point, int16_t height_mode,
                                 int16_t lead);

// Where the unit meets the target unit walking on as it does; false when
// too far or no meeting lies ahead.
bool compute_monster_interception(int16_t unit, int16_t target, world_point2d* point);

// The way out: away from the threat (null: none) and from the bodies near
// the unit, within 0x2aaa of straight away from the threat; the point lies
// 4096 along it. Whether anything pushed.
bool find_monster_flee_direction(int16_t unit, const world_point2d* threat, world_point2d* point,
                                 angle* facing);

// A unit blocked by an obstacle ahead steps a quarter turn aside.
void side_step_monster(int16_t unit, int16_t obstacle_object);

// A walking unit's footprint on dry soft ground (drawn from local_random
// only), or a splash in shallow water.
void leave_monster_footprint(int16_t object_index, int16_t terrain_type);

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

// Whether two units' collision layers keep them from ever meeting (one 0,
// the other positive).
bool monsters_never_collide(int16_t a, int16_t b);

// After terrain or models changed at a cell: every unit standing in the
// 3 × 3 cells around it recomputes its direction mask and plans its
// movement again.
void update_monster_move_masks_near_cell(int32_t cell_x, int32_t cell_y);
