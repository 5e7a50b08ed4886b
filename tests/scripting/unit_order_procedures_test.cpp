// General orders, moves and attacks given by map actions to units of the
// army fixture: what each command carries, who is left out, and the results.
#include "scripting/procedures/unit_order_procedures.h"

#include "base/world_math.h"
#include "scripting/script_orders_fixture.h"
#include "world/objects.h"

#include <cstdio>

namespace {

using namespace unit_tests;

// Runs the 'gene', 'move' and 'atta' procedures on units of the army fixture and inspects the
// commands they issue. A test places units, makes an action with its parameters, clears the
// recorded commands if earlier ones could be there, calls the procedure and reads the recorder.
// The command block is read by offset, while units, targets and points come from the decoded
// command. The returned status matters as much as the command: a move returns 0 and is credited
// through its units, whereas an attack reports success at once.
class UnitOrders : public ScriptOrders
{
};

TEST_F(UnitOrders, GeneralOrdersReachEverySubjectInCommandsOfThirty)
{
    const int16_t kind = add_kind({1});
    // The counts lie around the limit of 30 units a command: none, one short of full, one past
    // full, and many.
    for (int16_t count : {0, 29, 31, 400}) {
        SCOPED_TRACE(count);
        std::vector<int16_t> units = place_many(kind, count, 2000, 2000);
        // Unlike a move, a general order does not leave out a unit under the player's control, so
        // the first unit must still appear in the list.
        if (count > 0)
            get_monster(units[0])->flags |= monster_flag_player_controlled; // kept
        const int16_t action = make_action('gene');
        // With no units the parameter is left out altogether, and the procedure returns 0.
        if (count > 0)
            put_units(action, 'subj', units);
        put(action, 'type', map_action_parameter_integer, std::vector<int32_t>{4});
        recorded().clear();
        EXPECT_EQ(general_command_action_proc(action), count ? map_action_status_succeeded : 0);
        std::vector<int16_t> ordered;
        for (const recorded_command& command : recorded()) {
            EXPECT_EQ(command.type, monster_command_general);
            EXPECT_EQ(command.issuer, issuer_of(action));
            // The script's type 4 arrives as the stand-ground order in the word at offset 2.
            EXPECT_EQ(block_word(command, 2), general_command_stand_ground);
            EXPECT_LE(command.units.size(), 30u);
            ordered.insert(ordered.end(), command.units.begin(), command.units.end());
        }
        // Rounds up: 0 units need 0 commands, 29 need 1, 31 need 2 and 400 need 14.
        EXPECT_EQ(recorded().size(), size_t((count + 29) / 30));
        // Joined together, the commands must hold every subject once and in the subjects' order,
        // with none lost where one command ends and the next begins.
        EXPECT_EQ(ordered, identifiers_of(units));
        // Units and markers are removed after each count so that up to 400 do not pile up. The
        // kind made before the loop stays in use.
        reset_world();
        initialize_monsters_for_new_map();
        markers.clear();
    }
    const int16_t unit = place(kind, 1000, 1000);
    const int16_t no_type = make_action('gene');
    put_units(no_type, 'subj', {unit});
    recorded().clear();
    EXPECT_EQ(general_command_action_proc(no_type), 0);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(UnitOrders, MoveFlagsFormationAndFacingFollowTheParameters)
{
    const int16_t kind = add_kind({1});
    const int16_t a = place(kind, 2000, 2000), b = place(kind, 2200, 2000);
    // Stands at x 2100, midway between a and b and straight up the y axis from them, so the facing
    // comes out as exactly 0x4000.
    const int16_t faced = place(kind, 2100, 6000);
    const int16_t mine = place(kind, 2100, 2100);
    // A move leaves out units under the player's control. This one is listed between a and b, so
    // the remaining two must close up.
    get_monster(mine)->flags |= monster_flag_player_controlled;
    const struct
    {
        const char*       name;
        std::vector<tag>  flags;
        int32_t           formation; // -1000: none
        int32_t           facing;    // -1: none
        bool              face_unit;
        // 'back' sets 0x03, which includes the cycle bit 0x01. With 'cycl' present as well the
        // result is 0x01 alone, so 'cycl' decides.
        uint16_t          movement_flags;
        // Both stay 0 when not given; bits 0x08 and 0x10 of the flags tell a given formation or
        // facing from a missing one.
        int32_t           ordered_formation, ordered_facing;
    } cases[] = {
        {"cycle", {'cycl'}, -1000, -1, false, 0x01, 0, 0},
        {"back and forth", {'back'}, -1000, -1, false, 0x03, 0, 0},
        {"cycle wins over back and forth", {'cycl', 'back'}, -1000, -1, false, 0x01, 0, 0},
        {"keep the target", {'prta'}, -1000, -1, false, 0x04, 0, 0},
        {"formation", {}, 2, -1, false, 0x08, 2, 0},
        {"final facing", {}, -1000, 0x2000, false, 0x10, 0, 0x2000},
        {"facing a unit to the north", {}, -1000, -1, true, 0x10, 0, 0x4000},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t action = make_action('move');
        put_units(action, 'subj', {a, mine, b});
        put(action, 'wayp', map_action_parameter_world_point2d,
            std::vector<world_point2d>{{3000, 3000}, {4000, 3000}});
        for (tag flag : test.flags)
            put_flag(action, flag);
        if (test.formation != -1000)
            put(action, 'form', map_action_parameter_integer, std::vector<int32_t>{test.formation});
        if (test.facing != -1)
            put(action, 'fifa', map_action_parameter_angle,
                std::vector<int16_t>{int16_t(test.facing)});
        if (test.face_unit)
            put_units(action, 'obfa', {faced});
        recorded().clear();
        // The result is 0 although an order went out, because the action is not finished until its
        // units arrive.
        EXPECT_EQ(move_action_proc(action), 0);
        ASSERT_EQ(recorded().size(), 1u);
        const recorded_command& command = recorded()[0];
        EXPECT_EQ(command.type, monster_command_movement);
        EXPECT_EQ(command.issuer, issuer_of(action));
        EXPECT_EQ(block_word(command, 0), test.movement_flags);
        EXPECT_EQ(block_word(command, 2), test.ordered_formation);
        EXPECT_EQ(uint16_t(block_word(command, 4)), test.ordered_facing);
        EXPECT_EQ(command.units, identifiers_of({a, b}));
        EXPECT_EQ(command.points.size(), 2u);
    }
}

TEST_F(UnitOrders, FiveWaypointsOrNoSubjectsOrderNothing)
{
    const int16_t unit = place(add_kind({1}), 2000, 2000);
    const int16_t five = make_action('move');
    put_units(five, 'subj', {unit});
    // Five points are not cut to a shorter path; the whole order is dropped.
    put(five, 'wayp', map_action_parameter_world_point2d, std::vector<world_point2d>(5, {3000, 3000}));
    EXPECT_EQ(move_action_proc(five), 0);
    const int16_t none = make_action('move');
    put(none, 'wayp', map_action_parameter_world_point2d, std::vector<world_point2d>{{3000, 3000}});
    EXPECT_EQ(move_action_proc(none), 0);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(UnitOrders, EveryArrivalMarksTheMoveSucceeded)
{
    const int16_t kind = add_kind({1});
    const int16_t a = place(kind, 2000, 2000), b = place(kind, 2300, 2000);
    const int16_t action = make_action('move');
    put_units(action, 'subj', {a, b});
    put(action, 'wayp', map_action_parameter_world_point2d,
        std::vector<world_point2d>{{2600, 2000}});
    EXPECT_EQ(move_action_proc(action), 0);
    // The procedure returned 0, yet both units already carry the action's identifier. No tick runs
    // in between, so the mark is made when the order is given.
    EXPECT_EQ(get_monster(a)->succeeded_action, issuer_of(action));
    EXPECT_EQ(get_monster(b)->succeeded_action, issuer_of(action));
}

TEST_F(UnitOrders, AttacksGoToTheAttackAIAPlaceOrTheTargetsLeftByThePolygon)
{
    const int16_t kind = add_kind({1}), enemy = add_kind({0});
    const int16_t attacker = place(kind, 2000, 2000);
    const int16_t inside = place(enemy, 5000, 5000), outside = place(enemy, 9000, 9000);
    const int16_t hidden = place(enemy, 5100, 5000);
    // This unit lies inside the square but is marked. It is dropped when a polygon filters the
    // targets and kept when there is none.
    get_monster(hidden)->flags2 |= monster_flag2_marked;
    const std::vector<world_point2d> square = {{4000, 4000}, {4000, 6000}, {6000, 6000},
                                               {6000, 4000}};
    const struct
    {
        const char*          name;
        std::vector<tag>     flags;
        bool                 polygon;
        std::vector<int16_t> targets;
        // 'spec' alone gives 0x02, but 'near' with 'spec' gives 0x08 and not 0x0A, so 'near' takes
        // its place. 'clpo' adds no bit; it only selects targets.
        uint16_t             attack_flags;
    } cases[] = {
        {"special, no polygon", {'spec'}, false, {inside, outside, hidden}, 0x02},
        {"inside the polygon, invisible left out", {'clpo'}, true, {inside}, 0},
        {"outside the polygon", {'clpo', 'repo', 'dore'}, true, {outside}, 0x10},
        {"near and special", {'near', 'spec'}, false, {inside, outside, hidden}, 0x08},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t action = make_action('atta');
        put_units(action, 'subj', {attacker});
        put_units(action, 'obje', {inside, outside, hidden});
        for (tag flag : test.flags)
            put_flag(action, flag);
        if (test.polygon)
            put(action, 'poly', map_action_parameter_world_point2d, square);
        recorded().clear();
        EXPECT_EQ(attack_action_proc(action), map_action_status_succeeded);
        ASSERT_EQ(recorded().size(), 1u);
        EXPECT_EQ(recorded()[0].type, monster_command_attack);
        EXPECT_EQ(recorded()[0].issuer, action); // the index: no unit credits the action
        EXPECT_EQ(block_word(recorded()[0], 0), test.attack_flags);
        EXPECT_EQ(recorded()[0].targets, identifiers_of(test.targets));
        // The attack succeeded as an action, but the attacker must not carry its identifier as a
        // move's units do.
        EXPECT_NE(get_monster(attacker)->succeeded_action, issuer_of(action));
    }
    // Nobody left in the polygon, a two-point polygon, or no targets: no order.
    for (std::vector<world_point2d> polygon :
         {std::vector<world_point2d>{{100, 100}, {100, 200}, {200, 200}},
          std::vector<world_point2d>{{100, 100}, {9000, 9000}}}) {
        const int16_t action = make_action('atta');
        put_units(action, 'subj', {attacker});
        put_units(action, 'obje', {inside});
        put(action, 'poly', map_action_parameter_world_point2d, polygon);
        recorded().clear();
        const int16_t result = attack_action_proc(action);
        // Either status is accepted. What is held fast is that status and recorder agree: 0 goes
        // with no command and success with exactly one.
        EXPECT_TRUE(result == 0 || result == map_action_status_succeeded);
        EXPECT_EQ(recorded().size(), result == 0 ? 0u : 1u);
    }
    const int16_t no_targets = make_action('atta');
    put_units(no_targets, 'subj', {attacker});
    EXPECT_EQ(attack_action_proc(no_targets), 0);
    const int16_t no_subjects = make_action('atta');
    put_units(no_subjects, 'obje', {inside});
    // Without subjects the action is done, while without targets it returns 0; the two cases must
    // stay apart.
    EXPECT_EQ(attack_action_proc(no_subjects), map_action_status_done);
}

TEST_F(UnitOrders, AttackingAPlacePicksAWaypointAndTheAllFlagHandsUnitsToTheAI)
{
    const int16_t kind = add_kind({1});
    const std::vector<int16_t> units = place_many(kind, 3, 2000, 2000);
    const int16_t place_action = make_action('atta');
    put_units(place_action, 'subj', units);
    put(place_action, 'wayp', map_action_parameter_world_point2d,
        std::vector<world_point2d>{{3000, 3000}, {7000, 7000}});
    put_flag(place_action, 'spec');
    set_random_seed(0x1234);
    // One draw picks the waypoint: an odd number takes the second, an even one the first. The seed
    // is set again below so that the procedure draws the same number.
    const world_point2d expected = (global_random() % 2) ? world_point2d{7000, 7000}
                                                          : world_point2d{3000, 3000};
    set_random_seed(0x1234);
    EXPECT_EQ(attack_action_proc(place_action), map_action_status_succeeded);
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_EQ(recorded()[0].type, monster_command_attack_location);
    // Here the issuer is the action's identifier, whereas an attack on units carries the action's
    // index.
    EXPECT_EQ(recorded()[0].issuer, issuer_of(place_action));
    // 'spec' is bit 0x01 in this command but 0x02 in an attack on units, so the two flag words
    // cannot be shared.
    EXPECT_EQ(block_word(recorded()[0], 0), 0x01);
    EXPECT_EQ(read_be32(recorded()[0].block.data() + 4), expected.x);
    EXPECT_EQ(recorded()[0].units, identifiers_of(units));

    const int16_t empty = make_action('atta');
    put_units(empty, 'subj', units);
    // The parameter exists but has no elements. The random choice has nothing to pick from, and no
    // order may go out.
    put(empty, 'wayp', map_action_parameter_world_point2d, std::vector<world_point2d>{});
    recorded().clear();
    EXPECT_EQ(attack_action_proc(empty), 0);
    EXPECT_TRUE(recorded().empty());

    const int16_t all = make_action('atta');
    put_units(all, 'subj', units);
    put_flag(all, '_all');
    // With '_all' no target is needed. The units are handed to the attack AI, so the check reads
    // its group text and expects no command.
    EXPECT_EQ(attack_action_proc(all), map_action_status_succeeded);
    char text[256];
    describe_attack_ai_groups(text, sizeof text);
    EXPECT_EQ(std::string(text).substr(0, 8), "#3 units");
    EXPECT_TRUE(recorded().empty());
}

} // namespace
