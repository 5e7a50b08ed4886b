// The "media" group's record: its conversion and its built-in default.
#include "world/media.h"

#include "mesh_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks a media record in three stages: the byte swap of its stored form, the default its group
// supplies, and the postprocess that turns group tags into run-time indexes. The first two tests
// need no fixture. The later ones run on MeshTest and call add_fixture_tags before a postprocess
// or map load, because it writes the 'pcor' collection reference that good records name. The last
// test loads a whole mesh and asks it for groups by contact kind.
TEST(MediaDefinition, ConvertsItsStoredFieldsAndKeepsTheRawOnes)
{
    EXPECT_EQ(byte_swap_program_size(media_definition_byte_swap.codes), 256);
    media_definition record = {};
    // The bytes of this value all differ, so a skipped field or a swap of the wrong width shows:
    // 0x01020304 must come back as 0x04030201.
    record.flags = 0x01020304;
    record.unused0[0] = 0x11;
    // The last of the 16 groups, so the conversion is seen to reach the end of the array.
    record.projectile_groups[15] = 0x0A0B0C0D;
    record.reflection_transparency = 0x1234;
    record.unused2[0] = 0x22;
    record.collection_reference_index = 0x3344;
    byte_swap_data(media_definition_byte_swap.name, &record, sizeof record, 1,
                   media_definition_byte_swap.codes);
    EXPECT_EQ(record.flags, 0x04030201u);
    EXPECT_EQ(record.projectile_groups[15], static_cast<tag>(0x0D0C0B0A));
    EXPECT_EQ(record.reflection_transparency, 0x3412);
    // Raw bytes and run-time fields stay as they are.
    EXPECT_EQ(record.unused0[0], 0x11);
    EXPECT_EQ(record.unused2[0], 0x22);
    EXPECT_EQ(record.collection_reference_index, 0x3344);
}

TEST(MediaDefinition, TheDefaultNamesNoGroupsAndTriesOncePerCellEverySecond)
{
    EXPECT_EQ(media_definition_group.group_code, static_cast<tag>('medi'));
    const auto* media =
        static_cast<const media_definition*>(get_default_definition(&media_definition_group));
    ASSERT_NE(media, nullptr);
    for (tag group : media->projectile_groups)
        EXPECT_EQ(group, NONE_TAG);
    EXPECT_EQ(media->ambient_local_projectile_group, NONE_TAG);
    EXPECT_EQ(media->ambient_effect_attempts_per_cell, 1);
    EXPECT_EQ(media->ambient_effect_period, 30);
    EXPECT_EQ(media->flags, 0u);
}

} // namespace

namespace media_tests {
namespace {

using mesh_tests::MeshTest;
using mesh_tests::stored_media;
using Media = MeshTest;

TEST_F(Media, AMediaNamingNoGroupsPostprocessesWithEveryIndexNone)
{
    add_fixture_tags();
    media_definition media = {};
    // The fill also puts 0x7777 in the run-time indexes, so a -1 found later was written by the
    // postprocess. The tag fields must be set after it, or they would be overwritten.
    std::memset(&media, 0x77, sizeof media);
    media.collection_reference = 'pcor';
    for (tag& group : media.projectile_groups)
        group = NONE_TAG;
    media.ambient_local_projectile_group = NONE_TAG;
    EXPECT_TRUE(postprocess_media_definition(&media_definition_group, 0, -1, &media));
    for (int16_t index : media.projectile_group_indexes)
        EXPECT_EQ(index, -1);
    EXPECT_EQ(media.ambient_local_projectile_group_definition_index, -1);
    EXPECT_EQ(media.ambient_local_projectile_group_index, -1);
}

TEST_F(Media, AGroupThatDoesNotResolveFailsThePostprocessAndTheOthersStillResolve)
{
    add_fixture_tags();
    media_definition media = {};
    media.collection_reference = 'pcor';
    for (tag& group : media.projectile_groups)
        group = NONE_TAG;
    // Neither 'splx' nor 'bubl' is among the fixture's tags, so both lookups fail; the zeroed
    // indexes must still change from 0 to -1.
    media.projectile_groups[4] = 'splx';
    media.ambient_local_projectile_group = 'bubl';
    EXPECT_FALSE(postprocess_media_definition(&media_definition_group, 0, -1, &media));
    EXPECT_EQ(media.projectile_group_indexes[4], -1);
    EXPECT_EQ(media.ambient_local_projectile_group_definition_index, -1);
}

TEST_F(Media, AMissingCollectionReferenceFailsThePostprocessWithNoGroupResolved)
{
    add_fixture_tags();
    media_definition media = {};
    std::memset(&media, 0x77, sizeof media);
    media.collection_reference = 'gone';
    EXPECT_FALSE(postprocess_media_definition(&media_definition_group, 0, -1, &media));
    EXPECT_EQ(media.collection_reference_index, -1);
    for (int16_t index : media.projectile_group_indexes)
        EXPECT_EQ(index, -1);
    EXPECT_EQ(media.ambient_local_projectile_group_definition_index, -1);
    // Through the group, the slot is not ready and the mesh will not take it.
    add_tag('medi', 'bad ', stored_media('gone'));
    // A failed postprocess still leaves a slot for the tag, so a valid slot number alone does not
    // mean the record can be used.
    int16_t slot = get_definition_index(&media_definition_group, 'bad ');
    EXPECT_NE(slot, -1);
    EXPECT_FALSE(is_definition_ready(&media_definition_group, slot));
    EXPECT_EQ(get_media_definition(slot), nullptr);
}

TEST_F(Media, TheMapsMediaAnswersProjectileGroupsByContactKind)
{
    EXPECT_EQ(get_media_projectile_group(0), -1); // no map
    add_fixture_tags();
    ASSERT_TRUE(initialize_mesh_for_new_map('fixt')) << collected_errors();
    // Kinds -1, 16 and 300 lie outside the 16 entries; 0, 6 and 15 are inside, but the fixture's
    // 'pond' names no groups, so they give -1 too.
    for (int16_t kind : {-1, 0, 6, 15, 16, 300})
        EXPECT_EQ(get_media_projectile_group(kind), -1) << kind;
    const media_definition* media = get_media_definition(get_mesh_header()->media_index);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->ambient_local_projectile_group_index, -1); // no ambient group started
}

} // namespace
} // namespace media_tests
