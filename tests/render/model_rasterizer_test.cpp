// The model-triangle rasterizer on hand-made textures and tables: texels onto
// pixels, clipping at the bitmap's edges, wrapping, a texture wider than 16
// bits of addressing, transparent and blended texels, 16-bit alpha texels at
// every level, the three pixel formats against each other, and corners at
// the limits of the 16-bit screen range (ASan, UBSan).
#include "render/model_rasterizer.h"

#include "render/pixel_blending.h"
#include "support/drawing_bitmaps.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

constexpr int16_t screen_formats[] = {pixel_format_16_555, pixel_format_16_565, pixel_format_32};

// Colour index i as 5-bit channels, packed in a screen format.
uint32_t index_channels(uint32_t index)
{
    return (index & 31) << 10 | ((index * 7 + 3) & 31) << 5 | ((index * 13 + 5) & 31);
}

uint32_t pack_channels(int16_t format, uint32_t channels)
{
    uint32_t r = channels >> 10 & 31, g = channels >> 5 & 31, b = channels & 31;
    switch (format) {
    case pixel_format_16_555:
        return r << 10 | g << 5 | b;
    case pixel_format_16_565:
        return r << 11 | g << 6 | b;
    default:
        return 0xff000000u | r << 19 | g << 11 | b << 3;
    }
}

// 256 pixels of a format, one per colour index.
struct shading_table
{
    std::array<uint16_t, 256> narrow;
    std::array<uint32_t, 256> wide;
    const void*               of(int16_t format) const
    {
        return format == pixel_format_32 ? static_cast<const void*>(wide.data()) : narrow.data();
    }
};

shading_table make_shading_table(int16_t format)
{
    shading_table table = {};
    for (uint32_t i = 0; i < 256; i++) {
        table.narrow[i] = static_cast<uint16_t>(pack_channels(format, index_channels(i)));
        table.wide[i] = pack_channels(format, index_channels(i));
    }
    return table;
}

// Kind 0 blend at a level, channel by channel: level 0 the source, 15 the
// destination.
uint32_t blend_channels(uint32_t source, uint32_t destination, int32_t level)
{
    uint32_t out = 0;
    for (int shift : {10, 5, 0}) {
        uint32_t s = source >> shift & 31, d = destination >> shift & 31;
        out |= ((uint32_t(level) * d + uint32_t(15 - level) * s + 7) / 15) << shift;
    }
    return out;
}

// A second table whose every entry is 31, to see which table was taken.
const uint8_t* white_transparency_table()
{
    static std::vector<uint8_t> table(16 * transparency_level_size, 31);
    return table.data();
}

struct corner_spec
{
    int32_t x, y, u, v;
};

// A node and the vertices its corners point to.
struct triangle
{
    render_vertex        vertices[3];
    render_triangle_node node;

    triangle(const corner_spec (&corners)[3], uint16_t transparency = 0, uint32_t flags = 0)
    {
        node = {};
        node.kind = render_node_model_triangle;
        node.flags = flags;
        node.transparency = transparency;
        for (int i = 0; i < 3; i++) {
            vertices[i] = {};
            vertices[i].screen_x = static_cast<int16_t>(corners[i].x);
            vertices[i].screen_y = static_cast<int16_t>(corners[i].y);
            node.corners[i] = {&vertices[i], corners[i].u, corners[i].v};
        }
    }
    triangle(const triangle&) = delete;
};

void draw(int16_t format, bitmap_data* destination, const triangle& t, const bitmap_data* texture,
          const uint8_t* table_1 = nullptr)
{
    shading_table         shading = make_shading_table(format);
    model_triangle_tables tables = {texture, shading.of(format),
                                    {blend_transparency_table(), table_1 ? table_1 : white_transparency_table()}};
    draw_model_triangle(format, destination, &t.node, &tables);
}

// A 4 × 4 texture with a different index in every texel: 1 + row × 4 + column.
owned_bitmap make_numbered_texture()
{
    owned_bitmap texture = make_bitmap(4, 4, pixel_format_8_index);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            write_pixel(texture.get(), x, y, uint32_t(1 + y * 4 + x));
    return texture;
}

constexpr uint32_t background_channels = 0x1234 & 0x7fff;

owned_bitmap make_destination(int16_t format, int16_t width, int16_t height)
{
    owned_bitmap destination = make_bitmap(width, height, format);
    fill_pixels(destination.get(), pack_channels(format, background_channels));
    return destination;
}

// The right triangle (0,0) (16,0) (0,16) with the texture once over its
// square, shifted by (dx, dy).
const corner_spec* numbered_corners(int32_t dx, int32_t dy)
{
    static corner_spec corners[3];
    corners[0] = {dx, dy, 0, 0};
    corners[1] = {16 + dx, dy, 65536, 0};
    corners[2] = {dx, 16 + dy, 0, 65536};
    return corners;
}

TEST(ModelRasterizer, OpaqueTexelsLandOnTheirPixelsInEveryFormat)
{
    owned_bitmap texture = make_numbered_texture();
    for (int16_t format : screen_formats) {
        SCOPED_TRACE(format);
        owned_bitmap destination = make_destination(format, 24, 20);
        const corner_spec* c = numbered_corners(0, 0);
        triangle           t({c[0], c[1], c[2]});
        draw(format, destination.get(), t, texture.get());
        // Row y runs from pixel 0 up to, not including, the right edge at 16 − y.
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 24; x++) {
                uint32_t expected = y < 16 && x < 16 - y ? index_channels(1 + (y / 4) * 4 + x / 4)
                                                          : background_channels;
                ASSERT_EQ(five_bit_channels(format, read_pixel(destination.get(), x, y)), expected)
                    << x << "," << y;
            }
    }
}

// Rows above the bitmap and columns left of it are skipped with the texture
// advanced: the visible part is the same picture moved.
TEST(ModelRasterizer, ClippedTriangleShowsTheSameTexelsMoved)
{
    owned_bitmap texture = make_numbered_texture();
    for (int16_t format : screen_formats) {
        SCOPED_TRACE(format);
        owned_bitmap whole = make_destination(format, 24, 20);
        owned_bitmap clipped = make_destination(format, 24, 20);
        const corner_spec* c = numbered_corners(0, 0);
        triangle           t({c[0], c[1], c[2]});
        draw(format, whole.get(), t, texture.get());
        c = numbered_corners(-5, -7);
        triangle moved({c[0], c[1], c[2]});
        draw(format, clipped.get(), moved, texture.get());
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 24; x++) {
                uint32_t expected = x + 5 < 24 && y + 7 < 20 ? read_pixel(whole.get(), x + 5, y + 7)
                                                             : pack_channels(format, background_channels);
                ASSERT_EQ(read_pixel(clipped.get(), x, y), expected) << x << "," << y;
            }
    }
}

// 512 × 256: the sides' bits add up to 17. Texture coordinates run twice
// across the width, so the columns wrap at pixel 64.
TEST(ModelRasterizer, WideTextureIsAddressedAndWraps)
{
    owned_bitmap texture = make_bitmap(512, 256, pixel_format_8_index);
    auto         texel = [](int column, int row) { return uint32_t((column + 3 * row) % 255 + 1); };
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512; x++)
            write_pixel(texture.get(), x, y, texel(x, y));
    owned_bitmap destination = make_destination(pixel_format_32, 128, 128);
    triangle     t({{0, 0, 0, 0}, {128, 0, 2 * 65536, 0}, {0, 128, 0, 65536}});
    draw(pixel_format_32, destination.get(), t, texture.get());
    // u steps 1024 a pixel (8 columns), v 512 a row (2 rows).
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {63, 0}, {64, 0}, {70, 3}, {5, 100}, {0, 127}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(five_bit_channels(pixel_format_32, read_pixel(destination.get(), x, y)),
                  index_channels(texel((8 * x) & 511, 2 * y)));
    }
}

// Textures this slot must not draw, and texels of index 0, leave every pixel.
TEST(ModelRasterizer, TransparentOrUnusableTexturesLeaveTheTarget)
{
    struct texture_case
    {
        const char* name;
        int16_t     width, height, pixel_format;
        uint16_t    flags;
        uint16_t    transparency;
        uint32_t    node_flags;
    } const cases[] = {
        {"8-bit zeros, opaque", 8, 8, pixel_format_8_index, 0, 0, 0},
        {"8-bit zeros, blended", 8, 8, pixel_format_8_index, 0, 0x8000, node_flag_blended},
        {"8-bit zeros, blended surface", 8, 8, pixel_format_8_index, 0, 0, node_flag_blended},
        {"alpha flag on 8-bit texels", 8, 8, pixel_format_8_index, bitmap_flag_alpha_index, 0, 0},
        {"sides not powers of two", 6, 8, pixel_format_8_index, 0, 0, 0},
    };
    for (const texture_case& c : cases) {
        SCOPED_TRACE(c.name);
        owned_bitmap texture = make_bitmap(c.width, c.height, c.pixel_format, c.flags);
        if (c.name[0] != '8')
            fill_pixels(texture.get(), 9);
        owned_bitmap destination = make_destination(pixel_format_16_555, 32, 32);
        triangle     t({{2, 1, 0, 0}, {30, 4, 65536, 0}, {5, 30, 0, 65536}}, c.transparency, c.node_flags);
        draw(pixel_format_16_555, destination.get(), t, texture.get());
        EXPECT_EQ(list_pixels_not(destination.get(), background_channels), "");
    }
}

// A 1 × 1 texture fills the triangle with one texel; its pixels show the
// level and the table it was blended at.
uint32_t draw_one_texel(int16_t format, uint16_t texture_flags, uint32_t texel, uint16_t transparency,
                        uint32_t node_flags)
{
    bool         wide = texture_flags & (bitmap_flag_alpha_index | bitmap_flag_alpha_index_other);
    owned_bitmap texture = make_bitmap(1, 1, wide ? pixel_format_16_alpha_index : pixel_format_8_index,
                                       texture_flags);
    write_pixel(texture.get(), 0, 0, texel);
    owned_bitmap destination = make_destination(format, 8, 8);
    triangle     t({{0, 0, 0, 0}, {8, 0, 65536, 0}, {0, 8, 0, 65536}}, transparency, node_flags);
    draw(format, destination.get(), t, texture.get());
    return five_bit_channels(format, read_pixel(destination.get(), 1, 1));
}

TEST(ModelRasterizer, IndexedTexelsBlendAtTheNodesLevel)
{
    struct blend_case
    {
        uint16_t transparency;
        uint32_t node_flags;
        int32_t  level; // -1 opaque, 16 table 1
    } const cases[] = {
        {0, 0, -1},
        {0, node_flag_blended, 0},
        {0x8000, node_flag_blended, 8},
        {0x8fff, 0, 8},
        {0xffff, node_flag_blended, 15},
        {0x4000, node_flag_blended | node_flag_transparency_table_1, 16},
    };
    for (int16_t format : screen_formats)
        for (const blend_case& c : cases) {
            SCOPED_TRACE(std::to_string(format) + " level " + std::to_string(c.level));
            uint32_t source = index_channels(77);
            uint32_t expected = c.level < 0    ? source
                                : c.level == 16 ? 0x7fff
                                                : blend_channels(source, background_channels, c.level);
            EXPECT_EQ(draw_one_texel(format, 0, 77, c.transparency, c.node_flags), expected);
        }
}

TEST(ModelRasterizer, AlphaTexelsBlendAtTheirOwnLevelOrTheNodes)
{
    // Without a node level a texel of flag 0x10 blends at its own alpha.
    for (int16_t format : screen_formats)
        for (uint32_t alpha = 0; alpha < 16; alpha++) {
            SCOPED_TRACE(std::to_string(format) + " alpha " + std::to_string(alpha));
            EXPECT_EQ(draw_one_texel(format, bitmap_flag_alpha_index_other, alpha << 8 | 40, 0, 0),
                      blend_channels(index_channels(40), background_channels, int32_t(alpha)));
        }
    struct alpha_case
    {
        uint16_t texture_flags;
        uint32_t texel;
        uint16_t transparency;
        uint32_t node_flags;
        int32_t  level; // 16: table 1
    } const cases[] = {
        // Below the node's level (texel << 4) the node's level serves.
        {bitmap_flag_alpha_index_other, 0x210, 0x5000, node_flag_blended, 5},
        {bitmap_flag_alpha_index_other, 0x4ff, 0x5000, node_flag_blended, 5},
        {bitmap_flag_alpha_index_other, 0x510, 0x5000, node_flag_blended, 5},
        {bitmap_flag_alpha_index_other, 0x910, 0x5000, node_flag_blended, 9},
        // Flag 0x08 adds the node's level to the chosen one, up to 15.
        {bitmap_flag_alpha_index, 0x610, 0, 0, 6},
        {bitmap_flag_alpha_index, 0x010, 0x3000, node_flag_blended, 6},
        {bitmap_flag_alpha_index, 0x710, 0x3000, node_flag_blended, 10},
        {bitmap_flag_alpha_index, 0xe10, 0x3000, node_flag_blended, 15},
        {bitmap_flag_alpha_index, 0xf10, 0xf000, node_flag_blended, 15},
        // Table 1 only for textures without flag 0x10.
        {bitmap_flag_alpha_index, 0x210, 0, node_flag_transparency_table_1, 16},
        {bitmap_flag_alpha_index_other, 0x210, 0, node_flag_transparency_table_1, 2},
    };
    for (int16_t format : screen_formats)
        for (const alpha_case& c : cases) {
            SCOPED_TRACE(std::to_string(format) + " texel " + std::to_string(c.texel) + " level " +
                         std::to_string(c.transparency));
            uint32_t source = index_channels(c.texel & 0xff);
            uint32_t expected = c.level == 16 ? 0x7fff : blend_channels(source, background_channels, c.level);
            EXPECT_EQ(draw_one_texel(format, c.texture_flags, c.texel, c.transparency, c.node_flags), expected);
        }
}

// Random triangles, some reaching the limits of the 16-bit screen range,
// with random textures and levels: the three formats give the same 5-bit
// channels everywhere, and nothing is read or written out of bounds.
TEST(ModelRasterizer, FormatsAgreeOnRandomTrianglesUpToTheScreenLimits)
{
    std::mt19937 random(36);
    auto         next = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    owned_bitmap textures[] = {make_bitmap(16, 8, pixel_format_8_index),
                               make_bitmap(8, 32, pixel_format_16_alpha_index, bitmap_flag_alpha_index),
                               make_bitmap(32, 16, pixel_format_16_alpha_index, bitmap_flag_alpha_index_other)};
    for (const owned_bitmap& texture : textures)
        for (int y = 0; y < texture->height; y++)
            for (int x = 0; x < texture->width; x++)
                write_pixel(texture.get(), x, y, uint32_t(next(0, 0xffff)) & (texture->bit_depth == 8 ? 0xff : 0xfff));
    owned_bitmap targets[3];
    for (int f = 0; f < 3; f++) {
        targets[f] = make_bitmap(160, 120, screen_formats[f]);
        for (int y = 0; y < 120; y++)
            for (int x = 0; x < 160; x++)
                write_pixel(targets[f].get(), x, y, pack_channels(screen_formats[f], index_channels(uint32_t(x ^ y))));
    }
    for (int n = 0; n < 300; n++) {
        int32_t reach = n % 3 == 0 ? 32767 : 400;
        corner_spec c[3];
        for (corner_spec& corner : c)
            corner = {next(-reach, reach), next(-reach, reach), next(-200000, 200000), next(-200000, 200000)};
        if (n % 3 == 0)
            c[next(0, 2)] = {next(-32768, 32767), -32768, next(INT16_MIN, INT16_MAX), 0};
        triangle t({c[0], c[1], c[2]}, uint16_t(next(0, 3) == 0 ? next(0, 0xffff) : 0),
                   next(0, 1) ? uint32_t{node_flag_blended} : 0u);
        // Only clockwise triangles survive culling.
        int64_t cross = int64_t(c[2].y - c[0].y) * (c[1].x - c[0].x) - int64_t(c[2].x - c[0].x) * (c[1].y - c[0].y);
        if (cross <= 0)
            std::swap(t.node.corners[1], t.node.corners[2]);
        for (int f = 0; f < 3; f++)
            draw(screen_formats[f], targets[f].get(), t, textures[n % 3].get());
    }
    int drawn = 0;
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 160; x++) {
            uint32_t first = five_bit_channels(screen_formats[0], read_pixel(targets[0].get(), x, y));
            drawn += first != index_channels(uint32_t(x ^ y));
            for (int f = 1; f < 3; f++)
                ASSERT_EQ(five_bit_channels(screen_formats[f], read_pixel(targets[f].get(), x, y)), first)
                    << "format " << f << " at " << x << "," << y;
        }
    EXPECT_GT(drawn, 160 * 120 / 2);
}

TEST(ModelRasterizer, GradientsAreTruncatedAndClampedInto32Bits)
{
    struct gradient_case
    {
        int64_t dx1, dy1, dx2, dy2, d1, d2;
        int32_t per_pixel, per_row;
    } const cases[] = {
        {16, 0, 0, 16, 65536, 0, 4096, 0},
        {16, 0, 0, 16, 0, 65536, 0, 4096},
        {3, 0, 0, 3, 100, -100, 33, -33}, // toward zero
        {1, 0, 0, 1, int64_t(1) << 40, -(int64_t(1) << 40), INT32_MAX, INT32_MIN},
        {2, 0, 0, 2, -3, 3, -1, 1},
    };
    for (const gradient_case& c : cases) {
        model_texture_gradient g = compute_model_texture_gradient(c.dx1, c.dy1, c.dx2, c.dy2, c.d1, c.d2);
        EXPECT_EQ(g.per_pixel, c.per_pixel) << c.d1;
        EXPECT_EQ(g.per_row, c.per_row) << c.d1;
    }
}

} // namespace
