#include "shapes/table_builders.h"

#include <gtest/gtest.h>

#include <vector>

namespace shapes_tests {
namespace {

// A palette of two colours: a dark red and a mid grey.
color_table two_colors()
{
    color_table table = {};
    table.count = 2;
    table.colors[0] = {0x4000, 0x0000, 0x0000, 0};
    table.colors[1] = {0x8000, 0x8000, 0x8000, 0};
    return table;
}

uint32_t pixel_32(uint32_t red, uint32_t green, uint32_t blue, uint32_t top)
{
    return top << 24 | (red >> 8) << 16 | (green >> 8) << 8 | blue >> 8;
}

struct ramp_case
{
    const char* what;
    int32_t     count;
    int32_t     dark_amount;
    int32_t     normal_point;
    int32_t     bright_amount;
    int32_t     level;
    int32_t     entry;
    uint32_t    expected; // computed by hand from the palette
};

TEST(TableBuilders, ALitRampDarkensAndBrightensAroundItsNormalLevel)
{
    const rgb_color dark = {0, 0, 0x2000, 0};
    const rgb_color bright = {0xFFFF, 0xFFFF, 0xFFFF, 0};
    const ramp_case cases[] = {
        // No amounts: the palette at every level.
        {"no tint, level 0", 64, 0, 0x8000, 0, 0, 1, pixel_32(0x8000, 0x8000, 0x8000, 0xff)},
        {"no tint, level 63", 64, 0, 0x8000, 0, 63, 0, pixel_32(0x4000, 0, 0, 0xff)},
        // Normal point one half of 63 levels: level 31 is the palette.
        {"normal level", 64, 256, 0x8000, 256, 31, 1, pixel_32(0x8000, 0x8000, 0x8000, 0xff)},
        // Level 0 takes the dark colour by the full amount (256).
        {"darkest", 64, 256, 0x8000, 256, 0, 1, pixel_32(0, 0, 0x2000, 0xff)},
        // Level 63 by the full bright amount 128: half way to white.
        {"brightest", 64, 0, 0x8000, 128, 63, 1, pixel_32(0xBFFF, 0xBFFF, 0xBFFF, 0xff)},
        // Level 15 of 31: m = 16 × 256 / 31 = 132; red (0x8000 × 124) >> 8.
        {"between", 64, 256, 0x8000, 0, 15, 1,
         pixel_32(0x3E00, 0x3E00, (0x8000 * 124 + 0x2000 * 132) >> 8, 0xff)},
        // One level: the palette.
        {"one level", 1, 256, 0, 256, 0, 0, pixel_32(0x4000, 0, 0, 0xff)}};
    color_table table = two_colors();
    for (const ramp_case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<uint32_t> out(static_cast<size_t>(test.count) * 256, 0xDEADBEEF);
        build_color_table(32, 2, test.count, &table, out.data(), test.dark_amount, &dark,
                          test.normal_point, test.bright_amount, &bright);
        EXPECT_EQ(out[static_cast<size_t>(test.level * 256 + test.entry)], test.expected);
        EXPECT_EQ(out[2], 0xDEADBEEFu); // only the palette's entries are written
    }
}

struct tint_case
{
    const char* what;
    int32_t     count;
    int16_t     mode;
    int32_t     amount;
    int32_t     second_amount;
    int32_t     level;
    uint32_t    expected_red; // of colour 1 (0x8000 grey)
};

TEST(TableBuilders, ATintedRampRisesFromBlackAndTakesItsTints)
{
    const rgb_color red = {0xFFFF, 0, 0, 0};
    const tint_case cases[] = {
        // Five levels: 0, 1/4, 1/2, 3/4 and 1 of the colour, rounded.
        {"level 0", 5, 2, 0, 0, 0, 0},
        {"level 1", 5, 2, 0, 0, 1, 0x2000},
        {"level 2", 5, 2, 0, 0, 2, 0x4000},
        {"level 3", 5, 2, 0, 0, 3, 0x6000},
        {"level 4", 5, 2, 0, 0, 4, 0x8000},
        // Plain tint by 64: (0x8000 × 192 + 64 × 0xFFFF) >> 8.
        {"plain tint", 1, 1, 64, 0, 0, (0x8000 * 192 + 64 * 0xFFFF) >> 8},
        // Luminance tint by 64: y = (3g + 2r + b) / 5 = 39321 (the weights
        // make six fifths of a grey), e = 64 × y >> 16 = 38.
        {"luminance tint", 1, 0, 64, 0, 0, (0x8000 * 192 + 38 * 0xFFFF) >> 8},
        // Mode -1 converts unchanged, and so does an unknown mode.
        {"unchanged", 1, -1, 64, 0, 0, 0x8000},
        // The second tint is a luminance tint.
        {"second tint", 1, -1, 0, 64, 0, (0x8000 * 192 + 38 * 0xFFFF) >> 8}};
    color_table table = two_colors();
    for (const tint_case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<uint32_t> out(static_cast<size_t>(test.count) * 256);
        build_tinted_color_table(32, 2, test.count, &table, out.data(), test.mode, test.amount,
                                 &red, test.second_amount, &red);
        uint32_t pixel = out[static_cast<size_t>(test.level * 256 + 1)];
        EXPECT_EQ(pixel >> 24, 0u); // no alpha byte from the tinted builder
        EXPECT_EQ((pixel >> 16) & 0xff, test.expected_red >> 8);
    }
}

TEST(TableBuilders, SixteenBitFormatsPackTheirChannels)
{
    color_table table = {};
    table.count = 1;
    table.colors[0] = {0xFFFF, 0x8000, 0x0800, 0};
    uint16_t out[256] = {};
    build_tinted_color_table(16, 0, 1, &table, out, -1, 0, &table.colors[0], 0, &table.colors[0]);
    EXPECT_EQ(out[0], 0x7c00 | 0x200 | 0x1);
    build_tinted_color_table(16, 1, 1, &table, out, -1, 0, &table.colors[0], 0, &table.colors[0]);
    EXPECT_EQ(out[0], 0xf800 | 0x400 | 0x1);
    EXPECT_EQ(pack_pixel_color(2, 0xFFFF, 0, 0x0100, true), 0xffff0001u);
}

TEST(TableBuilders, TransparencyTablesBlendByLevel)
{
    std::vector<uint8_t> blend(transparency_table_size), bright(transparency_table_size);
    build_transparency_table(0, blend.data());
    build_transparency_table(1, bright.data());
    for (int destination = 0; destination < 32; destination++)
        for (int source = 0; source < 32; source++) {
            EXPECT_EQ(blend[static_cast<size_t>(destination * 32 + source)], source);
            EXPECT_EQ(blend[static_cast<size_t>(15 * 1024 + destination * 32 + source)],
                      destination);
        }
    // Level 7, destination 10, source 20: (70 + 160 + 7) / 15 = 15.
    EXPECT_EQ(blend[7 * 1024 + 10 * 32 + 20], 15);
    // Kind 1, level 0, destination 10, source 31: w = 465, (465 × 31 + 232) / 465 = 31.
    EXPECT_EQ(bright[10 * 32 + 31], 31);
    // Kind 1, level 0, destination 30, source 2: w = 30, (60 + 435 × 30 + 232) / 465 = 28.
    EXPECT_EQ(bright[30 * 32 + 2], 28);
}

TEST(TableBuilders, ABlendTableKeepsOneSideOverAClearOne)
{
    color_table table = {};
    table.count = 4;
    table.colors[1] = {0xFFFF, 0, 0, 0};
    table.colors[2] = {0, 0, 0xFFFF, 0};
    table.colors[3] = {0x8000, 0, 0x8000, 0};
    std::vector<uint8_t> out(65536);
    build_blend_table(&table, out.data());
    EXPECT_EQ(out[0 | 2 << 8], 2);
    EXPECT_EQ(out[1 | 0 << 8], 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1 | 2 << 8], 3); // red and blue meet in purple
    EXPECT_EQ(out[2 | 2 << 8], 2);
}

} // namespace
} // namespace shapes_tests
