/*
 * Checks how the list of definitions a map loaded is saved as a 'prel' tag and read back.
 * load_map_preload_list makes a map current and reads its list if there is one; definitions are
 * then loaded through their groups, and save_preload_data writes what they hold under the map's
 * id. Some tests build the tag's bytes by hand, to test the reader alone, and others save a list
 * and load it again. The definition groups are shared by all the tests, so the fixture registers
 * them before each one and ends them afterwards.
 */
#include "tags/preload_list.h"

#include "tag_test_fixture.h"
#include "tags/definitions.h"

#include <gmock/gmock.h>

namespace tag_tests {
namespace preload_list_file {
namespace {

using testing::HasSubstr;

// The test definitions are single 4-byte values, which is enough for a tag to load and be counted.
const byte_swap_code       value_codes[] = {_begin_bs_array, 1, _4byte, _end_bs_array};
const byte_swap_definition value_byte_swap = {"value", 4, value_codes};

// Stand-ins for the groups of a loaded map.
definition_group mesh_group = {.name = "mesh",
                               .group_code = 'mesh',
                               .version = 1,
                               .maximum_count = 1,
                               .definition_size = 4,
                               .byte_swap = &value_byte_swap};
definition_group collection_group = {.name = "collection",
                                     .group_code = '.256',
                                     .version = 1,
                                     .maximum_count = 8,
                                     .definition_size = 4,
                                     .byte_swap = &value_byte_swap};
// Room for 1100 objects lets the last test load 1030 of them, more than a list can hold.
definition_group object_group = {.name = "object",
                                 .group_code = 'obje',
                                 .version = 1,
                                 .maximum_count = 1100,
                                 .definition_size = 4,
                                 .byte_swap = &value_byte_swap};

// A list's data as it is stored: the eight header fields, then the entries.
std::string stored_list(const std::vector<int32_t>&      header,
                        const std::vector<preload_data>& entries)
{
    std::string bytes;
    // Fields are written just as given, with no padding up to eight, so a shorter header makes a
    // tag that is too short. Negative values keep their bits: -1 becomes FF FF FF FF.
    for (int32_t field : header)
        bytes += big_endian_32(static_cast<uint32_t>(field));
    for (const preload_data& entry : entries)
        bytes += big_endian_32(static_cast<uint32_t>(entry.group)) +
                 big_endian_32(static_cast<uint32_t>(entry.tag_id));
    return bytes;
}

using entry_pair = std::pair<tag, tag>;

// The current map's entries as (group, tag id) pairs.
std::vector<entry_pair> loaded_entries()
{
    // Without a list the header is null and the result is empty, so callers can compare it without
    // a check of their own.
    const preload_header*   header = get_map_preload_data();
    std::vector<entry_pair> pairs;
    for (int32_t index = 0; header && index < header->definition_count; index++)
        pairs.emplace_back(get_map_preload_entries()[index].group,
                           get_map_preload_entries()[index].tag_id);
    return pairs;
}

// Sets up the three groups above together with the preload definitions. Disposing of the lists
// comes before ending the groups and before the base fixture is torn down.
class PreloadList : public TagFilesTest
{
  protected:
    void SetUp() override
    {
        TagFilesTest::SetUp();
        // Groups registered by an earlier test would otherwise still be there when these are
        // added.
        clear_definition_groups();
        register_preload_definitions();
        for (definition_group* group : {&mesh_group, &collection_group, &object_group})
            register_definition_group(group);
    }

    void TearDown() override
    {
        dispose_preload_definitions();
        for (definition_group* group : {&mesh_group, &collection_group, &object_group})
            end_definition_group(group);
        TagFilesTest::TearDown();
    }

    // Stores data as the list of map_id, replacing a list stored for that map before. The tag's
    // name is the map id as text, and the version can be raised to imitate a newer format.
    static void add_preload_tag(tag map_id, const std::string& data, int16_t version = 1)
    {
        int32_t index = create_local_tag_with_id('prel', tag_to_string(map_id), version, map_id);
        ASSERT_NE(index, -1);
        ASSERT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(data.size()), data.data()));
    }
};

// A conversion program has to span its record exactly: eight 4-byte fields make 32 bytes, two make
// 8. A shorter program would leave fields in file order, and a longer one would swap bytes of the
// next record.
TEST_F(PreloadList, TheRecordsConversionProgramsCoverThem)
{
    EXPECT_EQ(byte_swap_program_size(preload_header_definition.codes), 32);
    EXPECT_EQ(byte_swap_program_size(preload_data_definition.codes), 8);
    EXPECT_EQ(byte_swap_program_size(bitmap_preload_data_definition.codes), 8);
}

// Having no list is a normal state. Both calls do nothing and report no error, and the getters
// return null.
TEST_F(PreloadList, AMapWithoutAListHasNone)
{
    load_map_preload_list('map1');
    load_preloaded_definitions();
    EXPECT_EQ(get_map_preload_data(), nullptr);
    EXPECT_EQ(get_map_preload_entries(), nullptr);
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

TEST_F(PreloadList, AStoredListIsReadInMachineOrder)
{
    // Two entries of 8 bytes start at 32, so they take 16 bytes and end at 48, where one bitmap
    // record of 8 bytes follows. That record has the same two-field shape, so it is passed as a
    // third entry.
    add_preload_tag('map1', stored_list({2, 32, 16, 0, 1, 48, 8, 0},
                                        {{'mesh', 'map1'}, {'obje', 'obj1'}, {'isb1', 3}}));
    load_map_preload_list('map1');
    const preload_header* header = get_map_preload_data();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->definition_count, 2);
    EXPECT_EQ(header->bitmap_count, 1);
    EXPECT_EQ(header->bitmap_offset, 48);
    // The bitmap record is not among the entries, because the count in the header stops at two.
    EXPECT_EQ(loaded_entries(), (std::vector<entry_pair>{{'mesh', 'map1'}, {'obje', 'obj1'}}));

    dispose_preload_definitions();
    EXPECT_EQ(get_map_preload_data(), nullptr);
    // No list is stored for this map, so nothing of the previous map's list may show through.
    load_map_preload_list('map2');
    EXPECT_EQ(get_map_preload_data(), nullptr);
}

// One damaged header, together with the error kind and message its loading must give.
struct corrupt_case
{
    const char*          what;
    std::vector<int32_t> header; // of a list with two entries
    int16_t              version;
    int16_t              kind;
    const char*          message;
};

constexpr const char* does_not_fit = "preload data for map map1 doesn't fit its tag";

// The stored tag is 48 bytes: 32 of header and two entries of 8. The cases fail in turn because 3
// * 8 = 24 exceeds the stated 16; 40 + 16 = 56 passes the end; -1 * 8 = -8 agrees with its size
// but is negative; 0x20000000 * 8 wraps to 0 in 32 bits and so seems to match a size of 0; and -8
// + 16 = 8 looks in range though the start is not. The last case is well formed but has version 2.
TEST_F(PreloadList, ListsThatDoNotFitTheirTagAreRefused)
{
    // clang-format off
    const corrupt_case cases[] = {
        {"count beyond the size", {3, 32, 16, 0, 0, 0, 0, 0},          1, error_data_corrupted, does_not_fit},
        {"entries past the end",  {2, 40, 16, 0, 0, 0, 0, 0},          1, error_data_corrupted, does_not_fit},
        {"negative count",        {-1, 32, -8, 0, 0, 0, 0, 0},         1, error_data_corrupted, does_not_fit},
        {"count that wraps",      {0x20000000, 32, 0, 0, 0, 0, 0, 0},  1, error_data_corrupted, does_not_fit},
        {"negative offset",       {2, -8, 16, 0, 0, 0, 0, 0},          1, error_data_corrupted, does_not_fit},
        {"newer version",         {2, 32, 16, 0, 0, 0, 0, 0},          2, error_version_mismatch,
         "preload definition for 'map1' is too new (#2>#1)."}};
    // clang-format on
    for (const corrupt_case& test : cases) {
        SCOPED_TRACE(test.what);
        clear_error();
        // Replaces the tag of the previous round, so each case is loaded under the same map id.
        add_preload_tag('map1', stored_list(test.header, {{'mesh', 'map1'}, {'obje', 'obj1'}}),
                        test.version);
        load_map_preload_list('map1');
        EXPECT_EQ(get_map_preload_data(), nullptr);
        EXPECT_EQ(get_pending_error_kind(), test.kind);
        EXPECT_THAT(collected_errors(), HasSubstr(test.message));
        dispose_preload_definitions();
    }

    clear_error();
    // Three fields make only 12 bytes, less than the 32 of a header, so the list is refused before
    // its fields can be used.
    add_preload_tag('map1', stored_list({2, 32, 16}, {}));
    load_map_preload_list('map1');
    EXPECT_EQ(get_map_preload_data(), nullptr);
    EXPECT_THAT(collected_errors(),
                HasSubstr("preload definition for 'map1' is too short (#12<#32 bytes)."));
}

// Entries are ordered by base file first and by position within it second, whatever the order of
// loading.
TEST_F(PreloadList, TheSavedListNamesWhatTheMapLoadedInFileOrder)
{
    // Tag data lies in this order in the file; the kind byte says which base
    // file a tag belongs in.
    fixture_file file;
    // The last number in each row is the kind: 'obj1' belongs to kind 1 and 'lan1' to kind 2, the
    // rest to kind 0.
    file.tags = {{"object one", 'obje', 'obj1', big_endian_32(1), 1, 0, 1},
                 {"map", 'mesh', 'map1', big_endian_32(2), 1, 0, 0},
                 {"interface", '.256', 'isb1', big_endian_32(3), 1, 0, 0},
                 {"object two", 'obje', 'obj2', big_endian_32(4), 1, 0, 0},
                 {"landscape", '.256', 'lan1', big_endian_32(5), 1, 0, 2},
                 {"object three", 'obje', 'obj3', big_endian_32(6), 1, 0, 0}};
    write_base_file("small install", file);
    ASSERT_TRUE(open_tag_files(-1));
    load_map_preload_list('map1');
    for (definition_group* group : {&mesh_group, &collection_group, &object_group})
        begin_definition_group(group);
    // The loading order differs from the file order on purpose. No tag has the id 'gone', so it
    // must not appear in the list.
    for (tag tag_id : {'obj3', 'obj1', 'obj2', 'gone'})
        get_definition_index(&object_group, tag_id);
    get_definition_index(&collection_group, 'lan1');
    get_definition_index(&collection_group, 'isb1');
    get_definition_index(&mesh_group, 'map1');
    // Drops whatever the failed load of 'gone' reported, so that the check after saving sees
    // errors of the save alone.
    clear_error();

    save_preload_data('map1');
    EXPECT_EQ(get_pending_error_kind(), error_none);
    // Kind 0 gives 'map1', 'obj2' and 'obj3' in file order, then come 'obj1' of kind 1 and 'lan1'
    // of kind 2. The collection 'isb1' was loaded but is left out of the list.
    const std::vector<entry_pair> expected = {
        {'mesh', 'map1'}, {'obje', 'obj2'}, {'obje', 'obj3'}, {'obje', 'obj1'}, {'.256', 'lan1'}};
    close_local_tag_file();
    std::string stored = read_file(user("local/preloaded data/map1"));
    // Stops the test here if there is no data behind the tag header, since substr throws when it
    // starts past the end.
    ASSERT_GT(stored.size(), 64u);
    std::vector<preload_data> stored_entries;
    for (const entry_pair& entry : expected)
        stored_entries.push_back({entry.first, entry.second});
    // Five entries of 8 bytes make 40, starting right after the 32-byte header. The bitmap fields
    // are zero.
    EXPECT_EQ(stored.substr(64), stored_list({5, 32, 40, 0, 0, 0, 0, 0}, stored_entries));
    EXPECT_EQ(get_tag_id(find_tag('prel', 'map1')), 'map1');

    // Drops the list in memory, so the entries compared below must come from the saved tag.
    dispose_preload_definitions();
    load_map_preload_list('map1');
    EXPECT_EQ(loaded_entries(), expected);
}

// No map was made current with load_map_preload_list, so saving writes no tag, even though a group
// has begun.
TEST_F(PreloadList, NothingIsSavedWithoutAMap)
{
    begin_definition_group(&object_group);
    save_preload_data('map1');
    EXPECT_EQ(find_tag('prel', 'map1'), -1);
}

// There are 1031 candidates for 1024 places. Objects are loaded from 1029 down, so 1023 of them,
// 1029 to 7, are kept and the last seven loaded are dropped. The map's tag keeps its place
// although it is loaded after them all. Only then are the kept entries put in file order.
TEST_F(PreloadList, ASavedListKeepsTheFirstEntriesCollected)
{
    // Objects 0 to 1029 lie in file order and are loaded last to first; the
    // map's tag lies behind them.
    fixture_file file;
    // An id has 'o' in its top byte and the number in the low bits, so the 1030 ids are all
    // different.
    for (int32_t number = 0; number < 1030; number++)
        file.tags.push_back({"object " + std::to_string(number), 'obje', 'o' << 24 | number,
                             big_endian_32(static_cast<uint32_t>(number))});
    file.tags.push_back({"map", 'mesh', 'map1', big_endian_32(0)});
    write_base_file("small install", file);
    ASSERT_TRUE(open_tag_files(-1));
    load_map_preload_list('map1');
    begin_definition_group(&mesh_group);
    begin_definition_group(&object_group);
    for (int32_t number = 1029; number >= 0; number--)
        ASSERT_NE(get_definition_index(&object_group, 'o' << 24 | number), -1);
    ASSERT_EQ(get_definition_index(&mesh_group, 'map1'), 0);

    save_preload_data('map1');
    dispose_preload_definitions();
    load_map_preload_list('map1');
    std::vector<entry_pair> entries = loaded_entries();
    // The size must hold before the fixed position below is used.
    ASSERT_EQ(entries.size(), 1024u);
    // Object 7 is the lowest one kept, and so the first in file order. The 1023 objects fill
    // places 0 to 1022, and the map, which lies behind them in the file, comes last.
    EXPECT_EQ(entries.front(), entry_pair('obje', 'o' << 24 | 7));
    EXPECT_EQ(entries[1022], entry_pair('obje', 'o' << 24 | 1029));
    EXPECT_EQ(entries.back(), entry_pair('mesh', 'map1'));
}

} // namespace
} // namespace preload_list_file
} // namespace tag_tests
