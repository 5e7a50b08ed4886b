// Accelerated-device hooks: every place that would behave differently on an
// accelerated 3D device asks here. This platform has no such device, so the
// hooks are empty or answer as the software path needs. They live in base so
// that every layer may ask, the artwork below the screen included.
#pragma once

#include <cstdint>

// True for the accelerated device kinds 1 to 4.
bool is_accelerated_screen_device(int16_t kind);

// True for the pixel formats 5 to 8, the surfaces of accelerated devices.
bool is_accelerated_pixel_format(int16_t format);

// New map: nothing to prepare.
void initialize_accelerated_renderer_for_new_map();

// A collection was loaded or is about to be disposed: nothing to upload or
// free.
void notify_accelerated_collection_loaded(int32_t collection_index);
void notify_accelerated_collection_disposed(int32_t collection_index);

// Around the drawing of a frame on an accelerated device.
void begin_accelerated_drawing();
void end_accelerated_drawing(bool nothing_to_copy);

// An accelerated device draws the cursor itself.
bool accelerated_cursor_is_hardware();

// The screen preferences pane: whether the device offers its option (the
// screen preferences' flag 4) and the value slider. False.
bool accelerated_device_offers_option();
bool accelerated_device_offers_value();

// Whether textures must be square (both sides the larger). False: textures
// keep their own sides.
bool accelerated_device_wants_square_textures();

// A query of the device table that nothing asks. False.
bool accelerated_device_spare_query();
