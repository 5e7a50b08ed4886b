/*
 * Picks the drawing procedures for a screen's pixel format from a constant table with one row per
 * format. The pointer handed out refers to static storage, so it stays valid for the whole run and
 * is not freed.
 */
#include "render/rasterizers.h"

#include "render/landscape_rasterizer.h"
#include "render/model_rasterizer.h"
#include "render/sprite_rasterizer.h"
#include "shapes/bitmaps.h"

// No node kind reaches the floor-span slot: it draws nothing.
static void rasterize_plane_spans(bitmap_data*, const render_node*) {}

// By pixel format.
static const rasterizer_set static_rasterizer_sets[] = {
    {rasterize_model_triangle_555, rasterize_mesh_triangle_555,
     rasterize_textured_quad_triangle<pixel_format_16_555>, rasterize_sprite<pixel_format_16_555>,
     rasterize_rectangle<pixel_format_16_555>, rasterize_plane_spans}, // pixel_format_16_555
    {rasterize_model_triangle_565, rasterize_mesh_triangle_565,
     rasterize_textured_quad_triangle<pixel_format_16_565>, rasterize_sprite<pixel_format_16_565>,
     rasterize_rectangle<pixel_format_16_565>, rasterize_plane_spans}, // pixel_format_16_565
    {rasterize_model_triangle_32, rasterize_mesh_triangle_32,
     rasterize_textured_quad_triangle<pixel_format_32>, rasterize_sprite<pixel_format_32>,
     rasterize_rectangle<pixel_format_32>, rasterize_plane_spans}, // pixel_format_32
};

const rasterizer_set* get_static_rasterizer_set(int16_t pixel_format)
{
    if (pixel_format < pixel_format_16_555 || pixel_format > pixel_format_32)
        return nullptr;
    // The format value itself is the row index, so the rows must stay in the order 5-5-5, 5-6-5,
    // 32-bit; the range test above keeps a negative or larger format from reading outside the
    // table.
    return &static_rasterizer_sets[pixel_format];
}
