/*
 * Checks the artwork library at both ends of a map's life: what the preload file records for a map
 * that loaded no bitmaps, and what disposal releases. Both tests start from the fixture's SetUp,
 * which has already begun a map, and the second ends that map and begins another by hand.
 */
#include "shapes_fixture.h"

#include "tags/preload_list.h"

#include <gmock/gmock.h>

namespace shapes_tests {
namespace {

definition_group mesh_group = {
    .name = "mesh", .group_code = 'mesh', .version = 1, .maximum_count = 1, .definition_size = 4};

TEST_F(ShapesTest, TheMapsBitmapListIsEmptyButItsHeaderIsWritten)
{
    register_preload_definitions();
    register_definition_group(&mesh_group);
    begin_definition_group(&mesh_group);
    // Four zero bytes match the group's definition_size and version.
    add_tag('mesh', 'map1', std::string(4, '\0'), 1);
    // The lookup yields the group's first slot; this mesh is the one definition the saved header
    // counts.
    ASSERT_EQ(get_definition_index(&mesh_group, 'map1'), 0);
    clear_error();

    save_preload_data('map1');
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();
    int32_t index = find_tag('prel', 'map1');
    ASSERT_NE(index, -1);
    std::string header(32, '\0');
    ASSERT_TRUE(tag_file_read(index, 0, 32, header.data()));
    // One definition (the mesh) at 32; the bitmaps start behind it, none.
    EXPECT_EQ(tag_tests::get_big_endian_32(header, 0), 1u);
    EXPECT_EQ(tag_tests::get_big_endian_32(header, 4), 32u);
    EXPECT_EQ(tag_tests::get_big_endian_32(header, 16), 0u);
    // 40 is the 32-byte header plus 8 bytes for the single definition entry.
    EXPECT_EQ(tag_tests::get_big_endian_32(header, 20), 40u);
    EXPECT_EQ(tag_tests::get_big_endian_32(header, 24), 0u);
    end_definition_group(&mesh_group);
}

TEST_F(ShapesTest, TheEndOfAMapReleasesItsCollections)
{
    add_tag('.256', 'smal', hand_written_collection(), 4);
    int16_t index = load_collection('smal');
    ASSERT_NE(index, -1);
    // Fetched so that the collection has a shading table in use for disposal to release.
    ASSERT_NE(get_shading_table(index, 0, 0), nullptr);
    EXPECT_TRUE(shapes_active());
    dispose_shapes_for_map();
    EXPECT_FALSE(shapes_active());
    EXPECT_EQ(get_collection_definition(index), nullptr);
    EXPECT_EQ(get_shading_table_count(index), 0);
    // A map must be begun again before loading. The tag itself outlives the old map, and the
    // collection takes index 0 because the slots were freed.
    initialize_shapes_for_new_map(false);
    EXPECT_EQ(load_collection('smal'), 0);
    EXPECT_NE(get_transparency_table(1), nullptr);
    EXPECT_EQ(get_transparency_table(2), nullptr);
}

} // namespace
} // namespace shapes_tests
