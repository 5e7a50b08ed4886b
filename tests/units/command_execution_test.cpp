// The order operations on one unit, on a unit placed from a marker: the
// exact flags, second flags and waypoint count each order leaves, the silent
// refusals, and the name copy.
#include "units/command_execution.h"
#include "units_fixture.h"

#include <functional>

namespace unit_tests {
namespace {

class Orders : public UnitMarkers
{
  protected:
    void SetUp() override
    {
        UnitMarkers::SetUp();
        resolve_unit_marker(&palette[0]);
        current_game_data->difficulty = 1;
        current_game_data->game_type = 3;
        palette[0].game_type_mask = 1 << 3;
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.palette_index = 0;
        marker.position = {5000, 6000, 0};
        marker.created_index = -1;
        unit = new_monster(&marker);
        ASSERT_NE(get_monster(unit), nullptr);
    }
    void TearDown() override
    {
        set_object_pick_up_flags_for_testing(-1);
        UnitMarkers::TearDown();
    }
    int16_t unit = -1;
};

struct order_case
{
    const char*                  name;
    uint32_t                     flags;
    uint16_t                     flags2;
    uint16_t                     pick_up_flags;
    std::function<void(int16_t)> order;
    uint32_t                     expected_flags;
    uint16_t                     expected_flags2;
    int8_t                       expected_waypoints; // 3 before every order
    bool                         released;           // the object's held flag cleared
};

TEST_F(Orders, EachOrderWritesItsExactWords)
{
    const world_point2d two[2] = {{100, 200}, {300, 400}};
    const world_point2d elsewhere[1] = {{9000, 9000}};
    const world_point2d here[1] = {{5000, 6000}};
    const world_point3d point = {7000, 8000, 0x12345};
    const order_case cases[] = {
        {"looping back and forth over two points", 0xFFFFFFFF, 0xFFFF, 0,
         [&](int16_t u) { set_monster_movement(u, 2, two, 0x03, 0x4000); },
         0x7F07B762, 0xF9FF, 2, true},
        {"keeping the target, running", 0xFFFFFFFF, 0xFBFF, 0,
         [&](int16_t u) { set_monster_movement(u, 1, elsewhere, 0x24, 0); },
         0x7F27B17F, 0xFFFF, 1, true},
        {"one waypoint never loops", 0, 0, 0,
         [&](int16_t u) { set_monster_movement(u, 1, elsewhere, 0x03, 0); }, 0x1022, 0, 1, true},
        {"one waypoint where the unit stands", 0xFFFFFFFF, 0xFFFF, 0,
         [&](int16_t u) { set_monster_movement(u, 1, here, 0, 0); }, 0xFFFFFFFF, 0xFFFF, 3, false},
        {"a new attack target", 0, 0, 0,
         [](int16_t u) { set_monster_attack_target(u, 0x01, 5); }, 0x0020802F, 0, 0, true},
        {"the same target with the special ability", 0xFFFFFFFF, 0x7FFF, 0,
         [](int16_t u) { set_monster_attack_target(u, 0x02, 5); }, 0x7F87BF6F, 0x79FF, 0, true},
        {"no target unit", 0xFFFFFFFF, 0x0600, 0,
         [](int16_t u) { set_monster_attack_target(u, 0, -1); }, 0x7F07BF67, 0, 0, true},
        {"an attack under way refuses a target", 0, 0x8000, 0,
         [](int16_t u) { set_monster_attack_target(u, 0, 5); }, 0, 0x8000, 3, false},
        {"a script's target under attack refuses flag 0x04", 0x20000008, 0, 0,
         [](int16_t u) { set_monster_attack_target(u, 0x04, 6); }, 0x20000008, 0, 3, false},
        {"an attack location", 0, 0x0400, 0,
         [&](int16_t u) { set_monster_attack_location(u, &point, 0x03); }, 0x00808037, 0x0200, 0,
         true},
        {"an attack under way refuses a location", 0, 0x8000, 0,
         [&](int16_t u) { set_monster_attack_location(u, &point, 0); }, 0, 0x8000, 3, false},
        {"a pick-up", 0xFFFFFFFF, 0x0600, 1,
         [](int16_t u) { set_monster_pick_up(u, 12, 0x4321); }, 0x7F07FF62, 0, 0, true},
        {"an object the unit cannot take", 0xFFFFFFFF, 0x0600, 0,
         [](int16_t u) { set_monster_pick_up(u, 12, 0x4321); }, 0xFFFFFFFF, 0x0600, 3, false},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        monster_data* monster = get_monster(unit);
        object_data*  object = get_object(monster->object);
        ASSERT_NE(object, nullptr);
        monster->flags = c.flags;
        monster->flags2 = c.flags2;
        monster->waypoint_count = 3;
        monster->target_unit = 5;
        object->flags |= object_flag_held_in_place;
        set_object_pick_up_flags_for_testing(c.pick_up_flags);
        c.order(unit);
        EXPECT_EQ(monster->flags, c.expected_flags);
        EXPECT_EQ(monster->flags2, c.expected_flags2);
        EXPECT_EQ(monster->waypoint_count, c.expected_waypoints);
        EXPECT_EQ((object->flags & object_flag_held_in_place) == 0, c.released);
    }
}

TEST_F(Orders, OrdersCarryTheirArguments)
{
    monster_data*       monster = get_monster(unit);
    const world_point2d waypoints[5] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    set_monster_movement(unit, 5, waypoints, 0, 0x1234);
    EXPECT_EQ(monster->waypoint_count, 4); // no more than the record holds
    EXPECT_EQ(monster->waypoints[3].x, 7);
    EXPECT_EQ(monster->current_waypoint, 0);
    EXPECT_EQ(monster->final_facing, 0x1234);

    const world_point3d point = {7000, 8000, 0x12345};
    set_monster_attack_location(unit, &point, 0x03);
    EXPECT_EQ(monster->target_point.x, 7000);
    EXPECT_EQ(monster->target_point.y, 8000);
    EXPECT_EQ(monster->target_height, 0x2345);
    // The same order again changes nothing.
    monster->waypoint_count = 2;
    set_monster_attack_location(unit, &point, 0x03);
    EXPECT_EQ(monster->waypoint_count, 2);
    set_monster_attack_location(unit, &point, 0x01);
    EXPECT_EQ(monster->waypoint_count, 0);

    set_object_pick_up_flags_for_testing(1);
    set_monster_pick_up(unit, 12, 0x4321);
    EXPECT_EQ(monster->pick_up_object, 12);
    EXPECT_EQ(monster->pick_up_identifier, 0x4321);

    set_monster_attack_target(unit, 0, 9);
    EXPECT_EQ(monster->target_unit, 9);
}

TEST_F(Orders, RenamingCopiesAtMost17CharactersAndMarksTheName)
{
    monster_data* monster = get_monster(unit);
    monster->display_change_flags = 0x80;
    rename_monster(unit, "Abcdefghijklmnopqrstuvwxyz");
    EXPECT_STREQ(monster->name, "Abcdefghijklmnopq");
    EXPECT_EQ(monster->display_change_flags, 0x81);
    rename_monster(unit, "Bo");
    EXPECT_STREQ(monster->name, "Bo");
    rename_monster(unit, "");
    EXPECT_STREQ(monster->name, "");
}

TEST_F(Orders, AUnitThatDoesNotExistIsLeftAlone)
{
    const world_point2d waypoint = {1, 2};
    const world_point3d point = {1, 2, 3};
    for (int16_t missing : {int16_t{-1}, static_cast<int16_t>(unit + 1), int16_t{30000}}) {
        set_monster_movement(missing, 1, &waypoint, 0, 0);
        set_monster_attack_target(missing, 0, 1);
        set_monster_attack_location(missing, &point, 0);
        set_monster_pick_up(missing, 1, 1);
        rename_monster(missing, "x");
    }
}

} // namespace
} // namespace unit_tests
