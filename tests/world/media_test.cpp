// The "media" group's record: its conversion and its built-in default.
#include "world/media.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaDefinition, ConvertsItsStoredFieldsAndKeepsTheRawOnes)
{
    EXPECT_EQ(byte_swap_program_size(media_definition_byte_swap.codes), 256);
    media_definition record = {};
    record.flags = 0x01020304;
    record.unused0[0] = 0x11;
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
