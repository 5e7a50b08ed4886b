// Accelerated-device hooks: every place that would behave differently on an
// accelerated 3D device asks here. This platform has no such device, so the
// hooks are empty or answer as the software path needs.
#pragma once

#include <cstdint>

// True for the accelerated device kinds 1 to 4.
bool is_accelerated_screen_device(int16_t kind);

// New map: nothing to prepare.
void initialize_accelerated_renderer_for_new_map();

// Around the drawing of a frame on an accelerated device.
void begin_accelerated_drawing();
void end_accelerated_drawing(bool nothing_to_copy);

// An accelerated device draws the cursor itself.
bool accelerated_cursor_is_hardware();
