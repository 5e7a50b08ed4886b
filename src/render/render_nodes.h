// Render nodes, depth buckets and the drawing passes. Everything a frame
// draws is a node carved from the render pool: a triangle, a sprite or a
// bar. The scene's producers put nodes into 86 depth buckets, the buckets
// are merged into one frame list (nearest first) and the list is drawn from
// its far end in three passes by the rasterizer set of the screen's pixel
// format. The renderer and the producers of later modules call it.
#pragma once

#include <cstdint>

#include "render/render.h"

enum : uint32_t
{
    node_flag_culled              = 0x01,
    node_flag_first_pass          = 0x02, // drawn before the reflections
    node_flag_reflected           = 0x04, // drawn in the second pass
    node_flag_blended             = 0x08,
    node_flag_smoothed            = 0x10,
    node_flag_mirrored_horizontal = 0x20,
    node_flag_mirrored_vertical   = 0x40,
    node_flag_transparency_table_1 = 0x80
};

enum : int16_t
{
    render_node_class_triangle = 0,
    render_node_class_rectangle = 2
};

enum : int16_t
{
    render_node_model_triangle = 0,
    render_node_landscape_triangle = 1,
    render_node_textured_quad_triangle = 2,
    render_node_sprite = 5,
    render_node_bar = 6
};

// What every node starts with. In the frame list previous leads to nearer
// nodes and next to farther ones.
struct render_node
{
    render_node* previous;
    render_node* next;
    uint32_t     flags; // node_flag_...; the high half names what picking finds
    int16_t      node_class;
    int16_t      kind;
    int32_t      depth; // view z: negative in front, more negative farther
};

struct render_triangle_corner
{
    render_vertex* vertex;
    int32_t        u, v;
};

struct render_triangle_node : render_node
{
    render_triangle_corner corners[3];
    uint16_t               transparency; // level = value >> 12, 0 opaque
    uint8_t                collection;
    uint8_t                color_table;
    uint8_t                shade;
    uint16_t               bitmap_index;
};

// Sprites and bars: right and bottom exclusive; rows outside
// [top_clip, bottom_clip) are not drawn.
struct render_rectangle_node : render_node
{
    int16_t  left, top, right, bottom;
    int16_t  top_clip, bottom_clip;
    uint16_t transparency;
    uint8_t  collection; // sprites
    uint8_t  color_table;
    uint8_t  shade;
    uint16_t bitmap_index;
    uint16_t red, green, blue; // bars
};

struct render_node_list
{
    render_node* first; // the nearest end
    render_node* last;
};

// One bucket holds 256 units of depth; the third list is never filled.
struct render_bucket
{
    render_node_list unsorted; // landscape triangles in creation order
    render_node_list sorted;   // nearest first
    render_node_list third;
};

constexpr int16_t number_of_render_buckets = 86;

void initialize_render_node_list(render_node_list* list);
// Sorted: in front of the first node not farther than it; else at the end.
void add_render_node_to_list(render_node_list* list, render_node* node, bool sorted);
// Moves every node of other to the end of list; other is left empty.
void append_render_node_list(render_node_list* list, render_node_list* other);

// The frame's 86 buckets, carved from the pool and empty; null when the pool
// is full.
render_bucket* new_render_buckets();
void           clear_render_buckets(render_bucket* buckets);
// Bucket (-depth) >> 8, at most 85; behind the eye bucket 0.
void insert_render_node(render_bucket* buckets, render_node* node);
// Appends each bucket's sorted, third and unsorted lists in bucket order.
void merge_render_buckets(render_node_list* frame_list, render_bucket* buckets);

// A pixel format's rasterizers, each drawing one node into the destination.
typedef void (*rasterizer_procedure)(bitmap_data* destination, const render_node* node);
struct rasterizer_set
{
    rasterizer_procedure rasterize_model_triangle;         // kind 0
    rasterizer_procedure rasterize_mesh_triangle;          // kind 1
    rasterizer_procedure rasterize_textured_quad_triangle; // kind 2
    rasterizer_procedure rasterize_sprite;                 // kind 5
    rasterizer_procedure rasterize_rectangle;              // kind 6
    rasterizer_procedure rasterize_plane_spans;            // no node kind
};

// The set drawing now (chosen at map start); tests install their own.
rasterizer_set* get_active_rasterizer_set();

// The three passes over the frame list, from its far end.
void rasterize_render_nodes(render_view* view, render_node_list* frame_list);
// Draws the frame list (formats 0 to 2 only), then the post-render callbacks
// unless the view asks for none.
void finish_render_frame(render_view* view, render_node_list* frame_list);

// Map start: clears the drawing buffers and selects the set of the screen's
// pixel format. Map end: nothing on this device.
void start_renderer();
void stop_renderer();
// Sets every row of the interface's rectangle of the drawing buffer to 0.
void clear_drawing_buffers();
