// Assassins: entering play one by one after their delays, dropped when
// their unit cannot be made or is gone, keeping clear of armies and striking
// lone enemies.
#include "scripting/procedures/hunting_procedures.h"

#include "base/world_math.h"
#include "scripting/squad_tactics_fixture.h"

#include <cmath>

namespace {

using namespace unit_tests;

// Runs the assassin procedure on units that are reserved but not yet in play, and checks when each
// enters, when the action is done and which order an assassin then gets. The first call draws the
// delays and brings in units whose delay is 0; later calls bring in the rest and give orders to
// those in play. Tests of the hunting therefore call twice, and build the spatial groups in
// between so that the new unit and its enemies are in them.
class AssassinProcedure : public SquadTactics
{
  protected:
    int16_t assassins(const std::vector<int16_t>& identifiers, int32_t delay)
    {
        const int16_t action = make_action('assa');
        put(action, 'subj', map_action_parameter_monster_identifier, identifiers);
        put_integer(action, 'dela', {delay});
        return action;
    }
};

TEST_F(AssassinProcedure, EachEntersAfterItsOwnDelay)
{
    const int16_t ours = add_kind({0});
    std::vector<int16_t> identifiers;
    for (int16_t n = 0; n < 4; n++)
        identifiers.push_back(reserve(ours, 2000 + 600 * n, 2000));
    const int16_t action = assassins(identifiers, 5);
    // Foretells the delays by making the same draws in the same order, one per entry; the seed is
    // set again below so that the procedure gets the same numbers.
    set_random_seed(1234);
    std::vector<int32_t> delays;
    for (size_t n = 0; n < identifiers.size(); n++)
        delays.push_back(global_random() % 5);
    // If all delays were 0, every unit would enter at once and the loop would prove nothing about
    // waiting.
    ASSERT_GT(*std::max_element(delays.begin(), delays.end()), 0);
    set_random_seed(1234);
    // A delay of 3 means absent after runs 0 to 2 and present from run 3; delays reach at most 4,
    // so six runs see everyone enter.
    for (int32_t run = 0; run < 6; run++) {
        EXPECT_EQ(assassin_action_proc(action), 0);
        for (size_t n = 0; n < identifiers.size(); n++)
            EXPECT_EQ(unit_of(identifiers[n]) != -1, delays[n] <= run) << run << " " << n;
    }
}

TEST_F(AssassinProcedure, EntriesWithoutUnitsAreDroppedAndElevenTakeTen)
{
    const int16_t ours = add_kind({0});
    // No unit was reserved under these identifiers, so both entries are dropped and the action is
    // done on its first call.
    const int16_t nobody = assassins({4242, 4243}, 0);
    EXPECT_EQ(assassin_action_proc(nobody), map_action_status_done);
    std::vector<int16_t> identifiers;
    for (int16_t n = 0; n < 11; n++)
        identifiers.push_back(reserve(ours, 1000 + 500 * n, 3000));
    // A negative delay counts as none: the first ten enter on the first call.
    const int16_t crowd = assassins(identifiers, -3);
    EXPECT_EQ(assassin_action_proc(crowd), 0);
    for (size_t n = 0; n < identifiers.size(); n++)
        EXPECT_EQ(unit_of(identifiers[n]) != -1, n < 10) << n;
    for (size_t n = 0; n < 10; n++)
        delete_monster(unit_of(identifiers[n]), 1);
    // The eleventh does not move up into a free place; once the ten are gone, the action is done.
    EXPECT_EQ(assassin_action_proc(crowd), map_action_status_done);
}

TEST_F(AssassinProcedure, CirclesArmiesAndStrikesLoneTargets)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    const world_point2d army = {8000, 8000};
    const struct
    {
        const char*   name;
        world_point2d assassin;
        bool          with_army;
        world_point2d lone; // {0, 0}: none
        int32_t       kind; // 0 none, 1 movement, 2 attack
        world_point2d destination;
        bool          circles; // the destination is worked out round the army
    } cases[] = {
        {"nothing to hunt", {4000, 8000}, false, {0, 0}, 0, {}, false},
        {"an army within 3071 alone is circled", {6000, 8000}, true, {0, 0}, 1, {}, true},
        {"an army beyond it alone is approached", {3000, 8000}, true, {0, 0}, 1, army, false},
        {"a lone enemy is struck", {6000, 8000}, false, {6000, 12000}, 2, {}, false},
        {"an army in the way of the target is circled", {6000, 8000}, true, {11000, 8000}, 1,
         {}, true},
        {"an army nearer but behind is ignored", {6000, 8000}, true, {1000, 8000}, 2, {}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<int16_t> others;
        // Two units on one spot make an army, while a single one counts as a lone enemy.
        if (test.with_army)
            others = {place(theirs, army.x, army.y), place(theirs, army.x, army.y)};
        int16_t lone = -1;
        if (test.lone.x != 0)
            others.push_back(lone = place(theirs, test.lone.x, test.lone.y));
        const int16_t identifier = reserve(ours, test.assassin.x, test.assassin.y);
        const int16_t action = assassins({identifier}, 0);
        // This call only brings the assassin into play; its orders come from the second call.
        assassin_action_proc(action);
        const int16_t unit = unit_of(identifier);
        ASSERT_NE(unit, -1);
        build_spatial_groups();
        recorded().clear();
        EXPECT_EQ(assassin_action_proc(action), 0);
        if (test.kind == 0) {
            EXPECT_TRUE(recorded().empty());
        } else if (test.kind == 2) {
            ASSERT_EQ(recorded().size(), 1u);
            EXPECT_EQ(recorded()[0].type, monster_command_attack);
            // Attacks carry the action's own issuer, whereas the movements below carry the general
            // script issuer.
            EXPECT_EQ(recorded()[0].issuer, issuer_of(action));
            EXPECT_EQ(recorded()[0].targets, identifiers_of({lone}));
        } else {
            ASSERT_EQ(recorded().size(), 1u);
            EXPECT_EQ(recorded()[0].type, monster_command_movement);
            EXPECT_EQ(recorded()[0].issuer, command_issuer_script);
            world_point2d wanted = test.destination;
            if (test.circles) {
                // Two units in one spot: radius 0, so R = 3072; the arc of 1024
                // turns by 1024 / R radians, the other way for odd units.
                const double radius = 3072, turn = (unit & 1 ? -1 : 1) * 1024 / radius;
                const double bearing = std::atan2(test.assassin.y - army.y,
                                                  test.assassin.x - army.x);
                // From (6000, 8000) the bearing is half a turn; an even unit adds 1024 / 3072, a
                // third of a radian, and heads for about (5097, 6995), an odd one for (5097,
                // 9005).
                wanted = {int32_t(std::lround(army.x + radius * std::cos(bearing + turn))),
                          int32_t(std::lround(army.y + radius * std::sin(bearing + turn)))};
            }
            EXPECT_NEAR(recorded()[0].points[0].x, wanted.x, 12);
            EXPECT_NEAR(recorded()[0].points[0].y, wanted.y, 12);
        }
        // Units left over would join the groups of the next case and change what its assassin
        // sees.
        delete_monster(unit, 0);
        for (int16_t other : others)
            delete_monster(other, 0);
    }
}

} // namespace
