// The software renderer's frame driver: the per-frame memory pool, the
// frame's view and the drawing of the camera's view of the world. The game
// shell starts it and the main loop renders one frame per turn.
#pragma once

#include <cstdint>

#include "base/world_types.h"

struct bitmap_data;   // a picture in memory, of the artwork library
struct render_bucket; // the frame's depth buckets
struct render_shadow; // a shadow or light record of the frame

enum : uint8_t
{
    view_flag_camera_at_rest   = 0x01, // the landscape may be drawn smoothed
    view_flag_no_objects       = 0x02,
    view_flag_no_models        = 0x04,
    view_flag_media_at_ground  = 0x08, // media cells' vertices take the ground height
    view_flag_no_callbacks     = 0x10, // no scene-build and no post-render callbacks
    view_flag_no_reflections   = 0x20,
    view_flag_no_unit_bars     = 0x40,
    view_flag_accelerated      = 0x80  // the screen device is an accelerated one
};

enum : uint8_t
{
    view_change_moved           = 0x02, // the view differs from the previous frame's
    view_change_half_resolution = 0x04
};

// The description of one frame: the camera fills it, the renderer completes
// it.
struct render_view
{
    bitmap_data*    destination; // its size and half-resolution flag are read
    uint8_t         flags;       // view_flag_...
    uint8_t         change_flags; // view_change_..., set by the renderer
    int16_t         device_kind;
    float           field_of_view; // degrees
    float           vertical_scale;
    float           horizontal_scale;
    float           vertical_projection_offset;   // a fraction of the height
    float           horizontal_projection_offset; // a fraction of the width
    world_point3d   camera_position;
    int32_t         camera_position_extra[2]; // the rest of the camera's position record
    angle           facing;
    angle           elevation;
    int32_t         real_ticks;
    int16_t         ticks_this_turn;
    int16_t         ticks_since_previous_view;
    int16_t         camera_column;
    int16_t         camera_row;
    int16_t         texture_origin_column;
    int16_t         texture_origin_row;
    int16_t         projection_distance;
    int16_t         horizontal_projection_scale;
    int16_t         vertical_projection_scale;
    int16_t         left_clip_centre;
    int16_t         right_clip_centre;
    int16_t         top_clip_centre;
    int16_t         bottom_clip_centre;
    int16_t         projection_centre_x;
    int16_t         projection_centre_y;
    int16_t         width;
    int16_t         height;
    int16_t         half_width;
    int16_t         half_height;
    angle           half_field_of_view;
    int16_t         rotation[9]; // 2.14, by source axis: the view x, y, z of world dx, dy, dz
    render_bucket*  buckets;
    render_shadow*  shadows;
    render_shadow*  lights;
};

// Start-up: allocates the renderer's globals and its memory pool.
void initialize_render();

// New map; false ends the map load.
bool initialize_render_for_new_map();
void dispose_render_for_map();

// Draws the world as the view describes it into the view's destination.
void render_frame(render_view* view);

// Procedures other modules register at start-up: one draws over the
// finished picture, the other adds nodes while the scene is built. Each list
// is kept in descending priority; a registration past its capacity (8 and
// 16) is refused with an error.
struct render_node_list;
struct visible_region;
typedef void (*post_render_procedure)(render_view* view);
typedef void (*scene_build_procedure)(render_view* view, visible_region* region,
                                      render_node_list* nodes);

struct post_render_callback
{
    int32_t               priority;
    post_render_procedure procedure;
};

struct scene_build_callback
{
    int32_t               priority;
    scene_build_procedure procedure;
};

constexpr int16_t maximum_post_render_callbacks = 8;
constexpr int16_t maximum_scene_build_callbacks = 16;

// False when the list is full.
bool add_post_render_callback(int32_t priority, post_render_procedure procedure);
bool add_scene_build_callback(int32_t priority, scene_build_procedure procedure);

// The lists in their order, and how many each holds.
const post_render_callback* get_post_render_callbacks(int16_t* count);
const scene_build_callback* get_scene_build_callbacks(int16_t* count);
