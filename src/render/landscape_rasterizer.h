// Slot 1 of the rasterizer sets: the landscape triangle, one procedure per
// screen pixel format. Its corners carry cells of the volatile maps; each
// pixel pair samples the colour and shadow maps once and looks the pair's
// pixel up in the map's landscape shading table at the texel's light. With
// the camera at rest (node flag 0x10) the colour is blended with a
// neighbour chosen by the sub-texel position, which smooths the texels'
// edges.
//
// Texture coordinates step in 21 fractional bits of a texel (cell × 2^24);
// the texel address is 9 bits of row and 9 bits of column, so every read
// stays inside the maps and their guards.
#pragma once

#include <cstdint>

#include "render/render_nodes.h"

void rasterize_mesh_triangle_555(bitmap_data* destination, const render_node* node);
void rasterize_mesh_triangle_565(bitmap_data* destination, const render_node* node);
void rasterize_mesh_triangle_32(bitmap_data* destination, const render_node* node);

// The smoothed mode's neighbour offset (texels of the 512-wide maps) by the
// top two fractional bits of the row and of the column.
extern const int16_t smoothed_landscape_offsets[4][4];

// The gradients of one coordinate over a triangle, in the accumulators'
// units per pixel and per row: k = 2^24 / D (D twice the signed screen area,
// positive for a drawn triangle) times each numerator, formed in 64 bits and
// clamped to 32.
struct landscape_gradient
{
    int32_t per_pixel;
    int32_t per_row;
};
landscape_gradient compute_landscape_gradient(int64_t dx1, int64_t dy1, int64_t dx2, int64_t dy2,
                                              int64_t d1, int64_t d2);
