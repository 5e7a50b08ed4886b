// Slot 0 of the rasterizer sets: the model triangle, one procedure per
// screen pixel format. Its corners carry texture positions in 1/65536 of
// the texture (they wrap); the texture is a power-of-two bitmap of 8-bit
// colour indexes (0 transparent) or of 16-bit texels whose low byte is the
// colour index and bits 8 to 11 an alpha level (bitmap flag 0x08 or 0x10).
// Pixels come from the shading table of the node's collection, colour table
// and shade, blended through a transparency table when the node is
// transparent, blended or its texels carry alpha.
//
// The texture gradients are found once per triangle in floating point and
// held as integers in the texture's own units; the spans then step 32-bit
// accumulators, with no division and no floating point per pixel.
#pragma once

#include <cstdint>

#include "render/render_nodes.h"

// Slot 2, the textured quad's triangle (billboards and the effects' quads),
// instantiated for pixel_format_16_555, pixel_format_16_565 and
// pixel_format_32: the model triangle's rules, but a texture whose texels
// are flagged 0x08 draws nothing.
template <int16_t pixel_format>
void rasterize_textured_quad_triangle(bitmap_data* destination, const render_node* node);

void rasterize_model_triangle_555(bitmap_data* destination, const render_node* node);
void rasterize_model_triangle_565(bitmap_data* destination, const render_node* node);
void rasterize_model_triangle_32(bitmap_data* destination, const render_node* node);

// What a model triangle is drawn with, looked up from its node by the slot
// procedures: the texture, the shading table (256 pixels of the screen's
// depth) and the two transparency tables (16 levels of 32 × 32 bytes each).
struct model_triangle_tables
{
    const bitmap_data* texture;
    const void*        shading;
    const uint8_t*     transparency[2];
};

// Draws the node with the given tables in a screen pixel format (0 to 2);
// nothing for another format, a texture that is not a plain power-of-two
// bitmap of the depth its flags name, or a missing table.
void draw_model_triangle(int16_t pixel_format, bitmap_data* destination,
                         const render_triangle_node* node, const model_triangle_tables* tables);

// The per-pixel and per-row step of one texture coordinate over a triangle
// whose corners lie at offsets (dx1, dy1) and (dx2, dy2) from the top corner
// with coordinate differences d1 and d2: found in floating point through
// the single-precision reciprocal of the denominator, truncated toward zero
// and clamped into 32 bits.
struct model_texture_gradient
{
    int32_t per_pixel;
    int32_t per_row;
};
model_texture_gradient compute_model_texture_gradient(int64_t dx1, int64_t dy1, int64_t dx2,
                                                      int64_t dy2, int64_t d1, int64_t d2);
