// The software renderer's frame driver: the per-frame memory pool, the
// frame's view, the transformation and projection of points and the culling
// of nodes, and the drawing of the camera's view of the world. The game
// shell starts it and the main loop renders one frame per turn.
//
// The pool: every transient record of a frame (the view copy, the node
// lists, the visible region, the buckets, vertices, nodes, shadows) is carved
// from one block with a bump cursor that render_frame resets at the start of
// each frame. Pieces are 16-byte aligned. A request that does not fit answers
// null: the caller skips what it could not carve and draws nothing for it.
#pragma once

#include <cstdint>

#include "base/world_types.h"

struct bitmap_data;   // a picture in memory, of the artwork library
struct render_bucket; // the frame's depth buckets
struct render_shadow; // a shadow or light record of the frame
struct render_node_list;
struct render_visible_region;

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

// Vertex flags: the low byte from projection, the high byte its state.
enum : uint16_t
{
    vertex_left_of_screen     = 0x01,
    vertex_on_left_edge       = 0x02,
    vertex_right_of_screen    = 0x04,
    vertex_on_right_edge      = 0x08,
    vertex_above_screen       = 0x10,
    vertex_on_top_edge        = 0x20,
    vertex_below_screen       = 0x40,
    vertex_on_bottom_edge     = 0x80,
    vertex_cannot_be_projected = 0x100,
    vertex_transformed        = 0x200,
    vertex_projected          = 0x400
};

// A landscape grid point or model vertex of one frame.
struct render_vertex
{
    uint16_t flags;  // vertex_...
    int16_t  column; // model vertices: the vertex index
    int16_t  row;    // model vertices: 0
    int16_t  x, y, z; // view space: x right, y up, z toward the viewer
    int16_t  screen_x, screen_y; // when projected
};
static_assert(sizeof(render_vertex) == 16);

// Start-up: allocates the renderer's globals and its memory pool.
void initialize_render();

// New map; false ends the map load.
bool initialize_render_for_new_map();
void dispose_render_for_map();

// Draws the world as the view describes it into the view's destination.
void render_frame(render_view* view);

// The pool copy of the last frame's view and its node list (null before the
// first frame); valid until the next frame starts.
render_view*      get_render_view();
render_node_list* get_render_node_list();
// Counts the frames started and the maps disposed: a reader that kept a
// node of the last frame checks it is still the same number before use.
uint32_t          get_render_frame_number();

// Carves size bytes (rounded up to 16) from the frame's pool; null, counted
// as refused, when they do not fit.
void* allocate_render_memory(int32_t size);

// The pool bytes each effect producer may carve in a frame; a producer
// stops drawing at it, so that the landscape and the units keep theirs.
constexpr int32_t render_effect_budget = 0x10000;

// The frame's pool use: bytes carved by the last frame (or the current one),
// the largest of any frame, and the requests refused since start-up.
struct render_memory_statistics
{
    int32_t used;
    int32_t high_water_mark;
    int32_t refused_requests;
};
void get_render_memory_statistics(render_memory_statistics* statistics);
// The pool's size in bytes.
int32_t get_render_memory_pool_size();

// Completes the view for its destination and camera (projection, rotation,
// change flags) and keeps its copy in the pool; render_frame's first step.
void build_render_view(render_view* view);

// World point to view space; mirrored reflects it in the media plane z = 0.
void transform_point_to_view(const render_view* view, const world_point3d* point,
                             render_vertex* out, bool mirrored);
// The same mirrored in the media surface at media_height: a point above it
// is reflected on every axis, one below it only on the view's y axis.
void transform_point_to_mirrored_view(const render_view* view, const world_point3d* point,
                                      render_vertex* out, int32_t media_height);

// Projects a transformed vertex: its screen position and clip codes.
void compute_vertex_clip_codes(const render_view* view, render_vertex* vertex);

// Marks the triangles that cannot be seen culled; rectangles never are.
void cull_render_nodes(const render_view* view, render_node_list* list);

// Procedures other modules register at start-up: one draws over the
// finished picture, the other adds nodes while the scene is built. Each list
// is kept in descending priority; a registration past its capacity (8 and
// 16) is refused with an error.
typedef void (*post_render_procedure)(render_view* view);
typedef void (*scene_build_procedure)(render_view* view, render_visible_region* region,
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
