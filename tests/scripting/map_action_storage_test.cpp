// The stored block of map actions: hand-written big-endian bytes unpack to
// the expected records and parameters and pack back to the same bytes;
// every kind of corrupt block is refused before anything is loaded.
#include "scripting/map_actions.h"

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "sound/sound_definitions.h"

#include "support/game_modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

struct stored_bytes
{
    std::vector<uint8_t> bytes;

    // The high byte goes first whatever the machine's own order, so 0x1234 is stored as 12 34.
    void put16(uint16_t value) { bytes.insert(bytes.end(), {uint8_t(value >> 8), uint8_t(value)}); }
    void put32(uint32_t value)
    {
        bytes.insert(bytes.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                                   uint8_t(value)});
    }
    void put_bytes(std::initializer_list<uint8_t> values) { bytes.insert(bytes.end(), values); }
    // The set functions overwrite bytes already there and do not grow the block, so the position
    // must lie inside it.
    void set16(size_t at, uint16_t value)
    {
        bytes[at] = uint8_t(value >> 8);
        bytes[at + 1] = uint8_t(value);
    }
    void set32(size_t at, uint32_t value)
    {
        set16(at, uint16_t(value >> 16));
        set16(at + 2, uint16_t(value));
    }
};

// One record: the fields in the stored layout, then 30 bytes and the next
// trigger tick, which no conversion touches.
void put_record(stored_bytes* block, uint16_t identifier, int16_t mode, uint32_t proc,
                uint32_t flags, int32_t delay, int32_t variance, int16_t count, int16_t bytes,
                int32_t offset, int16_t indent, uint8_t fill)
{
    // The fields take 30 bytes, then come 30 filler bytes and 4 for the tick, 64 in all. Tests
    // patch fields by these offsets: count at 20, bytes at 22, parameter offset at 24.
    block->put16(identifier);
    block->put16(uint16_t(mode));
    block->put32(proc);
    block->put32(flags);
    block->put32(uint32_t(delay));
    block->put32(uint32_t(variance));
    block->put16(uint16_t(count));
    block->put16(uint16_t(bytes));
    block->put32(uint32_t(offset));
    block->put16(uint16_t(indent));
    // Rising values let a shifted or swapped byte show: with fill 0x10 the last one is 0x10 + 29.
    for (int n = 0; n < 30; n++)
        block->put_bytes({uint8_t(fill + n)});
    block->put_bytes({0x01, 0x02, 0x03, 0x04}); // next trigger tick as it stands
}

// Two actions: the first with a flag, its name, a unit and a distance (48
// bytes at 0), the second with a 2D point, a rectangle and a 3D point (60
// bytes at 48).
stored_bytes make_two_actions()
{
    // Each parameter is a header of 8 bytes, type, count and tag, followed by its elements, filled
    // up to a multiple of 4. The four of action 0 take 12 bytes each, 48 together; those of action
    // 1 take 16 + 24 + 20 = 60.
    stored_bytes block;
    put_record(&block, 0x8000, 3, 'test', 0x01, 30, 60, 4, 48, 0, 1, 0x10);
    put_record(&block, 0x8001, 2, 0xFFFFFFFF, 0, 0, 0, 3, 60, 48, 0, 0x40);
    // Action 0.
    block.put16(0), block.put16(1), block.put32('flag'), block.put_bytes({1, 0, 0, 0});
    block.put16(1), block.put16(2), block.put32('name'), block.put_bytes({'a', 0, 0, 0});
    // A single 16-bit element, so two filler bytes follow. They must come back unchanged as well,
    // since the packed block is compared byte by byte.
    block.put16(2), block.put16(1), block.put32('subj'), block.put_bytes({0x12, 0x34, 0, 0});
    block.put16(6), block.put16(1), block.put32('dist'), block.put32(0x200);
    // Action 1.
    block.put16(13), block.put16(1), block.put32('pnt2'), block.put32(0x100), block.put32(0x200);
    block.put16(14), block.put16(1), block.put32('rect'), block.put32(1), block.put32(2),
        block.put32(3), block.put32(0xFFFFFFFF);
    block.put16(18), block.put16(1), block.put32('pnt3'), block.put32(4), block.put32(5),
        block.put32(6);
    return block;
}

// Two records of 64 bytes; the parameter area begins here, and the offsets in the records count
// from this point.
constexpr size_t records_size = 128;

class MapActionStorage : public testing::Test
{
  protected:
    void SetUp() override
    {
        start_game_modules();
        initialize_map_actions();
        initialize_map_actions_for_new_map();
    }
    void TearDown() override
    {
        dispose_map_actions();
        clear_error();
    }
    // Takes the block by value, so the caller's bytes stay as written and can be compared with the
    // packed result later.
    static bool unpack(stored_bytes block, int32_t count = 2)
    {
        return unpack_map_actions(count, int32_t(block.bytes.size()), block.bytes.data(), true);
    }
};

TEST(MapActionByteSwap, TheProgramsCoverTheirRecords)
{
    // The size covered by the conversion program must equal the stored size, 64 bytes for a record
    // and 8 for a parameter header, or the records after the first would be converted at wrong
    // positions.
    EXPECT_EQ(byte_swap_program_size(map_action_byte_swap.codes), 64);
    EXPECT_EQ(byte_swap_program_size(map_action_parameter_header_byte_swap.codes), 8);
}

TEST_F(MapActionStorage, TwoActionsUnpackConvertedAndPackBackToTheSameBytes)
{
    const stored_bytes stored = make_two_actions();
    ASSERT_TRUE(unpack(stored));
    ASSERT_EQ(get_map_action_count(), 2);
    const map_action* first = get_map_action(0);
    EXPECT_EQ(first->identifier, 0x8000);
    EXPECT_EQ(first->expiration_mode, 3);
    EXPECT_EQ(first->proc_tag, 'test');
    EXPECT_EQ(first->flags, 1u);
    EXPECT_EQ(first->delay, 30);
    EXPECT_EQ(first->variance, 60);
    EXPECT_EQ(first->parameter_count, 4);
    EXPECT_EQ(first->parameter_bytes, 48);
    EXPECT_EQ(first->indent, 1);
    EXPECT_EQ(first->unused[29], 0x10 + 29);
    const uint8_t tick[4] = {1, 2, 3, 4};
    // Compared as raw memory because these bytes are not converted; read as an integer they would
    // depend on the machine's order.
    EXPECT_EQ(std::memcmp(&first->next_trigger_tick, tick, 4), 0);
    EXPECT_EQ(get_map_action(1)->proc_tag, NONE_TAG);
    EXPECT_EQ(get_map_action(1)->parameter_offset, 48);
    // 48 bytes of the first action and 60 of the second.
    EXPECT_EQ(get_map_action_parameter_bytes_in_use(), 108);

    int8_t  flag = 0;
    int16_t unit = 0;
    int32_t distance = 0;
    EXPECT_TRUE(get_map_action_parameter_byte(0, 'flag', map_action_parameter_flag, &flag, 0));
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(get_map_action_parameter_short(0, 'subj', map_action_parameter_monster_identifier, &unit, 0));
    EXPECT_EQ(unit, 0x1234);
    EXPECT_TRUE(get_map_action_parameter_long(0, 'dist', map_action_parameter_world_distance, &distance, 0));
    EXPECT_EQ(distance, 512);
    char name[16];
    get_map_action_name(0, name, sizeof name);
    EXPECT_STREQ(name, "a");
    world_point2d     point2d;
    world_rectangle2d rectangle;
    world_point3d     point3d;
    EXPECT_TRUE(get_map_action_parameter_point2d(1, 'pnt2', &point2d, 0));
    EXPECT_EQ(point2d.y, 0x200);
    EXPECT_TRUE(get_map_action_parameter_rectangle(1, 'rect', &rectangle, 0));
    // The fourth stored number, 0xFFFFFFFF, read as a signed value.
    EXPECT_EQ(rectangle.corner1.y, -1);
    EXPECT_TRUE(get_map_action_parameter_point3d(1, 'pnt3', &point3d, 0));
    EXPECT_EQ(point3d.z, 6);

    int32_t count = 0, size = 0;
    void*   packed = pack_map_actions(&count, &size);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(count, 2);
    // 2 * 64 + 108 = 236 bytes. The test must stop on a difference, as the comparison below reads
    // that many bytes from both blocks.
    ASSERT_EQ(size, int32_t(stored.bytes.size()));
    EXPECT_EQ(std::memcmp(packed, stored.bytes.data(), size_t(size)), 0);
    // The packed block belongs to the caller, who has to free it.
    free_block(packed);
    // Packing leaves the actions in machine order.
    EXPECT_EQ(get_map_action(0)->delay, 30);
}

TEST_F(MapActionStorage, ABlockPackedAfterDeletionsHoldsExactlyItsCount)
{
    ASSERT_TRUE(unpack(make_two_actions()));
    // Makes a copy of action 0 with its 48 parameter bytes. Deleting the original then leaves an
    // empty place in front of the two remaining actions.
    int16_t extra = new_map_action(0);
    ASSERT_NE(extra, -1);
    delete_map_action(0);
    int32_t count = 0, size = 0;
    auto*   packed = static_cast<uint8_t*>(pack_map_actions(&count, &size));
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(size, 2 * 64 + 60 + 48);
    // The records come first, compacted: the second stored action, then the copy.
    EXPECT_EQ(packed[0] << 8 | packed[1], 0x8001);
    // The second record begins at 64, its offset field at 24, and the lowest of the four
    // big-endian bytes is the last, hence 3.
    EXPECT_EQ(packed[64 + 24 + 3], 60); // the copy's offset behind the other's bytes
    free_block(packed);
}

TEST_F(MapActionStorage, TagsTheDataLacksResolveToNoneAndStringListsPackBackTheirTags)
{
    // One action: a sound naming a tag no file holds, a string list, and a
    // link whose action's own list is resolved once, as its own.
    stored_bytes block;
    // The three parameters take 12 + 16 + 12 = 40 bytes, which is why the second action's 12 bytes
    // start at offset 40.
    put_record(&block, 0x8000, 0, 0xFFFFFFFF, 0, 0, 0, 3, 40, 0, 0, 0);
    put_record(&block, 0x8001, 0, 0xFFFFFFFF, 0, 0, 0, 1, 12, 40, 0, 0);
    block.put16(11), block.put16(1), block.put32('soun'), block.put32('zzzz');
    block.put16(10), block.put16(2), block.put32('stli'), block.put32('snca'), block.put32('list');
    block.put16(3), block.put16(1), block.put32('link'), block.put_bytes({0x80, 0x01, 0, 0});
    block.put16(10), block.put16(1), block.put32('stli'), block.put32('more');
    // The sound definitions have to be there before the parameters are resolved, since the 'soun'
    // tag is looked up among them.
    register_sound_definitions();
    begin_sound_definitions();
    ASSERT_TRUE(unpack(block));
    resolve_map_action_parameters();
    // A tag that isn't found is no error; its element just becomes -1.
    EXPECT_EQ(get_pending_error_kind(), 0);
    int32_t elements[4] = {};
    EXPECT_EQ(get_map_action_parameter_elements(0, 'soun', map_action_parameter_sound, elements, 4), 1);
    EXPECT_EQ(elements[0], -1);
    // Two strings of the action's own and one from the linked action, which lands at elements[2].
    EXPECT_EQ(get_map_action_parameter_elements(0, 'stli', map_action_parameter_string_list, elements, 4), 3);
    EXPECT_EQ(elements[0], -1);
    EXPECT_EQ(elements[2], -1);

    int32_t count = 0, size = 0;
    auto*   packed = static_cast<uint8_t*>(pack_map_actions(&count, &size));
    ASSERT_NE(packed, nullptr);
    stored_bytes expected = block;
    // The sound is the first parameter, so its element follows the header of 8 bytes. The string
    // lists also resolved to -1 but are expected with their original tags.
    expected.set32(records_size + 8, 0xFFFFFFFF); // the sound the data lacks is gone
    EXPECT_EQ(std::vector<uint8_t>(packed, packed + size), expected.bytes);
    free_block(packed);
    dispose_sound_definitions();
}

TEST_F(MapActionStorage, CorruptBlocksAreRefusedAndLoadNothing)
{
    // The spoilers use these positions: second + 24 is the second record's parameter offset, and
    // area + 12 is the header of action 0's second parameter, with its count at area + 14.
    const size_t second = 64, area = records_size;
    const struct
    {
        const char*                        fault;
        int32_t                            count;
        std::function<void(stored_bytes*)> spoil;
    } cases[] = {
        {"1025 actions", 1025, [](stored_bytes*) {}},
        {"negative count", -1, [](stored_bytes*) {}},
        {"records past the block", 2, [](stored_bytes* b) { b->bytes.resize(100); }},
        {"a block leaving the area", 2, [=](stored_bytes* b) { b->set32(second + 24, 100); }},
        {"a negative offset", 2, [=](stored_bytes* b) { b->set32(second + 24, 0xFFFFFFF0); }},
        {"two records sharing bytes", 2, [=](stored_bytes* b) { b->set32(second + 24, 44); }},
        {"a gap between blocks", 2,
         [=](stored_bytes* b) {
             // The second block moves from 48 to 52 and four bytes are inserted before it, so it
             // still fits the area and the only fault is that bytes 48 to 51 belong to no action.
             b->set32(second + 24, 52);
             b->bytes.insert(b->bytes.begin() + long(area + 48), {0, 0, 0, 0});
         }},
        {"a parameter of type 21", 2, [=](stored_bytes* b) { b->set16(area + 12, 21); }},
        {"a parameter of type -1", 2, [=](stored_bytes* b) { b->set16(area + 12, 0xFFFF); }},
        {"a negative element count", 2, [=](stored_bytes* b) { b->set16(area + 14, 0xFFFF); }},
        {"a parameter past its block", 2, [=](stored_bytes* b) { b->set16(area + 14, 9); }},
        {"a block walking to fewer parameters", 2, [](stored_bytes* b) { b->set16(20, 5); }},
        {"a parameter area of 65540 bytes", 1,
         [](stored_bytes* b) {
             b->bytes.resize(64);
             // The record claims one parameter in 0 bytes while the area holds 65540, which is
             // 65536 + 4 and would shrink to 4 if kept in 16 bits.
             b->set16(20, 1);
             b->set16(22, 0);
             b->bytes.resize(64 + 65540);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case spoils a new block, so it is refused for its own fault alone.
        stored_bytes block = make_two_actions();
        c.spoil(&block);
        EXPECT_FALSE(unpack(block, c.count));
        EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
        EXPECT_EQ(get_map_action_count(), 0);
        EXPECT_EQ(get_map_action_parameter_bytes_in_use(), 0);
        // Cleared so that the next case can't pass on the error of this one.
        clear_error();
    }
    // No actions at all is a valid block, even with a null pointer, and raises no error.
    EXPECT_TRUE(unpack_map_actions(0, 0, nullptr, true));
    EXPECT_EQ(get_pending_error_kind(), 0);
}

} // namespace
