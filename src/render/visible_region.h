// The visible region of a frame: a flood fill over a 64 × 64-cell window
// ahead of the camera that makes and projects the landscape vertices it
// reaches and records, per window row, the span of columns reached. Every
// producer of the scene only considers cells inside it.
#pragma once

#include <cstdint>

#include "render/render.h"

struct media_definition;

constexpr int16_t visible_window_size = 64;
constexpr int16_t reserved_visible_spans = 120;

struct visible_row_span
{
    int16_t first_column; // absolute, inclusive for grid points
    int16_t last_column;
};

struct render_visible_region
{
    int16_t           origin_column; // the window's top-left cell
    int16_t           origin_row;
    int16_t           first_row; // absolute rows the fill reached: [first_row, end_row)
    int16_t           end_row;
    int16_t           first_column; // the smallest column of any span
    int16_t           unused_column;
    visible_row_span* spans;       // one per window row
    render_vertex**   vertex_grid; // 64 × 64, (row - origin row) × 64 + column - origin column
};

// The fill of this frame's view; null when the pool cannot hold the region.
render_visible_region* build_render_fill_queue(const render_view* view);

// Whether the point's cell lies in a row the fill reached, within that row's
// span.
bool point_in_visible_region(const world_point2d* point, const render_visible_region* region);

// The media surface's waves at a cell and time: each axis with an amplitude
// moves the point by amplitude × sine(frequency × phase) >> 14, the phase
// column × 377 + row × 211 + the real ticks.
void add_media_waves(const media_definition* media, int32_t column, int32_t row,
                     int32_t real_ticks, world_point3d* point);

// Bytes a region carves from the pool.
constexpr int32_t render_visible_region_size =
    int32_t(sizeof(render_visible_region)) + reserved_visible_spans * int32_t(sizeof(visible_row_span)) +
    visible_window_size * visible_window_size * int32_t(sizeof(render_vertex*));
