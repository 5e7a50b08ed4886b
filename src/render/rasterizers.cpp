#include "render/rasterizers.h"

#include "base/stand_ins.h"
#include "render/landscape_rasterizer.h"
#include "render/sprite_rasterizer.h"
#include "shapes/bitmaps.h"

static void rasterize_model_triangle(bitmap_data*, const render_node*)
{
    announce_stand_in_call("rasterizers", "rasterize_model_triangle");
}

static void rasterize_textured_quad_triangle(bitmap_data*, const render_node*)
{
    announce_stand_in_call("rasterizers", "rasterize_textured_quad_triangle");
}

// No node kind reaches the floor-span slot: it draws nothing.
static void rasterize_plane_spans(bitmap_data*, const render_node*) {}

// By pixel format; the slots whose pixels are not drawn yet share the
// stand-ins.
static const rasterizer_set static_rasterizer_sets[] = {
    {rasterize_model_triangle, rasterize_mesh_triangle_555, rasterize_textured_quad_triangle,
     rasterize_sprite<pixel_format_16_555>, rasterize_rectangle<pixel_format_16_555>,
     rasterize_plane_spans}, // pixel_format_16_555
    {rasterize_model_triangle, rasterize_mesh_triangle_565, rasterize_textured_quad_triangle,
     rasterize_sprite<pixel_format_16_565>, rasterize_rectangle<pixel_format_16_565>,
     rasterize_plane_spans}, // pixel_format_16_565
    {rasterize_model_triangle, rasterize_mesh_triangle_32, rasterize_textured_quad_triangle,
     rasterize_sprite<pixel_format_32>, rasterize_rectangle<pixel_format_32>,
     rasterize_plane_spans}, // pixel_format_32
};

const rasterizer_set* get_static_rasterizer_set(int16_t pixel_format)
{
    if (pixel_format < pixel_format_16_555 || pixel_format > pixel_format_32)
        return nullptr;
    return &static_rasterizer_sets[pixel_format];
}
