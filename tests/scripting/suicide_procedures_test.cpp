// Suicide units entering play, charging, regrouping and detonating; the
// surround band spreading round the nearest enemy and turning to the attack
// after losses or time.
#include "scripting/procedures/suicide_procedures.h"

#include "base/world_math.h"
#include "scripting/squad_tactics_fixture.h"
#include "world/objects.h"

#include <cmath>

namespace {

using namespace unit_tests;

// Drives suicide_action_proc and surround_action_proc by direct calls and reads the outcome from
// the units in play, the recorded commands, the triggered actions and the attack AI's groups. A
// suicide unit starts as a marker out of play, so one run brings it in and a later run, after
// build_spatial_groups, decides what it does; a surround band is already placed when its action
// first runs. Recorded commands pile up from run to run, so they are cleared where an earlier run
// could have left some. Expected points are worked out here in floating point, independently of
// the procedures.
class SuicideProcedures : public SquadTactics
{
  protected:
    // The point at distance from the centre in the direction of the angle,
    // in degrees, as a surveyor would work it out.
    static world_point2d at(world_point2d centre, double distance, double degrees)
    {
        const double radians = degrees * M_PI / 180;
        return {int32_t(std::lround(centre.x + distance * std::cos(radians))),
                int32_t(std::lround(centre.y + distance * std::sin(radians)))};
    }
    // Compares each axis on its own with a slack of 12. On a circle of 700 that is about one
    // degree and on one of 4096 about a sixth of a degree, so rounding passes while a wrong angle
    // fails.
    static void expect_near(const world_point2d& got, const world_point2d& wanted)
    {
        EXPECT_NEAR(got.x, wanted.x, 12);
        EXPECT_NEAR(got.y, wanted.y, 12);
    }
};

TEST_F(SuicideProcedures, CircleStepsWalkAnArcOf1024)
{
    // A full turn is 65536, so an arc of 1024 on radius r spans 1024 * 65536 / (2 * pi * r):
    // 3476.8 at 3072, expected as 3477, and 356.0 at 30000. At 100 it would be 106807, more than a
    // whole turn, so the cap of 4096 (22.5 degrees) applies. Zero and negative radii, for which
    // the formula gives no usable angle, get the cap too.
    const struct
    {
        world_distance radius;
        int32_t        turn;
    } cases[] = {{0, 4096}, {-5, 4096}, {100, 4096}, {3072, 3477}, {30000, 356}};
    for (const auto& test : cases)
        EXPECT_EQ(arc_turn(test.radius), test.turn) << test.radius;
}

TEST_F(SuicideProcedures, DelaysHoldUntilTheGateSucceeds)
{
    const int16_t ours = add_kind({0});
    std::vector<int16_t> identifiers;
    for (int16_t n = 0; n < 6; n++)
        identifiers.push_back(reserve(ours, 2000 + 600 * n, 2000));
    const int16_t gate = make_action('test');
    const int16_t action = make_action('suic');
    put(action, 'subj', map_action_parameter_monster_identifier, identifiers);
    put_integer(action, 'dela', {4});
    put_actions(action, 'suin', {gate});
    // The test draws the six delays itself, then seeds again with 77 so that the procedure meets
    // the same numbers. This holds only while the procedure takes one random number for each
    // subject, in list order, and nothing else draws before it.
    set_random_seed(77);
    std::vector<int32_t> delays;
    // Scales a draw to a delay below 'dela': 40000 gives 40000 * 4 / 65536 = 2, the fraction being
    // dropped.
    for (size_t n = 0; n < identifiers.size(); n++)
        delays.push_back(int32_t(int64_t{global_random()} * 4 / 65536));
    // With six delays of 0 nobody would wait, and the runs before the gate succeeds would prove
    // nothing.
    ASSERT_NE(std::count(delays.begin(), delays.end(), 0), 6);
    set_random_seed(77);
    // Until the gate succeeds the runs do not count: units with a delay of 0 enter in the first
    // one, and the others must still be out after the third.
    for (int32_t run = 0; run < 3; run++) {
        EXPECT_EQ(suicide_action_proc(action), 0);
        for (size_t n = 0; n < identifiers.size(); n++)
            EXPECT_EQ(unit_of(identifiers[n]) != -1, delays[n] == 0) << n;
    }
    map_action_succeeded(gate);
    // A delay of d runs out after d counted runs; the unit enters at the next.
    for (int32_t run = 1; run <= 4; run++) {
        suicide_action_proc(action);
        // A delay of 3, the largest below 'dela', first satisfies 3 < run at run 4, so four runs
        // show every unit entering.
        for (size_t n = 0; n < identifiers.size(); n++)
            EXPECT_EQ(unit_of(identifiers[n]) != -1, delays[n] < run) << run << " " << n;
    }
}

TEST_F(SuicideProcedures, AllEnterAtOnceAndEachLossInPlayIsReportedOnce)
{
    const int16_t ours = add_kind({0});
    // 4242 belongs to neither reserved marker and brings in no unit. It must not count as a
    // casualty, nor keep the action from being done once the two real units are gone.
    const std::vector<int16_t> identifiers = {reserve(ours, 2000, 2000), reserve(ours, 3000, 2000),
                                              4242};
    const int16_t casualties = make_action('test');
    const int16_t action = make_action('suic');
    put(action, 'subj', map_action_parameter_monster_identifier, identifiers);
    put_actions(action, 'casu', {casualties});
    EXPECT_EQ(suicide_action_proc(action), 0);
    EXPECT_NE(unit_of(identifiers[0]), -1);
    EXPECT_NE(unit_of(identifiers[1]), -1);
    EXPECT_FALSE(active(casualties)); // a marker that makes nothing is no loss
    delete_monster(unit_of(identifiers[0]), 1);
    EXPECT_EQ(suicide_action_proc(action), 0);
    EXPECT_TRUE(active(casualties));
    // The active flag would stay set from the first report, so it is cleared to tell a second
    // trigger from the old one.
    deactivate_map_action(casualties);
    EXPECT_EQ(suicide_action_proc(action), 0);
    EXPECT_FALSE(active(casualties));
    delete_monster(unit_of(identifiers[1]), 1);
    // The last loss is reported in the same run that returns done; the report must not be dropped
    // because the action ends.
    EXPECT_EQ(suicide_action_proc(action), map_action_status_done);
    EXPECT_TRUE(active(casualties));
    deactivate_map_action(casualties);
    // A run after the end returns done again but must not report the old losses a second time.
    EXPECT_EQ(suicide_action_proc(action), map_action_status_done);
    EXPECT_FALSE(active(casualties));
}

TEST_F(SuicideProcedures, ChargesRegroupsAndDetonates)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    const world_point2d start = {4096 + 256, 4096 + 256};
    // From x 4352 the enemy at 12000 is 7648 away and the one at 5000 only 648. A lone enemy sets
    // off the unit although 'deth' is 3, since three could never be gathered; with three enemies
    // on the map and 'deth' 2, the pair at 5000 and 5001 is enough. The circle round the ally ends
    // at y 5352 - 4096 = 1256.
    const struct
    {
        const char*                name;
        std::vector<world_point2d> enemies;
        std::vector<world_point2d> allies;
        bool                       dumb;
        int32_t                    detonation_count;
        uint32_t                   object_flags;
        bool                       moves;
        world_point2d              destination;
        bool                       detonates;
    } cases[] = {
        {"no enemies", {}, {}, false, 3, 0, false, {}, false},
        {"a far lone enemy is charged", {{12000, 4352}}, {}, false, 3, 0, true, {12000, 4352},
         false},
        {"one enemy close by is its own count", {{5000, 4352}}, {}, false, 3, 0, true,
         {5000, 4352}, true},
        {"submerged units keep charging", {{5000, 4352}}, {}, false, 3, object_flag_submerged,
         true, {5000, 4352}, false},
        {"'deth' 2 and two enemies close by",
         {{5000, 4352}, {5001, 4352}, {12000, 12000}},
         {},
         false,
         2,
         0,
         true,
         {5000, 4352},
         true},
        {"dumb charges past an ally", {{12000, 4352}}, {{4352, 5352}}, true, 3, 0, true,
         {12000, 4352}, false},
        // 1000 from the ally, inside 'dera' 4096 of it: straight to the
        // circle of 4096 round it, on the unit's side.
        {"an ally nearer than the enemy is circled", {{12000, 4352}}, {{4352, 5352}}, false, 3, 0,
         true, {4352, 5352 - 4096}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t identifier = reserve(ours, start.x, start.y);
        std::vector<int16_t> others;
        for (const world_point2d& point : test.enemies)
            others.push_back(place(theirs, point.x, point.y));
        for (const world_point2d& point : test.allies)
            others.push_back(place(ours, point.x, point.y));
        const int16_t action = make_action('suic');
        put(action, 'subj', map_action_parameter_monster_identifier,
            std::vector<int16_t>{identifier});
        put_integer(action, 'deth', {test.detonation_count});
        if (test.dumb)
            put_flag(action, 'dumb');
        suicide_action_proc(action); // brings the unit in
        const int16_t unit = unit_of(identifier);
        ASSERT_NE(unit, -1);
        // The object exists only once the unit is in play, so the flags can be set no earlier than
        // between the two runs.
        get_object(get_monster(unit)->object)->flags |= test.object_flags;
        // The groups are rebuilt after the unit has entered and before the run that is judged, so
        // that this run sees the unit among its allies and enemies.
        build_spatial_groups();
        recorded().clear();
        EXPECT_EQ(suicide_action_proc(action), 0);
        const std::vector<recorded_command> moves = of_type(monster_command_movement);
        // An assertion that stops the test, because moves[0] is read next and would not exist in
        // an empty list.
        ASSERT_EQ(moves.size(), test.moves ? 1u : 0u);
        if (test.moves) {
            EXPECT_EQ(moves[0].issuer, command_issuer_script);
            expect_near(moves[0].points[0], test.destination);
        }
        const std::vector<recorded_command> abilities = of_type(monster_command_general);
        ASSERT_EQ(abilities.size(), test.detonates ? 1u : 0u);
        if (test.detonates) {
            EXPECT_EQ(block_word(abilities[0], 2), general_command_special_ability);
        }
        // All cases share one world. Units left standing would be extra enemies or allies for the
        // next case and change its nearest enemy or its count.
        delete_monster(unit, 0);
        for (int16_t other : others)
            delete_monster(other, 0);
    }
}

TEST_F(SuicideProcedures, UnitsInFrontOfAThreatEvadeRoundIt)
{
    const int16_t ours = add_kind({0});
    const int16_t cavalry = add_kind({1, 1});
    const int16_t theirs = add_kind({1});
    // The threat faces west toward the unit, 600 away; the target is far:
    // with 'mipt' 1/16 a later band stronger than 16 is preferred to one
    // weaker than 4096, so the pair in the east is chosen over the threat.
    const int16_t identifier = reserve(ours, 4000, 8000);
    place(cavalry, 4600, 8000, 0, 0x8000);
    place(theirs, 14000, 8000);
    place(theirs, 14000, 8000);
    const int16_t action = make_action('suic');
    put(action, 'subj', map_action_parameter_monster_identifier, std::vector<int16_t>{identifier});
    // Fixed point with 16 fraction bits: 0x1000 is 4096 / 65536, or 1/16.
    put(action, 'mipt', map_action_parameter_fixed, std::vector<int32_t>{0x1000});
    put_integer(action, 'fedu', {2});
    put_integer(action, 'deth', {5});
    suicide_action_proc(action);
    build_spatial_groups();
    recorded().clear();
    suicide_action_proc(action);
    const std::vector<recorded_command> moves = of_type(monster_command_movement);
    ASSERT_EQ(moves.size(), 1u);
    // Round the threat at its reach of 700, not toward the target.
    const world_point2d destination = moves[0].points[0];
    const world_point2d threat = {4600, 8000};
    // The target at x 14000 lies 9400 from the threat, so a move straight to it fails here.
    EXPECT_NEAR(distance2d(&destination, &threat), 700, 4);
    // The point must be on the unit's own side of the circle; one east of the threat would lead
    // the unit past it.
    EXPECT_LT(destination.x, 4600);
}

// Adds nothing of its own: it gives the surround tests their own suite name while they keep the
// helpers at and expect_near.
class SurroundProcedure : public SuicideProcedures
{
};

TEST_F(SurroundProcedure, SpreadsRoundTheNearestEnemyWithinSixtyDegrees)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    const world_point2d enemy = {8000, 8000};
    place(theirs, enemy.x, enemy.y);
    // A second enemy some 11400 from the west unit, against 2000 for the first; circling this one
    // instead would put both destinations far off.
    place(theirs, 15000, 15000);
    const int16_t west = place(ours, 6000, 8000), south_west = place(ours, 6000, 7000);
    build_spatial_groups();
    const int16_t action = make_action('surr');
    put_units(action, 'subj', {west, south_west});
    EXPECT_EQ(surround_action_proc(action), 0);
    const std::vector<recorded_command> moves = of_type(monster_command_movement);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].issuer, issuer_of(action));
    EXPECT_EQ(block_word(moves[0], 0), 0);
    // Each is turned from its bearing toward the side away from its partner,
    // by the cap of 60 degrees: the west one north, the other south.
    expect_near(moves[0].points[0], at(enemy, 700, 180 - 60));
    // The second unit stands at (-2000, -1000) from the enemy, a bearing of -153.4 degrees. Turned
    // by 60 it becomes -93.4, which on the circle of 700 is about (7958, 7301); the west unit's
    // 120 degrees give (7650, 8606).
    const double bearing = std::atan2(-1000.0, -2000.0) * 180 / M_PI;
    expect_near(moves[1].points[0], at(enemy, 700, bearing + 60));
    // Alone or all in one place there is no side to spread to.
    for (const std::vector<int16_t>& band :
         {std::vector<int16_t>{west}, std::vector<int16_t>{place(ours, 5000, 5000),
                                                           place(ours, 5000, 5000)}}) {
        recorded().clear();
        const int16_t lone = make_action('surr');
        put_units(lone, 'subj', band);
        EXPECT_EQ(surround_action_proc(lone), 0);
        EXPECT_TRUE(of_type(monster_command_movement).empty());
    }
}

TEST_F(SurroundProcedure, LossesOrTimeTurnItToTheAttackOnce)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    place(theirs, 8000, 8000);
    const std::vector<int16_t> band = {place(ours, 5000, 5000), place(ours, 5500, 5000),
                                       place(ours, 5000, 5500), place(ours, 5500, 5500)};
    const int16_t attack = make_action('test');
    // The three actions share one band, so each loss is seen by all of them and they differ only
    // in what turns them to the attack.
    const int16_t by_loss = make_action('surr');
    put_units(by_loss, 'subj', band);
    put_integer(by_loss, 'loss', {2});
    put_actions(by_loss, 'acat', {attack});
    put_distance(by_loss, 'radi', 0);
    const int16_t by_time = make_action('surr');
    put_units(by_time, 'subj', band);
    put_integer(by_time, 'time', {2});
    const int16_t never = make_action('surr');
    put_units(never, 'subj', band);
    // A limit of -1 is never reached: with two of the four units lost this action has still formed
    // no attack group.
    put_integer(never, 'loss', {-1});
    build_spatial_groups();
    EXPECT_EQ(surround_action_proc(by_loss), 0);
    EXPECT_EQ(surround_action_proc(by_time), 0);
    EXPECT_EQ(surround_action_proc(never), 0);
    EXPECT_EQ(attack_groups(), "");
    delete_monster(band[0], 1);
    // One loss is below the limit of 2, so neither the attack action nor an attack group may
    // follow yet.
    EXPECT_EQ(surround_action_proc(by_loss), 0);
    EXPECT_FALSE(active(attack));
    EXPECT_EQ(surround_action_proc(by_time), 0); // the second run: time is up
    EXPECT_NE(attack_groups().find("#3 units"), std::string::npos);
    // Empties the groups left by by_time, so that the text read next can only come from by_loss.
    clear_attack_ai_groups();
    delete_monster(band[1], 1);
    recorded().clear();
    // The second loss reaches the limit. In this one run the attack action is triggered, the two
    // survivors become an attack group and no more circling moves are ordered.
    EXPECT_EQ(surround_action_proc(by_loss), 0);
    EXPECT_TRUE(active(attack));
    EXPECT_TRUE(of_type(monster_command_movement).empty());
    EXPECT_NE(attack_groups().find("#2 units"), std::string::npos);
    // Cleared so that the next run shows whether the turn to the attack happens again; the losses
    // still stand at the limit, but it must happen only once.
    deactivate_map_action(attack);
    EXPECT_EQ(surround_action_proc(by_loss), 0);
    EXPECT_FALSE(active(attack));
    clear_attack_ai_groups();
    EXPECT_EQ(surround_action_proc(never), 0);
    EXPECT_EQ(attack_groups(), "");
    delete_monster(band[2], 1);
    delete_monster(band[3], 1);
    // With the whole band gone the action is done, whether it had turned to the attack or, like
    // never, was still surrounding.
    EXPECT_EQ(surround_action_proc(by_loss), map_action_status_done);
    EXPECT_EQ(surround_action_proc(never), map_action_status_done);
}

} // namespace
