/*
 * Builds commands in a command_buffer with begin_command and the append calls, compares their
 * bytes with literal byte lists, and reads them back through a command_reader. In the buffer the
 * header stays in machine order while the payload is already big-endian, so stored_form swaps the
 * header alone before a comparison. The payload carries no field marks: a reader has to ask for
 * blocks, arrays and strings in the order in which they were appended, with the same sizes and
 * conversion codes. The later tests hand the builder and the reader input that they must refuse,
 * and check that a refused append leaves the size as it was.
 */
#include "game/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace commands_file {
namespace {

typedef std::vector<uint8_t> byte_string;

// The command as a recording or a packet carries it: header big-endian too.
byte_string stored_form(const command_header* command)
{
    // The size is taken from the header while that is still in machine order, and the payload must
    // follow the header directly in memory. The swap is done on the copy, so the caller's buffer
    // can still be read or compared afterwards.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(command);
    byte_string stored(bytes, bytes + command->size);
    byte_swap_command_header(stored.data());
    return stored;
}

// Payload layouts of a few command types.
struct sync_check_data
{
    // The fields add up to 2 + 2 + 4 + 4 = 12 bytes without padding, so the record can be copied
    // into the payload as it lies in memory.
    int16_t  zero;
    uint8_t  reserved[2];
    uint32_t seed;
    int32_t  tick;
};
// The bare 2 stands at the place of the reserved bytes, which have no order to swap. Without it
// the codes would cover 10 of the 12 bytes and the seed would be swapped at the wrong offset.
const byte_swap_code sync_check_codes[] = {_begin_bs_array, 1, _2byte, 2, _4byte, _4byte,
                                           _end_bs_array};

struct movement_data
{
    int16_t flags;
    int16_t formation;
    int16_t facing;
    uint8_t reserved[2];
};
// Three 16-bit values and two bytes passed over make 8 bytes, the size of movement_data.
const byte_swap_code movement_codes[] = {_begin_bs_array, 1, _2byte, _2byte, _2byte, 2,
                                         _end_bs_array};

struct waypoint
{
    int32_t x;
    int32_t y;
};
const byte_swap_code waypoint_codes[] = {_begin_bs_array, 1, _4byte, _4byte, _end_bs_array};
// These codes describe one element. An array append or read applies them to each of its elements,
// and a block of one 16-bit value uses them as well.
const byte_swap_code word_codes[] = {_begin_bs_array, 1, _2byte, _end_bs_array};
const byte_swap_code two_words_codes[] = {_begin_bs_array, 1, _2byte, _2byte, _end_bs_array};

// The length of the units arrays below, passed to read_command_array as the room it may fill.
constexpr int16_t maximum_units = 30;

TEST(Commands, ConversionProgramsCoverTheirRecords)
{
    // A conversion program shorter than its record would leave the last fields in the wrong byte
    // order, so its size has to follow whenever the record changes.
    EXPECT_EQ(byte_swap_program_size(command_header_definition.codes),
              int32_t{sizeof(command_header)});
    // An array's header is a lone 16-bit count, the two bytes seen before the elements in the
    // expected bytes below.
    EXPECT_EQ(byte_swap_program_size(command_array_header_definition.codes),
              int32_t{sizeof(int16_t)});
}

TEST(Commands, SyncCheckBytes)
{
    command_buffer buffer;
    command_builder builder;
    begin_command(&builder, &buffer, 1);
    // A begun command is its 8-byte header alone; the appends add to the size from there.
    EXPECT_EQ(buffer.header.size, 8);
    EXPECT_EQ(buffer.header.player, command_player_none);
    EXPECT_EQ(buffer.header.time, 0);

    const sync_check_data data = {0, {0, 0}, 0xDEADBEEF, 1536};
    ASSERT_TRUE(append_command_data(&builder, sizeof data, &data, sync_check_codes));
    // Player and time belong to the header, not to the payload, and can be filled in after the
    // data without changing the size.
    buffer.header.player = 3;
    buffer.header.time = 0x0102;

    EXPECT_EQ(buffer.header.size, 20); // the header stays in machine order
    const byte_string expected = {0x00, 0x14,             // size 20
                                  0x01,                   // sync check
                                  0x03,                   // player 3
                                  0x00, 0x00, 0x01, 0x02, // tick 0x102
                                  0x00, 0x00,             // 0
                                  0x00, 0x00,             // reserved
                                  0xDE, 0xAD, 0xBE, 0xEF, // seed
                                  0x00, 0x00, 0x06, 0x00};// its tick 1536
    // The seed and the tick come out big-endian although stored_form swaps the header alone, which
    // shows that the append did the payload's conversion: 1536 is 0x600, stored as 00 00 06 00.
    EXPECT_EQ(stored_form(&buffer.header), expected);

    command_reader reader;
    sync_check_data read;
    // The reader is given the buffer itself, whose header is in machine order, and not the bytes
    // of stored_form.
    ASSERT_TRUE(begin_reading_command(&reader, &buffer.header));
    ASSERT_TRUE(read_command_data(&reader, sizeof read, sync_check_codes, &read));
    EXPECT_EQ(read.seed, 0xDEADBEEFu);
    EXPECT_EQ(read.tick, 1536);
}

TEST(Commands, EmptyArrayIsItsCountAlone)
{
    command_buffer buffer;
    command_builder builder;
    begin_command(&builder, &buffer, 15);
    const int16_t group[2] = {0, 3};
    ASSERT_TRUE(append_command_data(&builder, sizeof group, group, two_words_codes));
    // With a count of 0 there are no elements to copy, so a null pointer is accepted. The command
    // still grows by the two bytes of the count: 8 + 4 + 2 = 14, or 0x0E.
    ASSERT_TRUE(append_command_array(&builder, 0, 2, nullptr, word_codes));

    const byte_string expected = {0x00, 0x0E, 0x0F, 0xFF, 0x00, 0x00, 0x00, 0x00, // header
                                  0x00, 0x00, 0x00, 0x03,                         // group 3
                                  0x00, 0x00};                                    // count 0
    EXPECT_EQ(stored_form(&buffer.header), expected);

    command_reader reader;
    int16_t read_group[2];
    int16_t units[maximum_units];
    // Starts at a value the command does not hold, so that the 0 checked below must have been
    // written by the read.
    int16_t count = -1;
    ASSERT_TRUE(begin_reading_command(&reader, &buffer.header));
    ASSERT_TRUE(read_command_data(&reader, sizeof read_group, two_words_codes, read_group));
    EXPECT_EQ(read_group[1], 3);
    ASSERT_TRUE(read_command_array(&reader, &count, 2, word_codes, units, maximum_units));
    EXPECT_EQ(count, 0);
    // The position counts from the start of the command, header included, so at the end of the
    // payload it equals the size.
    EXPECT_EQ(reader.position, 14);
}

// A rename-like layout: a 2-byte block, a list of at most 30 units and a name
// of at most 17 characters. A command read whole is read to its end.
bool read_rename(const void* command, std::string* name)
{
    command_reader reader;
    int16_t reserved;
    int16_t units[maximum_units];
    int16_t count;
    // Room for the 17 characters of the bound and the closing NUL, which the bound does not count.
    char text[18];
    // Each read starts where the one before it stopped, so the order is that of the layout. The
    // chain ends at the first refusal, and nothing after it is read from a position that means
    // nothing.
    bool read = begin_reading_command(&reader, command) &&
                read_command_data(&reader, sizeof reserved, word_codes, &reserved) &&
                read_command_array(&reader, &count, 2, word_codes, units, maximum_units) &&
                read_command_string(&reader, 17, text);
    // The text is filled in only when all four steps succeeded; after a refusal the name stays as
    // the caller had it.
    if (read)
    {
        *name = text;
        // Holds for an overlong string too: the reader keeps 17 characters but moves on past the
        // rest and its NUL.
        EXPECT_EQ(reader.position, reader.header.size);
    }
    return read;
}

TEST(Commands, StringLongerThanItsBoundIsCut)
{
    command_buffer buffer;
    command_builder builder;
    begin_command(&builder, &buffer, 7);
    const int16_t reserved = 0;
    const int16_t unit = static_cast<int16_t>(0x8001);
    ASSERT_TRUE(append_command_data(&builder, sizeof reserved, &reserved, word_codes));
    ASSERT_TRUE(append_command_array(&builder, 1, 2, &unit, word_codes));
    // The text has 20 characters and is cut to 17, then closed with a NUL: 8 + 2 + 4 + 18 = 32
    // bytes, the 0x20 in the header.
    ASSERT_TRUE(append_command_string(&builder, "Bartholomew the Bold", 17));

    byte_string expected = {0x00, 0x20, 0x07, 0xFF, 0x00, 0x00, 0x00, 0x00, // header, 32 bytes
                            0x00, 0x00,                                     // reserved
                            0x00, 0x01, 0x80, 0x01};                        // one unit
    for (char c : std::string("Bartholomew the B"))
        expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
    EXPECT_EQ(stored_form(&buffer.header), expected);

    std::string name;
    ASSERT_TRUE(read_rename(&buffer.header, &name));
    EXPECT_EQ(name, "Bartholomew the B");
}

// One unit puts the waypoints' 32-bit values off their natural alignment.
void build_movement(command_buffer* buffer)
{
    command_builder builder;
    begin_command(&builder, buffer, 3);
    const movement_data data = {0x18, 2, 0x4000, {0, 0}};
    const int16_t unit = static_cast<int16_t>(0x8005);
    const waypoint point = {-512, 70000};
    append_command_data(&builder, sizeof data, &data, movement_codes);
    append_command_array(&builder, 1, 2, &unit, word_codes);
    // The waypoint begins at byte 8 + 8 + 2 + 2 + 2 = 22, which is no multiple of 4, so its values
    // cannot be taken for aligned 32-bit integers in place.
    append_command_array(&builder, 1, sizeof point, &point, waypoint_codes);
}

TEST(Commands, MovementBytes)
{
    command_buffer buffer;
    build_movement(&buffer);
    // In the last row -512 is FF FF FE 00 and 70000 is 00 01 11 70, both at offsets that are not
    // aligned.
    const byte_string expected = {0x00, 0x1E, 0x03, 0xFF, 0x00, 0x00, 0x00, 0x00, // 30 bytes
                                  0x00, 0x18, 0x00, 0x02, 0x40, 0x00, 0x00, 0x00, // block
                                  0x00, 0x01, 0x80, 0x05,                         // one unit
                                  0x00, 0x01,                                     // one waypoint
                                  0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x01, 0x11, 0x70};
    EXPECT_EQ(stored_form(&buffer.header), expected);
}

TEST(Commands, ReadingLeavesTheCommandAsItWas)
{
    command_buffer buffer;
    build_movement(&buffer);
    const byte_string before = stored_form(&buffer.header);

    // A reader that swapped the payload in place would still give the right values on the first
    // pass; the second pass and the comparison with the bytes taken before would then fail.
    for (int pass = 0; pass < 2; pass++)
    {
        command_reader reader;
        movement_data data;
        int16_t units[maximum_units];
        waypoint points[4];
        int16_t unit_count, point_count;
        ASSERT_TRUE(begin_reading_command(&reader, &buffer.header));
        ASSERT_TRUE(read_command_data(&reader, sizeof data, movement_codes, &data));
        ASSERT_TRUE(read_command_array(&reader, &unit_count, 2, word_codes, units, maximum_units));
        ASSERT_TRUE(read_command_array(&reader, &point_count, sizeof(waypoint), waypoint_codes,
                                       points, 4));
        EXPECT_EQ(data.flags, 0x18) << "pass " << pass;
        EXPECT_EQ(data.facing, 0x4000);
        EXPECT_EQ(units[0], static_cast<int16_t>(0x8005));
        EXPECT_EQ(points[0].x, -512);
        EXPECT_EQ(points[0].y, 70000);
        EXPECT_EQ(stored_form(&buffer.header), before);
    }
}

TEST(Commands, BuilderRefusesWhatWouldNotFit)
{
    command_buffer buffer;
    command_builder builder;
    begin_command(&builder, &buffer, 13);
    // Longer than the largest request below, 1020 elements of 2 bytes, so an append that wrongly
    // went ahead would still copy from memory that exists.
    std::vector<uint8_t> points(4096, 7);

    EXPECT_FALSE(append_command_data(&builder, -1, points.data(), word_codes));
    EXPECT_FALSE(append_command_array(&builder, -1, 2, points.data(), word_codes));
    EXPECT_FALSE(append_command_array(&builder, 1, -2, points.data(), word_codes));
    // 8 bytes of header, 2 of count and 2040 of elements make 2050, two more than a command may
    // have. One element fewer, as below, fills it exactly to 2048.
    EXPECT_FALSE(append_command_array(&builder, 1020, 2, points.data(), word_codes));
    // None of the refusals left anything behind, not even the count of the array that was too
    // long.
    EXPECT_EQ(buffer.header.size, 8);

    ASSERT_TRUE(append_command_array(&builder, 1019, 2, points.data(), word_codes));
    EXPECT_EQ(buffer.header.size, maximum_command_size);
    // Even an empty string needs a byte for its NUL, and the command is full.
    EXPECT_FALSE(append_command_string(&builder, "", 5));
    EXPECT_FALSE(append_command_data(&builder, 1, points.data(), word_codes));
    EXPECT_EQ(buffer.header.size, maximum_command_size);
}

// The size a malformed command's header claims when it is not its true one.
constexpr int16_t true_size = INT16_MIN;

TEST(Commands, MalformedCommandsAreRefusedWhole)
{
    // The payloads are written big-endian as a command carries them. In "count past the end" the
    // count 5 asks for 10 bytes where 4 are left; in "negative count" FF FF is -1; in "size 9" the
    // single payload byte is too short for the 2-byte block. The overlong string is no error: it
    // is read and cut to 17 characters.
    const struct
    {
        const char* what;
        int16_t     size; // in the header
        byte_string payload;
        const char* name; // null: refused
    } cases[] = {
        {"valid", true_size, {0, 0, 0, 1, 0x80, 1, 'a', 'b', 0}, "ab"},
        {"size 0", 0, {}, nullptr},
        {"size 7", 7, {}, nullptr},
        {"size 9", true_size, {0}, nullptr},
        {"negative size", -8, {}, nullptr},
        {"negative count", true_size, {0, 0, 0xFF, 0xFF, 0x80, 1, 0}, nullptr},
        {"count past the end", true_size, {0, 0, 0, 5, 0x80, 1, 0x80, 2}, nullptr},
        {"string without its NUL", true_size, {0, 0, 0, 0, 'a', 'b', 'c'}, nullptr},
        {"no string", true_size, {0, 0, 0, 0}, nullptr},
        {"overlong string", true_size,
         {0, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
          'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 0},
         "abcdefghijklmnopq"},
    };
    for (const auto& c : cases)
    {
        // Exactly as many bytes as the command holds, so that any read past
        // it is caught by the address sanitizer.
        byte_string bytes(sizeof(command_header) + c.payload.size());
        // The header is in machine order, as the reader expects it. The size is the true one, 8
        // plus the payload, until a case replaces it; even a case claiming size 0 has all 8 header
        // bytes in memory.
        command_header header = {static_cast<int16_t>(bytes.size()), 7, 0, 0};
        if (c.size != true_size)
            header.size = c.size;
        std::memcpy(bytes.data(), &header, sizeof header);
        std::copy(c.payload.begin(), c.payload.end(), bytes.begin() + sizeof header);

        std::string name;
        bool read = read_rename(bytes.data(), &name);
        EXPECT_EQ(read, c.name != nullptr) << c.what;
        if (c.name)
        {
            EXPECT_EQ(name, c.name) << c.what;
        }
    }
}

TEST(Commands, CountAboveTheCallersRoomIsRefused)
{
    command_buffer buffer;
    command_builder builder;
    begin_command(&builder, &buffer, 7);
    const int16_t reserved = 0;
    // 31 units, one more than read_rename has room for. The command itself is well formed and fits
    // its buffer, so the refusal can come only from the room the caller states.
    const std::vector<int16_t> units(maximum_units + 1, 0x4000);
    append_command_data(&builder, sizeof reserved, &reserved, word_codes);
    append_command_array(&builder, maximum_units + 1, 2, units.data(), word_codes);
    append_command_string(&builder, "name", 17);

    std::string name;
    EXPECT_FALSE(read_rename(&buffer.header, &name));
}

} // namespace
} // namespace commands_file
