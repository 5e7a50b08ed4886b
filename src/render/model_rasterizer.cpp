#include "render/model_rasterizer.h"

#include <algorithm>
#include <type_traits>

#include "render/pixel_blending.h"
#include "render/triangle_walk.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"

constexpr uint16_t sixteen_bit_texel_flags = bitmap_flag_alpha_index | bitmap_flag_alpha_index_other;
constexpr int32_t  maximum_transparency_level = 15;

// A float outside the 32-bit range has no defined conversion: clamp first.
static int32_t truncate_into_32_bits(float value)
{
    if (!(value > -2147483648.0f))
        return INT32_MIN;
    if (!(value < 2147483648.0f))
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

model_texture_gradient compute_model_texture_gradient(int64_t dx1, int64_t dy1, int64_t dx2,
                                                      int64_t dy2, int64_t d1, int64_t d2)
{
    float reciprocal = 1.0f / static_cast<float>(dx1 * dy2 - dx2 * dy1);
    return {truncate_into_32_bits(static_cast<float>(d1 * dy2 - d2 * dy1) * reciprocal),
            truncate_into_32_bits(static_cast<float>(dx1 * d2 - dx2 * d1) * reciprocal)};
}

// ---- Texels ----

// Column = (u >> (16 - w)) & (width - 1); row = (v >> (16 - h)) &
// (height - 1), taken as a row before it is scaled to the row's texels, so
// that a texture whose side bits add up to more than 16 is addressed the
// same way as a small one.
struct texture_addressing
{
    const uint8_t* texels;
    int32_t        row_texels;
    uint32_t       column_shift, row_shift;
    uint32_t       column_mask, row_mask;
};

inline uint32_t texel_index(const texture_addressing& texture, uint32_t u, uint32_t v)
{
    return ((v >> texture.row_shift) & texture.row_mask) * uint32_t(texture.row_texels) +
           ((u >> texture.column_shift) & texture.column_mask);
}

// ---- Spans ----

// Pixel by pixel from pixel, count pixels, the accumulators stepping by du
// and dv; a lead-in of count mod unroll pixels aligns the rest into groups
// of unroll pixels.
template <int32_t unroll, typename Pixel, typename Shader>
static void draw_model_span(Pixel* pixel, int32_t count, uint32_t u, uint32_t v, uint32_t du,
                            uint32_t dv, const Shader& shade)
{
    for (int32_t lead = count % unroll; lead > 0; lead--) {
        shade(pixel++, u, v);
        u += du;
        v += dv;
    }
    for (int32_t groups = count / unroll; groups > 0; groups--) {
        for (int32_t k = 0; k < unroll; k++) {
            shade(pixel + k, u, v);
            u += du;
            v += dv;
        }
        pixel += unroll;
    }
}

// What every span of one triangle reads.
template <typename Pixel> struct model_span_tables
{
    texture_addressing texture;
    const Pixel*       shading;
    const uint8_t*     transparency; // the table taken at the node's level; null: opaque
    uint32_t           node_level;   // 16 bits
    int32_t            added_level;  // 16-bit texels: the level the table was taken at
};

enum class model_span_kind
{
    opaque_indexes,
    blended_indexes,
    alpha_texels
};

// The tables are copied into locals first: the pixel stores may alias
// anything (the build does not assume strict aliasing), and locals stay in
// registers across them.
template <int16_t pixel_format, model_span_kind kind>
static void draw_model_span_of_kind(const model_span_tables<typename screen_format<pixel_format>::pixel>& t,
                                    typename screen_format<pixel_format>::pixel* pixel,
                                    int32_t count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv)
{
    using format = screen_format<pixel_format>;
    using Pixel = typename format::pixel;
    const texture_addressing texture = t.texture;
    const Pixel*             shading = t.shading;
    const uint8_t*           transparency = t.transparency;
    if constexpr (kind == model_span_kind::opaque_indexes) {
        draw_model_span<4>(pixel, count, u, v, du, dv, [=](Pixel* p, uint32_t pu, uint32_t pv) {
            uint8_t index = texture.texels[texel_index(texture, pu, pv)];
            if (index)
                *p = shading[index];
        });
    } else if constexpr (kind == model_span_kind::blended_indexes) {
        draw_model_span<2>(pixel, count, u, v, du, dv, [=](Pixel* p, uint32_t pu, uint32_t pv) {
            uint8_t index = texture.texels[texel_index(texture, pu, pv)];
            if (index)
                *p = format::blend(shading[index], *p, transparency);
        });
    } else {
        const auto*    texels = reinterpret_cast<const uint16_t*>(texture.texels);
        const uint32_t node_level = t.node_level;
        const int32_t  added_level = t.added_level;
        draw_model_span<2>(pixel, count, u, v, du, dv, [=](Pixel* p, uint32_t pu, uint32_t pv) {
            uint32_t texel = texels[texel_index(texture, pu, pv)];
            int32_t  level = ((texel << 4) & 0xffff) < node_level ? int32_t(node_level >> 12)
                                                                 : int32_t((texel >> 8) & 15);
            level = std::min(level + added_level, maximum_transparency_level);
            *p = format::blend(shading[texel & 0xff], *p, transparency + level * transparency_level_size);
        });
    }
}

// ---- The triangle ----

// The texture's addressing; false for a texture this slot cannot read
// safely: not plain with power-of-two sides, or of another depth than its
// flags name.
static bool address_model_texture(const bitmap_data* texture, texture_addressing* out)
{
    if (!texture || !(texture->flags & bitmap_flag_power_of_two) || texture->width <= 0 ||
        texture->height <= 0)
        return false;
    int16_t depth = texture->flags & sixteen_bit_texel_flags ? 16 : 8;
    if (texture->bit_depth != depth || texture->log2_width > 16 || texture->log2_height > 16)
        return false;
    out->texels = bitmap_first_row(texture);
    out->row_texels = texture->bytes_per_row / (depth / 8);
    out->column_shift = uint32_t(16 - texture->log2_width);
    out->row_shift = uint32_t(16 - texture->log2_height);
    out->column_mask = uint32_t(texture->width - 1);
    out->row_mask = uint32_t(texture->height - 1);
    return out->texels && out->row_texels >= texture->width;
}

template <int16_t pixel_format>
static void draw_model_triangle_in_format(bitmap_data* destination, const render_triangle_node* node,
                                          const model_triangle_tables* tables)
{
    using Pixel = typename screen_format<pixel_format>::pixel;
    model_span_tables<Pixel> t = {};
    if (!address_model_texture(tables->texture, &t.texture) || !tables->shading)
        return;
    t.shading = static_cast<const Pixel*>(tables->shading);
    t.node_level = node->transparency;

    uint16_t texture_flags = tables->texture->flags;
    bool     alpha_texels = texture_flags & sixteen_bit_texel_flags;
    bool     through_table = alpha_texels || node->transparency != 0 || node->flags & node_flag_blended;
    if (through_table) {
        // A texture with flag 0x10 carries its own levels; any other is
        // drawn at the node's level, which alpha texels add to their own.
        bool own_levels = texture_flags & bitmap_flag_alpha_index_other;
        bool table_1 = node->flags & node_flag_transparency_table_1 && !own_levels;
        t.transparency = tables->transparency[table_1 ? 1 : 0];
        if (!t.transparency)
            return;
        int32_t node_level = own_levels ? 0 : int32_t(node->transparency >> 12);
        if (alpha_texels)
            t.added_level = node_level;
        else
            t.transparency += node_level * transparency_level_size;
    }

    screen_corner p[3];
    int16_t       top = rotate_triangle_corners(node, p);
    const render_triangle_corner& c0 = node->corners[top];
    const render_triangle_corner& c1 = node->corners[(top + 1) % 3];
    const render_triangle_corner& c2 = node->corners[(top + 2) % 3];
    // A triangle with every corner on one row covers no row; one that is
    // not clockwise has no plane to interpolate over (culling removes it).
    if (p[0].y == std::max(p[1].y, p[2].y))
        return;
    int64_t dx1 = p[1].x - p[0].x, dy1 = p[1].y - p[0].y;
    int64_t dx2 = p[2].x - p[0].x, dy2 = p[2].y - p[0].y;
    if (dx1 * dy2 - dx2 * dy1 <= 0)
        return;
    model_texture_gradient gu =
        compute_model_texture_gradient(dx1, dy1, dx2, dy2, int64_t(c1.u) - c0.u, int64_t(c2.u) - c0.u);
    model_texture_gradient gv =
        compute_model_texture_gradient(dx1, dy1, dx2, dy2, int64_t(c1.v) - c0.v, int64_t(c2.v) - c0.v);

    auto span = &draw_model_span_of_kind<pixel_format, model_span_kind::opaque_indexes>;
    if (alpha_texels)
        span = &draw_model_span_of_kind<pixel_format, model_span_kind::alpha_texels>;
    else if (t.transparency)
        span = &draw_model_span_of_kind<pixel_format, model_span_kind::blended_indexes>;
    walk_triangle(destination, p, [&](uint8_t* row, int32_t y, int32_t left, int32_t right) {
        int64_t rows = y - p[0].y, columns = left - p[0].x;
        auto    u = static_cast<uint32_t>(c0.u + int64_t(gu.per_row) * rows + int64_t(gu.per_pixel) * columns);
        auto    v = static_cast<uint32_t>(c0.v + int64_t(gv.per_row) * rows + int64_t(gv.per_pixel) * columns);
        span(t, reinterpret_cast<Pixel*>(row) + left, right - left, u, v, uint32_t(gu.per_pixel),
             uint32_t(gv.per_pixel));
    });
}

void draw_model_triangle(int16_t pixel_format, bitmap_data* destination,
                         const render_triangle_node* node, const model_triangle_tables* tables)
{
    switch (pixel_format) {
    case pixel_format_16_555:
        draw_model_triangle_in_format<pixel_format_16_555>(destination, node, tables);
        break;
    case pixel_format_16_565:
        draw_model_triangle_in_format<pixel_format_16_565>(destination, node, tables);
        break;
    case pixel_format_32:
        draw_model_triangle_in_format<pixel_format_32>(destination, node, tables);
        break;
    default:
        break;
    }
}

// The node's texture and tables from the artwork library; tables made for
// another depth than the format's would be read past their end.
// Textured quads (kind 2) read their texture as models do, but one whose
// texels are flagged 0x08 is not theirs to draw.
template <int16_t pixel_format, int16_t kind>
static void rasterize_textured_triangle(bitmap_data* destination, const render_node* node)
{
    using Pixel = typename screen_format<pixel_format>::pixel;
    if (get_shapes_bit_depth() != int16_t(sizeof(Pixel) * 8))
        return;
    const auto*           triangle = static_cast<const render_triangle_node*>(node);
    model_triangle_tables tables = {
        get_collection_bitmap(triangle->collection, int16_t(triangle->bitmap_index)),
        get_shading_table(triangle->collection, triangle->color_table, triangle->shade),
        {get_transparency_table(0), get_transparency_table(1)}};
    if (kind == render_node_textured_quad_triangle && tables.texture &&
        (tables.texture->flags & bitmap_flag_alpha_index))
        return;
    draw_model_triangle_in_format<pixel_format>(destination, triangle, &tables);
}

template <int16_t pixel_format>
static void rasterize_model_triangle(bitmap_data* destination, const render_node* node)
{
    rasterize_textured_triangle<pixel_format, render_node_model_triangle>(destination, node);
}

template <int16_t pixel_format>
void rasterize_textured_quad_triangle(bitmap_data* destination, const render_node* node)
{
    rasterize_textured_triangle<pixel_format, render_node_textured_quad_triangle>(destination, node);
}

template void rasterize_textured_quad_triangle<pixel_format_16_555>(bitmap_data*, const render_node*);
template void rasterize_textured_quad_triangle<pixel_format_16_565>(bitmap_data*, const render_node*);
template void rasterize_textured_quad_triangle<pixel_format_32>(bitmap_data*, const render_node*);

void rasterize_model_triangle_555(bitmap_data* destination, const render_node* node)
{
    rasterize_model_triangle<pixel_format_16_555>(destination, node);
}

void rasterize_model_triangle_565(bitmap_data* destination, const render_node* node)
{
    rasterize_model_triangle<pixel_format_16_565>(destination, node);
}

void rasterize_model_triangle_32(bitmap_data* destination, const render_node* node)
{
    rasterize_model_triangle<pixel_format_32>(destination, node);
}
