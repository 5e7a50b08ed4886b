// A fire cell's alerts on the units fixture's map: units that fire hurts
// within two cells find new paths, those beside it that stand still and may
// walk step away a cell per cell of offset (clamped to the map), and a cell
// going out alerts without moving anyone.
#include "units_fixture.h"

#include "units/monsters.h"
#include "world/fire.h"
#include "world/mesh.h"

#include <gtest/gtest.h>

namespace unit_tests {
namespace {

class FireAlerts : public PlacedUnits
{
  protected:
    void SetUp() override
    {
        PlacedUnits::SetUp();
        header.mesh_flags |= mesh_flag_fire;
        initialize_fire();
        initialize_fire_for_new_map();
    }
    void TearDown() override
    {
        dispose_fire_for_map();
        PlacedUnits::TearDown();
    }
    // A unit at a cell's centre whose body takes fire damage by multiplier.
    int16_t unit_at(int32_t x, int32_t y, int16_t multiplier)
    {
        const int16_t unit = place(0, x * 512 + 256, y * 512 + 256);
        object_definition body = default_object_definition();
        body.damage_multipliers[4] = multiplier;
        get_object(get_monster(unit)->object)->definition_index = static_cast<int8_t>(
            add_object_definition(tag('fb00' + uint32_t(next_body++)), body));
        get_monster(unit)->flags &= ~uint32_t{monster_flag_plan_movement};
        return unit;
    }
    static bool alerted(int16_t unit)
    {
        return get_monster(unit)->flags & monster_flag_plan_movement;
    }
    static bool walks_to(int16_t unit, int32_t x, int32_t y)
    {
        const monster_data* monster = get_monster(unit);
        return monster->waypoint_count == 1 && monster->waypoints[0].x == x &&
               monster->waypoints[0].y == y;
    }
    int32_t next_body = 0;
};

TEST_F(FireAlerts, UnitsNearbyFindNewPathsAndThoseBesideItStepAway)
{
    const int16_t beside = unit_at(11, 9, 256);      // offset (1, -1)
    const int16_t farther = unit_at(12, 12, 256);    // in the 5 × 5 block only
    const int16_t fire_proof = unit_at(9, 10, 0);
    const int16_t held = unit_at(10, 11, 256);
    get_monster(held)->flags |= monster_flag_cannot_walk;
    const int16_t outside = unit_at(13, 10, 256);
    const fire_cell_request request = {10, 10, 65535, -1, -1, -1};
    ASSERT_NE(new_fire_cell(&request), -1);

    EXPECT_TRUE(alerted(beside));
    EXPECT_TRUE(walks_to(beside, 11 * 512 + 256 + 512, 9 * 512 + 256 - 512));
    EXPECT_TRUE(alerted(farther));
    EXPECT_EQ(get_monster(farther)->waypoint_count, 0);
    EXPECT_FALSE(alerted(fire_proof));
    EXPECT_EQ(get_monster(fire_proof)->waypoint_count, 0);
    EXPECT_TRUE(alerted(held));
    EXPECT_EQ(get_monster(held)->waypoint_count, 0);
    EXPECT_FALSE(alerted(outside));

    // Going out alerts again without moving.
    get_monster(farther)->flags &= ~uint32_t{monster_flag_plan_movement};
    extinguish_fire_cell(10, 10);
    EXPECT_TRUE(alerted(farther));
    EXPECT_EQ(get_monster(farther)->waypoint_count, 0);
}

TEST_F(FireAlerts, AStepAwayStaysOnTheMap)
{
    const int16_t corner = unit_at(0, 0, 256);
    const fire_cell_request request = {1, 1, 0, -1, -1, -1};
    ASSERT_NE(new_fire_cell(&request), -1);
    EXPECT_TRUE(walks_to(corner, 0, 0));
    EXPECT_TRUE(alerted(corner));
}

} // namespace
} // namespace unit_tests
