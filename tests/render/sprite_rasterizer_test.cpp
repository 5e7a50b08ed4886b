// Sprites and bars in the three screen formats: scaling and mirroring of
// run-length sprites, their clips, the run walk against a pixel-by-pixel
// reference, the blend rules of 16-bit texels, bar levels, and that the
// formats agree after reduction to 5-bit channels. The shading table is the
// test's own: index i shows colour (i, 31 - i, i / 2) in 5-bit channels.
#include "render/sprite_rasterizer.h"

#include "render/pixel_blending.h"
#include "shapes/shading_tables.h"
#include "support/drawing_bitmaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The values also serve as indexes into arrays of three, here and in rasterize_bar, so they must
// be 0, 1 and 2 in this order.
const int16_t screen_formats[] = {pixel_format_16_555, pixel_format_16_565, pixel_format_32};

// Turns a run-time format into the matching screen_format template. The channels are 5-bit values,
// 0 to 31, whatever the format; anything but the two 16-bit formats is packed as 32-bit.
uint32_t pack_channels(int16_t format, uint32_t r, uint32_t g, uint32_t b)
{
    switch (format) {
    case pixel_format_16_555:
        return screen_format<pixel_format_16_555>::pack(r, g, b);
    case pixel_format_16_565:
        return screen_format<pixel_format_16_565>::pack(r, g, b);
    default:
        return screen_format<pixel_format_32>::pack(r, g, b);
    }
}

// 256 pixels of the format, 16 or 32 bits each.
std::vector<uint8_t> make_shading_table(int16_t format)
{
    size_t               size = format == pixel_format_32 ? 4 : 2;
    std::vector<uint8_t> table(256 * size);
    for (uint32_t i = 0; i < 256; i++) {
        // Only the low five bits of the index count, so the colours repeat after 32 entries. Index
        // 7 gives (7, 24, 3). Red equals the index, which lets draw_indexes read the index back
        // from a drawn pixel.
        uint32_t pixel = pack_channels(format, i & 31, 31 - (i & 31), (i & 31) / 2);
        // Copies the first `size` bytes of the 32-bit value; for the 16-bit formats these are the
        // pixel itself on a little-endian machine.
        std::memcpy(table.data() + i * size, &pixel, size);
    }
    return table;
}

// The arguments go left, top, right, bottom, with right and bottom exclusive. Everything not set
// here is zero, including flags and transparency, so a test changes only what it is about.
render_rectangle_node make_sprite_node(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    render_rectangle_node node = {};
    node.node_class = render_node_class_rectangle;
    node.kind = render_node_sprite;
    node.left = left;
    node.top = top;
    node.right = right;
    node.bottom = bottom;
    // The full 16-bit range, so that these clips cut nothing until a test narrows them.
    node.top_clip = -32768;
    node.bottom_clip = 32767;
    return node;
}

class SpriteRasterizer : public ::testing::Test
{
  protected:
    // Runs once before the first test of this suite. The blending tests need these tables, and a
    // failure here is reported as such instead of as wrong pixels.
    static void SetUpTestSuite() { ASSERT_TRUE(initialize_shading_tables()); }

    // The sprite drawn into a cleared 16 × 6 destination of the format; the
    // pixels as shading indexes (the channels' red), 0 where nothing was
    // drawn (the table's index 0 is never used by these sprites).
    static std::string draw_indexes(int16_t format, const render_rectangle_node& node,
                                    run_length_bitmap& sprite, int16_t width = 16)
    {
        // A new bitmap for each call, so the text shows this one sprite only. The height is 6,
        // which the callers build into their expected text.
        owned_bitmap         destination = make_bitmap(width, 6, format);
        std::vector<uint8_t> shading = make_shading_table(format);
        draw_sprite_bitmap(destination.get(), &node, sprite.bitmap(), shading.data());
        std::string rows;
        for (int32_t y = 0; y < destination->height; y++) {
            for (int32_t x = 0; x < destination->width; x++) {
                uint32_t pixel = read_pixel(destination.get(), x, y);
                // five_bit_channels puts red in bits 10 to 14, and red is the shading index, so
                // index 1 prints as 'a' and 4 as 'd'. The test on the pixel works because no index
                // from 1 up packs to 0 in this table.
                rows +=
                    pixel ? char('a' + ((five_bit_channels(format, pixel) >> 10) & 31) - 1) : '.';
            }
            rows += "\n";
        }
        return rows;
    }
};

// One row per screen row of these sprites: columns 0-3 with indexes 1-4.
run_length_bitmap four_columns(int16_t rows = 1)
{
    // Each row is one run starting at column 0 with no gaps, so a blank in the output comes from
    // clipping or placement and not from the sprite.
    return make_run_length_bitmap(
        4, std::vector<std::vector<run_length_span>>(size_t(rows), {{0, {1, 2, 3, 4}}}));
}

// The eight-wide cases repeat each source column twice. Half as wide steps two columns per pixel
// and takes 0 and 2, hence "ac". From -6 to 2, the first visible pixel is the seventh of eight, in
// source column 3, hence "dd".
TEST_F(SpriteRasterizer, ScalesMirrorsAndClipsInEveryFormat)
{
    run_length_bitmap sprite = four_columns();
    struct
    {
        const char* name;
        int16_t     left, top, right, bottom;
        uint32_t    flags;
        // The bottom clip is exclusive: with 1, only row 0 of a three-row sprite is drawn. A top
        // clip of 2 leaves nothing of a sprite that ends at row 2.
        int16_t     top_clip, bottom_clip;
        const char* first_row; // of the destination's 16 columns
        // Counted from row 0, which works because each case has its top at 0.
        int16_t     rows_drawn;
    } const cases[] = {
        {"same size", 2, 0, 6, 1, 0, -32768, 32767, "..abcd..........", 1},
        {"twice as wide", 0, 0, 8, 1, 0, -32768, 32767, "aabbccdd........", 1},
        {"mirrored", 0, 0, 8, 1, node_flag_mirrored_horizontal, -32768, 32767, "ddccbbaa........",
         1},
        {"half as wide", 0, 0, 2, 1, 0, -32768, 32767, "ac..............", 1},
        {"left of the screen", -6, 0, 2, 1, 0, -32768, 32767, "dd..............", 1},
        {"right of the screen", 12, 0, 20, 1, 0, -32768, 32767, "............aabb", 1},
        {"two rows from one", 0, 0, 4, 2, 0, -32768, 32767, "abcd............", 2},
        {"top clip equal to the bottom", 0, 0, 4, 2, 0, 2, 32767, "................", 0},
        {"top clip below 0", 0, 0, 4, 2, 0, -5, 32767, "abcd............", 2},
        {"bottom clip", 0, 0, 4, 3, 0, -32768, 1, "abcd............", 1},
        {"no width", 3, 0, 3, 1, 0, -32768, 32767, "................", 0},
    };
    for (const auto& test : cases) {
        render_rectangle_node node = make_sprite_node(test.left, test.top, test.right, test.bottom);
        node.flags = test.flags;
        node.top_clip = test.top_clip;
        node.bottom_clip = test.bottom_clip;
        for (int16_t format : screen_formats) {
            std::string rows = draw_indexes(format, node, sprite);
            std::string blank(16, '.');
            std::string wanted;
            // Six rows, the height of the bitmap in draw_indexes. Rows below the sprite must be
            // blank, so drawing too far down fails as well.
            for (int16_t y = 0; y < 6; y++)
                wanted += (y < test.rows_drawn ? std::string(test.first_row) : blank) + "\n";
            EXPECT_EQ(rows, wanted) << test.name << ", format " << format;
        }
    }
}

// Three source rows fill six screen rows, so each appears twice, starting with index 3, the last
// one.
TEST_F(SpriteRasterizer, MirroredTopToBottomShowsTheLastRowFirst)
{
    run_length_bitmap     sprite = make_run_length_bitmap(1, {{{0, {1}}}, {{0, {2}}}, {{0, {3}}}});
    render_rectangle_node node = make_sprite_node(0, 0, 1, 6);
    node.flags = node_flag_mirrored_vertical;
    EXPECT_EQ(draw_indexes(pixel_format_16_555, node, sprite, 1), "c\nc\nb\nb\na\na\n");
}

// The run walk against a pixel-by-pixel reference over many widths, both
// facings and partly off the screen: a pixel is drawn exactly when its
// source column falls in a run, with that column's texel.
TEST_F(SpriteRasterizer, RunsCoverExactlyThePixelsWhoseSourceColumnTheyHold)
{
    // 13 columns: runs [1, 4), [6, 7) and [9, 13) with indexes 1 + column.
    std::vector<run_length_span> spans = {{1, {2, 3, 4}}, {6, {7}}, {9, {10, 11, 12, 13}}};
    run_length_bitmap            sprite = make_run_length_bitmap(13, {spans});
    auto                         in_run = [](int64_t column) {
        return (column >= 1 && column < 4) || column == 6 || (column >= 9 && column < 13);
    };
    std::vector<uint8_t> shading = make_shading_table(pixel_format_32);
    // Gives -7, -2 and 3, so sprites start both off and on the screen. Widths from 1 to 45 cover
    // shrinking and enlarging, and the widest at left 3 end at column 48, past the 40 columns of
    // the bitmap.
    for (int16_t left = -7; left <= 3; left += 5) {
        for (int16_t width = 1; width <= 45; width++) {
            for (bool mirrored : {false, true}) {
                render_rectangle_node node = make_sprite_node(left, 0, int16_t(left + width), 1);
                node.flags = mirrored ? uint32_t(node_flag_mirrored_horizontal) : 0u;
                owned_bitmap destination = make_bitmap(40, 1, pixel_format_32);
                draw_sprite_bitmap(destination.get(), &node, sprite.bitmap(), shading.data());
                // Source columns per screen pixel in 16.16 fixed point, rounded down, so width *
                // step is at most 13 << 16 and the column stays below 13.
                int64_t step = (int64_t(13) << 16) / width;
                // The mirrored walk starts one unit before the end, since starting at the end
                // could give column 13. At width 26 the step is 32768 and the start 851967: pixels
                // 0 and 1 read column 12 and pixel 2 reads column 11. The last pixel lands on step
                // - 1, which is not below 0.
                int64_t start = mirrored ? width * step - 1 : 0;
                for (int32_t x = 0; x < 40; x++) {
                    int64_t  k = x - left;
                    uint32_t wanted = 0;
                    if (k >= 0 && k < width) {
                        int64_t column = (mirrored ? start - step * k : start + step * k) >> 16;
                        // The texel is 1 + column, so its colour is (column + 1, 30 - column,
                        // (column + 1) / 2), as in the shading table. Pixels over a gap keep the 0
                        // of the cleared bitmap.
                        if (in_run(column))
                            wanted = pack_channels(pixel_format_32, uint32_t(column + 1),
                                                   30 - uint32_t(column), uint32_t(column + 1) / 2);
                    }
                    // Stops at the first wrong pixel, since a fault in the walk would otherwise
                    // repeat over many widths.
                    ASSERT_EQ(read_pixel(destination.get(), x, 0), wanted)
                        << "left " << left << " width " << width << " mirrored " << mirrored
                        << " x " << x;
                }
            }
        }
    }
}

// Far larger than the screen, one pixel, mirrored both ways, clips above
// and below: ASan and UBSan watch every read and write.
TEST_F(SpriteRasterizer, ExtremeRectanglesStayInsideBitmapAndDestination)
{
    run_length_bitmap sprite = four_columns(3);
    // The first one is 65535 pixels wide and high, more than a signed 16-bit size can hold. Others
    // are a single pixel, have equal clips, or have a top clip of 7 under a bottom clip of 2, and
    // the last starts on the bitmap's bottom right pixel.
    struct
    {
        int16_t left, top, right, bottom, top_clip, bottom_clip;
    } const rectangles[] = {
        {-32768, -32768, 32767, 32767, -32768, 32767},
        {5, 2, 6, 3, -32768, 32767},
        {-30000, 1, 30000, 2, -40, 40},
        {7, -30000, 8, 30000, 3, 3},
        {0, 0, 16, 6, 7, 2},
        {15, 5, 32767, 32767, -32768, 32767},
    };
    // The pictures are thrown away here; these calls matter for the memory they touch, with each
    // mix of the two mirror flags and in each format.
    for (const auto& rectangle : rectangles)
        for (uint32_t flags : {0u, 0x20u, 0x40u, 0x60u}) {
            render_rectangle_node node =
                make_sprite_node(rectangle.left, rectangle.top, rectangle.right, rectangle.bottom);
            node.flags = flags;
            node.top_clip = rectangle.top_clip;
            node.bottom_clip = rectangle.bottom_clip;
            for (int16_t format : screen_formats)
                draw_indexes(format, node, sprite);
        }
    // The full-screen sprite covers everything with the four columns.
    render_rectangle_node node = make_sprite_node(-32768, -32768, 32767, 32767);
    // Four columns over 65535 pixels give a step of 4 in 16.16 fixed point. Screen column 0 is
    // pixel 32768 of the sprite, and 32768 * 4 >> 16 = 2, so all sixteen visible columns fall in
    // source column 2, 'c'. The 17 characters are one row and its newline.
    EXPECT_EQ(draw_indexes(pixel_format_16_565, node, sprite).substr(0, 17), "cccccccccccccccc\n");
}

TEST_F(SpriteRasterizer, PlainRowsAreNotDrawn)
{
    run_length_bitmap sprite = four_columns();
    // The pixel data stays the same; only the flag changes, so the blank row shows that the
    // drawing depends on it.
    sprite.bitmap()->flags &= uint16_t(~bitmap_flag_run_length);
    render_rectangle_node node = make_sprite_node(0, 0, 4, 1);
    EXPECT_EQ(draw_indexes(pixel_format_32, node, sprite).substr(0, 17), "................\n");
}

// 16-bit texels: a run of one texel per alpha level, drawn over a white
// picture. Flag 0x10 blends at the texel's own alpha unless the texel
// (shifted up four bits) is below the node's level, which then applies;
// flag 0x08 adds the node's level to the texel's alpha, capped at 15.
TEST_F(SpriteRasterizer, WideTexelsBlendByTheirAlphaAndTheNodesLevel)
{
    // The table is a series of blocks of transparency_level_size, one per level, and the expected
    // value below picks its block by level.
    const uint8_t* table = get_transparency_table(0);
    for (uint16_t kind :
         {uint16_t(bitmap_flag_alpha_index_other), uint16_t(bitmap_flag_alpha_index)}) {
        for (uint16_t node_level : {uint16_t(0), uint16_t(0x5000), uint16_t(0xc000)}) {
            std::vector<uint8_t> row;
            for (uint32_t alpha = 0; alpha < 16; alpha++) {
                // The shading index 7 sits in the low byte and the alpha in bits 8 to 11, so the
                // texels differ only in alpha. The bytes are pushed low byte first.
                uint16_t texel = uint16_t(alpha << 8 | 7);
                row.push_back(uint8_t(texel));
                row.push_back(uint8_t(texel >> 8));
            }
            run_length_bitmap sprite = make_run_length_bitmap(16, {{{0, row}}}, kind);
            // make_run_length_bitmap writes one byte per texel: make it 16-bit.
            bitmap_data* bitmap = sprite.bitmap();
            // From here the 32 bytes count as 16 texels of two bytes each. These fields must agree
            // with one another, or the row would be read at the wrong width.
            bitmap->bit_depth = 16;
            bitmap->log2_bytes_per_pixel = 1;
            bitmap->pixel_format = pixel_format_16_alpha_index;
            uint8_t* pixels = bitmap_row_address(bitmap, 0);
            int16_t  count = 16;
            // The row was built from 32 one-byte texels, so the values at bytes 2 and 6 are
            // rewritten in 16-bit texels: 16 for both.
            std::memcpy(pixels + 2, &count, 2);
            int16_t end = 16;
            std::memcpy(pixels + 6, &end, 2);

            render_rectangle_node node = make_sprite_node(0, 0, 16, 1);
            node.transparency = node_level;
            std::vector<uint8_t> shading = make_shading_table(pixel_format_16_555);
            owned_bitmap         destination = make_bitmap(16, 1, pixel_format_16_555);
            // White leaves a large difference to the dark source colour, so neighbouring levels
            // are easier to tell apart than over black.
            fill_pixels(destination.get(), 0x7fff);
            draw_sprite_bitmap(destination.get(), &node, bitmap, shading.data());
            uint32_t source = pack_channels(pixel_format_16_555, 7, 24, 3);
            for (uint32_t alpha = 0; alpha < 16; alpha++) {
                // The texel with alpha n is drawn at column n. With node level 0x5000, alpha 3 is
                // below it and blends at 5, while alpha 9 keeps 9. In the adding kind alpha 3
                // blends at 8, and alpha 12 would reach 17 and is capped at 15. At node level 0
                // both kinds use the texel's own alpha.
                uint32_t level = alpha;
                if (kind == bitmap_flag_alpha_index_other && ((alpha << 12) & 0xffff) < node_level)
                    level = node_level >> 12;
                if (kind == bitmap_flag_alpha_index)
                    level = std::min<uint32_t>(alpha + (node_level >> 12), 15);
                EXPECT_EQ(read_pixel(destination.get(), int32_t(alpha), 0),
                          blend_pixel_555(source, 0x7fff, table + level * transparency_level_size))
                    << "flag " << kind << " level " << node_level << " alpha " << alpha;
            }
        }
    }
}

// Compares the formats only with each other and not with fixed colours. The sprite has a gap in
// each row, and 5 × 2 texels stretched to 11 × 4 pixels make the columns scale unevenly.
TEST_F(SpriteRasterizer, BlendedSpritesAgreeAcrossFormats)
{
    run_length_bitmap sprite =
        make_run_length_bitmap(5, {{{0, {1, 9, 17}}, {4, {25}}}, {{1, {30, 31, 2, 5}}}});
    for (uint16_t level : {uint16_t(0), uint16_t(0x4000), uint16_t(0x9000)})
        for (uint32_t flags : {0u, uint32_t(node_flag_blended),
                               uint32_t(node_flag_blended | node_flag_transparency_table_1)}) {
            std::vector<uint32_t> reduced[3];
            for (int16_t format : screen_formats) {
                render_rectangle_node node = make_sprite_node(1, 0, 12, 4);
                node.transparency = level;
                node.flags = flags;
                owned_bitmap destination = make_bitmap(14, 4, format);
                // The background differs from pixel to pixel, so a blend that reads the wrong
                // destination pixel shows. The channels stay within 5 bits: at most 26, 21 and 31.
                for (int32_t y = 0; y < 4; y++)
                    for (int32_t x = 0; x < 14; x++)
                        write_pixel(destination.get(), x, y,
                                    pack_channels(format, uint32_t(x * 2), uint32_t(y * 7),
                                                  uint32_t(31 - x)));
                std::vector<uint8_t> shading = make_shading_table(format);
                draw_sprite_bitmap(destination.get(), &node, sprite.bitmap(), shading.data());
                // Takes the whole bitmap, so pixels that should stay untouched are compared too.
                for (uint32_t pixel : read_all_pixels(destination.get()))
                    reduced[format].push_back(five_bit_channels(format, pixel));
            }
            EXPECT_EQ(reduced[0], reduced[1]) << "level " << level << " flags " << flags;
            EXPECT_EQ(reduced[0], reduced[2]) << "level " << level << " flags " << flags;
        }
}

// ---- Bars ----

render_rectangle_node make_bar_node(int16_t left, int16_t top, int16_t right, int16_t bottom,
                                    uint16_t level)
{
    render_rectangle_node node = make_sprite_node(left, top, right, bottom);
    node.kind = render_node_bar;
    node.transparency = level;
    // The node's channels are 16 bits wide and the top five count. Green and blue have their lower
    // bits all set, so rounding to the nearest step of 0x800 would give 17 and 2 instead of 16 and
    // 1.
    node.red = 0xffff;
    node.green = 0x87ff; // 5-bit 16
    node.blue = 0x0fff;  // 5-bit 1
    return node;
}

void rasterize_bar(int16_t format, bitmap_data* destination, const render_rectangle_node& node)
{
    // Indexed by the format's value, so the order must follow the format constants, as in
    // screen_formats.
    const rasterizer_procedure procedures[] = {rasterize_rectangle<pixel_format_16_555>,
                                               rasterize_rectangle<pixel_format_16_565>,
                                               rasterize_rectangle<pixel_format_32>};
    procedures[format](destination, &node);
}

TEST(BarRasterizer, LevelsClipsAndFormats)
{
    // This suite does not use the SpriteRasterizer fixture, so it sets up the tables itself and
    // can also run alone.
    ASSERT_TRUE(initialize_shading_tables());
    struct
    {
        const char* name;
        int16_t     left, top, right, bottom;
        // The level is in the top four bits: 0 writes the plain colour, 0xf000 is level 15 and
        // leaves the picture as it was, and 0x8000 is level 8 and mixes the two.
        uint16_t    level;
        const char* rows; // 9 × 3: '#' the colour, '.' the picture, '+' a blend
    } const cases[] = {
        {"level 0", 2, 0, 5, 2, 0, "..###....\n..###....\n.........\n"},
        {"level 15", 2, 0, 5, 2, 0xf000, ".........\n.........\n.........\n"},
        {"half", 0, 1, 9, 2, 0x8000, ".........\n+++++++++\n.........\n"},
        {"left of the bitmap", -4, 2, 1, 5, 0, ".........\n.........\n#........\n"},
        {"zero width", 4, 0, 4, 3, 0, ".........\n.........\n.........\n"},
        {"wholly off", 9, 0, 20, 3, 0, ".........\n.........\n.........\n"},
        {"seven wide", 1, 0, 8, 1, 0, ".#######.\n.........\n.........\n"},
    };
    for (const auto& test : cases) {
        std::vector<uint32_t> reduced[3];
        for (int16_t format : screen_formats) {
            owned_bitmap destination = make_bitmap(9, 3, format);
            // The picture colour shares no channel value with the bar's (31, 16, 1), so the two
            // cannot be confused after reduction.
            uint32_t     picture = pack_channels(format, 3, 5, 30);
            fill_pixels(destination.get(), picture);
            rasterize_bar(format, destination.get(),
                          make_bar_node(test.left, test.top, test.right, test.bottom, test.level));
            std::string rows;
            for (int32_t y = 0; y < 3; y++) {
                for (int32_t x = 0; x < 9; x++) {
                    uint32_t pixel = five_bit_channels(format, read_pixel(destination.get(), x, y));
                    reduced[format].push_back(pixel);
                    // Compares in the packed 5-bit form, red at bit 10 and green at bit 5. '+'
                    // means only that the pixel is neither colour.
                    rows += pixel == (31u << 10 | 16u << 5 | 1u)  ? '#'
                            : pixel == (3u << 10 | 5u << 5 | 30u) ? '.'
                                                                  : '+';
                }
                rows += "\n";
            }
            EXPECT_EQ(rows, test.rows) << test.name << ", format " << format;
        }
        // Since '+' does not say which mixture it was, comparing the reduced pixels makes sure
        // that the half-level bar comes out the same in all three formats.
        EXPECT_EQ(reduced[0], reduced[1]) << test.name;
        EXPECT_EQ(reduced[0], reduced[2]) << test.name;
    }
}

} // namespace
