// 2D drawing primitives: rectangle arithmetic, colour to pixel in each
// format, blending, lines, outlines, filled polygons, refused targets and
// pixel doubling, all on bitmaps made with new_bitmap.
#include "render/drawing_primitives.h"

#include "render/bitmap_copies.h"
#include "shapes/shading_tables.h"
#include "support/drawing_bitmaps.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The drawing tests paint on small bitmaps that start out black and compare the raw pixels read
// back with hand-worked values, or with a second drawing that serves as the reference. The
// reference may be the same shape without a clip or the same doubling between separate bitmaps, so
// clipping and in-place work are judged against the plain path. Rectangles are initialised as top,
// left, bottom, right, but the text made here reads left,top-right,bottom, so expected strings
// have the pairs swapped. Right and bottom edges are excluded throughout.
std::string describe(const rectangle2d& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// White converts to a nonzero pixel in the 16-bit and 32-bit formats, so on a fresh bitmap the
// tests can find what was drawn by looking for pixels other than 0.
const rgb_color white = {0xffff, 0xffff, 0xffff, 0};

TEST(Rectangles, ArithmeticAndAddressing)
{
    rectangle2d r;
    set_rectangle(&r, 1, 2, 3, 4); // left, top, right, bottom
    EXPECT_EQ(describe(r), "1,2-3,4");
    EXPECT_EQ(r.top, 2);

    rectangle2d a = {0, 0, 10, 10}; // top, left, bottom, right
    // The top of 5 comes from b and the left of 0 from a; the right of 7 comes from b and the
    // bottom of 10 from a. Each rectangle supplies two edges, so a mix-up of minimum and maximum
    // shows.
    rectangle2d b = {5, -5, 20, 7};
    rectangle2d out = {9, 9, 9, 9};
    EXPECT_TRUE(intersect_rectangles(&a, &b, &out));
    EXPECT_EQ(describe(out), "0,5-7,10");
    rectangle2d far = {20, 20, 30, 30};
    // The nines are put back so that the zeros expected next can only come from the failing call:
    // an intersection that finds nothing still writes its output, as an empty rectangle.
    out = {9, 9, 9, 9};
    EXPECT_FALSE(intersect_rectangles(&a, &far, &out));
    EXPECT_EQ(describe(out), "0,0-0,0");
    rectangle2d touching = {10, 0, 20, 10}; // shares only the excluded bottom edge
    EXPECT_FALSE(intersect_rectangles(&a, &touching, &out));

    struct
    {
        // With a spanning 0 to 10 both ways, 9 is the last column and row inside; x = 10 and y =
        // 10 test the excluded right and bottom edges separately.
        int16_t x, y;
        bool    inside;
    } points[] = {{0, 0, true}, {9, 9, true}, {10, 5, false}, {5, 10, false}, {-1, 5, false}};
    for (const auto& p : points) {
        point2d point;
        set_point(&point, p.x, p.y);
        EXPECT_EQ(point_in_rectangle(&a, &point), p.inside) << p.x << "," << p.y;
    }

    // Container 5 wide and 4 high, rectangle 8 by 9: the offsets are
    // negative, and halves and thirds truncate toward zero.
    rectangle2d container = {10, 20, 14, 25};
    // Mode 0 halves each size before subtracting (5 / 2 - 8 / 2 = -2), while mode 1 halves the
    // difference (-3 / 2 = -1). With these odd sizes the two orders give different left edges, 18
    // and 19, so they cannot be interchanged.
    rectangle2d shape = {0, 0, 9, 8};
    struct
    {
        int16_t     mode;
        const char* expected;
    } alignments[] = {
        {0, "18,8-26,17"}, // left 20 + 2 - 4, top 10 + 2 - 4
        {1, "19,9-27,18"}, // left 20 + (-3 / 2 = -1), top 10 + (-5 / 3 = -1)
        {7, "0,0-8,9"},    // other modes keep the rectangle
    };
    for (const auto& alignment : alignments) {
        align_rectangle(&container, &shape, &out, alignment.mode);
        EXPECT_EQ(describe(out), alignment.expected) << "mode " << alignment.mode;
    }

    for (uint16_t flags : {uint16_t{0}, uint16_t{bitmap_flag_contiguous_rows}}) {
        // A row of four 32-bit pixels takes 16 bytes but the rows are 20 apart, so an address
        // computed from the width instead of the row size would miss by 4 at row 1. Pixel (2, 1)
        // lies one row (20) and two pixels (8) from the start, with or without the flag.
        bitmap_data* bitmap = new_bitmap(4, 3, 20, pixel_format_32, flags);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(get_pixel_address(bitmap, 2, 1), bitmap_first_row(bitmap) + 20 + 8) << flags;
        EXPECT_EQ(get_pixel_address(bitmap, 0, 2), bitmap_row_address(bitmap, 2)) << flags;
        dispose_bitmap(bitmap);
    }
}

TEST(FillRectangle, ConvertsTheColourOncePerFormat)
{
    const rgb_color color = {0x1234, 0xabcd, 0xfedc, 0};
    struct
    {
        int16_t  format;
        uint32_t pixel;
    } cases[] = {
        {pixel_format_16_555, 0x0abf}, // 0x0800 | 0x02a0 | 0x1f
        {pixel_format_16_565, 0x155f}, // 0x1000 | 0x0540 | 0x1f
        {pixel_format_32, 0x0012abfe}, // the top byte stays 0
    };
    for (const auto& c : cases) {
        owned_bitmap bitmap = make_bitmap(3, 2, c.format);
        // Top 1, left 1, bottom 2, right 3 covers just (1, 1) and (2, 1). The list of remaining
        // pixels, read row by row, therefore proves that the fill stopped at its edges.
        rectangle2d  rectangle = {1, 1, 2, 3};
        fill_rectangle(bitmap.get(), &color, &rectangle, nullptr, 0, nullptr);
        EXPECT_EQ(read_pixel(bitmap.get(), 1, 1), c.pixel) << c.format;
        EXPECT_EQ(read_pixel(bitmap.get(), 2, 1), c.pixel) << c.format;
        EXPECT_EQ(list_pixels_not(bitmap.get(), c.pixel), "(0,0)(1,0)(2,0)(0,1)") << c.format;
    }
}

TEST(Lines, AnEightBitTargetTakesTheFirstWordAsTheIndexAndFillsLeaveIt)
{
    owned_bitmap bitmap = make_bitmap(4, 1, pixel_format_8_index);
    // Only the first word can be an index here: 7 is stored as it is, whereas the other two words
    // are at full intensity and would show if they took part.
    rgb_color    index = {7, 0xffff, 0xffff, 0};
    draw_line(bitmap.get(), &index, 0, nullptr, nullptr, {0, 0}, {1, 0});
    // Both fills come after the line and cover the whole row with the same colour. If either wrote
    // to an 8-bit target, the last two pixels would become 7 instead of staying 0.
    rectangle2d everything = {0, 0, 1, 4};
    fill_rectangle(bitmap.get(), &index, &everything, nullptr, 0, nullptr);
    point2d corners[3] = {{0, 0}, {4, 0}, {4, 1}};
    fill_polygon(bitmap.get(), &index, nullptr, 0, nullptr, corners, 3);
    EXPECT_EQ(read_all_pixels(bitmap.get()), (std::vector<uint32_t>{7, 7, 0, 0}));
}

TEST(Blending, LevelsChannelsAndTopBytes)
{
    // White over black through the kind-0 table: level 0 gives the source
    // (31), level 8 (8 × 0 + 7 × 31 + 7) / 15 = 14, level 15 the
    // destination (0).
    struct
    {
        int16_t  format;
        // The top four bits of alpha select the level, so 0x0fff is still level 0. Alpha 0 is a
        // plain write that bypasses the table, which is why 32-bit white stays 0x00ffffff there,
        // while 0x0fff goes through five-bit levels and gives 31 << 3 = 0xf8 in each byte.
        uint16_t alpha;
        uint32_t pixel;
    } cases[] = {
        {pixel_format_16_555, 0, 0x7fff},
        {pixel_format_16_555, 0x0fff, 0x7fff},
        {pixel_format_16_555, 0x8000, 0x39ce},
        {pixel_format_16_555, 0xf000, 0x0000},
        // 5-6-5: the lowest green bit of a blend is 0.
        {pixel_format_16_565, 0, 0xffff},
        {pixel_format_16_565, 0x0fff, 0xffdf},
        {pixel_format_16_565, 0x8000, 0x738e},
        {pixel_format_16_565, 0xf000, 0x0000},
        // 32-bit: T << 3 in each byte, the top byte 0xff once blended.
        {pixel_format_32, 0, 0x00ffffff},
        {pixel_format_32, 0x0fff, 0xfff8f8f8},
        {pixel_format_32, 0x8000, 0xff707070},
        {pixel_format_32, 0xf000, 0xff000000},
    };
    for (const auto& c : cases) {
        owned_bitmap bitmap = make_bitmap(1, 1, c.format);
        rectangle2d  rectangle = {0, 0, 1, 1};
        fill_rectangle(bitmap.get(), &white, &rectangle, nullptr, c.alpha,
                       blend_transparency_table());
        EXPECT_EQ(read_pixel(bitmap.get(), 0, 0), c.pixel) << c.format << " " << c.alpha;
    }

    // The destination's own channels pass through level 15.
    owned_bitmap bitmap = make_bitmap(1, 1, pixel_format_16_565);
    // Over black, level 15 yields 0 whether or not the target is read; a green target tells the
    // two apart. Its six-bit green of 63 passes through five bits as 31 and returns as 62, hence
    // 0x07c0.
    write_pixel(bitmap.get(), 0, 0, 0x07e0); // green only, lowest bit set
    rectangle2d rectangle = {0, 0, 1, 1};
    fill_rectangle(bitmap.get(), &white, &rectangle, nullptr, 0xf000, blend_transparency_table());
    EXPECT_EQ(read_pixel(bitmap.get(), 0, 0), 0x07c0u);
}

TEST(Blending, WithoutTablesTransparencyTableZeroServes)
{
    // A null table argument falls back on the shared shading tables, so these must be built before
    // the first blended call.
    ASSERT_TRUE(initialize_shading_tables());
    owned_bitmap bitmap = make_bitmap(2, 1, pixel_format_32);
    rectangle2d  left = {0, 0, 1, 1};
    fill_rectangle(bitmap.get(), &white, &left, nullptr, 0x8000, nullptr);
    owned_bitmap source = make_bitmap(1, 1, pixel_format_8_index);
    // The source pixel is index 0, and entry 0 of the colour table is white. The copy therefore
    // blends the same white at the same level as the fill, and the two pixels must agree: 14 << 3
    // = 0x70 in each colour byte.
    uint32_t     table[256] = {0x00ffffff};
    copy_bitmap(bitmap.get(), {1, 0}, source.get(), nullptr, table, 0x8000, nullptr);
    EXPECT_EQ(read_all_pixels(bitmap.get()), (std::vector<uint32_t>{0xff707070, 0xff707070}));
}

TEST(Lines, AreDrawnFromTheUpperEndWithBothEnds)
{
    // (5, 9)-(2, 1) steps from (2, 1): y major, e starts at 6 - 8 = -2.
    const char* expected = "(2,1)(2,2)(3,3)(3,4)(4,5)(4,6)(4,7)(5,8)(5,9)";
    // Both orders of the ends must give the same pixels. With e starting at -2, a step straight
    // down adds 6 and a diagonal one adds 6 - 16 = -10: e is 4 at (2,2), so x moves to 3; it is 0
    // at (3,4), and x moves again, so a tie counts as a diagonal step.
    for (bool reversed : {false, true}) {
        owned_bitmap bitmap = make_bitmap(8, 10, pixel_format_32);
        point2d      a = {5, 9};
        point2d      b = {2, 1};
        draw_line(bitmap.get(), &white, 0, nullptr, nullptr, reversed ? b : a, reversed ? a : b);
        EXPECT_EQ(list_pixels_not(bitmap.get(), 0), expected);
    }
}

TEST(Lines, PlotOnlyThePointsInsideTheClip)
{
    struct
    {
        point2d from, to;
    } lines[] = {
        {{-20, 3}, {30, 11}}, // crosses the whole clip, x major
        {{4, -9}, {9, 25}},   // y major through top and bottom
        {{6, 6}, {300, 200}}, // starts inside, leaves
        {{-30000, 0}, {30000, 1}},
    };
    rectangle2d clip = {2, 3, 9, 11};
    for (const auto& line : lines) {
        owned_bitmap whole = make_bitmap(16, 12, pixel_format_16_565);
        owned_bitmap clipped = make_bitmap(16, 12, pixel_format_16_565);
        // The line drawn without a clip is the reference. Clipping may only drop pixels from it:
        // restarting the line at the clip's edge with a fresh error term could shift the pixels
        // that remain.
        draw_line(whole.get(), &white, 0, nullptr, nullptr, line.from, line.to);
        draw_line(clipped.get(), &white, 0, nullptr, &clip, line.from, line.to);
        std::string expected;
        for (int32_t y = 0; y < 12; y++)
            for (int32_t x = 0; x < 16; x++) {
                point2d point = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
                if (read_pixel(whole.get(), x, y) && point_in_rectangle(&clip, &point))
                    expected += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
            }
        EXPECT_EQ(list_pixels_not(clipped.get(), 0), expected);
    }
}

TEST(FrameRectangle, OutlinesTheOutermostPixels)
{
    struct
    {
        // In the first case the middle pixel (2, 2) is missing from the expected list, which tells
        // an outline from a fill.
        rectangle2d rectangle;
        const char* expected;
    } cases[] = {
        {{1, 1, 4, 4}, "(1,1)(2,1)(3,1)(1,2)(3,2)(1,3)(2,3)(3,3)"},
        {{0, 2, 4, 3}, "(2,0)(2,1)(2,2)(2,3)"}, // 1 pixel wide: one column
        {{2, 2, 2, 5}, ""},                     // empty
        {{4, 4, 1, 1}, ""},                     // inverted
    };
    for (const auto& c : cases) {
        owned_bitmap bitmap = make_bitmap(6, 6, pixel_format_32);
        frame_rectangle(bitmap.get(), &white, &c.rectangle, nullptr, 0, nullptr);
        EXPECT_EQ(list_pixels_not(bitmap.get(), 0), c.expected) << describe(c.rectangle);
    }
}

// Each row becomes its width in characters plus a newline, so row y starts at y × (width + 1). The
// clip test below relies on this to cut the text at a row.
std::string filled_rows(const bitmap_data* bitmap)
{
    std::string text;
    for (int32_t y = 0; y < bitmap->height; y++) {
        for (int32_t x = 0; x < bitmap->width; x++)
            text += read_pixel(bitmap, x, y) ? '#' : '.';
        text += '\n';
    }
    return text;
}

TEST(FillPolygon, EvenOddSpans)
{
    struct
    {
        std::vector<point2d> points;
        const char*          expected;
    } cases[] = {
        // An arch: its two legs are separate spans.
        {{{0, 0}, {6, 0}, {6, 4}, {4, 4}, {4, 2}, {2, 2}, {2, 4}, {0, 4}},
         "######..\n######..\n##..##..\n##..##..\n........\n"},
        // Fewer than three distinct rows: only the non-horizontal edges' row.
        {{{1, 2}, {5, 2}, {3, 3}}, "........\n........\n.####...\n........\n........\n"},
        // All on one row, and two points: no edge fills anything.
        {{{1, 1}, {4, 1}, {6, 1}}, "........\n........\n........\n........\n........\n"},
        // Slopes of -0.5 and 1.25: the left edge rounds down, the right up.
        {{{2, 0}, {3, 0}, {8, 4}, {0, 4}}, "..#.....\n.####...\n.#####..\n#######.\n........\n"},
    };
    // Traced for the last case: in row 1 the left edge is at 1.5, taken as 1, and the right at
    // 4.25, taken as 5 and excluded, which fills columns 1 to 4. Row 3 runs from 0.5 to 6.75 and
    // fills 0 to 6. The bottom row of a shape, here y = 4, is never filled.
    for (const auto& c : cases) {
        owned_bitmap bitmap = make_bitmap(8, 5, pixel_format_16_555);
        fill_polygon(bitmap.get(), &white, nullptr, 0, nullptr, c.points.data(),
                     static_cast<int16_t>(c.points.size()));
        EXPECT_EQ(filled_rows(bitmap.get()), c.expected);
    }
}

TEST(FillPolygon, AClipBelowTheTopKeepsTheRowsInsideIt)
{
    point2d      points[] = {{3, 1}, {20, 7}, {9, 18}, {11, 9}, {1, 14}};
    // The clip starts at row 6, while the polygon starts at row 1, so its edges must be advanced
    // through the skipped rows before the first span is drawn. The clip's right and bottom of 40
    // lie beyond the 24 × 20 target, which must limit the fill as well.
    rectangle2d  clip = {6, 0, 40, 40};
    owned_bitmap whole = make_bitmap(24, 20, pixel_format_32);
    owned_bitmap clipped = make_bitmap(24, 20, pixel_format_32);
    fill_polygon(whole.get(), &white, nullptr, 0, nullptr, points, 5);
    fill_polygon(clipped.get(), &white, &clip, 0, nullptr, points, 5);
    std::string whole_rows = filled_rows(whole.get());
    std::string clipped_rows = filled_rows(clipped.get());
    size_t      row_six = 6 * 25;
    EXPECT_EQ(clipped_rows.substr(row_six), whole_rows.substr(row_six));
    EXPECT_EQ(clipped_rows.substr(0, row_six).find('#'), std::string::npos);
    // Without pixels above row 6 in the unclipped drawing, the check that the clip removed them
    // would pass for nothing.
    EXPECT_NE(whole_rows.substr(0, row_six).find('#'), std::string::npos);
}

TEST(FillPolygon, EdgesWiderThanSixteenBitsStayExact)
{
    // The diagonal crosses 60000 columns: its 16.16 slope needs 64 bits.
    point2d      points[] = {{-30000, -30000}, {30000, 30000}, {-30000, 30000}};
    // The diagonal is the line x = y, so row y fills the y columns from 0 to y - 1. In 16.16 the
    // horizontal distance is 60000 × 65536 = 3932160000, beyond the signed 32-bit limit of
    // 2147483647; a wrapped slope would break the staircase.
    owned_bitmap bitmap = make_bitmap(6, 6, pixel_format_32);
    fill_polygon(bitmap.get(), &white, nullptr, 0, nullptr, points, 3);
    EXPECT_EQ(filled_rows(bitmap.get()), "......\n#.....\n##....\n###...\n####..\n#####.\n");

    point2d everywhere[] = {{-30000, -30000}, {30000, -29000}, {30000, 30000}, {-29000, 30000}};
    owned_bitmap full = make_bitmap(64, 48, pixel_format_16_565);
    // These limits are the extremes of a 16-bit coordinate. The clip's width, 65535, does not fit
    // in a signed 16-bit value, yet the whole bitmap must come out white.
    rectangle2d  clip = {-32768, -32768, 32767, 32767};
    fill_polygon(full.get(), &white, &clip, 0, nullptr, everywhere, 4);
    EXPECT_EQ(list_pixels_not(full.get(), 0xffff), "");
}

// Fills, outlines, lines, polygons, a copy and a doubling over all of an
// 8 × 8 target.
void draw_with_every_primitive(bitmap_data* target, const bitmap_data* source)
{
    // The target must be 8 × 8 and the source 4 × 4, so that the doubling below fits exactly. The
    // calls draw in white or from the source and never clear, so one that gets through leaves
    // nonzero pixels behind.
    rectangle2d everything = {0, 0, 8, 8};
    point2d     corners[] = {{0, 0}, {8, 0}, {0, 8}};
    uint32_t    table[256] = {0x00ffffff};
    fill_rectangle(target, &white, &everything, nullptr, 0, nullptr);
    fill_rectangle(target, &white, &everything, nullptr, 0x8000, blend_transparency_table());
    frame_rectangle(target, &white, &everything, nullptr, 0, nullptr);
    draw_line(target, &white, 0, nullptr, nullptr, {0, 0}, {7, 7});
    frame_polygon(target, &white, nullptr, 0, nullptr, corners, 3);
    fill_polygon(target, &white, nullptr, 0, nullptr, corners, 3);
    copy_bitmap(target, {0, 0}, source, nullptr, table, 0, nullptr);
    // The argument order turns round here: doubling takes the source first, whereas the copy above
    // takes the target first.
    double_bitmap(source, target);
    draw_nine_piece_shape_in_rectangle(target, 0, 0, 0, &everything, nullptr, 0, 0);
}

TEST(Refusal, TargetsThatNoPrimitiveWrites)
{
    struct
    {
        uint16_t flag;
        int16_t  format;
    } cases[] = {
        {bitmap_flag_run_length, pixel_format_32},
        {bitmap_flag_alpha_index, pixel_format_32},
        {bitmap_flag_alpha_index_other, pixel_format_16_565},
        {bitmap_flag_not_remappable, pixel_format_16_555},
        {0, 5}, // the formats of accelerated devices
        {0, 8},
    };
    owned_bitmap source = make_bitmap(4, 4, pixel_format_32);
    // The source must not be black, or a copy or doubling that was wrongly carried out would leave
    // the target looking untouched.
    fill_pixels(source.get(), 0x00abcdef);
    for (const auto& c : cases) {
        // The target is allocated in a format that can be read back, and only then relabelled.
        // Formats 5 and 8 get 32-bit storage for this purpose.
        int16_t      format = c.format < 5 ? c.format : int16_t{pixel_format_32};
        owned_bitmap target = make_bitmap(8, 8, format);
        target->flags |= c.flag;
        target->pixel_format = c.format;
        draw_with_every_primitive(target.get(), source.get());
        // The flag and the format have to be restored before the check, because the pixels are
        // read back according to the bitmap's own description.
        target->flags &= static_cast<uint16_t>(~c.flag);
        target->pixel_format = format;
        EXPECT_EQ(list_pixels_not(target.get(), 0), "") << c.flag << " " << c.format;
    }
}

TEST(Refusal, ANullTargetDrawsNothing)
{
    owned_bitmap source = make_bitmap(4, 4, pixel_format_32);
    draw_with_every_primitive(nullptr, source.get());
    // Now the null is the source and the black bitmap the destination, so both sides of a doubling
    // are covered. The check after it shows that the bitmap was left alone in either role.
    double_bitmap(nullptr, source.get());
    EXPECT_EQ(list_pixels_not(source.get(), 0), "");
}

TEST(Drawing, RectanglesFarOutsideTheTargetWriteNothingOutsideIt)
{
    struct
    {
        rectangle2d rectangle;
        // The expected count is of nonzero pixels: 40 is the whole 8 × 5 target. The first
        // rectangle's outline falls entirely outside, so its 40 come from the fill alone. The
        // third has a valid row but a column far to the right, which tests the horizontal limit by
        // itself.
        int         filled;
    } cases[] = {
        {{-32768, -32768, 32767, 32767}, 40},
        {{-100, -100, -50, -50}, 0},
        {{3, 30000, 4, 30001}, 0},
        {{2, 2, 2, 9}, 0}, // empty
        {{6, 6, 2, 2}, 0}, // inverted
    };
    for (const auto& c : cases) {
        owned_bitmap bitmap = make_bitmap(8, 5, pixel_format_32);
        // Alpha 0x4000 is level 4, which over black gives (11 × 31 + 7) / 15 = 23, still nonzero,
        // so blended pixels are counted too.
        fill_rectangle(bitmap.get(), &white, &c.rectangle, nullptr, 0x4000,
                       blend_transparency_table());
        frame_rectangle(bitmap.get(), &white, &c.rectangle, nullptr, 0, nullptr);
        int filled = 0;
        for (uint32_t pixel : read_all_pixels(bitmap.get()))
            filled += pixel != 0;
        EXPECT_EQ(filled, c.filled) << describe(c.rectangle);
    }
}

TEST(DoubleBitmap, EverySourcePixelBecomesTwoByTwo)
{
    for (int16_t format : {pixel_format_16_565, pixel_format_32}) {
        owned_bitmap source = make_bitmap(3, 2, format);
        // The six values differ, so a swapped or repeated pixel shows. Source row 0 holds 0x100 to
        // 0x102 and must appear as the first two destination rows, each value twice.
        for (int32_t i = 0; i < 6; i++)
            write_pixel(source.get(), i % 3, i / 3, 0x100 + i);
        owned_bitmap destination = make_bitmap(6, 4, format);
        double_bitmap(source.get(), destination.get());
        EXPECT_EQ(read_all_pixels(destination.get()),
                  (std::vector<uint32_t>{0x100, 0x100, 0x101, 0x101, 0x102, 0x102, 0x100, 0x100,
                                         0x101, 0x101, 0x102, 0x102, 0x103, 0x103, 0x104, 0x104,
                                         0x105, 0x105, 0x103, 0x103, 0x104, 0x104, 0x105, 0x105}))
            << format;
    }
}

TEST(DoubleBitmap, InPlaceFromTheBottomRightGivesTheSamePicture)
{
    struct
    {
        int16_t format, width, height;
    } cases[] = {{pixel_format_16_555, 8, 6},
                 {pixel_format_32, 8, 6},
                 {pixel_format_32, 7, 5},
                 {pixel_format_16_565, 9, 4}};
    for (const auto& c : cases) {
        // Halves round down: a 7 × 5 frame holds a 3 × 2 picture, doubled to 6 × 4, and the last
        // column and row are left over.
        int16_t      half_width = static_cast<int16_t>(c.width / 2);
        int16_t      half_height = static_cast<int16_t>(c.height / 2);
        owned_bitmap frame = make_bitmap(c.width, c.height, c.format);
        owned_bitmap separate = make_bitmap(half_width, half_height, c.format);
        fill_pixels(frame.get(), 0xeeee);
        for (int32_t y = 0; y < half_height; y++)
            for (int32_t x = 0; x < half_width; x++) {
                // Values are unique while the half width stays at 16 or less, and they fit in 16
                // bits; the largest for an 8 × 6 frame is 0x1000 + 32 + 3 = 0x1023.
                uint32_t value = 0x1000 + 16 * y + x;
                write_pixel(separate.get(), x, y, value);
                // The picture goes to the bottom right, where doubling from the top left does not
                // overrun pixels still to be read. In the 8 × 6 frame source pixel (3, 2) lies at
                // (7, 5), inside the block it becomes, so it must be read before that block is
                // written. A picture placed at the top left would be overwritten early.
                write_pixel(frame.get(), c.width - half_width + x, c.height - half_height + y,
                            value);
            }
        bitmap_data view;
        ASSERT_TRUE(narrow_bitmap_view(
            &view, frame.get(), static_cast<int16_t>(c.width - half_width),
            static_cast<int16_t>(c.height - half_height), half_width, half_height));
        // The view describes part of the frame's own pixels, so source and destination overlap in
        // this call; the doubling from the separate bitmap below has no overlap and gives the
        // expected picture.
        double_bitmap(&view, frame.get());
        owned_bitmap expected = make_bitmap(c.width, c.height, c.format);
        fill_pixels(expected.get(), 0xeeee);
        double_bitmap(separate.get(), expected.get());
        // The doubled part; with odd sides the last column or row is not
        // part of the picture.
        for (int32_t y = 0; y < 2 * half_height; y++)
            for (int32_t x = 0; x < 2 * half_width; x++)
                ASSERT_EQ(read_pixel(frame.get(), x, y), read_pixel(expected.get(), x, y))
                    << c.format << " " << c.width << "x" << c.height << " at " << x << "," << y;
    }
}

} // namespace
