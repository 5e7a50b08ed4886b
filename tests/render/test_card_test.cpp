// A small test card drawn with every 2D routine in the three screen formats.
// Reduced to 5-bit channels the three pictures must be the same, which
// catches shift and mask errors without a picture to compare with; the
// 32-bit card is also compared with a golden image that a person has looked
// at. VOSK2_UPDATE_GOLDEN=1 rewrites the golden image (by hand, never in CI);
// a mismatch leaves the actual picture and a difference picture in the build
// folder.
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"

#include "collection_fixture.h"
#include "shapes/table_builders.h"
#include "support/drawing_bitmaps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace drawing_tests {
namespace {

// Draws one fixed scene into a bitmap and hands its pixels to two tests. draw_card makes a bitmap
// in the format asked for and runs three stages over it in order: fills, lines and polygons first,
// since they paint the background over the whole card, then bitmap copies, then shapes from the
// fixture's collection. One test draws the card once per format and compares the reduced pixels;
// the other turns the 32-bit card into the bytes of a picture file. The shapes' screen format is
// state outside the card, so the shapes stage sets it before drawing and puts it back to 32-bit
// afterwards.
constexpr int16_t card_width = 160;
constexpr int16_t card_height = 120;

// The path is joined at compile time, so VOSK2_SOURCE_DIR must be defined as a string literal.
const char* const golden_path = VOSK2_SOURCE_DIR "/tests/data/render/test_card.ppm";

// The palette's pixel values in a format, as build_collection_color_table
// gives them.
std::vector<uint32_t> palette_table(int16_t format)
{
    std::vector<uint32_t> table(256);
    for (uint32_t i = 0; i < 256; i++) {
        rgb_color color = palette_color(i);
        table[i] = pack_pixel_color(format, color.red, color.green, color.blue, false);
    }
    return table;
}

void draw_fills_lines_and_polygons(bitmap_data* card)
{
    const rgb_color background = {0x1000, 0x2000, 0x5000, 0};
    const rgb_color red = {0xf000, 0x2000, 0x1000, 0};
    const rgb_color green = {0x3000, 0xe000, 0x4000, 0};
    const rgb_color yellow = {0xffff, 0xe800, 0x2000, 0};
    const rgb_color white = {0xffff, 0xffff, 0xffff, 0};
    // Rectangles are written top, left, bottom, right, while points are written x, y; {4, 4, 24,
    // 44} below is thus 40 wide and 20 high.
    rectangle2d     everything = {0, 0, card_height, card_width};
    fill_rectangle(card, &background, &everything, nullptr, 0, nullptr);

    rectangle2d block = {4, 4, 24, 44};
    fill_rectangle(card, &red, &block, nullptr, 0, nullptr);
    offset_rectangle(&block, 0, 22);
    fill_rectangle(card, &green, &block, nullptr, 0, nullptr);
    inset_rectangle(&block, 6, 4);
    frame_rectangle(card, &yellow, &block, nullptr, 0, nullptr);

    // A fan of lines, the outer ones leaving the clip.
    rectangle2d fan_clip = {50, 4, 96, 60};
    for (int16_t i = 0; i <= 8; i++)
        draw_line(card, &yellow, 0, nullptr, &fan_clip, {4, 94},
                  {static_cast<int16_t>(i * 9), static_cast<int16_t>(40 + i * 3)});
    frame_rectangle(card, &white, &fan_clip, nullptr, 0x8000, blend_transparency_table());

    // A concave star.
    point2d star[] = {{90, 4},  {96, 20}, {114, 20}, {100, 30}, {106, 46},
                      {90, 36}, {74, 46}, {80, 30},  {66, 20},  {84, 20}};
    // The count must match the array, whose points alternate between the star's tips and its
    // notches.
    fill_polygon(card, &red, nullptr, 0, nullptr, star, 10);
    frame_polygon(card, &white, nullptr, 0, nullptr, star, 10);

    // White at four alphas over stripes.
    for (int16_t x = 118; x < 158; x += 4) {
        // Ten stripes, two pixels wide with gaps of two, from x 118 to 156. They must be drawn
        // before the bands, which blend with what is already on the card.
        rectangle2d stripe = {4, x, 48, static_cast<int16_t>(x + 2)};
        fill_rectangle(card, &green, &stripe, nullptr, 0, nullptr);
    }
    for (int16_t level = 0; level < 4; level++) {
        // The bands are 8 high with gaps of 2 and reach two pixels past the stripes on both sides.
        // Their alphas are 0x2000, 0x6000, 0xa000 and 0xe000, so the last still fits in 16 bits.
        rectangle2d band = {static_cast<int16_t>(6 + 10 * level), 116,
                            static_cast<int16_t>(14 + 10 * level), 158};
        fill_rectangle(card, &white, &band, nullptr, static_cast<uint16_t>(0x2000 + 0x4000 * level),
                       blend_transparency_table());
    }
}

void draw_copies(bitmap_data* card, int16_t format)
{
    // The sources below hold palette indices, so the table must be packed for the card's own
    // format.
    std::vector<uint32_t> table = palette_table(format);

    // An 8-bit picture, plain and transparent (index 0 rings), opaque and
    // blended.
    owned_bitmap picture = make_bitmap(20, 20, pixel_format_8_index);
    // Index 0 occurs in the rings only: (16, 12) has squared distance 40, remainder 0, and gets 0,
    // while (13, 10) has 9 and gets 8 * 13 + 10 = 114. The highest index is 171, which fits in a
    // byte.
    for (int32_t y = 0; y < 20; y++)
        for (int32_t x = 0; x < 20; x++)
            write_pixel(picture.get(), x, y,
                        ((x - 10) * (x - 10) + (y - 10) * (y - 10)) % 40 < 8 ? 0 : 8 * x + y);
    copy_bitmap(card, {64, 52}, picture.get(), nullptr, table.data(), 0, nullptr);
    // Set only after the plain copy, which has to draw the rings too; the flag then stays on for
    // both copies that follow.
    picture->flags |= bitmap_flag_transparent;
    copy_bitmap(card, {88, 52}, picture.get(), nullptr, table.data(), 0, nullptr);
    copy_bitmap(card, {112, 52}, picture.get(), nullptr, table.data(), 0x8000,
                blend_transparency_table());

    // Alpha-index pixels: the level rises to the right, at call alpha 0 and
    // 0x6000.
    owned_bitmap alpha_picture =
        make_bitmap(16, 16, pixel_format_16_alpha_index, bitmap_flag_alpha_index_other);
    // The level is in the high byte and the palette index in the low one: x 5, y 3 gives 0x05cb.
    // The index ends at 215, so it never spills into the level.
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++)
            write_pixel(alpha_picture.get(), x, y, x << 8 | (200 + y));
    copy_bitmap(card, {136, 52}, alpha_picture.get(), nullptr, table.data(), 0,
                blend_transparency_table());
    copy_bitmap(card, {136, 70}, alpha_picture.get(), nullptr, table.data(), 0x6000,
                blend_transparency_table());

    // Run-length rows: spans of varying length, partly clipped on the left.
    std::vector<std::vector<run_length_span>> rows;
    for (int16_t y = 0; y < 12; y++) {
        std::vector<uint8_t> first(static_cast<size_t>(4 + y), static_cast<uint8_t>(40 + y));
        std::vector<uint8_t> second(6, static_cast<uint8_t>(90 + 3 * y));
        rows.push_back({{static_cast<int16_t>(y / 2), first}, {18, second}});
    }
    run_length_bitmap encoded = make_run_length_bitmap(24, rows);
    // The picture is placed at x 64 and the clip starts at 68, so its first four columns are cut
    // off.
    rectangle2d       copy_clip = {76, 68, 120, 160};
    copy_bitmap(card, {64, 76}, encoded.bitmap(), &copy_clip, table.data(), 0, nullptr);

    // A half-resolution source drawn at half size.
    owned_bitmap half = make_bitmap(32, 24, pixel_format_8_index, bitmap_flag_half_resolution);
    // A checkerboard of 4 by 4 cells: (5, 2) gets 150 and (4, 4) gets 30. At half size the cells
    // come out two pixels wide.
    for (int32_t y = 0; y < 24; y++)
        for (int32_t x = 0; x < 32; x++)
            write_pixel(half.get(), x, y, (x / 4 + y / 4) % 2 ? 150 : 30);
    copy_bitmap(card, {94, 76}, half.get(), nullptr, table.data(), 0, nullptr);
}

// A frame of the sprite by its registration point, opaque and blended, and
// a nine-piece frame, in the collection's colours for the format.
void draw_shapes(bitmap_data* card, int16_t collection, int16_t format)
{
    set_shapes_screen_format(format);
    rectangle2d sprite_box = {98, 116, 118, 156};
    draw_shape_in_rectangle(card, collection, sprite_sequence, 0, 0, &sprite_box, nullptr, nullptr,
                            0, 0, shape_align_registration_point, 0);
    rectangle2d corner_box = {98, 4, 118, 40};
    // Cuts two rows off the top of the box and eight columns off its right, the side the sprite is
    // aligned to.
    rectangle2d clip = {100, 0, 120, 32};
    draw_shape_in_rectangle(card, collection, sprite_sequence, 0, 0, &corner_box, &clip, nullptr,
                            0x8000, 0, shape_align_right | shape_align_bottom, 2);
    rectangle2d frame_box = {98, 60, 118, 110};
    draw_nine_piece_shape_in_rectangle(card, collection, frame_sequence, 0, &frame_box, nullptr, 0,
                                       0);
    set_shapes_screen_format(pixel_format_32);
}

owned_bitmap draw_card(int16_t collection, int16_t format)
{
    owned_bitmap card = make_bitmap(card_width, card_height, format);
    draw_fills_lines_and_polygons(card.get());
    draw_copies(card.get(), format);
    draw_shapes(card.get(), collection, format);
    return card;
}

// The format is needed again after drawing, as it tells where the channels lie in each pixel.
std::vector<uint32_t> reduced_card(int16_t collection, int16_t format)
{
    owned_bitmap          card = draw_card(collection, format);
    std::vector<uint32_t> reduced;
    for (uint32_t pixel : read_all_pixels(card.get()))
        reduced.push_back(five_bit_channels(format, pixel));
    return reduced;
}

using TestCard = CollectionTest;

TEST_F(TestCard, TheThreeFormatsAgreeInFiveBitChannels)
{
    std::vector<uint32_t> reference = reduced_card(collection, pixel_format_32);
    for (int16_t format : {pixel_format_16_555, pixel_format_16_565}) {
        std::vector<uint32_t> reduced = reduced_card(collection, format);
        ASSERT_EQ(reduced.size(), reference.size());
        // The first differing pixel ends the test, instead of up to 19200 failures being reported.
        // Index 8050 is named as 50,50.
        for (size_t i = 0; i < reduced.size(); i++)
            ASSERT_EQ(reduced[i], reference[i])
                << "format " << format << " at " << i % card_width << "," << i / card_width;
    }
}

// The header states the card's size, so rgb must hold exactly width * height * 3 bytes, row by
// row, red first.
std::string portable_pixmap(const std::vector<uint8_t>& rgb)
{
    std::string text =
        "P6\n" + std::to_string(card_width) + " " + std::to_string(card_height) + "\n255\n";
    text.append(rgb.begin(), rgb.end());
    return text;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(TestCard, ThirtyTwoBitCardMatchesTheGoldenImage)
{
    owned_bitmap         card = draw_card(collection, pixel_format_32);
    std::vector<uint8_t> rgb;
    // Takes red, green and blue in the file's order and drops the top byte: 0x00f02010 becomes f0,
    // 20, 10.
    for (uint32_t pixel : read_all_pixels(card.get()))
        for (int shift : {16, 8, 0})
            rgb.push_back(static_cast<uint8_t>(pixel >> shift));
    std::string actual = portable_pixmap(rgb);

    const char* update = std::getenv("VOSK2_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites the image. The skip leaves the test at once, so a run is
    // never compared with the image it has just written.
    if (update && std::string(update) == "1") {
        write_file(golden_path, actual);
        GTEST_SKIP() << "golden image rewritten: " << golden_path;
    }
    std::ifstream golden_file(golden_path, std::ios::binary);
    ASSERT_TRUE(golden_file) << golden_path;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string golden((std::istreambuf_iterator<char>(golden_file)),
                       std::istreambuf_iterator<char>());
    if (golden == actual)
        return;
    std::vector<uint8_t> difference(rgb.size());
    // What is not pixel data is header: 57615 - 57600 = 15 bytes here.
    size_t               header = actual.size() - rgb.size();
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        // The sizes are compared first, so a golden file of another length is never indexed; every
        // pixel then counts as different.
        bool same = golden.size() == actual.size() &&
                    golden.compare(header + i, 3, actual, header + i, 3) == 0;
        // Matching pixels are dimmed to a quarter, 200 to 50, so that the differing ones stand out
        // in pure red.
        difference[i] = same ? rgb[i] / 4 : 255;
        difference[i + 1] = same ? rgb[i + 1] / 4 : 0;
        difference[i + 2] = same ? rgb[i + 2] / 4 : 0;
    }
    write_file(VOSK2_BINARY_DIR "/test_card_actual.ppm", actual);
    write_file(VOSK2_BINARY_DIR "/test_card_difference.ppm", portable_pixmap(difference));
    FAIL() << "the card differs from " << golden_path << "; see " VOSK2_BINARY_DIR
           << "/test_card_actual.ppm and test_card_difference.ppm";
}

} // namespace
} // namespace drawing_tests
