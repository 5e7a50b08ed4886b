// Procedures of the level's flow over a world of units: the unit test, the
// end of the level, lightning and cell changes.
#include "scripting/map_actions.h"

#include "game/flags.h"
#include "game/game_evaluation.h"
#include "game/tick_loop.h"
#include "units/units_fixture.h"
#include "world/local_projectile_groups.h"
#include "world/markers.h"
#include "world/mesh.h"
#include "world/projectiles.h"

#include "map_action_builders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace unit_tests;
using namespace map_action_tests;

// Cells are 512 units wide, so the centre of cell (8, 8) is at 8 * 512 + 256 = 4352 on both axes.
world_point2d cell_centre(int32_t x, int32_t y)
{
    return {x * 512 + 256, y * 512 + 256};
}

// Team 0: three units at cells (8, 8), (9, 8) and (20, 20); team 1: two at
// (10, 10) and (11, 10).
class LevelFlowUnits : public ListedUnits
{
  protected:
    void SetUp() override
    {
        ListedUnits::SetUp();
        // The palette entries have to be resolved before any unit is placed, since the placing
        // below goes by palette entry.
        for (auto& entry : palette)
            resolve_unit_marker(&entry);
        initialize_map_actions();
        initialize_map_actions_for_new_map();
        initialize_game_evaluation();
        initialize_game_evaluation_for_new_map();
        // The level is taken as running, past its planning phase, unless a test sets another
        // state.
        current_game_data->end_state = end_state_timed;
        // The order here fixes the indexes used throughout: units[0] to units[2] are team 0 and
        // units[3] and units[4] are team 1.
        for (auto [entry, x, y] : {std::tuple{0, 8, 8}, std::tuple{0, 9, 8}, std::tuple{0, 20, 20},
                                   std::tuple{1, 10, 10}, std::tuple{1, 11, 10}}) {
            const int16_t unit = place_at_cell(int16_t(entry), x, y);
            ASSERT_NE(get_monster(unit), nullptr);
            units.push_back(unit);
        }
    }
    // The game evaluation and the actions are taken down before the base fixture disposes of the
    // world they refer to, the reverse of the set-up.
    void TearDown() override
    {
        dispose_game_evaluation_for_map();
        dispose_map_actions();
        ListedUnits::TearDown();
    }
    // Actions refer to a unit by its marker identifier, not by its index in the monster table, so
    // the two must not be mixed up.
    int16_t marker_of(int16_t unit) const
    {
        return int16_t(get_monster(unit)->identifier);
    }
    // Turns positions in units into identifiers. The unit has to be alive when this is called,
    // because the identifier is read from its monster record; tests that delete units therefore
    // build their actions first.
    std::vector<int16_t> subjects(std::vector<int> which) const
    {
        std::vector<int16_t> identifiers;
        for (int n : which)
            identifiers.push_back(marker_of(units[size_t(n)]));
        return identifiers;
    }
    // Serves every parameter type whose element is four bytes wide: integers, fixed-point numbers,
    // distances, field names and definition indexes.
    static void add_long(int16_t action, tag name, int16_t type, int32_t value)
    {
        add_parameter(action, name, type, 1, &value);
    }
    // A flag can also be added with the value 0, which is different from leaving it out; the mesh
    // cell test relies on that.
    static void add_flag(int16_t action, tag name, int8_t value = 1)
    {
        add_parameter(action, name, map_action_parameter_flag, 1, &value);
    }
    static void add_points(int16_t action, tag name, std::vector<world_point2d> points)
    {
        add_parameter(action, name, map_action_parameter_world_point2d, int16_t(points.size()),
                      points.data());
    }
    void add_subjects(int16_t action, std::vector<int> which) const
    {
        std::vector<int16_t> identifiers = subjects(which);
        add_parameter(action, 'subj', map_action_parameter_monster_identifier,
                      int16_t(identifiers.size()), identifiers.data());
    }
    // Vitality and the drawn-bars flag belong to the object, while ammunition, action and
    // waypoints belong to the monster, so tests need both records.
    object_data* object_of(int n) const
    {
        return get_object(get_monster(units[size_t(n)])->object);
    }
    std::vector<int16_t> units;
};

using action_setup = std::function<void(int16_t)>;

TEST_F(LevelFlowUnits, UnitTestSetsFiltersAndTests)
{
    const world_point2d a = cell_centre(8, 8);
    // The square around cells 7-9 on both axes, clockwise with y up.
    const std::vector<world_point2d> square = {
        {7 * 512, 7 * 512}, {7 * 512, 10 * 512}, {10 * 512, 10 * 512}, {10 * 512, 7 * 512}};
    // Unit 1 stands inside the radius of 600 around unit 0, so it is the one that drops out when
    // 'igin' is set.
    get_monster(units[1])->flags |= 0x10000000; // the ignore mark
    get_monster(units[3])->ammunition = 5;
    // The lower of the two amounts decides: 'ammo' with 1 passes and with 2 fails, although the
    // average would be 3.5.
    get_monster(units[4])->ammunition = 2;
    // One unit at half and one at full vitality average 0.75, which is 0xC000 in 16.16 fixed
    // point. The cases sit on that edge: above 0xBFFF passes and below 0xC000 fails.
    object_of(3)->vitality = object_of(3)->maximum_vitality / 2;
    current_game_data->difficulty = 2;
    struct unit_case
    {
        const char*  name;
        action_setup setup;
        bool         passes;
    };
    // Each helper returns a function that adds parameters to an action created later. The values
    // are captured by copy, because the helper's own arguments are gone by then.
    auto team = [](int32_t number) {
        return [=](int16_t action) { add_long(action, 'team', map_action_parameter_integer, number); };
    };
    auto count_is = [](int32_t value) {
        return [=](int16_t action) { add_long(action, '___=', map_action_parameter_integer, value); };
    };
    // Applies the parts in the order given, so one case can combine a choice of units, a filter
    // and a test.
    auto both = [](std::vector<action_setup> parts) {
        return [=](int16_t action) {
            for (const action_setup& part : parts)
                part(action);
        };
    };
    auto fixed_test = [](tag name, int32_t value) {
        return [=](int16_t action) { add_long(action, name, map_action_parameter_fixed, value); };
    };
    auto integer_test = [](tag name, int32_t value) {
        return [=](int16_t action) { add_long(action, name, map_action_parameter_integer, value); };
    };
    auto flag = [](tag name) { return [=](int16_t action) { add_flag(action, name); }; };
    // A radius of 0 leaves 'crad' out, which is a case of its own; a negative radius is passed on
    // and matches nobody.
    auto radius_around = [](std::vector<world_point2d> points, int32_t radius) {
        return [=](int16_t action) {
            add_points(action, 'radi', points);
            if (radius)
                add_long(action, 'crad', map_action_parameter_world_distance, radius);
        };
    };
    // Unit 0 is at the centre and unit 1 is 512 away, so both lie within 600, and unit 2 is some
    // 8689 away. With two points the radius is their distance, 8000, which again gives two units.
    // One point without 'crad', or three points, filter nothing and all three count. The strength
    // ratio of three units to two is 1.5, or 0x18000, and both 'por>' and 'por<' accept equality.
    // Without team 1 the ratio passes even the largest threshold.
    const std::vector<unit_case> cases = {
        {"team 1", both({team(1), count_is(2)}), true},
        {"team 0", both({team(0), count_is(3)}), true},
        {"team 99", both({team(99), count_is(0)}), true},
        {"subjects", both({[&](int16_t action) { add_subjects(action, {0, 3, 4}); }, count_is(3)}), true},
        {"polygon open", both({team(0), [&](int16_t action) { add_points(action, 'poly', square); },
                               count_is(2)}), true},
        {"polygon closed", both({team(0), [&](int16_t action) {
                                     // The square runs from 3584 to 5120 on both axes, so units 0
                                     // and 1 are inside and unit 2 is not.
                                     add_points(action, 'poly', square);
                                     add_flag(action, 'clpo');
                                 }, count_is(2)}), true},
        {"polygon outside", both({team(0), [&](int16_t action) {
                                      add_points(action, 'poly', square);
                                      add_flag(action, 'clpo');
                                      // 'repo' turns the filter round: the units outside the
                                      // square are kept, which here is unit 2 alone.
                                      add_flag(action, 'repo');
                                  }, count_is(1)}), true},
        {"polygon of one point", both({team(0), [&](int16_t action) { add_points(action, 'poly', {a}); }}), true},
        {"polygon of two points", both({team(0), [&](int16_t action) { add_points(action, 'poly', {a, {0, 0}}); }}), true},
        {"radius", both({team(0), radius_around({a}, 600), count_is(2)}), true},
        {"radius outside", both({team(0), radius_around({a}, 600), flag('repo'), count_is(1)}), true},
        {"radius ignoring", both({team(0), radius_around({a}, 600), flag('igin'), count_is(1)}), true},
        {"radius of two points", both({team(0), radius_around({a, {a.x, a.y + 8000}}, 0), count_is(2)}), true},
        {"radius without crad", both({team(0), radius_around({a}, 0), count_is(3)}), true},
        {"radius of three points", both({team(0), radius_around({a, a, a}, 600), count_is(3)}), true},
        {"negative radius", both({team(0), radius_around({a}, -5), count_is(0)}), true},
        {"more than", both({team(0), integer_test('___>', 2)}), true},
        {"not more than", both({team(0), integer_test('___>', 3)}), false},
        {"fewer than", both({team(0), integer_test('___<', 3)}), false},
        {"ammunition", both({team(1), integer_test('ammo', 1)}), true},
        {"too little ammunition", both({team(1), integer_test('ammo', 2)}), false},
        {"vitality above", both({team(1), fixed_test('>vit', 0xBFFF)}), true},
        {"vitality below", both({team(1), fixed_test('<vit', 0xC000)}), false},
        {"power above", both({team(1), fixed_test('>pow', 12 * 65536 - 1)}), true},
        {"power below", both({team(1), fixed_test('<pow', 12 * 65536)}), false},
        {"mana", both({team(1), fixed_test('mana', -1)}), true},
        {"selected", both({team(1), flag('sele')}), false},
        {"taunting", both({team(1), flag('taun')}), false},
        {"ordered by the player", both({team(1), flag('user')}), false},
        {"holding", both({team(1), [](int16_t action) {
                              // The parameter's value is itself a field name, so it goes in as a
                              // tag and not as a number.
                              add_long(action, 'hold', map_action_parameter_field_name, 'flit');
                          }}), false},
        {"difficulty at least", integer_test('>dif', 2), true},
        {"difficulty at most", integer_test('<dif', 1), false},
        {"difficulty equal", integer_test('=dif', 2), true},
        {"difficulty", integer_test('diff', 3), false},
        {"strength ratio at least", both({[&](int16_t action) { add_subjects(action, {0, 1, 2, 3, 4}); },
                                          fixed_test('por>', 0x18000)}), true},
        {"strength ratio above", both({[&](int16_t action) { add_subjects(action, {0, 1, 2, 3, 4}); },
                                       fixed_test('por>', 0x18001)}), false},
        {"strength ratio at most", both({[&](int16_t action) { add_subjects(action, {0, 1, 2, 3, 4}); },
                                         fixed_test('por<', 0x18000)}), true},
        {"strength without team 1", both({team(0), fixed_test('por>', 0x7fffffff)}), true},
        {"far from waypoints", both({team(1), [&](int16_t action) { add_points(action, 'fwan', {a}); }}), false},
    };
    for (const unit_case& test : cases) {
        SCOPED_TRACE(test.name);
        // Every case gets a fresh action, so no stored count from an earlier case can affect the
        // result.
        const int16_t action = make_map_action('tuni');
        test.setup(action);
        const int16_t status = execute_map_action(action);
        // Polygons of one or two points only have to be read safely.
        if (std::string(test.name).find("polygon of") == std::string::npos) {
            EXPECT_EQ(status, test.passes ? map_action_status_succeeded : 0);
        }
        // The 8-byte state has to be there after every run, whether the test passed or failed.
        map_action_parameter_reference state;
        EXPECT_TRUE(find_map_action_parameter(&state, action, 0, '#glo', map_action_parameter_string));
        EXPECT_EQ(state.count, 8);
    }

    // The marks, selection, taunting and waypoints, once set.
    get_monster(units[3])->flags |= 0x8000000;
    object_of(3)->flags |= object_flag_bars_drawn;
    object_of(4)->flags |= object_flag_bars_drawn;
    get_monster(units[4])->action = monster_action_taunting;
    for (int n : {3, 4}) {
        get_monster(units[size_t(n)])->waypoint_count = 2;
        // Index 1 is the last of the two waypoints. It is put exactly 0x600 from the point, the
        // greatest distance that 'fwan' still accepts.
        get_monster(units[size_t(n)])->waypoints[1] = {a.x + 0x600, a.y};
    }
    for (tag name : {tag('user'), tag('sele'), tag('taun')}) {
        const int16_t action = make_map_action('tuni');
        add_long(action, 'team', map_action_parameter_integer, 1);
        add_flag(action, name);
        EXPECT_EQ(execute_map_action(action), map_action_status_succeeded) << tag_to_string(name);
    }
    const int16_t near = make_map_action('tuni');
    add_long(near, 'team', map_action_parameter_integer, 1);
    add_points(near, 'fwan', {a});
    EXPECT_EQ(execute_map_action(near), map_action_status_succeeded);
    // One unit further for one of the two is enough to fail, so both have to be within 0x600,
    // unlike the marks above. The same action is run again to show that it reads the waypoints
    // anew.
    get_monster(units[4])->waypoints[1].x++;
    EXPECT_EQ(execute_map_action(near), 0);
}

// Averages are taken over the largest number of units an action has seen, so the dead count as
// zero and are not left out. Each action must therefore run once with everybody alive before the
// first death.
TEST_F(LevelFlowUnits, AveragesKeepTheLargestCount)
{
    const int16_t average = make_map_action('tuni');
    add_subjects(average, {0, 1, 2, 3});
    // Three of four units at full vitality give exactly 0.75, or 0xC000. The test is a strict
    // "more than", so it passes with four alive and fails with three.
    add_long(average, '>vit', map_action_parameter_fixed, 0xC000);
    const int16_t power = make_map_action('tuni');
    add_subjects(power, {0, 1, 2, 3});
    // Each unit has a power of 12, so three out of four average 9, again exactly on the threshold.
    add_long(power, '>pow', map_action_parameter_fixed, 9 * 65536);
    const int16_t change = make_map_action('tuni');
    add_subjects(change, {0, 1, 2, 3});
    // The least change that counts is 0x1000, a sixteenth. Losing one unit in four moves the
    // average by a quarter, well above it.
    add_long(change, 'devi', map_action_parameter_fixed, 0x1000);
    const int16_t none_left = make_map_action('tuni');
    add_subjects(none_left, {0, 1});
    add_long(none_left, '___=', map_action_parameter_integer, 0);

    // Activation makes the next run a first run, which has nothing to compare with and only
    // records the value.
    activate_map_action(change);
    EXPECT_EQ(execute_map_action(average), map_action_status_succeeded);
    EXPECT_EQ(execute_map_action(power), map_action_status_succeeded);
    EXPECT_EQ(execute_map_action(change), 0); // the first run after activation
    EXPECT_EQ(execute_map_action(change), 0); // nothing changed
    EXPECT_EQ(execute_map_action(none_left), 0);

    // One of four dies: three quarters remain.
    delete_monster(units[0], 1);
    EXPECT_EQ(execute_map_action(average), 0);
    EXPECT_EQ(execute_map_action(power), 0);
    EXPECT_EQ(execute_map_action(change), map_action_status_succeeded);
    // Now both subjects of none_left are dead and its count of 0 is reached.
    delete_monster(units[1], 1);
    EXPECT_EQ(execute_map_action(none_left), map_action_status_succeeded);

    // A maximum vitality of 0 counts as nothing left.
    object_of(2)->maximum_vitality = 0;
    const int16_t zero = make_map_action('tuni');
    add_subjects(zero, {2});
    add_long(zero, '<vit', map_action_parameter_fixed, 1);
    EXPECT_EQ(execute_map_action(zero), map_action_status_succeeded);
}

TEST_F(LevelFlowUnits, ClosenessToEnemies)
{
    struct close_case
    {
        std::vector<int32_t> band;
        std::vector<int>     enemies; // empty: every other team
        bool                 passes;
    };
    // Unit 0 at (8, 8) and the team-1 unit at (10, 10): 1448 apart.
    const std::vector<close_case> cases = {
        {{1448}, {}, true},
        {{1440}, {}, false},
        {{100, 10000}, {}, true}, // a near-certain draw
        {{1448}, {2}, false},     // listed: the far team-0 unit only
        {{9000}, {2}, true},
    };
    // A band of two distances draws the limit at random between them, and a fixed seed makes that
    // draw the same on every run.
    set_random_seed(99);
    for (const close_case& test : cases) {
        const int16_t action = make_map_action('tuni');
        add_subjects(action, {0});
        add_parameter(action, 'clos', map_action_parameter_world_distance, int16_t(test.band.size()),
                      test.band.data());
        // An empty list leaves 'enem' out, which is what makes the procedure look at the other
        // teams by itself.
        if (!test.enemies.empty()) {
            std::vector<int16_t> enemies = subjects(test.enemies);
            add_parameter(action, 'enem', map_action_parameter_monster_identifier,
                          int16_t(enemies.size()), enemies.data());
        }
        EXPECT_EQ(execute_map_action(action), test.passes ? map_action_status_succeeded : 0)
            << test.band[0];
    }
}

// The 'ligh' flag gives the victory to team 0, and without it team 1 wins. The outcome becomes 1
// for a win by team 0, 2 if 'fail' is set as well, and 3 for team 1.
TEST_F(LevelFlowUnits, EndingTheLevel)
{
    game_data* game = current_game_data;
    struct end_case
    {
        const char*      name;
        int16_t          winner_before;
        std::vector<tag> flags;
        int16_t          winner;
        int16_t          outcome;
    };
    // Once team 0 has won, a later end changes nothing, so the marker value -7 survives. A win by
    // team 1 is not final: team 0 can still take it over.
    const std::vector<end_case> cases = {
        {"team 0 wins", -1, {'ligh'}, 0, 1},
        {"team 0 wins, failed", -1, {'ligh', 'fail'}, 0, 2},
        {"team 1 wins", -1, {}, 1, 3},
        {"already won", 0, {}, 0, -7},
        {"team 0 after team 1", 1, {'ligh'}, 0, 1},
    };
    for (const end_case& test : cases) {
        SCOPED_TRACE(test.name);
        game->winner_team = test.winner_before;
        game->outcome = -7;
        game->end_state = end_state_timed;
        // The game data is shared by the cases, so the mark of an ended game has to be cleared
        // along with the winner, or the next case would start in a finished level.
        game->runtime_flags &= ~runtime_flag_game_over;
        const int16_t action = make_map_action('endg');
        for (tag name : test.flags)
            add_flag(action, name);
        EXPECT_EQ(execute_map_action(action), 0);
        EXPECT_EQ(game->winner_team, test.winner);
        EXPECT_EQ(game->outcome, test.outcome);
        EXPECT_EQ(game->end_state, test.outcome == -7 ? end_state_timed : end_state_over);
    }

    // A second end after team 1 won keeps the end state and its countdown.
    game->winner_team = 1;
    game->end_state = end_state_over;
    // An arbitrary value that the action must leave alone: the winner changes to team 0, but a
    // countdown already running is not started again.
    game->countdown = 17;
    const int16_t again = make_map_action('endg');
    add_flag(again, 'ligh');
    add_flag(again, 'noce');
    execute_map_action(again);
    EXPECT_EQ(game->winner_team, 0);
    EXPECT_EQ(game->countdown, 17);
    // Units 0 to 2 are the winning team 0, and the two of team 1 must not celebrate.
    for (int n = 0; n < 5; n++)
        EXPECT_EQ(bool(get_monster(units[size_t(n)])->flags & monster_flag_celebrating), n < 3) << n;
}

// A projectile is launched only when all four parameters are there. The radius decides whether it
// has a target, not whether it is launched.
TEST_F(LevelFlowUnits, LightningStrikesTheNearestSubject)
{
    const int16_t bolt = add_projectile_definition('bolt', projectile_record());
    // Units 0 (at 6155 from the origin) and 3 (at 7603).
    struct lightning_case
    {
        std::vector<tag> missing;
        int32_t          radius;
        bool             launched;
        int16_t          target; // of units, -1 none
    };
    // A radius of 7000 reaches unit 0 at 6155 but not unit 3 at 7603. With 100 nobody is in reach,
    // and the projectile is still launched, with a target of -1.
    const std::vector<lightning_case> cases = {
        {{}, 7000, true, 0},
        {{}, 100, true, -1},
        {{'subj'}, 7000, false, -1},
        {{'soun'}, 7000, false, -1},
        {{'radi'}, 7000, false, -1},
        {{'proj'}, 7000, false, -1},
    };
    for (const lightning_case& test : cases) {
        auto missing = [&](tag name) {
            return std::find(test.missing.begin(), test.missing.end(), name) != test.missing.end();
        };
        SCOPED_TRACE(testing::Message() << test.radius << " " << test.missing.size());
        const int16_t action = make_map_action('ligh');
        if (!missing('subj'))
            add_subjects(action, {3, 0});
        const int16_t source = 7; // no source there: the origin
        if (!missing('soun'))
            add_parameter(action, 'soun', map_action_parameter_sound_source_identifier, 1, &source);
        if (!missing('radi'))
            add_long(action, 'radi', map_action_parameter_world_distance, test.radius);
        if (!missing('proj'))
            add_long(action, 'proj', map_action_parameter_projectile, bolt);
        // Projectiles of earlier cases may still be in the table, so the used slots are noted
        // first, and only a slot that was free before counts as the new launch.
        std::vector<bool> before;
        for (int16_t index = 0; index < 256; index++)
            before.push_back(get_projectile(index) != nullptr);
        EXPECT_EQ(execute_map_action(action), 0);
        int16_t launched = -1;
        for (int16_t index = 0; index < 256; index++)
            if (get_projectile(index) && !before[size_t(index)])
                launched = index;
        EXPECT_EQ(launched != -1, test.launched);
        // Cases without a launch have no projectile to look at, so the checks that follow would
        // read a null record.
        if (launched == -1)
            continue;
        const projectile_data* projectile = get_projectile(launched);
        EXPECT_EQ(projectile->definition_index, bolt);
        EXPECT_EQ(projectile->launch_scale, 256);
        EXPECT_EQ(projectile->owner, -1);
        EXPECT_EQ(projectile->target_unit, test.target == -1 ? -1 : units[size_t(test.target)]);
    }
}

TEST_F(LevelFlowUnits, MeshCellsChangeUnderTheUnits)
{
    const world_point2d under = cell_centre(10, 9);
    const int16_t       action = make_map_action('mece');
    // Without points there is nothing to change and the action does not succeed.
    EXPECT_EQ(execute_map_action(action), 0);
    // The points on either side of the valid one lie off the map, one below zero and one past the
    // last cell. They are skipped and the action still succeeds for the cell between them.
    add_points(action, 'pnts', {{-1, -1}, under, {cells_per_side * 512 + 10, 100}});
    add_flag(action, 'kill', 1);
    add_long(action, 'teco', map_action_parameter_integer, 6);
    // The flag is cleared on all units first, so that one found set afterwards must come from the
    // cell change.
    for (int16_t unit : units)
        get_monster(unit)->flags &= ~monster_flag_plan_movement;
    EXPECT_EQ(execute_map_action(action), map_action_status_succeeded);
    const mesh_cell* cell = get_mesh_cell(10, 9);
    EXPECT_TRUE(get_cell_flags(cell) & cell_flag_no_ground);
    // The terrain type 6 is written to both four-bit halves of the low byte, which gives 0x66.
    EXPECT_EQ(cell->flags_and_types & 0xFF, 0x66);
    // The unit on the next cell replans, the far one does not.
    EXPECT_TRUE(get_monster(units[3])->flags & monster_flag_plan_movement);
    EXPECT_FALSE(get_monster(units[2])->flags & monster_flag_plan_movement);

    const int16_t restore = make_map_action('mece');
    add_points(restore, 'pnts', {under});
    // The flag is present with the value 0, which gives the ground back; the number 300 does not
    // fit in four bits.
    add_flag(restore, 'kill', 0);
    add_long(restore, 'teco', map_action_parameter_integer, 300); // out of range: types kept
    EXPECT_EQ(execute_map_action(restore), map_action_status_succeeded);
    EXPECT_FALSE(get_cell_flags(cell) & cell_flag_no_ground);
    EXPECT_EQ(cell->flags_and_types & 0xFF, 0x66);
}

// 'lpgr': '__on' makes the groups of markers that made none yet (their flag
// 0x1 cleared); 'opac' (clamped) and '_off' act on the groups that exist.
TEST_F(LevelFlowUnits, LocalProjectileGroupsSwitchedByIdentifier)
{
    marker_palette_entry entry = {};
    entry.type = marker_type_local_projectile_group;
    entry.definition_index = add_local_group_definition('glow', local_group_record());
    // Adding to the palette and the markers may move their storage, so the list is set again
    // below, after the last push_back, with fresh pointers and counts.
    palette.push_back(entry);
    for (int16_t identifier : {int16_t{1500}, int16_t{1501}}) {
        marker_data marker = {};
        marker.type = marker_type_local_projectile_group;
        marker.identifier = identifier;
        marker.flags = 0x1; // not made at load
        marker.position = {4000, 4000, 0};
        // No group has been made from this marker yet, so it points to none. Making one fills in
        // the index and identifier that group_of follows.
        marker.created_index = -1;
        markers.push_back(marker);
    }
    set_marker_list(palette.data(), int32_t(palette.size()), markers.data(),
                    int32_t(markers.size()));
    // Switching on and off without naming a group is accepted: the action succeeds and makes
    // nothing, even though markers are waiting.
    const int16_t empty = make_map_action('lpgr');
    add_flag(empty, '__on');
    add_flag(empty, '_off');
    EXPECT_EQ(execute_map_action(empty), map_action_status_succeeded);
    EXPECT_EQ(count_local_projectile_groups(), 0);

    // Runs one action over the named markers. The opacity is always given, while '__on' and '_off'
    // are added only when asked for.
    auto switch_groups = [&](std::vector<int16_t> identifiers, bool on, int32_t opacity, bool off) {
        const int16_t action = make_map_action('lpgr');
        add_parameter(action, 'grou', map_action_parameter_local_projectile_group_identifier,
                      int16_t(identifiers.size()), identifiers.data());
        if (on)
            add_flag(action, '__on');
        add_long(action, 'opac', map_action_parameter_fixed, opacity);
        if (off)
            add_flag(action, '_off');
        EXPECT_EQ(execute_map_action(action), map_action_status_succeeded);
    };
    // Goes from the marker to its group by index and identifier together, so a slot reused by
    // another group would not be taken for this one. The marker must exist, as its fields are read
    // without a check.
    auto group_of = [](int16_t identifier) {
        const marker_data* marker = find_marker(marker_type_local_projectile_group, identifier);
        return get_local_projectile_group_with_identifier(marker->created_index,
                                                          marker->created_identifier);
    };
    // No marker has the identifier 7; it is passed over and the other two are still made.
    switch_groups({1500, 1501, 7}, true, 0x8000, false);
    switch_groups({1500, 1501}, true, 0x8000, false); // made once only
    EXPECT_EQ(count_local_projectile_groups(), 2);
    for (int16_t identifier : {int16_t{1500}, int16_t{1501}}) {
        ASSERT_NE(group_of(identifier), nullptr);
        EXPECT_EQ(group_of(identifier)->identifier, identifier);
        EXPECT_EQ(group_of(identifier)->opacity, 0x8000);
        // The cleared flag is what keeps the second '__on' from making the groups again, so the
        // count stays at 2.
        EXPECT_FALSE(find_marker(marker_type_local_projectile_group, identifier)->flags & 0x1);
    }
    // An opacity below zero is held at 0. Only 1501 is named, so 1500 goes on fading in.
    switch_groups({1501}, false, -5, true);
    EXPECT_EQ(group_of(1501)->opacity, 0);
    EXPECT_EQ(group_of(1501)->state, local_group_stopping);
    EXPECT_EQ(group_of(1500)->state, local_group_fading_in);
    // 0x18000 is 1.5 in fixed point and is held at 0xFFFF, the upper end.
    switch_groups({1500}, false, 0x18000, false);
    EXPECT_EQ(group_of(1500)->opacity, 0xFFFF);
}

TEST_F(LevelFlowUnits, TeamGoalAreas)
{
    // The fixture does not set up the flags, so this test does it and disposes of them itself at
    // the end.
    initialize_flags();
    initialize_flags_for_new_map();
    const std::vector<world_point2d> line = {{100, 200}, {300, 400}, {500, 600}};
    // 65536 would be team 0 if it were cut to 16 bits.
    for (int32_t team : {1, 99, 65536}) {
        const int16_t action = make_map_action('goal');
        add_long(action, 'team', map_action_parameter_integer, team);
        add_points(action, 'poly', line);
        EXPECT_EQ(execute_map_action(action), 0);
    }
    // Team 2 is valid but has no points, so its area has to stay unset.
    const int16_t without_points = make_map_action('goal');
    add_long(without_points, 'team', map_action_parameter_integer, 2);
    EXPECT_EQ(execute_map_action(without_points), 0);
    const flag_globals* globals = get_flag_globals();
    ASSERT_NE(globals, nullptr);
    for (int16_t team = 0; team < 16; team++)
        EXPECT_EQ(globals->goal_areas[team].set != 0, team == 1) << team;
    // The area comes from the first two points, (100, 200) and (300, 400); the third has no part
    // in the values checked here.
    EXPECT_EQ(globals->goal_areas[1].x0, 100);
    EXPECT_EQ(globals->goal_areas[1].y1, 400);
    dispose_flags_for_map();
}

} // namespace
