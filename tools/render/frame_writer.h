// One frame of a map drawn headless into a bitmap in memory, from a fixed
// camera and a fixed real-tick value, and written as a PPM picture. The
// vosk2-render tool, the tests and the benchmark share it; the program must
// have started (start_up_program) before a map is started.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "base/string_functions.h"

struct bitmap_data;

struct frame_camera
{
    world_point3d position;
    angle         facing;
    angle         elevation;
    bool          at_rest;    // the landscape drawn smoothed
    int32_t       real_ticks; // what the media's waves follow
};

// A camera over the demo map's pond, looking north-east across the wall
// towards the hill.
frame_camera get_demo_frame_camera();

// Starts a single-player game on the map with its shading tables built for
// the pixel format (0 to 2); false when the game cannot start.
bool start_map_for_frames(tag map, int16_t pixel_format);

// Draws the world as the camera sees it into destination (in the pixel
// format the map was started for); only the landscape when terrain_only.
void render_map_frame(const frame_camera* camera, bitmap_data* destination, bool terrain_only);
// The same with the view's flags (view_flag_...) given.
void render_map_frame_with_flags(const frame_camera* camera, bitmap_data* destination, uint8_t view_flags);

// The picture's 8-bit red, green and blue as a raw PPM; false when the file
// cannot be written.
bool write_frame_picture(const bitmap_data* picture, const char* path);
