// Platoons drawing their state, squads registering, marching along
// waypoints squad by squad, guarding and attacking, and squad set-up
// splitting a group by templates, on units of the army fixture.
#include "scripting/procedures/platoon_procedures.h"

#include "base/world_math.h"
#include "scripting/squad_tactics_fixture.h"
#include "world/objects.h"

#include <string>

namespace {

using namespace unit_tests;

class Platoons : public SquadTactics
{
  protected:
    // A platoon centred on (4000, 4000) facing east with two squads of four
    // 500 west and east of its centre, and a state action of the tag.
    void make_platoon(tag state_tag)
    {
        ours = add_kind({0});
        platoon = make_action('plat');
        put(platoon, 'cent', map_action_parameter_world_point2d,
            std::vector<world_point2d>{{4000, 4000}});
        put(platoon, 'faci', map_action_parameter_angle, std::vector<int16_t>{0});
        for (int16_t n = 0; n < 2; n++) {
            squads[n] = make_action('squa');
            units[n] = place_many(ours, 4, 3500 + 1000 * n, 4000);
            put_units(squads[n], 'subj', units[n]);
            put(squads[n], 'cent', map_action_parameter_world_point2d,
                std::vector<world_point2d>{{3500 + 1000 * n, 4000}});
            // The second squad differs from the first in facing (0x100 against 0) and in its
            // 'form' value (2 against 1), so an order can be traced to its squad by its contents.
            put(squads[n], 'faci', map_action_parameter_angle, std::vector<int16_t>{int16_t(n * 0x100)});
            put_integer(squads[n], 'form', {n + 1});
        }
        put_actions(platoon, 'init', {squads[0], squads[1]});
        state = make_action(state_tag);
        put_actions(platoon, 'stat', {state});
        put(state, 'radi', map_action_parameter_world_distance, std::vector<int32_t>{2048, 4096});
    }
    std::vector<int16_t> registered() const
    {
        int16_t       identifiers[8];
        const int32_t count = get_map_action_parameter_elements(
            platoon, '#squ', map_action_parameter_action_identifier, identifiers, 8);
        return std::vector<int16_t>(identifiers, identifiers + count);
    }
    // The tests call only the platoon's procedure, so arrival is set by hand: the march takes the
    // succeeded flag of a squad's action as the sign that it has arrived.
    void arrive()
    {
        for (int16_t squad : squads)
            get_map_action(squad)->flags |= map_action_flag_succeeded;
    }
    int16_t              ours = -1, platoon = -1, state = -1;
    int16_t              squads[2] = {-1, -1};
    std::vector<int16_t> units[2];
};

TEST_F(Platoons, StateIsDrawnOnceAndSquadsRegister)
{
    make_platoon('test');
    const int16_t other = make_action('test'), third = make_action('test');
    set_map_action_name(state, "first");
    set_map_action_name(other, "second");
    set_map_action_name(third, "third");
    put_actions(platoon, 'stat', {state, other, third});
    set_random_seed(77);
    // Drawing once from the same seed gives the number the procedure is about to draw, and the
    // seed is then set back so that the procedure really gets it. The state chosen is entry draw %
    // 3 of the list.
    const uint16_t draw = global_random();
    set_random_seed(77);
    EXPECT_EQ(platoon_action_proc(platoon), 0);
    const int16_t chosen = std::vector<int16_t>{state, other, third}[draw % 3];
    EXPECT_EQ(triggered(), std::vector<int16_t>{chosen});
    // A count of -1 means that 'stat' is gone after the draw. That makes the choice final: the
    // second run has no list to draw from and goes on with the state kept in '#cst'.
    EXPECT_EQ(count_map_action_parameter_elements(platoon, 'stat',
                                                  map_action_parameter_action_identifier),
              -1);
    EXPECT_EQ(integer_of(chosen, '#sub'), -1);
    int16_t owner = 0;
    ASSERT_TRUE(get_map_action_parameter_short(chosen, '#own',
                                               map_action_parameter_action_identifier, &owner, 0));
    EXPECT_EQ(owner, int16_t(get_map_action_identifier(platoon)));
    EXPECT_EQ(registered(), (std::vector<int16_t>{int16_t(get_map_action_identifier(squads[0])),
                                                  int16_t(get_map_action_identifier(squads[1]))}));
    const uint32_t seed = get_random_seed();
    triggered().clear();
    EXPECT_EQ(platoon_action_proc(platoon), 0);
    EXPECT_EQ(get_random_seed(), seed);
    EXPECT_EQ(triggered(), std::vector<int16_t>{chosen});

    // Without a state the platoon is done.
    ASSERT_TRUE(set_map_action_parameter(platoon, '#cst', map_action_parameter_action_identifier,
                                         0, nullptr));
    EXPECT_EQ(platoon_action_proc(platoon), map_action_status_done);
    EXPECT_EQ(diagnostics().back(), "no state (deactivating)");
}

TEST_F(Platoons, MarchWaitsForEverySquadAndLoopsOverThreeWaypoints)
{
    make_platoon('plmo');
    put(state, 'wayp', map_action_parameter_world_point2d,
        std::vector<world_point2d>{{6000, 4000}, {6000, 8000}, {10000, 8000}});
    put_flag(state, 'loop');
    // The first squad stands at (-500, 0) from the platoon's centre. Turned clockwise by 0x4000, a
    // quarter turn, that is (0, 500), so waypoint (6000, 4000) sends it to (6000, 4500). Waypoint
    // 0 faces the one after it, while 1 and 2 face along the stretch that led to them: 0x4000 from
    // 0 to 1, then 0 from 1 to 2, which leaves the offset at (-500, 0) and gives (9500, 8000).
    const struct
    {
        bool          arrived;
        int32_t       waypoint;
        world_point2d first_squad; // x -1: no order
        angle         facing;
    } steps[] = {
        // The march starts at the nearest waypoint, facing towards the next;
        // the layout turns clockwise by the facing.
        {false, 0, {6000, 4500}, 0x4000},
        {false, 0, {-1, 0}, 0}, // the squads are still under way
        {true, 1, {6000, 8500}, 0x4000},
        {true, 2, {9500, 8000}, 0},
        {true, 0, {6000, 4500}, 0x4000}, // loops
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.waypoint);
        if (step.arrived)
            arrive();
        recorded().clear();
        EXPECT_EQ(platoon_action_proc(platoon), 0);
        EXPECT_EQ(integer_of(state, '#wpi'), step.waypoint);
        EXPECT_EQ(integer_of(state, '#sub'), 0);
        if (step.first_squad.x == -1) {
            EXPECT_TRUE(recorded().empty());
            continue;
        }
        ASSERT_EQ(recorded().size(), 2u);
        for (size_t n = 0; n < 2; n++) {
            const recorded_command& command = recorded()[n];
            EXPECT_EQ(command.issuer, issuer_of(squads[n]));
            EXPECT_EQ(command.units, identifiers_of(units[n]));
            EXPECT_EQ(block_word(command, 0), 24);
            EXPECT_EQ(block_word(command, 2), int32_t(n + 1));
            // A squad's own facing is added to the march's: 0x4000 + 0x100 = 0x4100 for the second
            // squad on the first step. Both sides are cut to 16 bits, so a sign in the wider word
            // doesn't matter.
            EXPECT_EQ(uint16_t(block_word(command, 4)), uint16_t(step.facing + n * 0x100));
        }
        EXPECT_EQ(recorded()[0].points, std::vector<world_point2d>{step.first_squad});
    }
}

TEST_F(Platoons, MarchWithoutLoopSucceedsAfterTheLastWaypointAndThePlatoonEnds)
{
    make_platoon('plmo');
    put(state, 'wayp', map_action_parameter_world_point2d,
        std::vector<world_point2d>{{6000, 4000}, {6000, 8000}, {10000, 8000}});
    EXPECT_EQ(platoon_action_proc(platoon), 0);
    for (int32_t waypoint : {1, 2}) {
        arrive();
        EXPECT_EQ(platoon_action_proc(platoon), 0);
        EXPECT_EQ(integer_of(state, '#wpi'), waypoint);
    }
    arrive();
    recorded().clear();
    // The end takes two calls: this one finds the last waypoint reached and gives no more orders
    // but still returns 0, and only the next one returns done.
    EXPECT_EQ(platoon_action_proc(platoon), 0);
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(platoon_action_proc(platoon), map_action_status_done);
}

TEST_F(Platoons, InterpolatedMarchStepsBySpacingAndEmptySquadsCountAsArrived)
{
    make_platoon('plmo');
    put(state, 'wayp', map_action_parameter_world_point2d,
        std::vector<world_point2d>{{4000, 4000}, {5000, 4000}});
    put_flag(state, 'ntrp');
    put_distance(state, 'spac', 0); // one step per segment
    // The second squad loses its units and isn't given a succeeded flag below, so the march can
    // move on only if it counts a squad without units as arrived.
    for (int16_t unit : units[1])
        delete_monster(unit, monster_removal_removed);
    EXPECT_EQ(platoon_action_proc(platoon), 0);
    EXPECT_EQ(integer_of(state, '#wpi'), 1);
    EXPECT_EQ(integer_of(state, '#iwi'), 0);
    EXPECT_EQ(integer_of(state, '#iwc'), 1);
    get_map_action(squads[0])->flags |= map_action_flag_succeeded;
    recorded().clear();
    EXPECT_EQ(platoon_action_proc(platoon), 0);
    EXPECT_EQ(integer_of(state, '#wpi'), 2);
    // Only the squad that still has units is ordered: 500 west of the waypoint (5000, 4000), with
    // the march facing east, is (4500, 4000).
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_EQ(recorded()[0].points, (std::vector<world_point2d>{{4500, 4000}}));
}

TEST_F(Platoons, GuardDecisionAttacksAnEnemyInsideTheInnerRadius)
{
    make_platoon('plmo');
    put(state, 'wayp', map_action_parameter_world_point2d, std::vector<world_point2d>{{6000, 4000}});
    const int16_t other_platoon = make_action('plat');
    put_actions(state, 'alli', {other_platoon});
    // The enemy group of one lies 100 inside the inner radius of the centre.
    place(add_kind({1}), 4000 + 2048 - 100, 4000);
    build_spatial_groups();
    recorded().clear();
    EXPECT_EQ(platoon_action_proc(platoon), 0);
    EXPECT_EQ(integer_of(state, '#sub'), 3);
    EXPECT_TRUE(recorded().empty());
    // The eight units of both squads are sent against a circle round the platoon's centre. 512
    // world units make 1.00 in this text, so 4000 reads 7.81, and the radius 8.00 is the outer
    // 4096, not the inner 2048 that set off the attack.
    EXPECT_EQ(attack_groups(), "#8 units @(7.81,7.81) r==8.00\r");
    EXPECT_TRUE(map_action_flag_present(other_platoon, '#att'));
}

class SquadSetup : public SquadTactics
{
  protected:
    void SetUp() override
    {
        SquadTactics::SetUp();
        const int16_t kind = add_kind({0});
        // The units stand in a line, so pool[n] is at x 1000 * (n + 1) and their distances to a
        // point on that line are easy to order.
        for (int16_t n = 0; n < 7; n++)
            pool.push_back(place(kind, 1000 * (n + 1), 4000));
        group = make_action('grou');
        put_units(group, 'subj', pool);
        setup = make_action('spup');
        put_actions(setup, 'owgr', {group});
        // Two thresholds part the unit count into three brackets, one for each list of 'setu'.
        // Seven units lie between 5 and 10 and take 'lst1'.
        put_integer(setup, 'thre', {5, 10});
        put(setup, 'setu', map_action_parameter_field_name,
            std::vector<int32_t>{'lst0', 'lst1', 'lst2'});
    }
    std::vector<int16_t> children() const
    {
        int16_t       identifiers[8];
        const int32_t count = get_map_action_parameter_elements(
            setup, 'chil', map_action_parameter_action_identifier, identifiers, 8);
        return std::vector<int16_t>(identifiers, identifiers + count);
    }
    std::vector<int16_t> subjects_of(int16_t identifier) const
    {
        int16_t       subjects[32];
        // The identifier is held in an int16_t, where one above 0x7FFF would be negative. The cast
        // to uint16_t gives back the positive value, which the lookup compares in full width.
        const int32_t count = get_map_action_parameter_elements(
            find_map_action_by_identifier(uint16_t(identifier)), 'subj',
            map_action_parameter_monster_identifier, subjects, 32);
        return std::vector<int16_t>(subjects, subjects + count);
    }
    std::vector<int16_t> pool;
    int16_t              group = -1, setup = -1;
};

TEST_F(SquadSetup, TemplatesOfTheBracketSplitTheUnitsNearestFirst)
{
    const int16_t first = make_action('test'), second = make_action('test');
    const int16_t third = make_action('test'), state = make_action('test');
    put_integer(first, 'coun', {2});
    put(first, 'deci', map_action_parameter_world_point2d, std::vector<world_point2d>{{7000, 4000}});
    put_actions(first, 'init', {state});
    // In 16.16 fixed point 0x8000 is a half, taken of the units still left: 7 - 2 = 5, half of
    // that is 2.5, and 2 are given. The third template has no 'coun' and gets the remaining 3.
    put(second, 'coun', map_action_parameter_fixed, std::vector<int32_t>{0x8000});
    put_actions(setup, 'lst1', {first, second, third});
    put_actions(setup, 'lst0', {third});
    EXPECT_EQ(squad_setup_action_proc(setup), 0);
    const std::vector<int16_t> made = children();
    ASSERT_EQ(made.size(), 3u);
    // The point (7000, 4000) lies on pool[6], with pool[5] next at a distance of 1000, so they
    // come in that order. Without a point the second template takes the first units left.
    EXPECT_EQ(subjects_of(made[0]), identifiers_of({pool[6], pool[5]}));
    EXPECT_EQ(subjects_of(made[1]), identifiers_of({pool[0], pool[1]}));
    EXPECT_EQ(subjects_of(made[2]), identifiers_of({pool[2], pool[3], pool[4]}));
    const int16_t first_child = find_map_action_by_identifier(uint16_t(made[0]));
    EXPECT_EQ(get_map_action_proc_tag(first_child), tag('grou'));
    EXPECT_EQ(integer_of(state, 'subs'), -1);
    EXPECT_EQ(integer_of(first_child, 'subs'), -1);
    int16_t listed[4];
    EXPECT_EQ(get_map_action_parameter_elements(group, 'stat', map_action_parameter_action_identifier,
                                                listed, 4),
              3);
    EXPECT_EQ(integer_of(group, 'subs'), -1);

    // Another run deletes the groups made before and makes new ones.
    EXPECT_EQ(squad_setup_action_proc(setup), 0);
    for (int16_t identifier : made)
        EXPECT_EQ(find_map_action_by_identifier(uint16_t(identifier)), -1);
    EXPECT_EQ(children().size(), 3u);
}

TEST_F(SquadSetup, ThresholdsAllBelowTakeTheLastListAndFaultsAreReported)
{
    const int16_t all = make_action('test');
    put_actions(setup, 'lst2', {all});
    // Seven is above both 2 and 3, so the list after the last threshold applies, and its template
    // without 'coun' takes all seven units.
    put_integer(setup, 'thre', {2, 3});
    EXPECT_EQ(squad_setup_action_proc(setup), 0);
    ASSERT_EQ(children().size(), 1u);
    EXPECT_EQ(subjects_of(children()[0]), identifiers_of(pool));

    // Seven is below 10, which selects 'lst0', and this test gives the set-up no such list. The
    // procedure still returns 0 and reports the fault only by its diagnostic.
    put_integer(setup, 'thre', {10, 20});
    EXPECT_EQ(squad_setup_action_proc(setup), 0);
    EXPECT_EQ(diagnostics().back(), "missing setup data");
    // Two thresholds need three lists, so with two names in 'setu' the set-up is refused.
    put(setup, 'setu', map_action_parameter_field_name, std::vector<int32_t>{'lst0', 'lst1'});
    EXPECT_EQ(squad_setup_action_proc(setup), 0);
    EXPECT_EQ(diagnostics().back(), "missing or corrupted basic parameters");
}

} // namespace
