// Picking: what lies under a screen point or inside a screen rectangle of
// the last frame drawn, found by walking its render nodes from the nearest.
// A query is resumable, so a rectangle pick enumerates every hit one call at
// a time. The battlefield input and the mouse code call it.
#pragma once

#include <cstdint>

#include "base/world_types.h"

struct render_node;

enum : int32_t
{
    pick_point                 = 0x1,
    pick_rectangle             = 0x2,
    pick_with_slop             = 0x4, // objects count up to 15 pixels off their sprite
    pick_solid_objects_only    = 0x8,
    pick_landscape_vertices    = 0x10,
    pick_landscape_points      = 0x20,
    pick_model_vertices        = 0x40,
    pick_model_surface_points  = 0x80,
    pick_objects               = 0x100,
    pick_cleared_mode          = 0x200 // cleared by both beginnings
};

// Not stored or sent: a walk over one frame's nodes.
struct pick_query
{
    int32_t       flags; // pick_...
    point2d       point; // a rectangle pick holds its centre here
    rectangle2d   rectangle;
    int32_t       kind;  // of the last hit: one of the wanted bits, or 0
    int16_t       vertex_column; // model vertices: the vertex index
    int16_t       vertex_row;    // model vertices: 0
    int32_t       world_x, world_y; // a landscape point
    int16_t       object_index;
    int16_t       near_hit; // 0 exact object hit, 1 within the slop
    int16_t       model_index;
    int16_t       surface_index;
    world_point3d model_point;
    render_node*  resume_node; // null: the walk is over
    int16_t       resume_corner;
    int16_t       slop;
    uint32_t      frame_number; // the frame the walk belongs to
};

// Point clamped into [0, view width] × [0, view height]; resumes at the
// first node of the last frame.
void begin_point_pick(pick_query* query, point2d point, int32_t flags);
// Rectangle with top and left at least 0, right and bottom at most the
// view's size.
void begin_rectangle_pick(pick_query* query, const rectangle2d* rectangle, int32_t flags);
// The kind of the next hit (also kept in query->kind), 0 when the walk is
// over or the frame it began on was replaced.
int32_t pick_in_view(pick_query* query);

// The ground point under a window pixel of the world view in the last
// frame; false outside the view or before the first frame.
bool pick_terrain_point(int16_t x, int16_t y, int32_t* world_x, int32_t* world_y);
