// Bitmap copies: one pixel per row of the copy-mode table with values worked
// out by hand, clipping, half size, run-length spans and the combinations
// that have no mode.
#include "render/bitmap_copies.h"

#include "render/drawing_primitives.h"
#include "support/drawing_bitmaps.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int16_t f555 = pixel_format_16_555;
constexpr int16_t f565 = pixel_format_16_565;
constexpr int16_t f32 = pixel_format_32;
constexpr int16_t f8 = pixel_format_8_index;
constexpr int16_t falpha = pixel_format_16_alpha_index;

// One copy of a single pixel: what the two bitmaps hold, how the copy is called and what the
// target must hold afterwards.
struct copy_case
{
    const char* name;
    int16_t     target_format;
    int16_t     source_format;
    uint16_t    source_flags;
    // For an alpha-index source the low byte is the colour index and the nibble above it the
    // pixel's own level: 0x0503 is index 3 at level 5.
    uint32_t    source_pixel;
    // The top four bits give the level, so 0x8000 is level 8, and 0 copies without blending. An
    // alpha-index pixel uses the higher of its own level and this one: own level 2 is drawn at 8,
    // own level 10 stays at 10.
    uint16_t    alpha;
    uint32_t    table_entry_3; // table[3]; table[0] is 0x0badbeef & the target's mask
    uint32_t    before;
    // Conversions drop or add low bits. For example 0x5a5a in 5-5-5 has the channels 22, 18 and
    // 26; in 5-6-5 green doubles to 36, giving 0xb49a, and in 32 bits each is multiplied by 8,
    // giving b0, 90 and d0. In rows without a mode this equals before.
    uint32_t    expected;
};

// Channels through the kind-0 table over a black target: level n turns a
// full channel (31) into ((15 - n) × 31 + 7) / 15: level 5 gives 21, level 8
// 14, level 10 10.
const copy_case copy_cases[] = {
    {"16 from indexes", f565, f8, 0, 3, 0, 0x1234, 0x7777, 0x1234},
    {"16 from index 0", f565, f8, 0, 0, 0, 0x1234, 0x7777, 0xbeef},
    {"16 from transparent index 0", f565, f8, bitmap_flag_transparent, 0, 0, 0x1234, 0x7777,
     0x7777},
    {"16 from the same format", f565, f565, 0, 0xabcd, 0, 0, 0x7777, 0xabcd},
    {"5-6-5 from 5-5-5", f565, f555, 0, 0x5a5a, 0, 0, 0x7777, 0xb49a},
    {"5-5-5 from 5-6-5", f555, f565, 0, 0xb49a, 0, 0, 0x7777, 0x5a5a},
    {"5-5-5 from 32", f555, f32, 0, 0x00c08040, 0, 0, 0x7777, 0x6208},
    {"5-6-5 from 32, kept to 16 bits", f565, f32, 0, 0xffc08040, 0, 0, 0x7777, 0xc408},
    {"16 from indexes blended", f555, f8, 0, 3, 0x8000, 0x7fff, 0, 0x39ce},
    {"16 from transparent index 0 blended", f555, f8, bitmap_flag_transparent, 0, 0x8000, 0x7fff,
     0x1111, 0x1111},
    {"16 alpha-index, own level 5", f565, falpha, bitmap_flag_alpha_index_other, 0x0503, 0, 0xffff,
     0, 0xad55},
    {"16 alpha-index, nibble 0 at alpha 0", f565, falpha, bitmap_flag_alpha_index_other, 0x0003, 0,
     0xffff, 0, 0xffff},
    {"16 alpha-index below the call's level", f565, falpha, bitmap_flag_alpha_index_other, 0x0203,
     0x8000, 0xffff, 0, 0x738e},
    {"16 alpha-index above the call's level", f565, falpha, bitmap_flag_alpha_index_other, 0x0a03,
     0x8000, 0xffff, 0, 0x528a},
    {"32 from indexes", f32, f8, 0, 3, 0, 0x00123456, 0x77777777, 0x00123456},
    {"32 from transparent index 0", f32, f8, bitmap_flag_transparent, 0, 0, 0x00123456, 0x77777777,
     0x77777777},
    {"32 from 5-6-5", f32, f565, 0, 0xb49a, 0, 0, 0, 0xffb090d0},
    {"32 from 5-5-5", f32, f555, 0, 0x5a5a, 0, 0, 0, 0xffb090d0},
    {"32 from 32", f32, f32, 0, 0x00c08040, 0, 0, 0, 0x00c08040},
    {"32 from indexes blended", f32, f8, 0, 3, 0x8000, 0x00ffffff, 0, 0xff707070},
    {"32 alpha-index, own level 5", f32, falpha, bitmap_flag_alpha_index_other, 0x0503, 0,
     0x00ffffff, 0, 0xffa8a8a8},
    {"32 alpha-index below the call's level", f32, falpha, bitmap_flag_alpha_index_other, 0x0203,
     0x8000, 0x00ffffff, 0, 0xff707070},
    // No mode: direct-colour sources are not blended, and alpha-index
    // pixels marked transparent or unremappable are no alpha-index source.
    {"no mode: 16 from 32 blended", f565, f32, 0, 0x00ffffff, 0x8000, 0, 0x7777, 0x7777},
    {"no mode: 32 from 16 blended", f32, f565, 0, 0xffff, 0x8000, 0, 0x77777777, 0x77777777},
    {"no mode: 16 from marked alpha-index", f565, falpha,
     bitmap_flag_alpha_index_other | bitmap_flag_not_remappable, 0x0003, 0, 0xffff, 0x7777, 0x7777},
};

TEST(CopyBitmap, OnePixelPerRowOfTheCopyModeTable)
{
    for (const copy_case& c : copy_cases) {
        owned_bitmap target = make_bitmap(1, 1, c.target_format);
        owned_bitmap source = make_bitmap(1, 1, c.source_format, c.source_flags);
        ASSERT_TRUE(target && source) << c.name;
        write_pixel(target.get(), 0, 0, c.before);
        write_pixel(source.get(), 0, 0, c.source_pixel);
        // A 16-bit target takes 16-bit table entries, so entry 0 is cut to 0xbeef, the value that
        // the "16 from index 0" row expects.
        uint32_t mask = c.target_format == f32 ? 0xffffffff : 0xffff;
        uint32_t table[256] = {};
        // Not zero and unlike the background, so a drawn index 0 can be told from one skipped as
        // transparent.
        table[0] = 0x0badbeef & mask;
        table[3] = c.table_entry_3;
        // The transparency table is passed even when alpha is 0, because alpha-index pixels may
        // bring a level of their own. A null clip leaves the whole target open.
        copy_bitmap(target.get(), {0, 0}, source.get(), nullptr, table, c.alpha,
                    blend_transparency_table());
        EXPECT_EQ(read_pixel(target.get(), 0, 0), c.expected) << c.name;
    }
}

uint32_t white_table[256];

// Gives every index the same non-zero colour, so that drawn pixels stand out from a black target.
// The storage is shared and refilled with the same values on each call, so earlier pointers stay
// valid.
const uint32_t* table_of_ones()
{
    for (uint32_t& entry : white_table)
        entry = 0x00ffffff;
    return white_table;
}

// The rectangle that holds every pixel that is not background, as
// "left,top-right,bottom" (inclusive), and how many there are.
std::string bounds_of_drawing(const bitmap_data* bitmap)
{
    // The starting values lie outside any bitmap used here, so the first pixel found replaces them
    // all. If nothing was drawn they remain, and the text reads "1048576,1048576--1,-1 0", as the
    // empty cases expect.
    int32_t left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, count = 0;
    for (int32_t y = 0; y < bitmap->height; y++)
        for (int32_t x = 0; x < bitmap->width; x++)
            if (read_pixel(bitmap, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                // The count shows whether the rectangle is filled: without gaps it equals width
                // times height.
                count++;
            }
    return std::to_string(left) + "," + std::to_string(top) + "-" + std::to_string(right) + "," +
           std::to_string(bottom) + " " + std::to_string(count);
}

TEST(CopyBitmap, ClipsToTheTargetAndTheClip)
{
    struct
    {
        int16_t     source_width, source_height;
        // Where the source's top left corner goes; it may lie outside the target. At x = -10 a
        // source 32 wide keeps 22 columns, and 22 × 32 rows gives 704 pixels. The value -32768
        // checks the lowest 16-bit coordinate, where nothing is visible.
        point2d     point;
        // The order is top, left, bottom, right, with bottom and right exclusive. {20, 15, 25, 40}
        // leaves columns 15 to 39 and rows 20 to 24, which is 25 × 5 = 125 pixels.
        rectangle2d clip;
        const char* expected;
    } cases[] = {
        {32, 32, {-10, 5}, {0, 0, 480, 640}, "0,5-21,36 704"},
        {100, 100, {-20, -20}, {0, 0, 480, 640}, "0,0-79,79 6400"},
        {32, 32, {630, 470}, {0, 0, 480, 640}, "630,470-639,479 100"},
        {32, 32, {10, 10}, {20, 15, 25, 40}, "15,20-39,24 125"},
        {800, 600, {-100, -50}, {-32768, -32768, 32767, 32767}, "0,0-639,479 307200"},
        {32, 32, {-32768, 5}, {0, 0, 480, 640}, "1048576,1048576--1,-1 0"},
        {32, 32, {20, 20}, {30, 30, 30, 60}, "1048576,1048576--1,-1 0"}, // empty clip
    };
    for (const auto& c : cases) {
        // A new target for each case, since pixels left by an earlier copy would widen the bounds.
        owned_bitmap target = make_bitmap(640, 480, f32);
        owned_bitmap source = make_bitmap(c.source_width, c.source_height, f8);
        fill_pixels(source.get(), 1);
        copy_bitmap(target.get(), c.point, source.get(), &c.clip, table_of_ones(), 0, nullptr);
        EXPECT_EQ(bounds_of_drawing(target.get()), c.expected)
            << c.point.x << "," << c.point.y << " " << c.source_width;
    }
}

// Half size halves the extent but not the position: 32 × 32 pixels at (10, 10) become 16 × 16,
// still starting at (10, 10). When both bitmaps carry the flag they have the same scale, and the
// copy is full size.
TEST(CopyBitmap, HalfSizeWhenExactlyOneIsHalfResolution)
{
    struct
    {
        uint16_t    target_flags, source_flags;
        const char* expected;
    } cases[] = {
        {bitmap_flag_half_resolution, 0, "10,10-25,25 256"},
        {0, bitmap_flag_half_resolution, "10,10-25,25 256"},
        {bitmap_flag_half_resolution, bitmap_flag_half_resolution, "10,10-41,41 1024"},
        {0, 0, "10,10-41,41 1024"},
    };
    for (const auto& c : cases) {
        owned_bitmap target = make_bitmap(64, 64, f565, c.target_flags);
        owned_bitmap source = make_bitmap(32, 32, f8, c.source_flags);
        // Odd columns and rows carry index 2: at half size only index 1 is
        // read.
        for (int32_t y = 0; y < 32; y++)
            for (int32_t x = 0; x < 32; x++)
                write_pixel(source.get(), x, y, (x | y) & 1 ? 2 : 1);
        uint32_t table[256] = {0, 0x1111, 0x2222};
        copy_bitmap(target.get(), {10, 10}, source.get(), nullptr, table, 0, nullptr);
        EXPECT_EQ(bounds_of_drawing(target.get()), c.expected);
        // Only the half-size cases are checked pixel by pixel. At full size index 2 is copied too,
        // so 0x2222 is correct there.
        if (c.target_flags != c.source_flags) {
            for (int32_t y = 10; y < 26; y++)
                for (int32_t x = 10; x < 26; x++)
                    ASSERT_EQ(read_pixel(target.get(), x, y), 0x1111u) << x << "," << y;
        }
    }
}

TEST(CopyBitmap, RunLengthSpansAreCutToTheVisibleColumns)
{
    // Row 0: spans [1, 3) and [6, 9); row 1: one span over all ten columns.
    run_length_bitmap source = make_run_length_bitmap(
        10, {{{1, {1, 2}}, {6, {3, 4, 5}}}, {{0, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6}}}});
    // The low byte of each colour repeats its index, so the expected values below show which
    // source pixel landed where.
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; i++)
        table[i] = 0x1000 + i;

    owned_bitmap target = make_bitmap(8, 2, f565);
    // A colour that the table cannot produce, so the gaps between spans are seen to be left alone.
    fill_pixels(target.get(), 0x7777);
    // Source column x lands at x - 2. The first span loses column 1 and shows only column 2 at the
    // left edge, the second lands at 4 to 6, and row 1 keeps its columns 2 to 9, which fill the
    // target's eight.
    copy_bitmap(target.get(), {-2, 0}, source.bitmap(), nullptr, table, 0, nullptr);
    EXPECT_EQ(
        read_all_pixels(target.get()),
        (std::vector<uint32_t>{0x1002, 0x7777, 0x7777, 0x7777, 0x1003, 0x1004, 0x1005, 0x7777,
                               0x1006, 0x1006, 0x1006, 0x1006, 0x1006, 0x1006, 0x1006, 0x1006}));

    // At half size the even columns 2, 6 and 8 of row 0 are read.
    owned_bitmap half = make_bitmap(8, 2, f565, bitmap_flag_half_resolution);
    fill_pixels(half.get(), 0x7777);
    // Ten columns and two rows shrink to five and one. Columns 0 and 4 fall between spans and stay
    // background, and row 1 is skipped, so nothing of index 6 may appear.
    copy_bitmap(half.get(), {0, 0}, source.bitmap(), nullptr, table, 0, nullptr);
    EXPECT_EQ(
        read_all_pixels(half.get()),
        (std::vector<uint32_t>{0x7777, 0x1002, 0x7777, 0x1003, 0x1005, 0x7777, 0x7777, 0x7777,
                               0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777}));

    // Clipped on the right, through the middle of the second span.
    owned_bitmap clipped = make_bitmap(8, 2, f32);
    // Bottom 1 leaves only row 0, and right 7 cuts columns 7 and 8 from the span [6, 9).
    rectangle2d  clip = {0, 0, 1, 7};
    copy_bitmap(clipped.get(), {0, 0}, source.bitmap(), &clip, table, 0, nullptr);
    EXPECT_EQ(list_pixels_not(clipped.get(), 0), "(1,0)(2,0)(6,0)");
}

TEST(CopyBitmap, WithoutAColourTableIndexedSourcesDrawNothing)
{
    owned_bitmap target = make_bitmap(4, 4, f32);
    owned_bitmap source = make_bitmap(4, 4, f8);
    fill_pixels(source.get(), 1);
    // A null colour table is allowed: there is no colour to look up, so the copy leaves the target
    // as it was.
    copy_bitmap(target.get(), {0, 0}, source.get(), nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(list_pixels_not(target.get(), 0), "");
}

} // namespace
