// The attack AI over spatial groups built from placed units, its orders
// taken by a recorder: the choice of enemy group (area, teams, spreading by
// ratio, the newest group first), the choice of member, the batches, the
// preferences, the buffer, the descriptions and the areas of actions.
#include "units/attack_ai.h"

#include "game/game_data.h"
#include "game/players.h"
#include "scripting/map_actions.h"
#include "units/army_groups_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace unit_tests;

// One order as the recorder saw it. The attackers are copied into a vector, so a test can read
// them after the array passed to the call is gone.
struct attack_order
{
    int32_t              issuer;
    uint16_t             flags;
    std::vector<int16_t> attackers;
    int16_t              target;
};

// The list is a function-local static that outlives a single test. SetUp therefore empties it, and
// tests that run several passes clear it in between.
std::vector<attack_order>& orders()
{
    static std::vector<attack_order> recorded;
    return recorded;
}

// Has the signature of the AI's order procedure and stands in for it. A failed ASSERT returns at
// once, so an order without exactly one target is reported but not recorded, and targets[0] is not
// read.
void record_order(int32_t issuer, const attack_command_data* data, int16_t attacker_count,
                  const int16_t* attackers, int16_t target_count, const int16_t* targets)
{
    ASSERT_EQ(target_count, 1);
    orders().push_back({issuer, data->flags,
                        std::vector<int16_t>(attackers, attackers + attacker_count), targets[0]});
}

// Fixture that routes the AI's orders into orders() for the length of a test and offers helpers to
// run a pass and read back its result.
class AttackAI : public ArmyGroups
{
  protected:
    void SetUp() override
    {
        ArmyGroups::SetUp();
        orders().clear();
        // From here on an order leaves an entry in orders() and the recorder changes no unit, so
        // attackers can be handed over again for a second pass.
        set_attack_ai_order_procedure_for_testing(record_order);
    }
    void TearDown() override
    {
        // The procedure is global state. It is reset here so that the recorder does not stay
        // installed for tests of another fixture.
        set_attack_ai_order_procedure_for_testing(nullptr);
        ArmyGroups::TearDown();
    }
    // Builds the groups, hands the units to the AI as one group and runs it.
    static void attack_with(const std::vector<int16_t>& units, const attack_area* area = nullptr)
    {
        // Stands in when the caller gives no area. The spatial groups are not built here: callers
        // do that first, once their units are placed.
        attack_area unlimited;
        initialize_attack_area(&unlimited);
        add_attack_ai_group(units.data(), int16_t(units.size()), area ? area : &unlimited);
        update_attack_ai();
    }
    // The enemy each attacker was sent against.
    static std::vector<std::pair<int16_t, int16_t>> targets()
    {
        // Flattens the batches into pairs in the order they were sent, so comparing the result
        // checks the sequence as well as the choice.
        std::vector<std::pair<int16_t, int16_t>> pairs;
        for (const attack_order& order : orders())
            for (int16_t attacker : order.attackers)
                pairs.push_back({attacker, order.target});
        return pairs;
    }
    static std::string describe()
    {
        // The longest text compared is nine lines of 32 characters and one of 30, 318 in all, so
        // nothing is cut off here.
        char text[1024];
        describe_attack_ai_groups(text, sizeof text);
        return text;
    }
};

TEST_F(AttackAI, AreaLimitsTheEnemyGroups)
{
    // The near enemy's group lies 3100 from the area's centre, the far one's
    // 2900.
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    const int16_t far = place(theirs, 8000, 10900);
    const int16_t near = place(theirs, 8000, 4900);
    // The attacker is 900 from the near enemy and 6900 from the far one. Without a limit the near
    // one wins; a radius of 3000 about (8000, 8000) leaves only the far one.
    const int16_t attacker = place(ours, 8000, 4000);
    const struct
    {
        uint32_t       flags;
        world_distance radius;
        int16_t        target; // -1 none
    } cases[] = {
        {attack_area_unlimited, 0, near},
        {0, 3000, far},
        {0, -1, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.radius);
        orders().clear();
        // The AI keeps its groups from one pass to the next. Without this the attacker would still
        // be queued with the area of the previous case.
        clear_attack_ai_groups();
        build_spatial_groups();
        const attack_area area = {test.flags, {8000, 8000}, test.radius};
        attack_with({attacker}, &area);
        if (test.target == -1) {
            EXPECT_TRUE(orders().empty());
        } else {
            EXPECT_EQ(targets(),
                      (std::vector<std::pair<int16_t, int16_t>>{{attacker, test.target}}));
        }
    }
}

TEST_F(AttackAI, OwnAndAlliedGroupsAreNeverCandidates)
{
    // Set before the alliance is made, since the game lets alliances change only under this flag.
    current_game_data->game_flags |= game_flag_alliances_may_change;
    const int16_t ours = add_kind({0}), ours_too = add_kind({0}), theirs = add_kind({1});
    // A unit of the same team but of another kind, 500 away, while the enemy is 4000 away. If
    // teams were ignored, nearness would favour it.
    place(ours_too, 8000, 8500);
    const int16_t enemy = place(theirs, 8000, 12000);
    const int16_t attacker = place(ours, 8000, 8000);
    set_team_alliance(0, 1, 1);
    build_spatial_groups();
    attack_with({attacker});
    EXPECT_TRUE(orders().empty());
    // The spatial groups are not built again, so ending the alliance has to make the enemy a
    // candidate without any rebuild.
    set_team_alliance(0, 1, 0);
    clear_attack_ai_groups();
    attack_with({attacker});
    EXPECT_EQ(targets(), (std::vector<std::pair<int16_t, int16_t>>{{attacker, enemy}}));
}

TEST_F(AttackAI, EqualGroupsShareTheAttackersNewestGroupFirst)
{
    // Two enemies 2000 from both attackers: the first unit handled goes to
    // the first group, the second to the other, whose ratio is still 0.
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    const int16_t first = place(theirs, 8000, 10000);
    const int16_t second = place(theirs, 8000, 6000);
    // Both attackers share one spot, so distance cannot tell the enemies apart for either and the
    // assigned ratio decides.
    const int16_t one = place(ours, 8000, 8000);
    const int16_t two = place(ours, 8000, 8000);
    build_spatial_groups();
    attack_with({one, two});
    EXPECT_EQ(targets(), (std::vector<std::pair<int16_t, int16_t>>{{one, first}, {two, second}}));
    // Handed over as two groups, the newer one's unit is handled first.
    orders().clear();
    clear_attack_ai_groups();
    attack_with({one});
    // Only the recorded orders are dropped. The group holding the first unit stays queued, so the
    // next pass handles two groups and starts sharing afresh, with the newer unit going to the
    // first enemy.
    orders().clear();
    attack_with({two});
    EXPECT_EQ(targets(), (std::vector<std::pair<int16_t, int16_t>>{{two, first}, {one, second}}));
}

TEST_F(AttackAI, GroupOfNoStrengthTakesOneAttacker)
{
    const int16_t ours = add_kind({0}), weightless = add_kind({1, 0, 0}), theirs = add_kind({1});
    // The hollow group is 1000 away and the enemy 4000, so the first attacker prefers the hollow
    // one in spite of its strength of 0.
    const int16_t hollow = place(weightless, 8000, 9000);
    const int16_t enemy = place(theirs, 8000, 12000);
    const int16_t one = place(ours, 8000, 8000);
    const int16_t two = place(ours, 8000, 8000);
    build_spatial_groups();
    attack_with({one, two});
    // The ratio is attackers' strength over group strength. With a divisor of 0 it becomes the
    // largest 32-bit value after one attacker, which pushes the next one to the other group.
    EXPECT_EQ(first_spatial_group->assigned_ratio, 0x7fffffff);
    EXPECT_EQ(targets(), (std::vector<std::pair<int16_t, int16_t>>{{one, hollow}, {two, enemy}}));
}

TEST_F(AttackAI, BestScoreOfMinusOneIsReplacedByTheNextCandidate)
{
    // Attackers of strength 24577 far from both groups (no nearness): the
    // first takes group 1 (strength 16384), whose ratio becomes 0x18004 and
    // its score -1; the second takes group 2 (strength 0), whose score is
    // then far below -1, and still the third goes there.
    const int16_t ours = add_kind({0, 0, 24577}), theirs = add_kind({1}), others = add_kind({1});
    // The two targets mirror each other across the diagonal through the attackers, so neither
    // group is nearer.
    const int16_t one_target = place(theirs, 15000, 15800);
    const int16_t two_target = place(others, 15800, 15000);
    const std::vector<int16_t> attackers = place_many(ours, 3, 500, 500);
    build_spatial_groups();
    // Building computes the strengths, so they are overwritten afterwards. In 16.16 fixed point
    // the first attacker gives 24577 × 65536 / 16384 = 98308, which is 0x18004.
    first_spatial_group->strength = 16384;
    first_spatial_group->next->strength = 0;
    attack_with(attackers);
    // Sent newest assignment first.
    EXPECT_EQ(targets(), (std::vector<std::pair<int16_t, int16_t>>{{attackers[0], one_target},
                                                                   {attackers[2], two_target},
                                                                   {attackers[1], two_target}}));
}

TEST_F(AttackAI, LostMembersAreDroppedBeforeTheChoice)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    // Both enemies end up in one spatial group. This one is 1000 from the attacker, the other
    // about 1104, so it would be chosen if it still counted.
    const int16_t nearest = place(theirs, 8000, 9000);
    const int16_t other = place(theirs, 8100, 9100);
    const int16_t attacker = place(ours, 8000, 8000);
    build_spatial_groups();
    // Deleted after the groups are built, so the pass meets a group that was built with a unit
    // that no longer exists.
    delete_monster(nearest, 0);
    attack_with({attacker});
    EXPECT_EQ(targets(), (std::vector<std::pair<int16_t, int16_t>>{{attacker, other}}));
    EXPECT_EQ(first_spatial_group->member_count, 1);
}

TEST_F(AttackAI, FortyAttackersGoInBatchesOfThirty)
{
    const int16_t              ours = add_kind({0}), theirs = add_kind({1});
    const int16_t              enemy = place(theirs, 8000, 12000);
    const std::vector<int16_t> attackers = place_many(ours, 40, 8000, 8000);
    build_spatial_groups();
    attack_with(attackers);
    // Fatal on failure, because the lines below index both orders.
    ASSERT_EQ(orders().size(), 2u);
    EXPECT_EQ(orders()[0].attackers.size(), 30u);
    EXPECT_EQ(orders()[1].attackers.size(), 10u);
    for (const attack_order& order : orders()) {
        EXPECT_EQ(order.issuer, -2);
        EXPECT_EQ(order.flags, 0x04);
        EXPECT_EQ(order.target, enemy);
    }
    // The most recently assigned first.
    EXPECT_EQ(orders()[0].attackers[0], attackers[39]);
    // The assignments are sent back to front: the first batch opens with the last unit handled,
    // and the second ends with the first one.
    EXPECT_EQ(orders()[1].attackers[9], attackers[0]);
}

TEST_F(AttackAI, FighterWithANearTargetKeepsIt)
{
    // The order is withheld only from class 0 with both flags. Having a target that is not near,
    // or being of class 1, still brings an order.
    const struct
    {
        int16_t  monster_class;
        uint32_t flags;
        bool     ordered;
    } cases[] = {
        {0, monster_flag_has_target | monster_flag_target_near, false},
        {0, monster_flag_has_target, true},
        {1, monster_flag_has_target | monster_flag_target_near, true},
    };
    const int16_t theirs = add_kind({1});
    place(theirs, 8000, 12000);
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.monster_class << " " << test.flags);
        const int16_t attacker = place(add_kind({0, test.monster_class}), 8000, 8000);
        // Added to the flags set on creation, so the rest of the unit's state stays as placed.
        get_monster(attacker)->flags |= test.flags;
        orders().clear();
        clear_attack_ai_groups();
        build_spatial_groups();
        attack_with({attacker});
        EXPECT_EQ(orders().size(), test.ordered ? 1u : 0u);
        // Removed so that the next case starts with its own attacker alone.
        delete_monster(attacker, 0);
    }
}

TEST_F(AttackAI, PreferencesAreRecomputedAfterANewMap)
{
    const int16_t fast_hunter = place(add_kind({0, 0, 12, 700, 25, 0x00012044}), 1000, 1000);
    const int16_t slow_prey = place(add_kind({1, 0, 12, 700, 40, 0x00012084}), 9000, 9000);
    // Preferences are kept between kinds, so the lookup takes definition indices and not units.
    const int16_t hunter = get_monster(fast_hunter)->definition;
    const int16_t prey = get_monster(slow_prey)->definition;
    update_attack_ai();
    // Speed difference times 128, plus 1024 in this direction only: -1920 + 1024 = -896. The
    // reverse pairing gets 1920 with nothing added.
    EXPECT_EQ(get_attack_preference(hunter, prey), (25 - 40) * 128 + 1024);
    EXPECT_EQ(get_attack_preference(prey, hunter), (40 - 25) * 128);
    EXPECT_EQ(get_attack_preference(hunter, hunter), 0);
    // The changed speed must not show after a plain update, as the values are computed once and
    // kept. Only after the new-map call does the next update give 15 × 128 + 1024 = 2944.
    get_monster_definition(prey)->walking_speed = 10;
    update_attack_ai();
    EXPECT_EQ(get_attack_preference(hunter, prey), (25 - 40) * 128 + 1024);
    initialize_attack_ai_for_new_map();
    update_attack_ai();
    EXPECT_EQ(get_attack_preference(hunter, prey), (25 - 10) * 128 + 1024);
}

TEST_F(AttackAI, FullBufferDropsOnlyTheRecordThatDoesNotFit)
{
    // 28 + 2 × 400 bytes a group: nine fit in 8192, the tenth does not, a
    // group of one still does.
    std::vector<int16_t> units(400, 0);
    attack_area          area;
    initialize_attack_area(&area);
    // A group without units is not stored, so the description stays empty.
    add_attack_ai_group(units.data(), 0, &area);
    EXPECT_EQ(describe(), "");
    for (int n = 0; n < 10; n++)
        add_attack_ai_group(units.data(), 400, &area);
    // Nine records take 9 × 828 = 7452 bytes; a tenth would need 8280. It is refused with a single
    // message.
    EXPECT_EQ(messages(), std::vector<std::string>{"### overwrote attack ai buffer"});
    // The refusal leaves the used length as it was, so 740 bytes remain and a 30-byte record fits.
    // It is described first, being the newest.
    add_attack_ai_group(units.data(), 1, &area);
    std::string expected = "#1 units @(0.00,0.00) r==0.00\r";
    for (int n = 0; n < 9; n++)
        expected += "#400 units @(0.00,0.00) r==0.00\r";
    EXPECT_EQ(describe(), expected);
}

TEST_F(AttackAI, PlayerUnitsInPlayFormOneGroup)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    place_many(ours, 3, 1000, 1000);
    const int16_t away = place(ours, 1000, 3000);
    get_monster(away)->flags |= monster_flag_out_of_play;
    place_many(theirs, 2, 9000, 9000);
    // With 0 only the three units of the first kind that are in play are gathered; with -1 the two
    // of the other team join them, making five.
    add_player_units_to_attack_ai(0);
    add_player_units_to_attack_ai(-1);
    // The description prints world units divided by 512: 1024 gives 2.00, 2560 gives 5.00 and 3000
    // gives 5.86.
    const attack_area area = {0, {1024, 2560}, 3000};
    const int16_t     unit = 0;
    add_attack_ai_group(&unit, 1, &area);
    EXPECT_EQ(describe(), "#1 units @(2.00,5.00) r==5.86\r"
                          "#5 units @(0.00,0.00) r==0.00\r"
                          "#3 units @(0.00,0.00) r==0.00\r");
}

TEST_F(AttackAI, BackgroundGameHandsOneTeamAPass)
{
    initialize_map_actions();
    initialize_map_actions_for_new_map();
    current_game_data->game_mode = game_mode_background;
    place_many(add_kind({0}), 2, 1000, 1000);
    place_many(add_kind({1}), 3, 9000, 9000);
    // The turn passes between teams, so the expected sequence holds only with exactly two of them.
    ASSERT_EQ(get_team_count(), 2);
    for (const auto& [time, text] :
         {std::pair<int32_t, const char*>{32, "#3 units"}, {64, "#2 units"}}) {
        current_game_data->game_time = time;
        update_map_actions();
        // Only the start of the text is compared, which is the newest group: team 1 with three
        // units at time 32, team 0 with two at time 64.
        EXPECT_EQ(describe().substr(0, 8), text);
    }
    dispose_map_actions();
}

TEST_F(AttackAI, AreaFromAnActionTakesATwoElementRadius)
{
    initialize_map_actions();
    initialize_map_actions_for_new_map();
    const struct
    {
        std::vector<int32_t> radius; // empty: no parameter
        bool                 limited;
    } cases[] = {{{100, 3000}, true}, {{3000}, false}, {{100, 3000, 5}, false}, {{}, false}};
    // The second element becomes the radius, so {100, 3000} gives 3000. One element, three or no
    // parameter at all leave the area unlimited with a radius of 0.
    for (const auto& test : cases) {
        const int16_t action = new_map_action(-1);
        if (!test.radius.empty()) {
            ASSERT_TRUE(set_map_action_parameter(action, 'radi',
                                                 map_action_parameter_world_distance,
                                                 int16_t(test.radius.size()), test.radius.data()));
        }
        // Not initialized here, so the function has to write the flags and the radius itself, also
        // when it finds nothing usable.
        attack_area area;
        initialize_attack_area_from_action(&area, action);
        EXPECT_EQ(area.flags, test.limited ? 0u : uint32_t{attack_area_unlimited});
        EXPECT_EQ(area.radius, test.limited ? 3000 : 0);
    }
    // Indices without an action behind them count as an action without a radius.
    for (int16_t action : {int16_t{-1}, int16_t{999}}) {
        attack_area area;
        initialize_attack_area_from_action(&area, action);
        EXPECT_EQ(area.flags, uint32_t{attack_area_unlimited});
    }
    dispose_map_actions();
}

TEST_F(AttackAI, ExtremeKindsAndCrowdsStayInRange)
{
    // 200 units of the strongest, fastest kind in one cell against 200 of
    // strength -1 and the lowest speed in another: 64-bit sums and ratios,
    // no wrap (the sanitizers watch).
    const int16_t strong = add_kind({0, 0, 32767, 32767, 32767});
    const int16_t weak = add_kind({1, 0, -1, -32768, -32767});
    place_many(strong, 200, 4000, 4000);
    place_many(weak, 200, 9000, 4000);
    build_spatial_groups();
    ASSERT_EQ(groups().size(), 2u);
    EXPECT_EQ(groups()[0]->strength, 200 * 32767);
    EXPECT_EQ(groups()[1]->strength, -200);
    add_player_units_to_attack_ai(-1);
    update_attack_ai();
    // Units are numbered in the order placed, so 0 is of the strong kind and 200 of the weak one.
    // The result is 65534 × 128 = 8388352.
    EXPECT_EQ(get_attack_preference(get_monster(0)->definition, get_monster(200)->definition),
              (32767 + 32767) * 128);
    // Units of both teams were handed over, so the 400 include both sides attacking each other.
    size_t sent = 0;
    for (const attack_order& order : orders())
        sent += order.attackers.size();
    EXPECT_EQ(sent, 400u);
}

} // namespace
