/*
 * Checks the byte-swap interpreter and the big-endian accessors on small buffers whose results can
 * be worked out by hand. A program brackets its codes between _begin_bs_array with a repeat count
 * and _end_bs_array; value codes reverse bytes and plain positive numbers pass over that many. The
 * expected integers assume a little-endian machine.
 */
#include "base/byte_swapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(ByteSwapping, StoredValueReadsBackInMachineOrder)
{
    // The repeat count follows _begin_bs_array, so this is one pass over one 32-bit value.
    const byte_swap_code program[] = {_begin_bs_array, 1, _4byte, _end_bs_array, 0};
    unsigned char stored[4] = {0x11, 0x22, 0x33, 0x44};
    byte_swap_data("value", stored, 4, 1, program);
    uint32_t value;
    std::memcpy(&value, stored, 4);
    EXPECT_EQ(value, 0x11223344u);

    // Reversing is its own inverse: 44 33 22 11 goes back to 11 22 33 44, so one program serves
    // both directions.
    byte_swap_data("value", stored, 4, 1, program);
    EXPECT_EQ(std::memcmp(stored, "\x11\x22\x33\x44", 4), 0);
}

TEST(ByteSwapping, RepeatedBlockSwapsOnlyItsValues)
{
    // Each pass swaps two bytes and skips two, so three passes cover 3 * 4 = 12 bytes.
    const byte_swap_code program[] = {_begin_bs_array, 3, _2byte, 2, _end_bs_array};
    unsigned char bytes[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    byte_swap_element("pairs", bytes, program, nullptr, nullptr);
    const unsigned char expected[12] = {1, 0, 2, 3, 5, 4, 6, 7, 9, 8, 10, 11};
    EXPECT_EQ(std::memcmp(bytes, expected, 12), 0);
}

// A record of a 16-bit value, two sub-records of (32-bit value, 2 bytes left
// alone), then a 32-bit value: 2 + 2 * 6 + 4 = 18 bytes.
TEST(ByteSwapping, NestedBlocksMeasureAndConvert)
{
    const byte_swap_code program[] = {_begin_bs_array, 1, _2byte, _begin_bs_array, 2, _4byte, 2,
                                      _end_bs_array, _4byte, _end_bs_array, 0};
    int32_t size = 0;
    int32_t codes = 0;
    // With null data the program is only measured, giving its size in bytes and its length in
    // codes.
    byte_swap_element("nested", nullptr, program, &size, &codes);
    EXPECT_EQ(size, 18);
    // The ten codes run from the first begin to its matching end, repeat counts included; the
    // trailing 0 is not counted.
    EXPECT_EQ(codes, 10);
    EXPECT_EQ(byte_swap_program_size(program), 18);

    unsigned char bytes[18] = {0xA0, 0xA1,                          // 16-bit
                               0xB0, 0xB1, 0xB2, 0xB3, 'x', 'y',    // first sub-record
                               0xC0, 0xC1, 0xC2, 0xC3, 'z', 'w',    // second sub-record
                               0xD0, 0xD1, 0xD2, 0xD3};             // 32-bit
    const unsigned char expected[18] = {0xA1, 0xA0, 0xB3, 0xB2, 0xB1, 0xB0, 'x', 'y', 0xC3,
                                        0xC2, 0xC1, 0xC0, 'z', 'w', 0xD3, 0xD2, 0xD1, 0xD0};
    byte_swap_data("nested", bytes, 18, 1, program);
    EXPECT_EQ(std::memcmp(bytes, expected, 18), 0);
}

TEST(ByteSwapping, EmptyRepeatCoversNothingButIsSkipped)
{
    // The inner _4byte must be stepped over without touching data, since the buffer holds only the
    // two bytes of the _2byte after it.
    const byte_swap_code program[] = {_begin_bs_array, 1, _begin_bs_array, 0, _4byte, _end_bs_array,
                                      _2byte, _end_bs_array};
    unsigned char bytes[2] = {1, 2};
    byte_swap_data("empty", bytes, 2, 1, program);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(byte_swap_program_size(program), 2);
}

TEST(ByteSwapping, NullDataAndCountsChangeNothing)
{
    const byte_swap_code program[] = {_begin_bs_array, 1, _4byte, _end_bs_array};
    // Null data is accepted even with a count of 3.
    byte_swap_data("null", nullptr, 4, 3, program);
    unsigned char untouched[4] = {1, 2, 3, 4};
    byte_swap_data("no program", untouched, 4, 1, nullptr);
    EXPECT_EQ(std::memcmp(untouched, "\x01\x02\x03\x04", 4), 0);
    unsigned char bytes[4] = {1, 2, 3, 4};
    byte_swap_data("none", bytes, 4, 0, program);
    EXPECT_EQ(std::memcmp(bytes, "\x01\x02\x03\x04", 4), 0);
}

TEST(ByteSwapping, ArraysLongerThanARepeatCount)
{
    // 32767 is the largest signed 16-bit number and 40000 lies beyond it, so the array must
    // convert in full on both sides of that limit.
    for (int32_t count : {1, 32767, 40000})
    {
        std::vector<uint32_t> values(count);
        // Neighbouring values differ, so an element skipped, swapped twice or misplaced shows up
        // at its index.
        for (int32_t i = 0; i < count; i++)
            values[i] = 0x01020304u + static_cast<uint32_t>(i);
        byte_swap_array("longs", values.data(), count, _4byte);
        for (int32_t i = 0; i < count; i++)
            ASSERT_EQ(values[i], __builtin_bswap32(0x01020304u + static_cast<uint32_t>(i))) << i;
    }
    uint16_t shorts[3] = {0x0102, 0x0304, 0x0506};
    byte_swap_array("shorts", shorts, 3, _2byte);
    EXPECT_EQ(shorts[2], 0x0605);
}

TEST(ByteSwapping, CopyConvertsTheDestinationOnly)
{
    const byte_swap_code program[] = {_begin_bs_array, 1, _2byte, _end_bs_array};
    const unsigned char source[2] = {0x12, 0x34};
    unsigned char destination[2];
    copy_and_byte_swap("copy", destination, source, 2, 1, program);
    EXPECT_EQ(destination[0], 0x34);
    EXPECT_EQ(source[0], 0x12);
}

TEST(ByteSwapping, BigEndianAccessors)
{
    unsigned char bytes[4];
    write_big_endian_32(bytes, 0x6D657368);
    // 6D 65 73 68 are the ASCII codes of "mesh", so a tag written high byte first reads as text.
    EXPECT_EQ(std::memcmp(bytes, "mesh", 4), 0);
    EXPECT_EQ(read_big_endian_32(bytes), 0x6D657368u);
    // The top bit of 0xFACE is set, so a sign-extended result would fail the comparison below.
    write_big_endian_16(bytes, 0xFACE);
    EXPECT_EQ(bytes[0], 0xFA);
    EXPECT_EQ(read_big_endian_16(bytes), 0xFACE);
}

} // namespace

namespace {

TEST(ByteSwapping, CopyConvertsEveryRecord)
{
    const byte_swap_code program[] = {_begin_bs_array, 1, _2byte, _end_bs_array};
    const unsigned char source[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    unsigned char destination[6] = {};
    // Record size 2 and count 3 cover all six bytes; stopping after one record would leave zeros
    // behind.
    copy_and_byte_swap("copy", destination, source, 2, 3, program);
    const unsigned char expected[6] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05};
    EXPECT_EQ(std::memcmp(destination, expected, 6), 0);
}

} // namespace
