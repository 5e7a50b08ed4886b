// The software renderer's frame driver: the per-frame memory pool, the
// frame's view and the drawing of the camera's view of the world. The game
// shell starts it and the main loop renders one frame per turn.
#pragma once

#include <cstdint>

struct bitmap_data; // a picture in memory, of the bitmap module

enum : uint8_t
{
    view_flag_camera_at_rest = 0x01, // the landscape may be drawn smoothed
    view_flag_accelerated    = 0x80  // the screen device is an accelerated one
};

// The description of one frame: the camera fills it, the renderer completes
// it.
struct render_view
{
    bitmap_data* destination;
    uint8_t      flags; // view_flag_...
};

// Start-up: allocates the renderer's globals and its memory pool.
void initialize_render();

// New map; false ends the map load.
bool initialize_render_for_new_map();
void dispose_render_for_map();

// Draws the world as the view describes it into the view's destination.
void render_frame(render_view* view);

// A procedure run after every frame is rasterised, in priority order.
typedef void (*post_render_procedure)(render_view* view);
void add_post_render_callback(int16_t priority, post_render_procedure procedure);
