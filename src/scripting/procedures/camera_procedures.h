// The camera procedure: a map action that takes over the camera for a
// scripted flight to a point or a unit. The camera code steps the flight.
#pragma once

#include <cstdint>

// Per tick while the camera is in scripted mode: one step of the flight;
// hands the camera back when the flight ends.
void step_scripted_camera_move();

// Map-action procedures: the action's index in, its status out.
int16_t observer_mode_action_proc(int16_t action_index);
int16_t particle_system_action_proc(int16_t action_index);
int16_t pick_up_action_proc(int16_t action_index);
int16_t reveal_objects_action_proc(int16_t action_index);
