// Camera modes: who drives the camera, the player, a scripted move of a
// map action or the automatic follow camera.
#pragma once

#include <cstdint>

enum : int16_t
{
    camera_mode_scripted = 0x2, // a map action moves the camera
    camera_mode_follow   = 0x4  // the camera follows the selection
};

// The mode bits (camera_mode_...); 0 while the player drives.
int16_t get_camera_mode();
void set_camera_mode(int16_t mode);
void initialize_camera_for_new_map();
void dispose_camera_for_map();

// Per frame before the view is built: the follow camera's step.
void move_camera_with_tracked_object();

// Per tick: the automatic camera's step (follow mode).
void update_camera_tracking();

// Per tick, after the tracking: a step of a map action's camera move.
void update_scripted_camera();

// Offers an object to the automatic camera for a player (-1: anyone).
void add_auto_camera_target(int16_t object, int16_t player);
