// Spatial groups and supergroups built from units placed on the fixture's
// 32 × 32-cell map: the fill and its limit, who is left out, the fields
// against hand-computed values, the supergroup rule, the search by direction
// and the budget.
#include "scripting/spatial_groups.h"

#include "base/world_math.h"
#include "game/players.h"
#include "units/army_groups_fixture.h"
#include "world/objects.h"

#include <gtest/gtest.h>

namespace {

using namespace unit_tests;

world_distance cell_centre(int32_t cell)
{
    return cell * 512 + 256;
}

std::vector<int16_t> member_counts()
{
    std::vector<int16_t> counts;
    for (const spatial_group* group = first_spatial_group; group; group = group->next)
        counts.push_back(group->member_count);
    return counts;
}

class SpatialGroups : public ArmyGroups
{
};

TEST_F(SpatialGroups, FillStopsAfterTheStepThatReachesThirty)
{
    // Five cells in a row, n units in each: the seed's step takes its cell
    // and the next, the first member of the next cell takes a third; the
    // rest seed a second group.
    const struct
    {
        int16_t              per_cell;
        std::vector<int16_t> counts;
    } cases[] = {
        {10, {30, 20}}, // reaches 30 exactly
        {12, {36, 24}}, // the last step takes it past 30
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.per_cell);
        const int16_t kind = add_kind({0});
        for (int32_t cell = 5; cell < 10; cell++)
            place_many(kind, test.per_cell, cell_centre(cell), cell_centre(10));
        build_spatial_groups();
        EXPECT_EQ(member_counts(), test.counts);
        reset_world();
        initialize_monsters_for_new_map();
        markers.clear();
    }
}

TEST_F(SpatialGroups, HiddenClassFiveAndFlaggedMarkerUnitsJoinNoGroup)
{
    const int16_t ordinary = add_kind({0});
    const int16_t never_grouped = add_kind({0, 5});
    const int16_t grouped = place(ordinary, 5000, 5000);
    const int16_t hidden = place(ordinary, 5010, 5000);
    get_object(get_monster(hidden)->object)->flags |= object_flag_no_shape;
    place(ordinary, 5020, 5000, 0x800);
    place(never_grouped, 5030, 5000);
    build_spatial_groups();
    ASSERT_EQ(groups().size(), 1u);
    EXPECT_EQ(groups()[0]->member_count, 1);
    EXPECT_EQ(groups()[0]->members[0], grouped);
}

TEST_F(SpatialGroups, FieldsAreTheMembersMeansAndExtents)
{
    const int16_t kind = add_kind({1, 0, 12, 700});
    const struct
    {
        world_distance x, y;
        angle          facing;
        int16_t        i, j;
    } units[] = {{5000, 5000, 0, 10, 0}, {5300, 5100, 0x4000, 20, -6}, {5120, 5600, 0x4000, 0, 3}};
    for (const auto& unit : units) {
        object_data* object = get_object(get_monster(place(kind, unit.x, unit.y))->object);
        ASSERT_EQ(object->position.x, unit.x);
        ASSERT_EQ(object->position.y, unit.y);
        object->facing = unit.facing;
        object->velocity = {unit.i, unit.j, 5};
    }
    build_spatial_groups();
    ASSERT_EQ(groups().size(), 1u);
    const spatial_group* group = groups()[0];
    EXPECT_EQ(group->team, 1);
    EXPECT_EQ(group->centre.x, 5140); // 15420 / 3
    EXPECT_EQ(group->centre.y, 5233); // 15700 / 3
    EXPECT_EQ(group->radius, 367);    // 5600 - 5233
    // Facing vectors (1, 0) + 2 × (0, 1): atan2(2, 1), 63.4 degrees.
    EXPECT_NEAR(group->facing, 11548, 64);
    EXPECT_EQ(group->strength, 36);
    EXPECT_EQ(group->reach, 700);
    EXPECT_EQ(group->velocity[0], 10);
    EXPECT_EQ(group->velocity[1], -1);
    EXPECT_EQ(group->flags, spatial_group_taken);
    ASSERT_EQ(supergroups().size(), 1u);
    const spatial_supergroup* supergroup = supergroups()[0];
    EXPECT_EQ(group->supergroup, supergroup);
    EXPECT_EQ(supergroup->first_unit, group->members[0]);
    EXPECT_EQ(supergroup->centre.x, 5140);
    EXPECT_EQ(supergroup->radius, 367);
    EXPECT_EQ(supergroup->reach, 700);
    EXPECT_EQ(supergroup->unit_count, 3);
    EXPECT_EQ(supergroup->strength, 36);
}

TEST_F(SpatialGroups, EdgeCellsUseTheBlockClampedToTheMap)
{
    // A unit in the last column looks at columns 29-31 of rows 0-2; a unit
    // on the map's last cell at columns and rows 29-31.
    const int16_t kind = add_kind({0});
    place(kind, cell_centre(31), cell_centre(0));
    place(kind, cell_centre(29), cell_centre(2));
    place(kind, cell_centre(28), cell_centre(0)); // outside both blocks
    place(kind, cell_centre(31), cell_centre(31));
    place(kind, cell_centre(29), cell_centre(29));
    build_spatial_groups();
    EXPECT_EQ(member_counts(), (std::vector<int16_t>{2, 1, 2}));
}

TEST_F(SpatialGroups, NoUnitsGiveEmptyLists)
{
    build_spatial_groups();
    EXPECT_EQ(first_spatial_group, nullptr);
    EXPECT_EQ(first_spatial_supergroup, nullptr);
}

TEST_F(SpatialGroups, AnotherTypeBetweenTwoGroupsJoinsThemIntoOneSupergroup)
{
    // Groups of the queued group's other types are taken: A1 takes B, B
    // takes A2, although A2 has A1's type. Without B, A1 and A2 stay apart.
    for (bool with_between : {true, false}) {
        SCOPED_TRACE(with_between);
        const int16_t a = add_kind({0, 0, 10});
        const int16_t b = add_kind({0, 0, 30});
        place_many(a, 2, 2816, 5000);
        if (with_between)
            place_many(b, 2, 3500, 5000);
        place_many(a, 2, 4200, 5000);
        build_spatial_groups();
        ASSERT_EQ(groups().size(), with_between ? 3u : 2u);
        if (with_between) {
            ASSERT_EQ(supergroups().size(), 1u);
            const spatial_supergroup* supergroup = supergroups()[0];
            EXPECT_EQ(supergroup->unit_count, 6);
            EXPECT_EQ(supergroup->strength, 100);
            // (20 × 2816 + 60 × 3500 + 20 × 4200) / 100, units 1 apart.
            EXPECT_NEAR(supergroup->centre.x, 3503, 1);
        } else {
            EXPECT_EQ(supergroups().size(), 2u);
        }
        reset_world();
        initialize_monsters_for_new_map();
        markers.clear();
    }
}

TEST_F(SpatialGroups, SeventeenthTouchingGroupIsTakenButNotCounted)
{
    for (int n = 0; n < 17; n++)
        place(add_kind({0}), 5000 + 10 * n, 5000);
    build_spatial_groups();
    ASSERT_EQ(groups().size(), 17u);
    ASSERT_EQ(supergroups().size(), 1u);
    EXPECT_EQ(supergroups()[0]->unit_count, 16);
    EXPECT_EQ(supergroups()[0]->strength, 16 * 12);
    EXPECT_EQ(groups()[16]->supergroup, supergroups()[0]);
    EXPECT_EQ(groups()[16]->flags, spatial_group_taken);
}

TEST_F(SpatialGroups, SupergroupOfNoStrengthKeepsItsPlaceZero)
{
    const int16_t weightless = add_kind({0, 0, 0});
    place_many(weightless, 3, 5000, 5000);
    build_spatial_groups();
    ASSERT_EQ(supergroups().size(), 1u);
    const spatial_supergroup* supergroup = supergroups()[0];
    EXPECT_EQ(supergroup->unit_count, 3);
    EXPECT_EQ(supergroup->strength, 0);
    EXPECT_EQ(supergroup->centre.x, 0);
    EXPECT_EQ(supergroup->centre.y, 0);
    EXPECT_EQ(supergroup->radius, 0);
    EXPECT_EQ(supergroup->reach, 0);
}

TEST_F(SpatialGroups, StrengthsOfBigGroupsDoNotWrap)
{
    // Thirty members of strength 1100 pass 32767.
    const int16_t strong = add_kind({0, 0, 1100});
    place_many(strong, 30, 5000, 5000);
    build_spatial_groups();
    ASSERT_EQ(groups().size(), 1u);
    EXPECT_EQ(groups()[0]->strength, 33000);
    EXPECT_EQ(supergroups()[0]->strength, 33000);
}

TEST_F(SpatialGroups, GroupInDirectionFollowsItsRules)
{
    // Team 1's reference group east of the point; candidates around it.
    const int16_t       enemy = add_kind({1});
    const int16_t       enemy_other_class = add_kind({1, 3});
    const int16_t       own = add_kind({0});
    const world_point2d point = {4000, 8000};
    place(enemy, 9000, 8000); // the reference: 5000 east
    const struct
    {
        int16_t        kind;
        world_distance x, y;
        int16_t        team; // the caller's
        bool           found;
    } cases[] = {
        {enemy, 7000, 8000, 0, true},              // nearer, same direction
        {enemy, 7000, 8000, 1, false},             // the caller's own team
        {enemy_other_class, 7000, 8000, 0, false}, // class 3
        {own, 7000, 8000, 0, false},               // not the reference's team
        {enemy, 11000, 8000, 0, false},            // farther
        {enemy, 6000, 9900, 0, true},              // 43.5 degrees off
        {enemy, 6000, 10200, 0, false},            // 47.7 degrees off
        {enemy, 1000, 8000, 0, false},             // nearer, the other side
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.x << "," << test.y << " team " << test.team);
        const int16_t unit = place(test.kind, test.x, test.y);
        build_spatial_groups();
        ASSERT_EQ(groups().size(), 2u);
        const spatial_group* reference = groups()[0];
        const spatial_group* found = find_spatial_group_in_direction(&point, reference, test.team);
        EXPECT_EQ(found != nullptr, test.found);
        if (found) {
            EXPECT_EQ(found->members[0], unit);
        }
        delete_monster(unit, 0);
    }
}

TEST_F(SpatialGroups, SupergroupsStopWhenTheBudgetRunsOut)
{
    // 400 lone units of two teams on a checkerboard, two types a team so
    // that diagonal neighbours differ: each unit its own group and
    // supergroup. The groups take 400 × 58 bytes, which leaves room for 43
    // supergroups.
    const int16_t kinds[2][2] = {{add_kind({0}), add_kind({0})}, {add_kind({1}), add_kind({1})}};
    for (int32_t n = 0; n < 400; n++) {
        const int32_t x = n % 20, y = n / 20;
        ASSERT_NE(place(kinds[(x + y) % 2][x % 2], 300 + 800 * x, 300 + 800 * y), -1);
    }
    build_spatial_groups();
    EXPECT_EQ(groups().size(), 400u);
    EXPECT_EQ(supergroups().size(), 43u);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"### spatial supergroups overflowed internal buffer"});
}

} // namespace
