// Shapes in rectangles: one frame placed by the alignment flags, the caller's
// colour table or the collection's, and the nine-piece frame, all with a
// collection loaded through the tag system.
#include "render/bitmap_copies.h"

#include "collection_fixture.h"
#include "shapes/table_builders.h"
#include "support/drawing_bitmaps.h"

#include <gtest/gtest.h>

#include <string>

namespace drawing_tests {
namespace {

// The text gives left,top-right,bottom, whereas rectangle2d is filled in the order top, left,
// bottom, right: {2, 3, 28, 37} reads "3,2-37,28".
std::string describe(const rectangle2d& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// The expected 32-bit pixel for a palette index. picture() compares it with pixels cut to 24 bits,
// so a match needs the packed top byte to be 0.
uint32_t palette_pixel(uint32_t index)
{
    rgb_color color = palette_color(index);
    return pack_pixel_color(pixel_format_32, color.red, color.green, color.blue, false);
}

// The drawing as rows of characters: the piece of the frame sequence (its
// colour index less 10) or the sprite row (a letter), '.' for nothing.
std::string picture(const bitmap_data* bitmap, const rectangle2d& window)
{
    std::string text;
    for (int32_t y = window.top; y < window.bottom; y++) {
        for (int32_t x = window.left; x < window.right; x++) {
            // Dropping the top byte leaves only the colour to compare. A black pixel becomes 0
            // here and reads as '.', the same as an untouched one.
            uint32_t pixel = read_pixel(bitmap, x, y) & 0xffffff;
            // '?' remains if the colour is none of indexes 10 to 29, so a wrong colour shows in
            // the text instead of passing as blank.
            char     shown = pixel ? '?' : '.';
            // Indexes 10 to 19 become '0' to '9' and 20 to 29 become 'a' to 'j': index 15 is frame
            // piece '5', index 21 is sprite row 'b'. The scan does not stop at a match, so the
            // palette must keep these twenty colours distinct.
            for (uint32_t index = 10; index < 30; index++)
                if (pixel && pixel == palette_pixel(index))
                    shown = static_cast<char>(index < 20 ? '0' + (index - 10) : 'a' + (index - 20));
            text += shown;
        }
        text += '\n';
    }
    return text;
}

// Counts over the whole bitmap rather than a window, which is how the tests notice pixels outside
// the area they print. It tests the full pixel, top byte included, unlike picture().
int count_drawn(const bitmap_data* bitmap)
{
    int count = 0;
    for (uint32_t pixel : read_all_pixels(bitmap))
        count += pixel != 0;
    return count;
}

class ShapesInRectangles : public CollectionTest
{
  protected:
    // 40 wide and 30 high. Each test gets a new fixture object and so a new bitmap, and the
    // expectations rely on untouched pixels being 0.
    owned_bitmap target = make_bitmap(40, 30, pixel_format_32);
};

// Left and bottom with margin 4: 3 + 4 = 7 on the left, 28 - 4 = 24 at the bottom, and the 12 × 8
// size gives the other two sides. Centred: 3 + (34 - 12) / 2 = 14 and 2 + (26 - 8) / 2 = 11. The
// registration case then moves that by (3, -2) to 17,9.
TEST_F(ShapesInRectangles, AlignmentFlagsPlaceTheFrame)
{
    // The sprite is 12 × 8 with its registration point at (3, 6); the
    // rectangle spans 3..37 across and 2..28 down.
    struct
    {
        uint32_t    flags;
        int16_t     margin;
        const char* drawn;
    } cases[] = {
        {shape_align_left | shape_align_bottom, 4, "7,16-19,24"},
        {shape_align_right | shape_align_top, 2, "23,4-35,12"},
        {0, 9, "14,11-26,19"},                             // centred: margins do not apply
        {shape_align_registration_point, 0, "17,9-29,17"}, // centred, then (6 - 3, 4 - 6)
    };
    for (const auto& c : cases) {
        // Set again for each case, because with shape_return_drawn_rectangle the call overwrites
        // it with the place where the frame went.
        rectangle2d rectangle = {2, 3, 28, 37};
        draw_shape_in_rectangle(target.get(), collection, sprite_sequence, 0, 0, &rectangle,
                                nullptr, nullptr, 0, 0, c.flags | shape_return_drawn_rectangle,
                                c.margin);
        EXPECT_EQ(describe(rectangle), c.drawn) << c.flags;
    }
    rectangle2d rectangle = {2, 3, 28, 37};
    draw_shape_in_rectangle(target.get(), collection, sprite_sequence, 0, 0, &rectangle, nullptr,
                            nullptr, 0, 0, 0, 0);
    EXPECT_EQ(describe(rectangle), "3,2-37,28") << "kept without flag 0x40";
}

// Checks the pixels themselves, where the test above checks only the returned rectangle. The frame
// covers 7..19 by 16..24; without its one-pixel border that leaves ten columns from 8 and six rows
// from 17.
TEST_F(ShapesInRectangles, TheFrameIsDrawnFourPixelsFromTheLeftAndBottom)
{
    rectangle2d rectangle = {2, 3, 28, 37};
    draw_shape_in_rectangle(target.get(), collection, sprite_sequence, 0, 0, &rectangle, nullptr,
                            nullptr, 0, 0, shape_align_left | shape_align_bottom, 4);
    // The sprite's index-0 border is transparent: rows b to g of its inside
    // from column 8 and row 17.
    rectangle2d window = {15, 6, 25, 21};
    EXPECT_EQ(picture(target.get(), window), "...............\n"
                                             "...............\n"
                                             "..bbbbbbbbbb...\n"
                                             "..cccccccccc...\n"
                                             "..dddddddddd...\n"
                                             "..eeeeeeeeee...\n"
                                             "..ffffffffff...\n"
                                             "..gggggggggg...\n"
                                             "...............\n"
                                             "...............\n");
}

// Both draws go to one bitmap without a clear between them. The first fills columns 0 to 11 and
// the second columns 28 to 39, so they cannot hide each other.
TEST_F(ShapesInRectangles, TheCallersColourTableOrTheCollections)
{
    // Every entry holds the same colour, so any pixel drawn through this table shows it whatever
    // its index.
    uint32_t table[256];
    for (uint32_t& entry : table)
        entry = 0x00abcdef;
    rectangle2d rectangle = {0, 0, 30, 40};
    draw_shape_in_rectangle(target.get(), collection, sprite_sequence, 0, 0, &rectangle, nullptr,
                            table, 0, 0,
                            shape_align_left | shape_align_top | shape_caller_color_table, 0);
    EXPECT_EQ(read_pixel(target.get(), 1, 1), 0x00abcdefu);
    EXPECT_EQ(read_pixel(target.get(), 0, 0), 0u) << "index 0 stays transparent";

    // Without flag 0x20 the caller's pointer is not used.
    draw_shape_in_rectangle(target.get(), collection, sprite_sequence, 0, 0, &rectangle, nullptr,
                            table, 0, 0, shape_align_right | shape_align_top, 0);
    // The frame starts at column 40 - 12 = 28, so (29, 1) is the first pixel inside the border, in
    // row b, which is colour index 21.
    EXPECT_EQ(read_pixel(target.get(), 29, 1) & 0xffffff, palette_pixel(21));
}

// The bitmap and the pending error are examined once, after all three calls, so the error from
// sequence 9 must still be pending after the two calls with collection -1.
TEST_F(ShapesInRectangles, MissingFramesDrawNothing)
{
    rectangle2d rectangle = {0, 0, 30, 40};
    draw_shape_in_rectangle(target.get(), collection, 9, 0, 0, &rectangle, nullptr, nullptr, 0, 0,
                            0, 0);
    draw_shape_in_rectangle(target.get(), -1, 0, 0, 0, &rectangle, nullptr, nullptr, 0, 0, 0, 0);
    draw_nine_piece_shape_in_rectangle(target.get(), -1, 0, 0, &rectangle, nullptr, 0, 0);
    EXPECT_EQ(list_pixels_not(target.get(), 0), "");
    EXPECT_EQ(get_pending_error_kind(), error_out_of_bounds) << "sequence 9 of 4";
    // The error was provoked on purpose; clearing it keeps it from staying pending after this
    // test.
    clear_error();
}

// In the order top, left, bottom, right. The nine-piece call takes it as const, so the tests can
// share it and it still describes the frame after drawing.
const rectangle2d frame_rectangle_2d = {2, 3, 27, 30}; // 27 wide, 25 high

// The whole frame: corners first, then edges, whose last tiles pass their
// region (the left and right edges reach into rows 21 and 22 of the lower
// corners).
const char* const whole_frame = "111111555555555555555222222\n"
                                "111111555555555555555222222\n"
                                "111111555555555555555222222\n"
                                "111111555555555555555222222\n"
                                "111111000000000000000222222\n"
                                "111111000000000000000222222\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666600000000000000000008888\n"
                                "666633000000000000000448888\n"
                                "666633000000000000000448888\n"
                                "333333777777777777777444444\n"
                                "333333777777777777777444444\n"
                                "333333777777777777777444444\n"
                                "333333777777777777777444444\n";

// The overlaps prove the order: the '6' and '8' pixels on the first two rows of pieces 3 and 4 can
// only be there if the edges are drawn after the lower corners.
TEST_F(ShapesInRectangles, NinePiecesInIndexOrder)
{
    draw_nine_piece_shape_in_rectangle(target.get(), collection, frame_sequence, 0,
                                       &frame_rectangle_2d, nullptr, 0, 0);
    EXPECT_EQ(picture(target.get(), frame_rectangle_2d), whole_frame);
    // The picture has no '.', so the rectangle alone accounts for all 675 pixels; a higher count
    // would mean drawing outside it.
    EXPECT_EQ(count_drawn(target.get()), 27 * 25) << "nothing outside the rectangle";
}

TEST_F(ShapesInRectangles, TilesPassTheRegionButNotTheClip)
{
    // Cuts through the frame: rows 2 to 14 and columns 3 to 19 remain, 13 rows of 17 pixels.
    rectangle2d clip = {0, 0, 15, 20};
    draw_nine_piece_shape_in_rectangle(target.get(), collection, frame_sequence, 0,
                                       &frame_rectangle_2d, &clip, 0, 0);
    std::string expected;
    const char* row = whole_frame;
    // A row of whole_frame takes 28 characters, 27 pixels and a newline, hence the step. Column 30
    // lies just past the frame and stands for the newline; the rest keep their character only
    // inside the clip.
    for (int32_t y = 2; y < 27; y++, row += 28)
        for (int32_t x = 3; x <= 30; x++)
            expected += x == 30 ? '\n' : (y < 15 && x < 20 ? row[x - 3] : '.');
    EXPECT_EQ(picture(target.get(), frame_rectangle_2d), expected);
}

// The rectangle is 8 wide and 10 high, too small for two 6 × 6 corners side by side or stacked.
// The upper left corner keeps its full size; the right ones show the remaining 2 columns and the
// lower ones the remaining 4 rows. The window is one row and one column larger, to show that
// nothing passes the rectangle.
TEST_F(ShapesInRectangles, ARectangleSmallerThanTwoCornersStillShowsEveryCorner)
{
    rectangle2d small = {0, 0, 10, 8};
    draw_nine_piece_shape_in_rectangle(target.get(), collection, frame_sequence, 0, &small, nullptr,
                                       0, 0);
    EXPECT_EQ(picture(target.get(), {0, 0, 11, 9}), "11111122.\n"
                                                    "11111122.\n"
                                                    "11111122.\n"
                                                    "11111122.\n"
                                                    "11111122.\n"
                                                    "11111122.\n"
                                                    "33333344.\n"
                                                    "33333344.\n"
                                                    "33333344.\n"
                                                    "33333344.\n"
                                                    ".........\n");
}

// Only the fill and the four corners appear, and the fill shows where the edges would be.
TEST_F(ShapesInRectangles, ASequenceOfFewerThanNineFramesDrawsOnlyThose)
{
    draw_nine_piece_shape_in_rectangle(target.get(), collection, partial_frame_sequence, 0,
                                       &frame_rectangle_2d, nullptr, 0, 0);
    std::string expected;
    for (int32_t y = 2; y < 27; y++) {
        for (int32_t x = 3; x < 30; x++) {
            // The corners are 6 × 6, so the limits are 2 + 6 = 8 and 27 - 6 = 21 down, and 3 + 6 =
            // 9 and 30 - 6 = 24 across.
            bool top = y < 8, bottom = y >= 21, left = x < 9, right = x >= 24;
            expected += top && left       ? '1'
                        : top && right    ? '2'
                        : bottom && left  ? '3'
                        : bottom && right ? '4'
                                          : '0';
        }
        expected += '\n';
    }
    EXPECT_EQ(picture(target.get(), frame_rectangle_2d), expected);
}

TEST_F(ShapesInRectangles, AnEmptyPieceIsSkipped)
{
    // Frame 0 of the hollow sequence is 0 pixels wide: tiling it would divide
    // by 0.
    draw_nine_piece_shape_in_rectangle(target.get(), collection, hollow_frame_sequence, 0,
                                       &frame_rectangle_2d, nullptr, 0, 0);
    // Piece 1 must still come out whole although the piece before it was skipped. The window has
    // one extra row and column to show where it ends.
    EXPECT_EQ(picture(target.get(), {2, 3, 9, 10}), "111111.\n"
                                                    "111111.\n"
                                                    "111111.\n"
                                                    "111111.\n"
                                                    "111111.\n"
                                                    "111111.\n"
                                                    ".......\n");
    // 6 × 6 pixels for that corner and nothing else in the whole bitmap, not even the fill.
    EXPECT_EQ(count_drawn(target.get()), 36);
}

} // namespace
} // namespace drawing_tests
