// The camera procedure: a map action that takes over the camera for a
// scripted flight to a point or a unit. The camera code steps the flight.
#pragma once

// Per tick while the camera is in scripted mode: one step of the flight;
// hands the camera back when the flight ends.
void step_scripted_camera_move();
