/*
 * Draws one landscape triangle into a bitmap by stepping texture coordinates across each of its
 * rows. Each entry point picks a pixel format and runs the shared template, which checks the
 * tables, rotates the corners so that p[0] leads, and derives one gradient pair for u and one for
 * v. walk_triangle then hands back spans, and each span's start is computed afresh from p[0]
 * before draw_landscape_span fills it in pixel pairs. The maps and tables are only read here, so
 * they must be filled before a triangle is drawn.
 */
#include "render/landscape_rasterizer.h"

#include "base/errors.h"
#include "render/landscape.h"
#include "render/triangle_walk.h"
#include "shapes/media_coverage.h"
#include "shapes/shading_tables.h"

// The farthest entries are 513 texels away in either direction, which stays within the 516-byte
// guard even from the first or last texel of a map. A larger offset would need a larger guard. An
// entry of 0 pairs the texel with itself.
const int16_t smoothed_landscape_offsets[4][4] = {
    {-1, -512, -511, -512},
    {-513, 0, 0, 1},
    {-1, 0, 0, 513},
    {512, 511, 512, 1},
};

constexpr int32_t texel_fraction_bits = 21;
// One cell is 8 texels of 2^21 steps each, so the two constants must change together. The 64 cells
// of a map span 2^30 steps, which divides 2^32, so wrapping accumulators still land on the right
// texel.
constexpr int64_t cell_unit = int64_t(1) << 24;

landscape_gradient compute_landscape_gradient(int64_t dx1, int64_t dy1, int64_t dx2, int64_t dy2,
                                              int64_t d1, int64_t d2)
{
    int64_t denominator = dx1 * dy2 - dx2 * dy1;
    // The denominator must not be zero, which the caller checks first. The quotient is truncated
    // before it is multiplied. With corners 32 pixels apart along each axis, D is 1024 and k is
    // 16384; one cell of change along x then gives 16384 × 32 = 2^19 per pixel, a quarter of a
    // texel.
    int64_t k = cell_unit / denominator;
    return {clamp_to_32_bits(k * (d1 * dy2 - d2 * dy1)), clamp_to_32_bits(k * (dx1 * d2 - dx2 * d1))};
}

// What the samples read, looked up once per triangle.
template <typename Pixel> struct landscape_tables
{
    const uint8_t* color;
    const uint8_t* shadow;
    const Pixel*   shading;
    const uint8_t* blend;
};

// 16-bit tables have 64 light levels, of which the even ones are used;
// 32-bit ones 256, every fourth used. The result is the entry offset of the
// level's 256 pixels.
template <typename Pixel> inline int32_t landscape_level_offset(uint32_t light)
{
    // The offset counts pixels, not bytes. A light of 200 gives 25 × 512 = 12800, the start of
    // level 50 here, and 50 × 1024 = 51200, the start of level 200, in the 32-bit branch.
    if constexpr (sizeof(Pixel) == 2)
        return int32_t(light >> 3) << 9;
    else
        return int32_t(light >> 2) << 10;
}

template <typename Pixel, bool smoothed>
inline Pixel sample_landscape(const landscape_tables<Pixel>& tables, uint32_t u, uint32_t v)
{
    // The masks fold both coordinates into the map, so negative or large values wrap instead of
    // reading outside it. A u of one and a half cells is 12 × 2^21 and selects column 12.
    uint32_t texel = ((v >> texel_fraction_bits) & 511) << 9 | ((u >> texel_fraction_bits) & 511);
    uint32_t color = tables.color[texel];
    uint32_t light;
    if constexpr (smoothed) {
        // Shifting by 19 leaves the quarter of the texel in which the sample lies, once for the
        // row and once for the column.
        int32_t neighbour = int32_t(texel) +
                            smoothed_landscape_offsets[(v >> (texel_fraction_bits - 2)) & 3]
                                                      [(u >> (texel_fraction_bits - 2)) & 3];
        // The blend table is indexed by the texel's own colour in the low byte and the neighbour's
        // in the high byte, so swapping them would read another entry. The light comes from the
        // neighbour alone.
        color = tables.blend[color + (uint32_t(tables.color[neighbour]) << 8)];
        light = tables.shadow[neighbour];
    } else {
        light = tables.shadow[texel];
    }
    return tables.shading[landscape_level_offset<Pixel>(light) + color];
}

// One span of count pixels from pixel, sampled once per pair; the
// accumulators wrap (only their low 30 bits address texels).
template <typename Pixel, bool smoothed>
static void draw_landscape_span(const landscape_tables<Pixel>& tables, Pixel* pixel, int32_t count,
                                uint32_t u, uint32_t v, uint32_t du, uint32_t dv)
{
    Pixel last = 0;
    bool  sampled = false;
    // A 16-bit span that does not start on a 4-byte boundary samples its
    // first pixel alone, so that the pairs fill aligned words.
    if (sizeof(Pixel) == 2 && (reinterpret_cast<uintptr_t>(pixel) & 2)) {
        last = sample_landscape<Pixel, smoothed>(tables, u, v);
        *pixel++ = last;
        // Only one pixel was written, so this advances by a single step; the pairs below advance
        // by two.
        u += du;
        v += dv;
        count--;
        sampled = true;
    }
    uint32_t du2 = du * 2, dv2 = dv * 2;
    int32_t  pairs = count >> 1;
    // An odd pair is drawn first so that the loop below can write four pixels a turn. Seven
    // aligned pixels become one pair, one turn of four and a single last pixel.
    if (pairs & 1) {
        last = sample_landscape<Pixel, smoothed>(tables, u, v);
        pixel[0] = pixel[1] = last;
        pixel += 2;
        u += du2;
        v += dv2;
        sampled = true;
    }
    for (pairs >>= 1; pairs > 0; pairs--) {
        Pixel first = sample_landscape<Pixel, smoothed>(tables, u, v);
        last = sample_landscape<Pixel, smoothed>(tables, u + du2, v + dv2);
        pixel[0] = pixel[1] = first;
        pixel[2] = pixel[3] = last;
        pixel += 4;
        u += 2 * du2;
        v += 2 * dv2;
        sampled = true;
    }
    // The leftover pixel repeats the last sample rather than taking a new one. Only a span of one
    // aligned pixel has nothing to repeat and samples here.
    if (count & 1)
        *pixel = sampled ? last : sample_landscape<Pixel, smoothed>(tables, u, v);
}

template <int16_t pixel_format> static void rasterize_mesh_triangle(bitmap_data* destination,
                                                                    const render_node* node)
{
    using Pixel = std::conditional_t<pixel_format == pixel_format_32, uint32_t, uint16_t>;
    // Tables made for another depth would be read past their end.
    if (get_shapes_bit_depth() != int16_t(sizeof(Pixel) * 8))
        return;
    landscape_tables<Pixel> tables = {get_volatile_color_map(), get_volatile_shadow_map(),
                                      static_cast<const Pixel*>(get_landscape_shading_table()),
                                      get_landscape_blend_table()};
    if (!tables.color || !tables.shadow || !tables.shading || !tables.blend)
        return;
    const auto*   triangle = static_cast<const render_triangle_node*>(node);
    screen_corner p[3];
    // top is the index of the corner that became p[0]. The texture corners are taken in the same
    // cyclic order, which keeps each u and v with its own screen position.
    int16_t       top = rotate_triangle_corners(triangle, p);
    const render_triangle_corner& c0 = triangle->corners[top];
    const render_triangle_corner& c1 = triangle->corners[(top + 1) % 3];
    const render_triangle_corner& c2 = triangle->corners[(top + 2) % 3];
    // A triangle with every corner on one row covers no row.
    if (p[0].y == std::max(p[1].y, p[2].y))
        return;
    int64_t dx1 = p[1].x - p[0].x, dy1 = p[1].y - p[0].y;
    int64_t dx2 = p[2].x - p[0].x, dy2 = p[2].y - p[0].y;
    // This also keeps a zero area away from the division in compute_landscape_gradient.
    if (dx1 * dy2 - dx2 * dy1 <= 0) {
        report_error(error_assertion_failure, "landscape_rasterizer", __LINE__,
                     "a landscape triangle that culling keeps has a positive area");
        return;
    }
    landscape_gradient gu = compute_landscape_gradient(dx1, dy1, dx2, dy2, c1.u - c0.u, c2.u - c0.u);
    landscape_gradient gv = compute_landscape_gradient(dx1, dy1, dx2, dy2, c1.v - c0.v, c2.v - c0.v);
    int64_t u0 = int64_t(c0.u) * cell_unit, v0 = int64_t(c0.v) * cell_unit;
    bool    smoothed = node->flags & node_flag_smoothed;
    walk_triangle(destination, p, [&](uint8_t* row, int32_t y, int32_t left, int32_t right) {
        // Starting each span from p[0] keeps rounding from building up from row to row. The sums
        // are formed in 64 bits and then cut to their low 32, which loses nothing the texel
        // address uses.
        int64_t rows = y - p[0].y, columns = left - p[0].x;
        auto    u = static_cast<uint32_t>(u0 + int64_t(gu.per_row) * rows + int64_t(gu.per_pixel) * columns);
        auto    v = static_cast<uint32_t>(v0 + int64_t(gv.per_row) * rows + int64_t(gv.per_pixel) * columns);
        Pixel*  pixel = reinterpret_cast<Pixel*>(row) + left;
        // The mode is chosen once per span, so the pixel loops carry no test for it.
        if (smoothed)
            draw_landscape_span<Pixel, true>(tables, pixel, right - left, u, v, uint32_t(gu.per_pixel),
                                             uint32_t(gv.per_pixel));
        else
            draw_landscape_span<Pixel, false>(tables, pixel, right - left, u, v, uint32_t(gu.per_pixel),
                                              uint32_t(gv.per_pixel));
    });
}

// Both 16-bit formats run the same steps, because the format only sets the pixel size here. The
// channel layout comes from the shading table's entries.
void rasterize_mesh_triangle_555(bitmap_data* destination, const render_node* node)
{
    rasterize_mesh_triangle<pixel_format_16_555>(destination, node);
}

void rasterize_mesh_triangle_565(bitmap_data* destination, const render_node* node)
{
    rasterize_mesh_triangle<pixel_format_16_565>(destination, node);
}

void rasterize_mesh_triangle_32(bitmap_data* destination, const render_node* node)
{
    rasterize_mesh_triangle<pixel_format_32>(destination, node);
}
