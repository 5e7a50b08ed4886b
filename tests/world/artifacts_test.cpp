// Artifacts: a stored 'arti' decodes with its attack converted by the attack
// codes, and a missing icon sequence or projectile refuses it.
#include "world/artifacts.h"

#include "units/units_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace unit_tests;

// An artifact any kind may hold, with the test collection's icon and an
// attack without a projectile.
std::string artifact_bytes()
{
    std::string bytes(168, '\0');
    put_big_endian_32(bytes, 0, 0x00000003);       // flags
    put_big_endian_32(bytes, 4, 0xFFFFFFFF);       // any kind
    put_16(bytes, 10, 5);                          // charges
    put_16(bytes, 12, 3);                          // random addition
    put_big_endian_32(bytes, 16, artwork);         // icon collection
    put_16(bytes, 20, 2);                          // icon sequence
    put_16(bytes, 52, 0x0180);                     // damage factor 0
    put_16(bytes, 84, 0x00C0);                     // attack flags
    put_big_endian_32(bytes, 88, 0xFFFFFFFF);      // attack projectile none
    put_16(bytes, 84 + 44, 4);                     // burst count
    put_16(bytes, 84 + 62, 0x1234);                // run time, rebuilt
    put_big_endian_32(bytes, 148, 0);              // no name list
    put_16(bytes, 156, 0x5555);                    // run time, rebuilt
    return bytes;
}

TEST(ArtifactRecords, TheConversionProgramCoversTheRecord)
{
    EXPECT_EQ(byte_swap_program_size(artifact_definition_byte_swap.codes), 168);
}

class Artifacts : public Definitions
{
  protected:
    static const artifact_definition* load_artifact(tag tag_id, const std::string& bytes)
    {
        add_tag('arti', tag_id, bytes.data(), bytes.size());
        return get_artifact_definition(get_artifact_definition_index(tag_id));
    }
};

TEST_F(Artifacts, AStoredArtifactDecodesWithItsAttackConverted)
{
    const artifact_definition* artifact = load_artifact('art1', artifact_bytes());
    ASSERT_NE(artifact, nullptr);
    EXPECT_EQ(artifact->flags, 3u);
    EXPECT_EQ(artifact->monster_tag, NONE_TAG);
    EXPECT_EQ(artifact->charges, 5);
    EXPECT_EQ(artifact->charges_random, 3);
    EXPECT_EQ(artifact->damage_factors[0], 0x180);
    EXPECT_EQ(artifact->attack.flags, 0xC0);
    EXPECT_EQ(artifact->attack.projectile_tag, NONE_TAG);
    EXPECT_EQ(artifact->attack.burst_count, 4);
    EXPECT_EQ(artifact->attack.projectile_index, -1);
    EXPECT_EQ(artifact->icon_collection_index, collection);
    EXPECT_EQ(artifact->name_list, -1);
}

TEST_F(Artifacts, AnArtifactLackingItsIconOrProjectileIsRefused)
{
    std::string bad_icon = artifact_bytes();
    put_16(bad_icon, 20, 40);
    EXPECT_EQ(load_artifact('art2', bad_icon), nullptr);
    std::string bad_projectile = artifact_bytes();
    put_big_endian_32(bad_projectile, 88, 'gone');
    EXPECT_EQ(load_artifact('art3', bad_projectile), nullptr);
    clear_error();
}

} // namespace
