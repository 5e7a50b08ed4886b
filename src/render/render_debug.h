// The renderer's developer aids: the last frame's statistics (nodes drawn
// and culled, pool use), the wireframe of its triangles in eight modes, and
// lines, boxes and ground circles given in world coordinates drawn over the
// picture, with the debug circles around the flag objects of a debug list.
// The game itself shows none of them; the render scene registers the debug
// circles as a post-render callback.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "render/render.h"
#include "shapes/colors.h"

struct bitmap_data;

// Node counts of one kind of frame nodes.
struct render_node_counts
{
    uint16_t triangles; // every triangle node, textured quads included
    uint16_t landscape;
    uint16_t reflected_landscape;
    uint16_t media;       // always 0
    uint16_t transparent; // always 0
    uint16_t model;
    uint16_t reflected_model;
    uint16_t rectangles;
    uint16_t reflected_rectangles;
};

struct render_statistics
{
    int32_t            bytes_used; // by the last frame's pool
    int32_t            pool_size;
    render_node_counts drawn;
    render_node_counts culled;
};

// Fills the record from the last frame; leaves it untouched while no frame
// was drawn since the map started.
void get_render_statistics(render_statistics* statistics);

enum : int16_t
{
    wireframe_all_triangles = 0,
    wireframe_landscape_two_edges = 1,
    wireframe_landscape_tile_borders = 2,
    wireframe_landscape_terrain = 3,
    wireframe_landscape = 4,
    wireframe_models = 5
};

// Draws the last frame's triangles as the mode (wireframe_..., 6 and 7
// nothing) says, leaving out nodes with any of the excluded flags (the
// culled and reflected ones always).
void render_wireframe(bitmap_data* bitmap, uint32_t excluded_flags, int16_t mode);

extern const rgb_color red_pen;
extern const rgb_color blue_pen;
extern const rgb_color yellow_pen;

// A line between two world points; nothing when an end lies more than 30719
// units from the camera or both lie behind it, cut at the near plane when
// one does.
void draw_world_line(const render_view* view, const world_point3d* a, const world_point3d* b,
                     const rgb_color* pen);

// The twelve edges of the box with opposite corners a (its floor) and b.
void draw_world_box(const render_view* view, const world_point3d* a, const world_point3d* b,
                    const rgb_color* pen);

// A circle on the ground around the centre, kept on the map; segments over
// cells without ground are left out.
void draw_ground_circle(const render_view* view, const world_point3d* centre,
                        world_distance radius, const rgb_color* pen);

// The model's world box.
void draw_model_box(const render_view* view, int16_t model_index, const rgb_color* pen);

struct render_visible_region;

constexpr int16_t maximum_debug_objects = 64;

// Fills the debug list with the flag objects of the region's cells.
void collect_debug_flag_objects(const render_visible_region* region);
int16_t        get_debug_object_count();
const int16_t* get_debug_objects();

// The post-render callback: a ground circle around each object of the debug
// list.
void draw_debug_circles(render_view* view);
