// The terrain of a frame: landscape triangles made block by block from the
// mesh's level-of-detail words, and the two volatile texture maps (colour
// indexes and light values, 512 × 512 texels, 8 × 8 per cell) into which the
// visible part of the landscape textures is copied every frame, so that the
// shadows can be stamped onto the copy and the landscape rasterizer reads
// one map with fixed strides. The scene build calls it.
//
// A map's cell (0, 0) is the frame's texture origin (the visible region's
// first column and row). Cell coordinates are taken modulo 64 on both axes,
// as the rasterizer's 9-bit texel address takes them, so that a band
// starting one row above the region or one column left of it lands in the
// unused 64th row or column rather than outside the map. A guard of 516
// bytes before and after each map keeps the smoothed mode's neighbour reads
// inside the block.
#pragma once

#include <cstdint>

#include "render/render.h"

constexpr int32_t volatile_map_size = 512; // texels per side
constexpr int32_t volatile_map_guard = 516;
constexpr int32_t volatile_map_block_size =
    volatile_map_size * volatile_map_size + 2 * volatile_map_guard;
constexpr int32_t landscape_texels_per_cell = 8;

// Start-up: the two maps; false after a report.
bool initialize_landscape_maps();

// The frame's landscape triangles into the view's buckets.
void add_landscape_render_nodes(render_view* view, render_visible_region* region);

// Fills the maps for the frame: the shadow map always, the colour map when
// the view moved or the textures were invalidated.
void copy_landscape_textures(const render_view* view, const render_visible_region* region);

// The next frame copies the colour map even if the view stands still.
void invalidate_landscape_textures();

// Whether the current frame copied the colour map.
bool landscape_textures_refreshed();

// Texel (0, 0) of each map (null before start-up).
uint8_t* get_volatile_color_map();
uint8_t* get_volatile_shadow_map();

// The columns [first, end) of the blocks of the band of cell rows a, a + 1;
// false when the band makes nothing.
bool get_landscape_band_columns(const render_visible_region* region, int32_t a, int32_t* first,
                                int32_t* end);
