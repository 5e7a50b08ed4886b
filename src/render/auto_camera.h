// The automatic follow camera (camera mode 0x4): objects offer themselves as
// targets when they are created and units when they change action; the
// camera keeps five candidates, follows the one with the highest camera
// priority, glides to a new target over 30 frames and now and then orbits
// it. It writes the camera's location and facing itself, bypassing the
// player's camera physics. Presentation only: it draws local_random and
// changes no world state. The camera modes call it.
#pragma once

#include <cstdint>

#include "base/world_types.h"

constexpr int16_t number_of_auto_camera_targets = 5;
constexpr int16_t auto_camera_glide_steps = 30;

enum : int16_t
{
    auto_camera_target_ordinary = 0,
    auto_camera_target_short_lived = 1 // a projectile: kept a while after it vanishes
};

// A candidate; a free slot has object and identifier -1.
struct auto_camera_target
{
    int16_t state; // auto_camera_target_...
    int16_t object;
    int16_t identifier;
    int16_t priority;
    int32_t countdown; // ticks
};
static_assert(sizeof(auto_camera_target) == 12);

enum : int16_t
{
    auto_camera_not_turning = 0,
    auto_camera_turning_down = 1, // the orbit angle decreases
    auto_camera_turning_up = 2
};

struct auto_camera_state
{
    int16_t            current_slot; // -1 none
    int16_t            followed_object;
    int16_t            followed_identifier;
    world_point3d      look_point; // the object's x, y and its top
    angle              orbit_angle;
    int16_t            priority; // of the current target
    int16_t            turning;  // auto_camera_...
    int32_t            last_turn_tick;
    int32_t            turn_end_tick;
    int16_t            turn_speed; // 0 to 256
    bool               active;
    world_point3d      glide_start_point;
    angle              glide_start_angle;
    int16_t            glide_step; // -1 no glide, else 0 to 30
    world_point3d      aimed_point; // where the last frame aimed, a glide's start
    angle              aimed_angle;
    auto_camera_target targets[number_of_auto_camera_targets];
};

// New map: no target, not turning, inactive, every slot free.
void reset_auto_camera();
// End of map: nothing to release.
void dispose_auto_camera();

// Offers an object (follow mode only; uninteresting objects are ignored).
void add_auto_camera_target(int16_t object_index);

// Per tick in follow mode: chooses the target and times the orbit turns.
void update_auto_camera_target();

// Per frame in follow mode: places the camera behind the target.
void move_auto_camera();

// Whether the camera would take the object as a target: it has a shape, its
// cell is seen by the local player, and it is a unit whose class is not 5 or
// another object faster than 4 along some axis.
bool auto_camera_object_is_interesting(int16_t object_index);

// The downward angle the camera looks at its target with: the negated
// elevation of the last view, or the placement pitch's while that view looks
// level or up (no view built yet). Its sine is always positive.
angle get_camera_look_down_angle();

// The camera's state, for tests.
const auto_camera_state* get_auto_camera_state();
