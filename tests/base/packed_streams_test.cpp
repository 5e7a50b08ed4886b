/*
 * Checks packing of records and strings into a bounded byte buffer and reading them back. Packing
 * writes numbers in big-endian order as directed by a byte swap definition and strings with their
 * NUL, and moves the stream's position forward. The same packed_stream type serves both
 * directions, and begin_packing or begin_unpacking must come first to set its buffer and size. An
 * operation that does not fit is refused as a whole and leaves the position where it was.
 */
#include "base/packed_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// A record as a caller packs it: a checksum, a number and flags.
struct packed_entry
{
    uint32_t checksum;
    int16_t  number;
    int16_t  flags;
};
static_assert(sizeof(packed_entry) == 8);
// The program lists the field widths in record order, between a begin marker with a repeat count
// of 1 and an end marker. A change to packed_entry has to be repeated here.
const byte_swap_code       packed_entry_codes[] = {_begin_bs_array, 1,      _4byte,
                                                   _2byte,          _2byte, _end_bs_array};
const byte_swap_definition packed_entry_definition = {"packed entry", sizeof(packed_entry),
                                                      packed_entry_codes};

const byte_swap_code       int32_codes[] = {_begin_bs_array, 1, _4byte, _end_bs_array};
const byte_swap_definition int32_definition = {"int32", 4, int32_codes};
// Fills buffers before packing, so that a stray write shows as a changed byte.
constexpr unsigned char    untouched = 0xEE;
} // namespace

TEST(PackedStream, ByteSwapProgramsCoverTheirRecords)
{
    // 4 + 2 + 2 = 8 bytes, the same as the struct, so the program leaves no field out.
    EXPECT_EQ(byte_swap_program_size(packed_entry_codes), packed_entry_definition.size);
    EXPECT_EQ(byte_swap_program_size(int32_codes), int32_definition.size);
}

TEST(PackedStream, PacksBigEndianRecordsAndStrings)
{
    unsigned char buffer[32];
    std::memset(buffer, untouched, sizeof buffer);
    packed_stream stream;
    begin_packing(&stream, buffer, sizeof buffer);
    const int32_t      one = 1;
    const packed_entry entry[] = {{0x11223344, 0x5566, 2}};
    ASSERT_TRUE(pack_array(&stream, &one, 1, 4, &int32_definition));
    ASSERT_TRUE(pack_array(&stream, entry, 1, sizeof(packed_entry), &packed_entry_definition));
    ASSERT_TRUE(pack_string(&stream, "abc", 31));
    const unsigned char expected[] = {
        0x00,      0x00, 0x00, 0x01, // the value 1
        0x11,      0x22, 0x33, 0x44, // checksum
        0x55,      0x66,             // number
        0x00,      0x02,             // flags
        'a',       'b',  'c',  0x00, // string and its NUL
        untouched,
    };
    // 4 bytes for the number, 8 for the record and 4 for "abc" with its NUL.
    EXPECT_EQ(stream.position, 16);
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
    EXPECT_EQ(entry[0].checksum, 0x11223344u); // the source stays in machine order
}

TEST(PackedStream, RoundTripsWhatWasPacked)
{
    char          buffer[64];
    packed_stream stream;
    begin_packing(&stream, buffer, sizeof buffer);
    const packed_entry entries[] = {{0xDEADBEEF, -2, 7}, {42, 3, -1}};
    // The empty string takes one byte, its NUL, so the records after it start at the odd offset 1.
    ASSERT_TRUE(pack_string(&stream, "", 31));
    ASSERT_TRUE(pack_array(&stream, entries, 2, sizeof(packed_entry), &packed_entry_definition));
    ASSERT_TRUE(pack_string(&stream, "plug-in name", 31));
    // Saved before begin_unpacking starts the stream over. The size is 1 + 16 + 13 = 30, and
    // unpacking is limited to it rather than to the 64-byte buffer.
    int16_t packed_size = stream.position;

    begin_unpacking(&stream, buffer, packed_size);
    EXPECT_STREQ(unpack_string(&stream, 31), "");
    auto* unpacked = static_cast<const packed_entry*>(
        unpack_array(&stream, 2, sizeof(packed_entry), &packed_entry_definition));
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(std::memcmp(unpacked, entries, sizeof entries), 0);
    EXPECT_STREQ(unpack_string(&stream, 31), "plug-in name");
    EXPECT_EQ(stream.position, packed_size);
    // The stream is used up, so even a single further byte is refused.
    EXPECT_EQ(unpack_array(&stream, 1, 1, &int32_definition), nullptr);
}

TEST(PackedStream, PackingPastTheSizeFailsAndWritesNothing)
{
    unsigned char buffer[16];
    std::memset(buffer, untouched, sizeof buffer);
    packed_stream stream;
    begin_packing(&stream, buffer, 10); // the last six bytes lie outside the stream
    const packed_entry entries[2] = {};
    // Two records need 16 bytes and the stream has 10. The first would fit alone, but nothing is
    // packed, as the unchanged position shows.
    EXPECT_FALSE(pack_array(&stream, entries, 2, sizeof(packed_entry), &packed_entry_definition));
    EXPECT_EQ(stream.position, 0);
    ASSERT_TRUE(pack_array(&stream, entries, 1, sizeof(packed_entry), &packed_entry_definition));
    EXPECT_FALSE(pack_string(&stream, "xy", 31)); // needs 3 bytes, 2 remain
    // Takes the last two bytes, "x" and its NUL. After that even an empty string fails, because
    // its NUL needs a byte.
    EXPECT_TRUE(pack_string(&stream, "x", 31));
    EXPECT_FALSE(pack_string(&stream, "", 31));
    EXPECT_EQ(stream.position, 10);
    for (int i = 10; i < 16; i++)
        EXPECT_EQ(buffer[i], untouched) << "byte " << i;
}

TEST(PackedStream, PackStringCutsAtTheMaximum)
{
    char          buffer[64];
    packed_stream stream;
    begin_packing(&stream, buffer, sizeof buffer);
    const std::string text(40, 'q');
    ASSERT_TRUE(pack_string(&stream, text.c_str(), 31));
    // The maximum counts characters without the NUL: 31 are kept of the 40, plus the terminator.
    EXPECT_EQ(stream.position, 32);
    EXPECT_EQ(std::string(buffer), std::string(31, 'q'));
}

TEST(PackedStream, UnpackRefusesWhatDoesNotFitAndKeepsThePosition)
{
    struct case_data
    {
        const char* name;
        std::string bytes;
        int16_t     maximum;
    };
    const case_data cases[] = {
        {"no NUL in the remaining bytes", std::string("abcd", 4), 31},
        {"NUL beyond the maximum", std::string("abcd\0", 5), 3},
        {"nothing left", std::string(), 31},
    };
    for (const case_data& c : cases) {
        // Copied into a writable buffer with one NUL more than the stream is told about, so a
        // search that ran past the end would wrongly succeed.
        std::vector<char> buffer(c.bytes.begin(), c.bytes.end());
        buffer.push_back('\0'); // lies outside the stream: must not be found
        packed_stream stream;
        begin_unpacking(&stream, buffer.data(), static_cast<int16_t>(c.bytes.size()));
        EXPECT_EQ(unpack_string(&stream, c.maximum), nullptr) << c.name;
        EXPECT_EQ(stream.position, 0) << c.name;
    }

    char          bytes[] = {'a', 'b', 'c', '\0'};
    packed_stream stream;
    begin_unpacking(&stream, bytes, 4);
    EXPECT_STREQ(unpack_string(&stream, 3), "abc"); // exactly the maximum fits
    // Starts over on the same bytes. Two elements of 4 bytes need 8, and only 4 are there.
    begin_unpacking(&stream, bytes, 4);
    EXPECT_EQ(unpack_array(&stream, 2, 4, &int32_definition), nullptr);
    EXPECT_EQ(stream.position, 0);
}
