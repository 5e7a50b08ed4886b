/*
 * Checks the byte swapping of stored records, the creation, viewing, unpacking and remapping of
 * bitmaps, and colour conversion and matching, on inputs small enough to work out by hand. The
 * tests share no state: each builds its own data, and a bitmap from new_bitmap goes back to
 * dispose_bitmap at the end of the same test. The run-length test starts instead from big-endian
 * bytes made by a helper, which it validates, converts in place and only then reads, in that
 * order.
 */
#include "shapes/bitmaps.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "shapes/colors.h"

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

namespace shapes_tests {
namespace {

struct byte_swap_case
{
    const byte_swap_definition* definition;
    // In bytes; it must equal both the size the definition declares and the sum its codes work out
    // to.
    int32_t                     record_size;
};

TEST(ShapesByteSwapping, EveryProgramCoversItsRecord)
{
    const byte_swap_case cases[] = {{&bitmap_data_definition, 18},
                                    {&color_table_definition, 2080},
                                    {&hue_change_definition, 128},
                                    {&bitmap_reference_definition, 128},
                                    {&bitmap_instance_definition, 64},
                                    {&sequence_reference_definition, 128},
                                    {&sequence_data_definition, 64},
                                    {&sequence_frame_definition, 46},
                                    {&bitmap_instance_indexes_definition, 2},
                                    {&shadow_map_definition, 32},
                                    {&collection_definition_definition, 320},
                                    {&collection_reference_definition_definition, 384}};
    for (const byte_swap_case& test : cases) {
        // Names the record in failure messages, since the expectations below are the same lines
        // for every case.
        SCOPED_TRACE(test.definition->name);
        EXPECT_EQ(test.definition->size, test.record_size);
        EXPECT_EQ(byte_swap_program_size(test.definition->codes), test.record_size);
    }
}

// A shadow map laid out by hand: flags, registration x and y, bitmap index.
TEST(ShapesByteSwapping, AShadowMapKeepsItsLayout)
{
    // The named fields take 4 + 4 + 4 + 2 = 14 bytes, so 0xAB at offset 14 is the first reserved
    // byte; the initializer leaves the rest zero.
    const uint8_t stored[32] = {0x00, 0x00, 0x00, 0x01, // flags: a light
                                0x00, 0x02, 0x80, 0x00, // registration x 2.5 (16.16)
                                0xFF, 0xFF, 0x00, 0x00, // registration y -1
                                0x00, 0x07,             // bitmap 7
                                0xAB};                  // reserved bytes stay as they are
    shadow_map    shadow;
    std::memcpy(&shadow, stored, sizeof shadow);
    byte_swap_data("shadow map", &shadow, sizeof shadow, 1, shadow_map_definition.codes);
    EXPECT_EQ(shadow.flags, shadow_map_flag_light);
    // 2.5 × 65536 is 163840, or 0x28000.
    EXPECT_EQ(shadow.registration_x, 0x28000);
    EXPECT_EQ(shadow.registration_y, -65536);
    EXPECT_EQ(shadow.bitmap_index, 7);
    EXPECT_EQ(shadow.reserved[0], 0xAB);
}

// One call to new_bitmap and the sizes it should derive. When either side is not a power of two,
// both log2 fields are expected to be 0, while the texture sides are rounded up separately.
struct texture_case
{
    int16_t  width, height;
    uint16_t flags;
    bool     power_of_two;
    int16_t  log2_width, log2_height, texture_width, texture_height;
};

TEST(Bitmaps, NewBitmapsGetTheirTextureSizes)
{
    // 48 × 20 rounds up to 64 × 32. A width of 0 is no power of two, yet its texture width is
    // still 1, so a texture side is never 0 here.
    const texture_case cases[] = {{64, 32, 0, true, 6, 5, 64, 32},
                                  {48, 20, 0, false, 0, 0, 64, 32},
                                  {1, 1, 0, true, 0, 0, 1, 1},
                                  {0, 3, 0, false, 0, 0, 1, 4}};
    for (const texture_case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.width << " x " << test.height);
        bitmap_data* bitmap =
            new_bitmap(test.width, test.height, 0, pixel_format_8_index, test.flags);
        // ASSERT leaves the test on null, so the dereferences below are not reached.
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ((bitmap->flags & bitmap_flag_power_of_two) != 0, test.power_of_two);
        EXPECT_EQ(bitmap->log2_width, test.log2_width);
        EXPECT_EQ(bitmap->log2_height, test.log2_height);
        EXPECT_EQ(bitmap->texture_width, test.texture_width);
        EXPECT_EQ(bitmap->texture_height, test.texture_height);
        EXPECT_EQ(bitmap->log2_texture_width, floor_log2(test.texture_width));
        // With 0 as the least row size and one byte per pixel, a row is exactly as long as the
        // width.
        EXPECT_EQ(bitmap->bytes_per_row, test.width);
        EXPECT_EQ(bitmap->bit_depth, 8);
        dispose_bitmap(bitmap);
    }
}

TEST(Bitmaps, RowsAreReachedThroughTheirOffsets)
{
    // The third argument is a least row size: three 2-byte pixels need 6 bytes, and 8 is asked
    // for.
    bitmap_data* bitmap = new_bitmap(3, 4, 8, pixel_format_16_565, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->bytes_per_row, 8); // wider than 3 × 2
    // A fixed part of 48 bytes is followed by 4 bytes per row offset: 48 + 4 × 4 = 64. With
    // contiguous rows a single slot is enough, giving 52.
    EXPECT_EQ(bitmap_header_size(4, 0), 64);
    EXPECT_EQ(bitmap_header_size(4, bitmap_flag_contiguous_rows), 52);
    EXPECT_EQ(bitmap_first_row(bitmap), reinterpret_cast<uint8_t*>(bitmap) + 64);
    for (uint32_t row = 0; row < 4; row++) {
        EXPECT_EQ(bitmap->row_offsets[row], 8 * row);
        EXPECT_EQ(bitmap_row_address(bitmap, static_cast<int32_t>(row)),
                  bitmap_first_row(bitmap) + 8 * row);
    }
    // A view of its lower right corner shares its pixels.
    bitmap_data view;
    // The 5 × 5 request starting at (1, 2) is clipped to what remains of 3 × 4, which is 2 × 2.
    ASSERT_TRUE(narrow_bitmap_view(&view, bitmap, 1, 2, 5, 5));
    EXPECT_EQ(view.width, 2);
    EXPECT_EQ(view.height, 2);
    // Row 1 of the view is row 3 of the bitmap, moved right by one 2-byte pixel. The view borrows
    // these pixels, so it must not be used once the bitmap is disposed of.
    EXPECT_EQ(bitmap_row_address(&view, 1), bitmap_row_address(bitmap, 3) + 2);
    // Column 3 is already past the last column, so nothing is left to show and the call reports
    // false.
    EXPECT_FALSE(narrow_bitmap_view(&view, bitmap, 3, 0, 2, 2));
    dispose_bitmap(bitmap);
}

TEST(Bitmaps, SmallRoutinesAnswerAtTheirEdges)
{
    // Four bytes of counts, four per span and the pixels: 4 + 4 + 3 = 11.
    EXPECT_EQ(run_length_row_size(1, 3, 0, 0), 11);
    EXPECT_EQ(run_length_row_size(1, 3, 0, bitmap_flag_padded_rows), 12);
    // With 1 as the third argument the pixels take two bytes each: 8 + 6 = 14. Padding leaves 14
    // alone but turned 11 into 12, so rows are padded to an even length, not to a multiple of
    // four.
    EXPECT_EQ(run_length_row_size(1, 3, 1, bitmap_flag_padded_rows), 14);
    EXPECT_EQ(smallest_power_of_two(-5), 1);
    EXPECT_EQ(smallest_power_of_two(33), 64);
    EXPECT_EQ(floor_log2(0), 0);
    EXPECT_EQ(floor_log2(1023), 9);
    EXPECT_EQ(bytes_per_pixel_of_format(pixel_format_32), 4);
    EXPECT_EQ(bytes_per_pixel_of_format(pixel_format_16_alpha_index), 2);
    EXPECT_EQ(bytes_per_pixel_of_format(pixel_format_8_index), 1);
    // A format number that is not known gives 0 rather than a guess, so callers can test for it.
    EXPECT_EQ(bytes_per_pixel_of_format(7), 0);
    uint8_t bytes[3] = {0, 1, 2};
    // Any byte value may be used as an index, so the map needs all 256 entries.
    uint8_t map[256];
    for (int index = 0; index < 256; index++)
        map[index] = static_cast<uint8_t>(255 - index);
    remap_bytes(bytes, 3, map);
    EXPECT_EQ(bytes[2], 253);
}

struct hsv_case
{
    rgb_color rgb;
    hsv_color hsv;
};

TEST(Colors, HsvConversionsOfThePrimaries)
{
    // Hue spreads the full circle over 16 bits, so green lies at 65536 / 3 = 21845 and blue at
    // twice that. Greys and black have no hue and expect 0 for hue and saturation. The 3 in the
    // blue case shows that flags are carried over.
    const hsv_case cases[] = {{{65535, 0, 0, 0}, {0, 65535, 65535, 0}},
                              {{0, 65535, 0, 0}, {21845, 65535, 65535, 0}},
                              {{0, 0, 65535, 3}, {43690, 65535, 65535, 3}},
                              {{32768, 32768, 32768, 0}, {0, 0, 32768, 0}},
                              {{0, 0, 0, 0}, {0, 0, 0, 0}}};
    for (const hsv_case& test : cases) {
        hsv_color hsv;
        rgb_to_hsv(&test.rgb, &hsv);
        EXPECT_EQ(hsv.hue, test.hsv.hue);
        EXPECT_EQ(hsv.saturation, test.hsv.saturation);
        EXPECT_EQ(hsv.value, test.hsv.value);
        EXPECT_EQ(hsv.flags, test.hsv.flags);
        rgb_color back;
        hsv_to_rgb(&hsv, &back);
        // A hue step is 1/65536 of a circle of six sectors, and a channel crosses its whole range
        // within one sector, so one step moves it by about 6; 8 leaves room for that rounding.
        EXPECT_NEAR(back.red, test.rgb.red, 8); // the hue keeps 16 bits
        EXPECT_NEAR(back.green, test.rgb.green, 8);
        EXPECT_NEAR(back.blue, test.rgb.blue, 8);
    }
}

TEST(Colors, TheClosestColourWeighsGreenMost)
{
    color_table     table = {};
    const rgb_color grey = {32768, 32768, 32768, 0};
    // An empty table has no closest entry, so the answer is -1 and must be checked before it is
    // used as an index.
    EXPECT_EQ(find_closest_color(&table, &grey), -1);
    table.count = 4;
    table.colors[0] = {65535, 0, 0, 0};
    table.colors[1] = {32768, 32768, 32768, 0};
    table.colors[2] = {32768, 32768, 32768, 0};
    table.colors[3] = {0, 65535, 0, 0};
    EXPECT_EQ(find_closest_color(&table, &grey), 1); // the first of two equal entries
    // Off by 0x1000 in red costs 2, in green 5: red's neighbour wins.
    const rgb_color probe = {0x2000, 0x1000, 0, 0};
    // Entry 3 still holds green from above; the lower count keeps it out of the search.
    table.count = 3;
    table.colors[0] = {0x1000, 0x1000, 0, 0};
    table.colors[1] = {0x2000, 0x2000, 0, 0};
    table.colors[2] = {0x2000, 0x1000, 0x2000, 0};
    EXPECT_EQ(find_closest_color(&table, &probe), 0);
}

// An 8-bit run-length bitmap of 4 × 2, stored big-endian: row 0 one span
// [1, 4) of pixels 1, 2, 3; row 1 one span [0, 2) of 9, 9.
std::vector<uint32_t> stored_run_length_bitmap()
{
    const uint8_t bytes[] = {
        0x00, 0x04, 0x00, 0x02,             // width 4, height 2
        0x00, 0x00, 0x00, 0x04,             // bytes per row 0, flags: run length
        0x00, 0x08, 0x00, 0x00, 0x00, 0x00, // 8 bits, no log2 sizes
        0x00, 0x00, 0x00, 0x04,             // 1 byte per pixel, format 4
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, // run time
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0,       // to 48
        0,    0,    0,    0,    0,    0,    0,    0,                            // two row slots
        0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x00, 0x04, // row 0: 1 span, 3 pixels, [1, 4)
        0x01, 0x02, 0x03,                               // its pixels (11 bytes, unpadded)
        0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, // row 1: 1 span, 2 pixels, [0, 2)
        0x09, 0x09};
    // 77 bytes round up to 20 words. Storage made of 32-bit words gives the header and row offsets
    // the alignment they need once the bytes are viewed as a bitmap.
    std::vector<uint32_t> aligned((sizeof bytes + 3) / 4);
    std::memcpy(aligned.data(), bytes, sizeof bytes);
    return aligned;
}

TEST(Bitmaps, AStoredRunLengthBitmapIsPreparedInPlace)
{
    std::vector<uint32_t> storage = stored_run_length_bitmap();
    const char*           reason = nullptr;
    // 48 bytes of header, 8 of row slots, then rows of 11 and 10 bytes make 77. One byte less
    // would cut off the last pixel, so 76 is refused. Validation reads the stored byte order and
    // so has to come before the preparation.
    ASSERT_TRUE(validate_stored_bitmap(storage.data(), 77, &reason)) << reason;
    EXPECT_FALSE(validate_stored_bitmap(storage.data(), 76, &reason));
    // This points into the vector, which keeps ownership: it must outlive the bitmap and not be
    // resized, and dispose_bitmap is not called.
    auto* bitmap = reinterpret_cast<bitmap_data*>(storage.data());
    prepare_stored_bitmap(bitmap);
    EXPECT_EQ(bitmap->width, 4);
    EXPECT_EQ(bitmap->flags, bitmap_flag_run_length);
    EXPECT_EQ(bitmap->row_offsets[0], 0u);
    // Offsets count from the first row, so row 1 starts where the 11 bytes of row 0 end.
    EXPECT_EQ(bitmap->row_offsets[1], 11u);
    EXPECT_EQ(bitmap->texture_width, 4);
    EXPECT_EQ(bitmap->texture_height, 2);
    EXPECT_EQ(bitmap->log2_width, 0); // run-length rows are never powers of two
    // Eight bytes of counts and span come before the first pixel.
    EXPECT_EQ(bitmap_row_address(bitmap, 1)[8], 9);

    uint8_t out[3][5];
    // A filler that occurs nowhere in the expected result reveals any byte left unwritten, in the
    // gaps as well as in the row and column beyond the 4 × 2 bitmap.
    std::memset(out, 0xEE, sizeof out);
    unpack_bitmap_pixels(nullptr, bitmap, out, 5, 3, 5, 0);
    const uint8_t expected[3][5] = {{0, 1, 2, 3, 0}, {9, 9, 0, 0, 0}, {0, 0, 0, 0, 0}};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);

    // Mode 1: the gaps take their neighbours' indexes with alpha 0.
    uint16_t values[2][4];
    unpack_bitmap_pixels(nullptr, bitmap, values, 4, 2, 8, 1);
    // Row 1, column 2 has a clear pixel on its right, so it takes the 2 below it, wrapping to row
    // 0. Column 3 wraps right to the 9 in column 0.
    const uint16_t expected_values[2][4] = {{1, 0xFF01, 0xFF02, 0xFF03}, {0xFF09, 0xFF09, 2, 9}};
    EXPECT_EQ(std::memcmp(values, expected_values, sizeof values), 0);

    // Remapping refuses run-length rows and changes nothing.
    color_table table = {};
    table.count = 2;
    testing::internal::CaptureStderr();
    remap_bitmap(bitmap, &table, &table);
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_THAT(warning, testing::HasSubstr(") failed"));
    EXPECT_THAT(warning, testing::StartsWith("remap_bitmap("));
    EXPECT_EQ(bitmap_row_address(bitmap, 0)[8], 1);
}

TEST(Bitmaps, UnpackingGivesAlphaAndIndexAndFillsClearEdges)
{
    // 16-bit alpha-and-index pixels: nibble 15 is clear, 0 opaque.
    bitmap_data* alpha = new_bitmap(2, 1, 0, pixel_format_16_alpha_index, bitmap_flag_alpha_index);
    ASSERT_NE(alpha, nullptr);
    const uint16_t pixels[2] = {0x0F05, 0x0005};
    std::memcpy(bitmap_first_row(alpha), pixels, sizeof pixels);
    uint16_t unpacked[2] = {};
    unpack_bitmap_pixels(nullptr, alpha, unpacked, 2, 1, 4, 1);
    EXPECT_EQ(unpacked[0], 0x0005); // alpha 0: given its neighbour's index (itself 5)
    EXPECT_EQ(unpacked[1], 0xFF05);
    dispose_bitmap(alpha);

    bitmap_data* bitmap = new_bitmap(4, 4, 0, pixel_format_8_index, 0);
    ASSERT_NE(bitmap, nullptr);
    // Only two pixels are set; the expected values rely on the others being index 0, which counts
    // as clear.
    bitmap_row_address(bitmap, 1)[1] = 5;
    bitmap_row_address(bitmap, 2)[3] = 7;
    uint16_t out[4][4];
    unpack_bitmap_pixels(nullptr, bitmap, out, 4, 4, 8, 1);
    // Each clear value takes the index of its first non-clear neighbour,
    // right, down, left, up, wrapping round the edges.
    const uint16_t expected[4][4] = {
        {0, 5, 0, 0}, {5, 0xFF05, 5, 7}, {7, 5, 7, 0xFF07}, {0, 0, 0, 7}};
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++)
            EXPECT_EQ(out[row][column], expected[row][column]) << row << ", " << column;

    // Mode 0 gives the indexes, within the rows asked for only.
    uint8_t narrow[2][3];
    // The 7 lies in row 2, column 3, outside the 3 × 2 area, so it does not appear.
    unpack_bitmap_pixels(nullptr, bitmap, narrow, 3, 2, 3, 0);
    const uint8_t expected_narrow[2][3] = {{0, 0, 0}, {0, 5, 0}};
    EXPECT_EQ(std::memcmp(narrow, expected_narrow, sizeof narrow), 0);

    // Alpha from brightness: the largest channel's high byte.
    bitmap->flags |= bitmap_flag_alpha_brightness;
    color_table table = {};
    table.count = 8;
    // The largest channel is 0x8000, whose high byte 0x80 becomes the alpha above index 5.
    table.colors[5] = {0x1000, 0x8000, 0x2000, 0};
    table.colors[7] = {0, 0, 0xFFFF, 0};
    unpack_bitmap_pixels(&table, bitmap, out, 4, 4, 8, 1);
    EXPECT_EQ(out[1][1], 0x8005);
    EXPECT_EQ(out[2][3], 0xFF07);
    dispose_bitmap(bitmap);
}

TEST(Bitmaps, RemappingTakesEachColourToItsNearest)
{
    color_table source = {}, destination = {};
    source.count = 3;
    source.colors[1] = {65535, 0, 0, 0};
    source.colors[2] = {0, 0, 60000, 0};
    destination.count = 3;
    destination.colors[0] = {65535, 0, 0, 0}; // index 0 is never a target of 1 or 2's own
    destination.colors[1] = {0, 0, 65535, 0};
    destination.colors[2] = {60000, 0, 0, 0};
    bitmap_data* bitmap = new_bitmap(3, 1, 0, pixel_format_8_index, 0);
    ASSERT_NE(bitmap, nullptr);
    uint8_t* row = bitmap_first_row(bitmap);
    row[0] = 0, row[1] = 1, row[2] = 2;
    remap_bitmap(bitmap, &source, &destination);
    // Source entry 0 is black, which is nearer to destination 2 than to the brighter red at 0, so
    // the unchanged 0 shows that index 0 is kept and not matched by colour.
    EXPECT_EQ(row[0], 0);
    // Full red equals destination 0 exactly and so beats the darker red at 2.
    EXPECT_EQ(row[1], 0);
    EXPECT_EQ(row[2], 1);
    dispose_bitmap(bitmap);
}

} // namespace
} // namespace shapes_tests
