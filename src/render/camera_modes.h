// Camera modes: who drives the camera, the player, a scripted move of a
// map action or the automatic follow camera. The per-tick and per-frame
// hooks dispatch to the driver of the mode; a few point operations serve the
// scripted moves. The shell, the tick loop and the map actions call it.
#pragma once

#include <cstdint>

#include "base/world_types.h"

struct input_snapshot;

enum : int16_t
{
    camera_mode_scripted = 0x2, // a map action moves the camera
    camera_mode_follow   = 0x4  // the camera follows the selection
};

// The mode bits (camera_mode_...); 0 while the player drives.
int16_t get_camera_mode();
void    set_camera_mode(int16_t mode);

// New map: follow mode in games with game flag 0x400, else the player
// drives; the follow camera starts afresh. End of map: the player drives.
void initialize_camera_for_new_map();
void dispose_camera_for_map();

// Per frame before the view is built: the follow camera's step.
void move_camera_with_tracked_object();

// Per tick: the automatic camera's step (follow mode).
void update_camera_tracking();

// Per tick, after the tracking: a step of a map action's camera move.
void update_scripted_camera();

// The point distance units from `from` in the direction of `toward` (z taken
// from toward), or toward itself when the two coincide in x and y.
void point_at_distance_toward(const world_point3d* from, world_distance distance,
                              const world_point3d* toward, world_point3d* result);

// A point brought inside the map, each coordinate within [0, size - 1].
world_point2d clamp_to_map(int64_t x, int64_t y);

// ---- Operations of the scripted moves that nothing calls yet ----

// Stops the camera and places it at its height on the line from the point
// through it, at the distance from which it looks down on the point, facing
// it (x and y kept on the map).
void aim_camera_at_point(const world_point3d* point);

// The facing from the camera toward a point.
angle get_camera_facing_toward(const world_point2d* point);

// Whether the camera stands within 1024 units of the point, and whether it
// faces within 1024 angle units of a facing.
bool camera_is_near_point(const world_point2d* point);
bool camera_faces_near(angle facing);

// Aims the camera at the point when it lies 12289 units or more away or
// 21846 angle units or more off the facing; true when it did.
bool reaim_camera_at_point(const world_point3d* point);

// Presses the action flags that bring the camera toward the point: a turn
// when the facing is more than 1024 off, forward beyond 5632 units and
// backward within 4608.
void press_camera_approach_flags(input_snapshot* snapshot, const world_point2d* point);
