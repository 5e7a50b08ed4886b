// Attacks and targets: the firing solutions against worked values and a
// real arrow's flight, the choice of attack, the target search on a laid-out
// field, the rules of taking a target, and what happens around a shot.
#include "units/monster_attacks.h"

#include "game/game_data.h"
#include "units/monster_actions.h"
#include "units/monster_damage.h"
#include "units/units_fixture.h"
#include "world/models.h"
#include "world/models_fixture.h"
#include "world/projectiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace unit_tests;

// Cells are 512 units wide, so cell 10 has its centre at 10 * 512 + 256 = 5376.
world_distance cell_centre(int32_t cell)
{
    return cell * 512 + 256;
}

// Prepares two opposing sides, palette entries 0 and 1, and lets alliances change during the game.
// The helpers edit records directly, so a test can set up an aim or a projectile without going
// through the rules under test.
class Attacks : public ListedUnits
{
  protected:
    void SetUp() override
    {
        ListedUnits::SetUp();
        resolve_unit_marker(&palette[1]);
        current_game_data->game_flags |= game_flag_alliances_may_change;
    }
    // Returns the shared definition: a change made through it reaches all units of that kind and
    // lasts into the following cases.
    static monster_definition* kind_of(int16_t unit)
    {
        return get_monster_definition(get_monster(unit)->definition);
    }
    // Writes the target straight into the record, past the acceptance rules of set_monster_target.
    static void aim_at(int16_t unit, int16_t target)
    {
        monster_data* monster = get_monster(unit);
        monster->flags |= monster_flag_has_target | monster_flag_target_is_unit;
        monster->flags &= ~0x80000u; // not wary of it
        monster->target_unit = target;
    }
    // A falling shot's projectile: its body's gravity, speed factor 1.
    int16_t falling_projectile(int16_t gravity)
    {
        object_definition body = default_object_definition();
        body.gravity = gravity;
        projectile_definition shot = projectile_record();
        // The body must be added first, since the projectile refers to it by index.
        shot.object_definition_index = add_object_definition(next_tag(), body);
        shot.speed_scale = 256;
        return add_projectile_definition(next_tag(), shot);
    }
    // The count is added to the last character, so the tags run tg00, tg01 and so on, and after
    // tg09 continue with the next characters, not with tg10. What matters is that no two are equal
    // within a test.
    tag next_tag() { return 'tg00' + tags_made++; }
    int32_t tags_made = 0;
};

// |a - b| as angles, at most half a turn.
int32_t angle_error(angle a, angle b)
{
    // The mask wraps the difference into one turn. For 0xfff0 and 0x0010 it is 0xffe0, more than
    // half a turn, so the result is 0x10000 - 0xffe0 = 0x20.
    int32_t difference = (a - b) & 0xffff;
    return difference > 0x8000 ? 0x10000 - difference : difference;
}

TEST_F(Attacks, BallisticSolutionsMeetTheWorkedValues)
{
    // Worked by hand from the flight equations; elevations to one step of
    // the arcsine table (64).
    const struct
    {
        int16_t gravity, speed;
        int32_t horizontal, dz;
        // Two arcs can reach the same point, and this asks for the steeper one. For 400 on level
        // ground they are 15 and 75 degrees.
        bool    high;
        bool    solved;
        // Horizontal distance over horizontal speed: at 45 degrees 800 / 28.3 gives 28. In the row
        // without speed the fall alone counts, 100 = t * t at gravity 2, so 10.
        int16_t flight_time;
        // A full turn is 65536, so 45 degrees is 0x2000 and 15 degrees about 2731.
        angle   elevation;
    } cases[] = {
        {-2, 40, 800, 0, false, true, 28, 0x2000},   // the longest shot: 45 degrees
        {-2, 40, 400, 0, false, true, 10, 2731},     // 15 degrees
        {-2, 40, 400, 0, true, true, 39, 13653},     // 75 degrees
        {-2, 40, 400, 200, false, true, 14, 0x2000}, // up a slope
        {-2, 40, 400, 200, true, true, 32, 13029},
        {-2, 40, 400, -200, false, true, 10, static_cast<angle>(-2419)},
        {-2, 40, 10, 0, false, true, 40, 16340},     // the low arc takes under a tick
        {0, 40, 300, 400, false, true, 12, 9672},    // no gravity: the straight line
        {-2, 0, 0, -100, false, true, 10, 0},        // no speed, straight below
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.gravity << " " << test.speed << " "
                                        << test.horizontal << " " << test.dz << " " << test.high);
        int16_t       projectile = falling_projectile(test.gravity);
        world_point3d from = {1000, 1000, 300};
        world_point3d to = {1000 + test.horizontal, 1000, 300 + test.dz};
        // Neither start value is an expected result, so the checks also prove that both outputs
        // were written.
        int16_t       flight_time = -1;
        angle         elevation = 0x1234;
        EXPECT_EQ(compute_ballistic_solution(projectile, &from, &to, test.speed, &flight_time,
                                             &elevation, test.high),
                  test.solved);
        EXPECT_EQ(flight_time, test.flight_time);
        EXPECT_LE(angle_error(elevation, test.elevation), 64) << elevation;
        // A target within reach is left where it is; only one out of reach is moved, as the next
        // test shows.
        EXPECT_EQ(to.x, 1000 + test.horizontal);
    }
}

TEST_F(Attacks, ATargetOutOfReachIsPulledBackToTheLongestShot)
{
    // With speed 40 and gravity 2 the longest level shot is 40 * 40 / 2 = 800.
    int16_t       projectile = falling_projectile(-2);
    world_point3d from = {1000, 1000, 0};
    world_point3d to = {1000 + 600, 1000 + 800, 0}; // 1000 away; 800 is the reach
    int16_t       flight_time = -1;
    angle         elevation = 0;
    // The call reports failure yet still fills its outputs: 45 degrees, no flight time, and the
    // target moved to the farthest point that can be hit.
    EXPECT_FALSE(compute_ballistic_solution(projectile, &from, &to, 40, &flight_time, &elevation,
                                            false));
    EXPECT_EQ(flight_time, 0);
    EXPECT_EQ(elevation, 0x2000);
    // 2 (v cos e)(v sin e) / |g| with the tables' 1.14 cosine of 45 degrees.
    int32_t reach = std::abs(to.x - from.x) * 5 / 3;
    // The line runs 3 across to 4 along, so the distance is 5/3 of the x part: an x offset of 480
    // would mean the full 800. The lower bound allows for the rounded tables.
    EXPECT_GE(reach, 770);
    EXPECT_LE(reach, 800);
    // On the line through the old target 3 * dy equals 4 * dx, for example 480 and 640. The 8
    // allows for whole-unit coordinates.
    EXPECT_LE(std::abs((to.y - from.y) * 3 - (to.x - from.x) * 4), 8); // along the same line
}

TEST_F(Attacks, FixedAnglesAndHeightsGiveTheirSpeedsAndRanges)
{
    int16_t       projectile = falling_projectile(-2);
    world_point3d from = {1000, 1000, 0};
    world_point3d to = {1400, 1000, 0};
    // The speed goes in as the most the attack can give and comes out as what the shot needs.
    int16_t       speed = 40, flight_time = -1;
    EXPECT_TRUE(compute_fixed_speed_solution(projectile, &from, &to, &speed, &flight_time, 0x2000));
    EXPECT_EQ(speed, 28); // 400 / (cos 45 × 20)
    // At 45 degrees the shot would rise 400 over this distance, and gravity 2 takes back t * t, so
    // t is 20.
    EXPECT_EQ(flight_time, 20);
    speed = 20; // 28 is more than the attack has
    EXPECT_FALSE(compute_fixed_speed_solution(projectile, &from, &to, &speed, &flight_time, 0x2000));
    // Set again because the calls may write to it, and so that the next failure is not due to a
    // low speed.
    speed = 40;
    // Without gravity a shot fired upwards does not come down to a level target.
    EXPECT_FALSE(compute_fixed_speed_solution(falling_projectile(0), &from, &to, &speed,
                                              &flight_time, 0x2000));
    // Origin and target are the same point, so there is no distance to solve for.
    EXPECT_FALSE(compute_fixed_speed_solution(projectile, &from, &from, &speed, &flight_time, 0x2000));

    const struct
    {
        // The height difference changes the maximum range: 100 adds 339, giving 1339. The drop of
        // 1000 would push it below the minimum, so it stops at 512. A speed sum of zero or less
        // leaves it alone.
        int32_t dz, speed_sum, minimum, maximum, expected;
    } ranges[] = {
        {100, 60, 0, 1000, 1339}, // 222822 × 100 >> 16
        {-1000, 60, 512, 1000, 512},
        {100, 0, 0, 1000, 1000},
        {100, -5, 0, 1000, 1000},
    };
    for (const auto& test : ranges) {
        // A copy, since the function changes the maximum in place.
        int32_t maximum = test.maximum;
        extend_range_for_height(test.dz, test.speed_sum, test.minimum, &maximum);
        EXPECT_EQ(maximum, test.expected) << test.dz << " " << test.speed_sum;
    }
}

TEST_F(Attacks, AnArrowShotAtAStandingTargetLandsOnIt)
{
    // The target stands 100 high with radius 50; the shot leaves from 50 up
    // and is aimed three quarters up the target.
    int16_t projectile = falling_projectile(-1);
    // With speed 40 and gravity 1 the reach is 40 * 40 = 1600, so all three ranges have a
    // solution.
    for (int32_t range : {400, 900, 1400}) {
        SCOPED_TRACE(range);
        world_point3d from = {1000, 3000, 50};
        world_point3d to = {1000 + range, 3000, 75};
        int16_t       flight_time = 0;
        angle         elevation = 0;
        ASSERT_TRUE(compute_ballistic_solution(projectile, &from, &to, 40, &flight_time,
                                               &elevation, false));
        projectile_launch launch = {};
        launch.definition_index = projectile;
        launch.origin = from;
        launch.launch_scale = 256;
        // Index 0 would name a real unit or object, so "none" has to be written as -1 over the
        // zeroed record.
        launch.owner = launch.parent = launch.source_object = launch.target_unit = -1;
        vector3d_from_angles(&launch.velocity, 40, 0, elevation);
        int16_t flying = new_projectile(&launch);
        ASSERT_NE(flying, -1);
        bool landed = false;
        // Five ticks beyond the computed time allow for rounding. The loop also ends once the
        // projectile is gone.
        for (int32_t tick = 0; tick <= flight_time + 5 && get_projectile(flying); ++tick) {
            const object_data* object = get_object(get_projectile(flying)->object_index);
            // Only x and z are compared, because the shot flies along x and both ends share y =
            // 3000.
            int32_t            off = std::abs(object->position.x - to.x);
            if (off <= 50 && object->position.z >= 0 && object->position.z <= 100)
                landed = true;
            update_projectiles();
        }
        EXPECT_TRUE(landed);
        // Frees a projectile that is still in the air, so the next range starts without it.
        if (get_projectile(flying))
            free_projectile(flying);
    }
}

// The attack fields a case sets; the rest stay as the fixture has them.
struct attack_setup
{
    uint16_t flags;
    int16_t  minimum, maximum;
};

TEST_F(Attacks, TheChoiceOfAttackFollowsModesRangesAndRequirements)
{
    const uint32_t special = monster_flag_special_ability, alternate = 0x200000;
    const struct
    {
        const char*  name;
        // With mode 0 an attack out of range may be returned when none is in range, while mode 1
        // then returns -1. Mode 2 takes a special attack whatever its range, and mode 3 the final
        // one.
        int16_t      mode;
        uint32_t     flags;
        bool         flier_target;
        bool         point_target;
        // Three slots, of which only the first count are copied to the kind. A row that lists
        // fewer leaves the rest zero.
        attack_setup attacks[3];
        int16_t      count;
        // Index of the chosen attack, or -1 for none.
        int16_t      expected;
    } cases[] = {
        {"first in range", 0, 0, false, false, {{0, 0, 500}, {0, 0, 3000}, {0, 0, 3000}}, 3, 1},
        {"too close never replaces too far", 0, 0, false, false, {{0, 0, 500}, {0, 2000, 3000}}, 2, 0},
        {"too far replaces too close", 0, 0, false, false, {{0, 2000, 3000}, {0, 0, 500}}, 2, 1},
        {"else the last usable", 0, 0, false, false, {{0, 0, 500}, {0, 0, 600}}, 2, 1},
        {"in range now: none", 1, 0, false, false, {{0, 0, 500}, {0, 2000, 3000}}, 2, -1},
        {"in range now", 1, 0, false, false, {{0, 0, 500}, {0, 0, 3000}}, 2, 1},
        {"special only when asked", 0, 0, false, false, {{0x80, 0, 3000}, {0, 0, 3000}}, 2, 1},
        {"asked: only special", 0, special, false, false, {{0, 0, 3000}, {0x80, 0, 3000}}, 2, 1},
        {"asked: nothing else", 0, special, false, false, {{0, 0, 3000}}, 1, -1},
        {"special mode ignores range", 2, 0, false, false, {{0, 0, 3000}, {0x80, 0, 10}}, 2, 1},
        {"final attack", 3, 0, false, false, {{0x80, 0, 3000}, {0xC0, 0, 10}}, 2, 1},
        {"ammunition", 0, 0, false, false, {{0x10, 0, 3000}, {0, 0, 3000}}, 2, 1},
        {"held object", 0, 0, false, false, {{0x20, 0, 3000}, {0, 0, 3000}}, 2, 1},
        {"class 0 alternate", 0, alternate, false, false, {{0, 0, 3000}, {0x200, 0, 3000}}, 2, 1},
        {"alternate outside mode 0", 1, alternate, false, false, {{0, 0, 3000}, {0x200, 0, 3000}}, 2, 0},
        {"only fliers", 0, 0, false, false, {{0x800, 0, 3000}, {0, 0, 3000}}, 2, 1},
        {"never fliers", 0, 0, true, false, {{0x1000, 0, 3000}, {0, 0, 3000}}, 2, 1},
        {"fliers", 0, 0, true, false, {{0x800, 0, 3000}, {0, 0, 3000}}, 2, 0},
        {"not aimed at a point", 0, 0, false, true, {{0x40, 0, 3000}, {0, 0, 3000}}, 2, 1},
    };
    int16_t unit = place(0, 2000, 2000);
    // The target is 1000 away in each case. A maximum of 500 therefore makes it too far and a
    // minimum of 2000 too close.
    int16_t enemy = place(1, 3000, 2000);
    monster_definition* kind = kind_of(unit);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        monster_data* monster = get_monster(unit);
        // Drops the unit or point target of the previous case, so that the two kinds of target
        // never mix.
        clear_monster_target(monster);
        if (test.point_target) {
            monster->flags |= monster_flag_has_target | monster_flag_target_is_point;
            // The same spot as the enemy, so the range does not differ between point and unit
            // targets.
            monster->target_point = {3000, 2000};
        } else {
            aim_at(unit, enemy);
        }
        monster->flags = (monster->flags & ~(special | alternate)) | test.flags;
        // No ammunition and nothing held, so attacks that need either, flags 0x10 and 0x20, are
        // ruled out in their rows.
        monster->ammunition = 0;
        monster->held_object = -1;
        // The flag is set through the unit's kind although the rows are about the target, so this
        // depends on palette entries 0 and 1 sharing one kind.
        kind->flags = test.flier_target ? kind->flags | monster_flag_counts_as_flier
                                        : kind->flags & ~monster_flag_counts_as_flier;
        kind->attack_count = test.count;
        for (int16_t index = 0; index < test.count; ++index) {
            kind->attacks[index].flags = test.attacks[index].flags;
            kind->attacks[index].minimum_range = test.attacks[index].minimum;
            kind->attacks[index].maximum_range = test.attacks[index].maximum;
            // Costs nothing, so that power does not decide any row. It is tested separately below.
            kind->attacks[index].power_cost = 0;
        }
        EXPECT_EQ(choose_monster_attack(unit, test.mode), test.expected);
    }
    // Power beyond what the unit has rules an attack out.
    clear_monster_target(get_monster(unit));
    aim_at(unit, enemy);
    kind->attack_count = 2;
    // Both attacks become equal, and only the cost, one more than the unit's power, sets the first
    // apart.
    kind->attacks[0] = kind->attacks[1];
    kind->attacks[0].power_cost = static_cast<int16_t>(get_monster(unit)->power + 1);
    EXPECT_EQ(choose_monster_attack(unit, 0), 1);
}

TEST_F(Attacks, TheSearchSquareLiesAheadOfTheUnit)
{
    // Vision 2048: a square of 5 cells; facing east it covers columns 9-13
    // around a unit in column 10, facing west 7-11; centred 8-12.
    const struct
    {
        // 0 is east and 0x8000 west. Facing 0x4000 moves the square along the rows, so the columns
        // stay centred on the unit.
        angle   facing;
        bool    panicked;
        int32_t enemy_column;
        bool    found;
    } cases[] = {
        {0, false, 13, true},       {0, false, 9, true},       {0, false, 8, false},
        {0x8000, false, 7, true},   {0x8000, false, 12, false}, {0x4000, false, 10, true},
        {0, true, 7, true},         // panicked: 20 cells, centred
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.facing << " " << test.enemy_column);
        // Each case starts from an empty map, or enemies of earlier cases would be found too.
        initialize_monsters_for_new_map();
        reset_world();
        int16_t unit = place_at_cell(0, 10, 10, 0, test.facing);
        int16_t enemy = place_at_cell(1, test.enemy_column, 10);
        if (test.panicked)
            get_monster(unit)->flags2 |= 0x4000;
        EXPECT_EQ(find_monster_target(unit, 0), test.found ? enemy : -1);
    }
}

// Three enemies within the search square separate the rules one at a time: score first, then
// distance, then search order.
TEST_F(Attacks, TheBestScoreWinsThenTheNearerThenTheFirstFound)
{
    int16_t unit = place_at_cell(0, 10, 10);
    int16_t far = place_at_cell(1, 13, 10);
    int16_t near = place_at_cell(1, 12, 11);
    // Two columns and one row away is closer than three columns, 1145 against 1536 units.
    EXPECT_EQ(find_monster_target(unit, 0), near);
    // One that targets the unit scores more, even further away.
    aim_at(far, unit);
    EXPECT_EQ(find_monster_target(unit, 0), far);
    // A full tie goes to the first found: rows, then columns.
    clear_monster_target(get_monster(far));
    int16_t above = place_at_cell(1, 12, 9);
    // Both are two columns and one row away. Row 9 is searched before row 11.
    EXPECT_EQ(find_monster_target(unit, 0), above);
    // Marked candidates are never found.
    get_monster(above)->flags2 |= monster_flag2_never_searched;
    EXPECT_EQ(find_monster_target(unit, 0), near);
    // Replacing a dead target skips the current one.
    aim_at(unit, near);
    // Mode 1 is the search that replaces a dead target, so it leaves out the current one although
    // it would win.
    EXPECT_NE(find_monster_target(unit, 1), near);
}

TEST_F(Attacks, AnIdleSearchOnlyJoinsAFightOfItsOwnKind)
{
    int16_t unit = place_at_cell(0, 10, 10);
    int16_t enemy = place_at_cell(1, 11, 10);
    // The enemy stands in the next cell, but in mode 3 nearness is not enough while no ally is
    // fighting it.
    EXPECT_EQ(find_monster_target(unit, 3), -1);
    int16_t friend_unit = place_at_cell(0, 11, 11);
    aim_at(friend_unit, enemy);
    // The enemy is found through the ally that aims at it.
    EXPECT_EQ(find_monster_target(unit, 3), enemy);
    // An ally that was ordered to attack offers nothing.
    get_monster(friend_unit)->flags |= monster_flag_ordered_attack;
    EXPECT_EQ(find_monster_target(unit, 3), -1);
}

// Each row places a unit, a candidate and perhaps a current target on one line and asks
// set_monster_target to switch. The refused rows also check that the old state stays as it was.
TEST_F(Attacks, TakingATargetFollowsTheOrdersClassesAndDistances)
{
    enum current_target
    {
        none,
        near_current,
        far_current
    };
    const struct
    {
        const char*    name;
        current_target current;
        uint32_t       flags;
        bool           candidate_targets_unit;
        // Mode 0 is a plain request, mode 1 overrides an ordered target, and mode 4 is a
        // collision, which drops the demand for being nearer by 2048.
        int16_t        mode;
        int16_t        monster_class;
        bool           switches_by_angle;
        bool           accepted;
        // Expected state of bit 0x80000 after an accepted switch. The refused rows do not check
        // it.
        bool           wary;
    } cases[] = {
        {"no target yet", none, 0, false, 0, 0, false, true, true},
        {"class 1 is never wary", none, 0, false, 0, 1, false, true, false},
        {"class 2 without a target is wary", none, 0, false, 0, 2, false, true, true},
        {"class 7 is never wary", none, 0, false, 0, 7, false, true, false},
        {"ordered target kept", none, monster_flag_ordered_target, false, 0, 0, false, false, false},
        {"forced over an order", none, monster_flag_ordered_target, false, 1, 0, false, true, true},
        {"a candidate not after the unit", near_current, 0, false, 0, 0, false, false, false},
        {"not nearer by 2048", near_current, 0, true, 0, 0, false, false, false},
        {"nearer by more than 2048", far_current, 0, true, 0, 0, false, true, true},
        {"script target kept", far_current, monster_flag_script_target, true, 0, 0, false, false,
         false},
        {"collision", near_current, 0, true, 4, 0, false, true, true},
        {"collision by angle: not enough", near_current, 0, true, 4, 0, true, false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        initialize_monsters_for_new_map();
        reset_world();
        int16_t unit = place(0, 4000, 4000);
        // The candidate east; the current target east and further along
        // (near: 500 beyond it, far: 3000 beyond it).
        int16_t candidate = place(1, 5000, 4000);
        // The definition outlives the case, so the class and the collision flag are written in
        // both directions each time.
        kind_of(unit)->monster_class = test.monster_class;
        kind_of(unit)->flags = test.switches_by_angle
                                   ? kind_of(unit)->flags | monster_flag_switches_targets_on_collision
                                   : kind_of(unit)->flags & ~monster_flag_switches_targets_on_collision;
        if (test.current != none) {
            // The candidate is 1000 away and the current target 1500 or 4000, so the candidate is
            // nearer by 500 or by 3000. Only the second exceeds 2048.
            int16_t current = place(1, test.current == near_current ? 5500 : 8000, 4000);
            aim_at(unit, current);
        }
        if (test.candidate_targets_unit)
            aim_at(candidate, unit);
        // Added after the aim, so the order or script flag applies to the target the unit already
        // has.
        get_monster(unit)->flags |= test.flags;
        EXPECT_EQ(set_monster_target(unit, candidate, test.mode), test.accepted);
        const monster_data* monster = get_monster(unit);
        // Also covers refusals: the unit must then hold its former target or none.
        EXPECT_EQ(monster->target_unit == candidate, test.accepted);
        if (test.accepted) {
            // All four bits of the mask have to be set together, whatever the row.
            EXPECT_EQ(monster->flags & 0x8029, 0x8029u);
            EXPECT_EQ((monster->flags & 0x80000) != 0, test.wary);
        }
    }
}

TEST_F(Attacks, AlliesAreNeverTakenAsTargets)
{
    int16_t unit = place(0, 4000, 4000);
    int16_t ally = place(0, 4500, 4000);
    // Mode 1 overrides an ordered target in the table above, yet it does not get past the
    // alliance.
    EXPECT_FALSE(set_monster_target(unit, ally, 1));
    EXPECT_EQ(get_monster(unit)->target_unit, -1);
}

TEST_F(Attacks, TheGroundBlocksALowLineOfFire)
{
    // A ridge 300 high across columns 12-13.
    for (int32_t y = 0; y < cells_per_side; ++y)
        for (int32_t x = 12; x <= 13; ++x)
            cells[size_t(x + y * cells_per_side)].height = 300;
    // The heights were written straight into the cells, so the mesh has to be brought up to date
    // before any line is tested.
    recalculate_mesh_cells(0, 0, cells_per_side, cells_per_side);
    world_point3d from = {cell_centre(10), cell_centre(10), 50};
    world_point3d to = {cell_centre(15), cell_centre(10), 50};
    // The ridge begins at 12 * 512 = 6144, which is 768 from the start and within the tested
    // stretch.
    EXPECT_TRUE(line_of_fire_hits_ground(&from, &to, 0));
    // At 67.5 degrees the line is far above 300 when it reaches the ridge.
    EXPECT_FALSE(line_of_fire_hits_ground(&from, &to, 0x3000)); // rising steeply
    // Only the first 2560 units are tested.
    world_point3d far_from = {cell_centre(2), cell_centre(10), 50};
    // From column 2 the ridge is 6144 - 1280 = 4864 away, beyond the tested 2560, so it goes
    // unnoticed.
    EXPECT_FALSE(line_of_fire_hits_ground(&far_from, &to, 0));
    // Under a ceiling the cells crossed are walked for terrain type 15.
    header.mesh_flags |= mesh_flag_ceiling;
    // The same ridge no longer counts under a ceiling.
    EXPECT_FALSE(line_of_fire_hits_ground(&from, &to, 0));
    // The low four bits hold the type, so this makes column 14 type 15. It lies between the two
    // ends of the line.
    cells[size_t(14 + 10 * cells_per_side)].flags_and_types |= 0x0F;
    EXPECT_TRUE(line_of_fire_hits_ground(&from, &to, 0));
}

TEST_F(Attacks, AShotAtAnAlliedTeamBreaksTheAlliance)
{
    int16_t unit = place(0, 2000, 2000);
    int16_t other = place(1, 2100, 2000);
    // An alliance has two directions, set one by one, which lets the checks below show that only
    // the shooter's side is broken.
    set_team_alliance(0, 1, 1);
    set_team_alliance(1, 0, 1);
    monster_definition* kind = kind_of(unit);
    kind->attack_count = 1;
    kind->attacks[0].flags = 0x40; // not aimed: straight ahead
    kind->attacks[0].skip_threshold = 0;
    kind->attacks[0].recovery_ticks = 30;
    kind->attacks[0].recovery_reduction = 2;
    aim_at(unit, other);
    get_monster(unit)->experience = 9; // counts as level 5
    // Zero, so the unit is not still recovering when asked to attack.
    get_monster(unit)->countdown = 0;
    EXPECT_TRUE(use_monster_attack(unit, 0, 1));
    EXPECT_FALSE(are_teams_allied(0, 1));
    EXPECT_TRUE(are_teams_allied(1, 0));
    int16_t recovery = get_monster(unit)->countdown;
    // Level 5 takes 2 ticks each off the 30, leaving 20, and up to 2 more are accepted.
    EXPECT_GE(recovery, 30 - 5 * 2);
    EXPECT_LE(recovery, 30 - 5 * 2 + 2);
    // A shot held back by the skip threshold still recovers.
    get_monster(unit)->flags &= ~0x2000u;
    kind->attacks[0].skip_threshold = 0xffff;
    get_monster(unit)->countdown = 0;
    // No shot is reported, but the countdown is set all the same, so a held-back unit cannot try
    // again on the next tick.
    EXPECT_FALSE(use_monster_attack(unit, 0, 1));
    EXPECT_GE(get_monster(unit)->countdown, 20);
}

TEST_F(Attacks, AUnitWhoseTargetLeavesLooksNearItThenNearTheTargetThenIdles)
{
    int16_t unit = place_at_cell(0, 10, 10);
    int16_t target = place_at_cell(1, 12, 10);
    int16_t next = place_at_cell(1, 13, 11);
    aim_at(unit, target);
    delete_monster(target, 1);
    // Removing the target makes the unit search at once, within the same call.
    EXPECT_EQ(get_monster(unit)->target_unit, next);
    delete_monster(next, 1);
    // With no enemy left the search finds nothing, and the unit ends idle and without a target.
    EXPECT_EQ(get_monster(unit)->target_unit, -1);
    EXPECT_EQ(get_monster(unit)->action, monster_action_idle);
    EXPECT_TRUE(get_monster(unit)->flags & monster_flag_idle_ready);
}

TEST_F(Attacks, AUnitOutOfPlayForgetsARemovedTargetWithoutLookingForAnother)
{
    int16_t unit = place_at_cell(0, 10, 10);
    int16_t target = place_at_cell(1, 12, 10);
    // An enemy that a unit in play would switch to, as in the test before. Being out of play is
    // what prevents it.
    place_at_cell(1, 13, 11);
    aim_at(unit, target);
    // The attacker index names the same unit and has to be forgotten as well, or it would point at
    // whatever takes the slot.
    get_monster(unit)->last_attacker = target;
    get_monster(unit)->flags |= monster_flag_out_of_play;
    delete_monster(target, 1);
    const monster_data* monster = get_monster(unit);
    EXPECT_EQ(monster->target_unit, -1);
    EXPECT_EQ(monster->last_attacker, -1);
    EXPECT_FALSE(monster->flags & monster_flag_has_target);
    // The freed slot goes to a newcomer; the unit comes back aiming at nobody.
    EXPECT_EQ(place_at_cell(1, 14, 10), target);
    // The index the unit once aimed at now belongs to a newcomer, so a leftover target would
    // become a wrong one here.
    return_monster_to_play(unit);
    EXPECT_EQ(get_monster(unit)->target_unit, -1);
}

// The models' test panel (height 100 over cells 9-10 both ways, covered
// where y > x) stands between a raised shooter and its target, so a shot
// aimed over it meets it; a unit told to ignore models shoots anyway.
TEST_F(Attacks, AModelInTheWayHoldsTheShotBackUnlessTheUnitIgnoresModels)
{
    // The model tables have to exist before the geometry and model tags are added and a model is
    // placed.
    initialize_models();
    initialize_models_for_new_map();
    add_tag('geom', model_tests::geometry_tag, model_tests::stored_geometry().data(),
            model_tests::stored_geometry().size());
    add_tag('mode', model_tests::model_tag, model_tests::stored_model().data(),
            model_tests::stored_model().size(), 4);
    object_definition body = default_object_definition();
    body.flags |= object_definition_hovers; // a solution at any range
    projectile_definition shot = projectile_record();
    shot.object_definition_index = add_object_definition(next_tag(), body);
    const int16_t projectile = add_projectile_definition(next_tag(), shot);

    // The shot runs along x = 4700 from y = 4300 to 5900 and so crosses cells 9 and 10, which span
    // 4608 to 5632.
    int16_t unit = place(0, 4700, 4300);
    int16_t target = place(1, 4700, 5900);
    ASSERT_NE(unit, -1);
    ASSERT_NE(target, -1);
    // Raised above the panel's 100, so the shot starts over its top and comes down towards the
    // target behind it.
    get_object(get_monster(unit)->object)->position.z = 150;
    monster_definition* kind = kind_of(unit);
    kind->attack_count = 1;
    // Clears the fixture's values, so that only the three fields below differ from zero. The range
    // of 3000 covers the 1600 to the target.
    kind->attacks[0] = {};
    kind->attacks[0].projectile_index = projectile;
    kind->attacks[0].maximum_range = 3000;
    kind->attacks[0].launch_speed = 40;
    const struct
    {
        const char* name;
        bool        model;
        bool        ignores_models;
        bool        aims;
    } cases[] = {
        {"open ground", false, false, true},
        {"a model in the way", true, false, false},
        {"a model the unit ignores", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t model = -1;
        if (c.model) {
            model_request request = {
                resolve_definition_index(&model_definition_group, model_tests::model_tag), 1,
                {5120, 5120, 0}, 0x4000, 0xC000, -1};
            model = new_model(&request);
            ASSERT_NE(model, -1);
        }
        // Aimed afresh in each case, because the attack before may have changed the unit's target
        // state.
        aim_at(unit, target);
        monster_data* monster = get_monster(unit);
        // Written both ways, so the result does not depend on the order of the cases.
        monster->flags2 = static_cast<uint16_t>(
            c.ignores_models ? monster->flags2 | monster_flag2_skips_models
                             : monster->flags2 & ~monster_flag2_skips_models);
        monster->countdown = 0;
        EXPECT_EQ(use_monster_attack(unit, 0, 0), c.aims);
        // The next case must start without this model, or two would stand in the way.
        if (model != -1)
            delete_model(model);
    }
    dispose_models();
}

// A unit keeps its effect group's identifier: stopping it through an index
// whose slot another group took since leaves that group running.
TEST_F(Attacks, AUnitStopsOnlyTheEffectGroupItStarted)
{
    // Added before the groups are resolved, so that resolving can find it.
    add_local_group_definition('coef', local_group_record());
    resolve_monster_effect_groups();
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale);
        const int16_t unit = place(0, 2000, 2000);
        ASSERT_NE(unit, -1);
        monster_data* monster = get_monster(unit);
        // The unit keeps an index and an identifier. The index finds the slot, and the identifier
        // tells whether the slot still holds the same group.
        monster->effect_group = start_monster_effect_group(monster, 'coef');
        monster->effect_group_identifier = get_local_projectile_group_identifier(monster->effect_group);
        int16_t watched = monster->effect_group;
        ASSERT_NE(watched, -1);
        if (stale) {
            delete_local_projectile_group(watched);
            // The new group must get the very same index, otherwise the stale case would test
            // nothing.
            ASSERT_EQ(start_monster_effect_group(monster, 'coef'), watched);
        }
        stop_monster_effect_group(monster);
        // The unit forgets its group in both cases, even when there was nothing of its own left to
        // stop.
        EXPECT_EQ(monster->effect_group, -1);
        EXPECT_EQ(monster->effect_group_identifier, -1);
        // The group that took the slot is still fading in, untouched by the stop. The unit's own
        // group is stopping.
        EXPECT_EQ(get_local_projectile_group(watched)->state,
                  stale ? local_group_fading_in : local_group_stopping);
        delete_local_projectile_group(watched);
        delete_monster(unit, monster_removal_removed);
    }
}

// Answers the hiding query with yes. Passing a null pointer instead stands for the lock being off.
bool lock_on()
{
    return true;
}

// The lock's remains: only a killed unit whose marker and definition allow
// it, and only while this machine's lock is on.
TEST_F(Attacks, AKilledUnitLeavesTheLocksRemainsWhenAllowed)
{
    const struct
    {
        const char* name;
        bool        lock;
        uint32_t    marker_flags;
        uint32_t    definition_flags;
        bool        killed;
        // How many local projectile groups the death or removal adds. Only the first row meets all
        // the conditions.
        int         started;
    } cases[] = {
        {"killed under the lock", true, 0, 0, true, 1},
        {"killed without the lock", false, 0, 0, true, 0},
        {"removed, not killed", true, 0, 0, false, 0},
        {"a marker without arrival effects", true, unit_marker_flag_starts_out_of_play, 0, true, 0},
        {"a definition without remains", true, 0, monster_flag_no_kill_response, true, 0},
    };
    add_local_group_definition('nobd', local_group_record());
    resolve_monster_effect_groups();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A removed unit's marker keeps its index, which the next case's unit
        // takes again: only this case's marker may answer for it.
        for (marker_data& marker : markers)
            marker.created_index = -1;
        int16_t unit = place(0, 2000, 2000, c.marker_flags);
        ASSERT_NE(unit, -1);
        monster_definition* kind = kind_of(unit);
        // Saved and put back at the end of the case, because the kind is shared with the units of
        // the later cases.
        const uint32_t      kept_flags = kind->flags;
        kind->flags |= c.definition_flags;
        set_projectile_hiding_query(c.lock ? lock_on : nullptr);
        // The difference is compared, not the total, since groups from earlier cases may still be
        // running.
        const int before = count_local_projectile_groups();
        if (c.killed)
            kill_monster(unit, nullptr, nullptr, death_kind_normal);
        else
            delete_monster(unit, monster_removal_removed);
        EXPECT_EQ(count_local_projectile_groups() - before, c.started);
        // The query is global, so it is taken back before the next case and before other tests
        // run.
        set_projectile_hiding_query(nullptr);
        kind->flags = kept_flags;
    }
}

} // namespace
