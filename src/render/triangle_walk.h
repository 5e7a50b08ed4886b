// The walk every triangle rasterizer shares: the corners rotated so that
// the topmost comes first (their cyclic order kept), 16.16 edges from the
// top corner down the right (to the next corner) and the left (to the
// previous one), and per row the span of whole pixels between them, clipped
// to the bitmap per row and per span. The corners are clockwise on screen
// (culling removed the rest).
//
// The screen coordinates reach ±32767, so edge steps and positions are
// formed in 64 bits; a step is then clamped to 32 bits, as a 16.16 step of
// a 32-bit walk would hold it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "render/render_nodes.h"
#include "shapes/bitmaps.h"

struct screen_corner
{
    int32_t x, y;
};

inline int32_t clamp_to_32_bits(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One edge from a to b: its 16.16 step per row (0 for a horizontal edge).
inline int32_t compute_edge_step(screen_corner a, screen_corner b)
{
    if (b.y == a.y)
        return 0;
    return clamp_to_32_bits((int64_t(b.x - a.x) * 65536) / (b.y - a.y));
}

// The triangle's corners from the node, top first; returns the index of the
// node's corner that came first.
inline int16_t rotate_triangle_corners(const render_triangle_node* node, screen_corner out[3])
{
    int16_t top = 0;
    for (int16_t corner = 1; corner < 3; corner++)
        if (node->corners[corner].vertex->screen_y < node->corners[top].vertex->screen_y)
            top = corner;
    for (int16_t corner = 0; corner < 3; corner++) {
        const render_vertex* vertex = node->corners[(top + corner) % 3].vertex;
        out[corner] = {vertex->screen_x, vertex->screen_y};
    }
    return top;
}

// Calls draw_span(row, y, left, right) for every row of the bitmap the
// triangle covers with a span that is not empty; left and right are pixel
// columns, right exclusive, inside the bitmap.
template <typename SpanDrawer>
void walk_triangle(const bitmap_data* destination, const screen_corner p[3], SpanDrawer&& draw_span)
{
    int32_t bottom = std::max(p[1].y, p[2].y);
    int32_t first_row = std::max(p[0].y, 0);
    int32_t end_row = std::min<int32_t>(bottom, destination->height);
    if (first_row >= end_row)
        return;
    // The right side runs p0 → p1 → p2, the left p0 → p2 → p1; each turns at
    // its middle corner.
    struct side
    {
        screen_corner turn, end;
        int64_t       x;
        int32_t       step;
    };
    auto start_side = [first_row, p](screen_corner turn, screen_corner end) {
        side s = {turn, end, 0, 0};
        if (first_row < turn.y) {
            s.step = compute_edge_step(p[0], turn);
            s.x = int64_t(p[0].x) * 65536 + int64_t(s.step) * (first_row - p[0].y);
        } else {
            s.step = compute_edge_step(turn, end);
            s.x = int64_t(turn.x) * 65536 + int64_t(s.step) * (first_row - turn.y);
        }
        return s;
    };
    side right = start_side(p[1], p[2]);
    side left = start_side(p[2], p[1]);
    int32_t width = destination->width;
    for (int32_t y = first_row; y < end_row; y++) {
        if (y == right.turn.y && y != first_row) {
            right.step = compute_edge_step(right.turn, right.end);
            right.x = int64_t(right.turn.x) * 65536;
        }
        if (y == left.turn.y && y != first_row) {
            left.step = compute_edge_step(left.turn, left.end);
            left.x = int64_t(left.turn.x) * 65536;
        }
        int32_t span_left = static_cast<int32_t>(std::max<int64_t>(left.x >> 16, 0));
        int32_t span_right = static_cast<int32_t>(std::min<int64_t>(right.x >> 16, width));
        if (span_left < span_right)
            draw_span(bitmap_row_address(destination, y), y, span_left, span_right);
        right.x += right.step;
        left.x += left.step;
    }
}
