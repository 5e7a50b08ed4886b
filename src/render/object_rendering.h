// Objects on screen: every object standing in a cell of the visible region
// becomes a sprite node scaled to the screen (a billboard, or model
// triangles when it carries a geometry), drawn again mirrored over
// reflective cells; each casts its shadow or light into the frame's lists,
// and units get their selection box, health and power bars. The effect
// modules hand in their own sprites, billboards and quads through the same
// procedures, and the battlefield input shows a short list of ground
// overlays for a few ticks. The scene build calls add_object_render_nodes.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "render/render.h"

struct bitmap_instance;
struct object_data;
struct shadow_map;
struct render_node_list;
struct render_rectangle_node;

// All objects of the region, then the ground overlays.
void add_object_render_nodes(render_view* view, const render_visible_region* region);

// One object (and, unless mirrored, the object attached to it): mirrored
// draws its reflection in the media of its cell; opaque is false for an
// object the local player sees only at the edge of sight; under_media asks
// for the water line. object_index goes into the nodes for picking (-1
// none).
void add_object_sprite_nodes(render_view* view, const render_visible_region* region, bool mirrored,
                             bool opaque, bool under_media, const object_data* object,
                             int16_t object_index);

enum : uint16_t
{
    billboard_reflected = 0x1,
    billboard_spread = 0x2 // the quad spans the bitmap's horizontal extents along the motion
};

struct billboard_request
{
    uint16_t flags; // billboard_...
    uint8_t  collection;
    uint8_t  color_table;
    uint16_t level;
    int16_t  horizontal_scale; // 256 = 1
    int16_t  vertical_scale;
    int32_t  extra_length; // world units added to the motion's length
};

// A textured quad facing the viewer, stretched along direction (world
// space) from position (view space): corner 0 is the bitmap's top right, 1
// its bottom right, 2 its bottom left, 3 its top left. Without billboard_
// spread the quad trails behind the motion by its length plus the request's
// extra length. A direction of zero length makes nothing. Its triangles go
// to list, or into the view's buckets when list is null.
void add_billboard_render_nodes(const bitmap_instance* instance, const render_vertex* position,
                                const vector3d* direction, render_view* view,
                                render_node_list* list, const billboard_request* request);

struct textured_quad_request
{
    uint32_t               node_flags;
    bool                   reflected; // drawn in the reflected shade
    uint8_t                collection;
    uint8_t                color_table;
    uint16_t               level;
    const bitmap_instance* instance;
    render_vertex*         corners[4]; // view space, in the billboard's order
    int32_t                depth;
};

// The quad as two textured-quad triangles (c0, c3, c2) and (c2, c1, c0),
// the texture's edges 64 / 65536 inside its corners. To list, or into the
// view's buckets when list is null.
void add_textured_quad_render_nodes(render_view* view, const textured_quad_request* quad,
                                    render_node_list* list);

// The screen rectangle (left, top, right, bottom) of view-space extents
// around a transformed position; false when it lies off the screen.
bool project_sprite_rectangle(const render_view* view, const render_vertex* at, int32_t left,
                              int32_t right, int32_t top, int32_t bottom, int16_t rectangle[4]);

// A plain sprite node (no object, no clips) appended to a private list;
// null when the pool is full.
render_rectangle_node* add_object_render_node(const bitmap_instance* instance,
                                              render_node_list* list, uint8_t collection,
                                              uint8_t color_table, uint16_t level, int16_t left,
                                              int16_t top, int16_t right, int16_t bottom,
                                              int32_t depth);

// The position block of a ground overlay: the object fields from position
// to elevation of the record made for drawing it.
struct render_overlay_position
{
    world_point3d position;
    vector3d      velocity;
    int16_t       height_above_surface;
    angle         facing;
    angle         elevation;
};
static_assert(sizeof(render_overlay_position) == 24);

constexpr int16_t maximum_render_overlays = 30;
// A stamped list is drawn while the real ticks are at most the stamp plus this.
constexpr int32_t render_overlay_ticks = 7;

enum : int16_t
{
    render_overlays_stamp = 0,
    render_overlays_clear_unstamped = 1
};

// Adds an overlay (the sequence of the collection, both their low bytes) at
// the block's position. A stamped list is emptied first; the 31st overlay
// is dropped.
void add_render_overlay(const render_overlay_position* block, int16_t collection, int16_t sequence);
// Stamp: the list shows for the next render_overlay_ticks real ticks. Clear:
// empties a list that is not stamped.
void mark_render_overlays(int16_t mode);
// Map start: the list empty and unstamped.
void empty_ground_overlay_list();
// The number of overlays listed (for tests).
int16_t get_render_overlay_count();
// Overlay n's sequence and position (for tests); -1 outside the list.
int16_t get_render_overlay(int16_t index, world_point3d* position);

// A shadow (or a light, by the map's flag) of the collection's shadow map
// at world x, y into the frame's list; nothing at an intensity of 0 or less
// or when the pool is full.
void add_render_shadow(render_view* view, int16_t collection, const shadow_map* map, int64_t x,
                       int64_t y, int32_t intensity);

// A sprite an effect draws: the instance's extents scaled (256 = 1) at a
// view position, upside down for a reflection; flags are node_flag_...
// besides the instance's own mirroring and the blending of level.
struct effect_sprite
{
    const bitmap_instance* instance;
    const render_vertex*   at;
    int16_t                width_scale;
    int16_t                height_scale;
    bool                   upside_down;
    uint32_t               flags;
    uint8_t                collection;
    uint8_t                color_table;
    uint16_t               level; // transparency, 0 opaque
    uint8_t                shade;
};

// The sprite into the view's buckets; null when it lies off the screen or
// the pool is full.
render_rectangle_node* add_effect_sprite_node(render_view* view, const effect_sprite* sprite);

// ---- The rules the sprites follow, for their tests ----

// A transfer's phase, current of period, as a 16-bit fraction; a period of 0
// or less gives 65535.
int32_t compute_transfer_phase(int32_t current, int32_t period);
// The level of transfer modes 1, 2, 5, 6 and 7 at a phase; false for any
// other mode (no transfer).
bool compute_transfer_level(int16_t mode, int32_t phase, uint16_t* level);
// The view of views facing the camera, seen in direction to_camera from an
// object facing facing; reversed counts the angle the other way.
int16_t select_object_view(int16_t views, angle to_camera, angle facing, bool reversed);
// A shadow's (or light's) intensity at a height above the ground, 0 for
// none; a shadow above the ground moves by offset on both axes.
int32_t compute_shadow_intensity(int32_t height, bool light, int32_t* offset);
// The intensity through transfer modes 1, 2, 5 and 6 at a phase.
int32_t scale_shadow_intensity(int32_t intensity, int16_t mode, int32_t phase);
// The interface palette colour of an object's selection box.
int16_t get_selection_box_color(const object_data* object);

// A health bar right of a unit's box: from the box's bottom up, filled_rows
// + border rows in colour 12 + step, empty_rows in colour 34 + step, border
// rows in colour 12 + step, width columns starting border right of the box.
struct health_bar
{
    int32_t border, width;
    int32_t filled_rows, empty_rows;
    int16_t color_step;
};
// False (no bar) for a maximum of 0 or less.
bool compute_health_bar(int32_t vitality, int32_t maximum, int32_t object_height,
                        int32_t box_height, bool half_resolution, health_bar* bar);
