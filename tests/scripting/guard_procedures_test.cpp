// Guards waking and calming as enemies come near their point, melee bands
// closing on the best enemy army, and wanderers roaming and shying from
// enemies, on units of the army fixture.
#include "scripting/procedures/guard_procedures.h"

#include "base/world_math.h"
#include "scripting/squad_tactics_fixture.h"
#include "world/objects.h"

#include <string>

namespace {

using namespace unit_tests;

// Runs the guard, melee and meander procedures on small bands and checks the actions they trigger,
// the orders they record, the groups given to the attack AI and the state they store. Guards keep
// their last state in 'subs', while melee and meander keep theirs as raw bytes in '#glo', which
// the tests read through matching layouts. Random decisions are checked by seeding the stream and
// replaying the same draws. Where enemies matter to guards or melee bands, spatial groups are
// rebuilt after units are placed, moved or removed.
class GuardProcedures : public SquadTactics
{
};

// The guard point (8000, 8000), radii 2000 and 6000; the enemy is one unit,
// so its group's radius is 0 and c is its distance.
TEST_F(GuardProcedures, ThreatFollowsTheRadiiTheBandsChanceAndTheLastState)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    const std::vector<int16_t> guards = place_many(ours, 3, 8000, 8000);
    // Between the radii a guard already alert stays alert without a draw; a calm or fresh one
    // takes exactly one draw. Inside the inner or beyond the outer radius the distance settles it.
    const struct
    {
        const char* name;
        int32_t     enemy_distance;
        int32_t     last_state; // -1 absent
        uint32_t    seed;
        int32_t     draws;   // taken from the stream
        int32_t     alert;   // 1 alert, 0 calm, -1 the draw decides
    } cases[] = {
        {"inside the inner radius", 1500, 0, 7, 0, 1},
        {"beyond the outer radius", 6500, 1, 7, 0, 0},
        {"in the band, alarm up", 5000, 1, 7, 0, 1},
        {"in the band, calm: seed 7", 2500, 0, 7, 1, -1},
        {"in the band, calm: seed 99", 2500, 0, 99, 1, -1},
        {"in the band, calm: seed 1234", 2500, 0, 1234, 1, -1},
        {"in the band, fresh", 3000, -1, 4321, 1, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t enemy = place(theirs, 8000 + test.enemy_distance, 8000);
        build_spatial_groups();
        clear_attack_ai_groups();
        const int16_t group = make_action('grou'), calm = make_action('test');
        const int16_t alert = make_action('test');
        put_units(group, 'subj', guards);
        // The second value becomes the radius of the attack group: 6144 / 512 = 12.00 in the text
        // compared below. The guard point is printed in the same unit, 8000 / 512 = 15.625, shown
        // as 15.62.
        put(alert, 'radi', map_action_parameter_world_distance, std::vector<int32_t>{0, 6144});
        const int16_t guard = make_action('guar');
        put_actions(guard, 'owgr', {group});
        put(guard, 'poin', map_action_parameter_world_point2d,
            std::vector<world_point2d>{{8000, 8000}});
        put(guard, 'radi', map_action_parameter_world_distance, std::vector<int32_t>{2000, 6000});
        put_actions(guard, 'acti', {calm, alert});
        if (test.last_state != -1)
            put(guard, 'subs', map_action_parameter_integer,
                std::vector<int32_t>{test.last_state});
        // Seeded twice: the first time to learn what the first draw will be, the second so that
        // the procedure meets the same draw.
        set_random_seed(test.seed);
        const uint16_t first_draw = global_random();
        set_random_seed(test.seed);
        triggered().clear();
        EXPECT_EQ(guard_action_proc(guard), 0);
        // The replay starts from the same seed, so its length tells how many draws the procedure
        // took, including none.
        EXPECT_EQ(int32_t(replay_draws(test.seed).draws.size()), test.draws);
        // The chance falls in a straight line from 0x4000 at the inner radius to 0 at the outer
        // one. At 2500 it is 16384 - 500 * 16384 / 4000 = 14336, at 3000 it is 12288. The value is
        // used just for the rows that leave the outcome to the draw.
        const int32_t chance = 0x4000 - (test.enemy_distance - 2000) * 16384 / 4000;
        const int32_t alert_expected =
            test.alert != -1 ? test.alert : int32_t(first_draw) < chance ? 1 : 0;
        // Staying calm is no change, so the calm action is not triggered again. A missing 'subs'
        // does not count as calm, and a fresh guard triggers it.
        if (alert_expected == 0 && test.last_state == 0) {
            EXPECT_EQ(integer_of(guard, 'subs'), 0); // nothing more happened
            EXPECT_TRUE(triggered().empty());
        } else {
            EXPECT_EQ(integer_of(guard, 'subs'), alert_expected);
        }
        // Going on alert hands the guards to the attack AI; the alert action supplies the radius
        // but is not itself triggered.
        if (alert_expected == 1) {
            EXPECT_EQ(attack_groups(), "#3 units @(15.62,15.62) r==12.00\r");
            EXPECT_TRUE(triggered().empty());
        } else if (test.last_state != 0) {
            EXPECT_EQ(attack_groups(), "");
            EXPECT_EQ(triggered(), std::vector<int16_t>{calm});
            // Room for more than three, so that surplus subjects would show in the count. The
            // guards reach the calm action through its 'subj'.
            int16_t subjects[8];
            EXPECT_EQ(get_map_action_parameter_elements(
                          calm, 'subj', map_action_parameter_monster_identifier, subjects, 8),
                      3);
        }
        // The guards are shared by the rows, so just the enemy goes; left behind, it could be
        // nearer than the next row's.
        delete_monster(enemy, monster_removal_removed);
    }
}

TEST_F(GuardProcedures, InhibitedAlertCalmsAndLostGuardsResetWhileCalm)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    const std::vector<int16_t> guards = place_many(ours, 3, 8000, 8000);
    const int16_t enemy = place(theirs, 9000, 8000);
    build_spatial_groups();
    const int16_t group = make_action('grou'), calm = make_action('test');
    const int16_t alert = make_action('test'), inhibitor = make_action('test');
    const int16_t reset = make_action('test');
    put_units(group, 'subj', guards);
    const int16_t guard = make_action('guar');
    put_actions(guard, 'owgr', {group});
    put(guard, 'poin', map_action_parameter_world_point2d, std::vector<world_point2d>{{8000, 8000}});
    put(guard, 'radi', map_action_parameter_world_distance, std::vector<int32_t>{2000, 6000});
    put_actions(guard, 'acti', {calm, alert});
    put_actions(guard, 'inhi', {inhibitor});
    put_actions(guard, 'rese', {reset});
    // The enemy is 1000 from the point, inside the inner radius, so without this flag the guards
    // would go on alert.
    get_map_action(inhibitor)->flags |= map_action_flag_succeeded;
    EXPECT_EQ(guard_action_proc(guard), 0);
    EXPECT_EQ(triggered(), std::vector<int16_t>{calm});
    EXPECT_EQ(integer_of(guard, 'subs'), 0);
    EXPECT_EQ(attack_groups(), "");

    // The threat leaves with a guard lost: the reset runs instead of the calm
    // action.
    triggered().clear();
    delete_monster(enemy, monster_removal_removed);
    // The dead guard stays listed in the group's 'subj', which is what lets the loss be noticed.
    delete_monster(guards[2], monster_removal_killed);
    build_spatial_groups();
    // Puts the guard back on alert, so that the enemy's absence is a change to calm. From state 0
    // nothing would happen.
    put(guard, 'subs', map_action_parameter_integer, std::vector<int32_t>{1});
    EXPECT_EQ(guard_action_proc(guard), 0);
    EXPECT_EQ(triggered(), std::vector<int16_t>{reset});
    // The reset path leaves 'subs' as it was instead of storing the calm state.
    EXPECT_EQ(integer_of(guard, 'subs'), 1);
}

TEST_F(GuardProcedures, MissingParametersAreReported)
{
    const int16_t ours = add_kind({0});
    const std::vector<int16_t> guards = place_many(ours, 2, 8000, 8000);
    const int16_t group = make_action('grou'), calm = make_action('test');
    put_units(group, 'subj', guards);
    // Each row leaves out or shortens one parameter. The last has the full set, and its fault is
    // put in below by comparing the expected text, so the two strings must stay alike.
    const struct
    {
        const char* expected;
        bool        owner, point;
        int32_t     radii, state_actions;
    } cases[] = {
        {"no subject list", false, true, 2, 2},
        {"missing guard point", true, false, 2, 2},
        {"no guard radius", true, true, 1, 2},
        {"missing state actions parameter", true, true, 2, 1},
        {"state action deleted!", true, true, 2, 2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.expected);
        const int16_t guard = make_action('guar');
        if (test.owner)
            put_actions(guard, 'owgr', {group});
        if (test.point)
            put(guard, 'poin', map_action_parameter_world_point2d,
                std::vector<world_point2d>{{8000, 8000}});
        put(guard, 'radi', map_action_parameter_world_distance,
            std::vector<int32_t>(size_t(test.radii), 2000));
        std::vector<int16_t> listed(size_t(test.state_actions), int16_t(get_map_action_identifier(calm)));
        if (std::string(test.expected) == "state action deleted!")
            listed[0] = int16_t(0x8000 + 999);
        put(guard, 'acti', map_action_parameter_action_identifier, listed);
        set_map_action_debug(map_action_debug_on);
        diagnostics().clear();
        triggered().clear();
        EXPECT_EQ(guard_action_proc(guard), 0);
        ASSERT_FALSE(diagnostics().empty());
        // Searches within the last diagnostic, so other text around the message is allowed.
        EXPECT_NE(diagnostics().back().find(test.expected), std::string::npos)
            << diagnostics().back();
        // Without radii there is no threat: the guards calm down.
        EXPECT_EQ(triggered().size(), test.radii == 1 ? 1u : 0u);
    }
}

// One melee action is carried through three situations, not engaged, engaged and without enemies;
// the second action shows the effect of 'obje' apart from that stored state.
TEST_F(GuardProcedures, MeleeChoosesNearOrStrongerTargetsAndClosesInFormation)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1}), strong = add_kind({1, 0, 40});
    const std::vector<int16_t> band = place_many(ours, 4, 4000, 4000);
    // The distances from the band are 4000 to near, 5000 to stronger and 11000 to far_away. The
    // gap of 1000 between the first two is under the 1536 stored as preference, so strength
    // decides between them.
    const int16_t near = place(theirs, 8000, 4000);
    const int16_t stronger = place(strong, 9000, 4000);
    const int16_t far_away = place(theirs, 4000, 15000);
    build_spatial_groups();
    const int16_t melee = make_action('mele');
    put_units(melee, 'subj', band);
    put(melee, 'form', map_action_parameter_integer, std::vector<int32_t>{3});
    EXPECT_EQ(melee_action_proc(melee), 0);
    // Not engaged: the stronger army within 'dith' of the nearer one wins.
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_EQ(recorded()[0].issuer, command_issuer_script);
    EXPECT_EQ(block_word(recorded()[0], 0), movement_flag_formation);
    EXPECT_EQ(block_word(recorded()[0], 2), 3);
    EXPECT_EQ(recorded()[0].points, (std::vector<world_point2d>{{9000, 4000}}));

    // 'obje' limits the targets to the far unit's army.
    const int16_t marked = make_action('mele');
    put_units(marked, 'subj', band);
    // Without this limit the band would choose among the much nearer armies to the east, as it did
    // above.
    put_units(marked, 'obje', {far_away});
    recorded().clear();
    EXPECT_EQ(melee_action_proc(marked), 0);
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_EQ(recorded()[0].points, (std::vector<world_point2d>{{4000, 15000}}));

    // Close by and engaged: the nearer target is kept over the stronger one
    // within 'dith', and the band goes to the attack AI without a limit.
    struct
    {
        int32_t flags;
        int16_t action, state;
        int32_t formation, preference;
    } state;
    ASSERT_TRUE(get_map_action_private_data(melee, '#glo', 16, &state));
    EXPECT_EQ(state.flags, 1);
    EXPECT_EQ(state.state, 0);
    EXPECT_EQ(state.formation, 3);
    // The action has no 'dith', so this is the value used in its absence.
    EXPECT_EQ(state.preference, 1536);
    // State 1 stands for engaged. It is set by hand because the band has so far just been ordered
    // to move.
    state.state = 1;
    put(melee, '#glo', map_action_parameter_string,
        std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&state),
                             reinterpret_cast<uint8_t*>(&state) + 16));
    // Now near is 200 away and stronger 1300. The gap of 1100 is still under 1536, so a band not
    // engaged would go for the stronger; being engaged is what keeps it on the nearer.
    for (int16_t unit : band)
        get_object(get_monster(unit)->object)->position.x = 7700;
    get_object(get_monster(near)->object)->position.x = 7900;
    build_spatial_groups();
    recorded().clear();
    EXPECT_EQ(melee_action_proc(melee), 0);
    EXPECT_TRUE(recorded().empty());
    // The text begins with the number of units handed over; the rest is not compared.
    EXPECT_EQ(attack_groups().substr(0, 9), "#4 units ");

    // No enemy at all: no order, state -1; no subjects: done.
    for (int16_t unit : {near, stronger, far_away})
        delete_monster(unit, monster_removal_removed);
    build_spatial_groups();
    recorded().clear();
    EXPECT_EQ(melee_action_proc(melee), 0);
    EXPECT_TRUE(recorded().empty());
    ASSERT_TRUE(get_map_action_private_data(melee, '#glo', 16, &state));
    EXPECT_EQ(state.state, -1);
    // An action without 'subj' has nobody to lead and ends, while a band without enemies keeps
    // running with status 0.
    EXPECT_EQ(melee_action_proc(make_action('mele')), map_action_status_done);
}

TEST_F(GuardProcedures, MeanderersWanderFleeAndReportLosses)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1, 0, 12, 700, 0});
    const std::vector<int16_t> wanderers = place_many(ours, 4, 3000, 3000);
    const int16_t casualty = make_action('test');
    const int16_t meander = make_action('mean');
    put_units(meander, 'subj', wanderers);
    put(meander, 'wayp', map_action_parameter_world_point2d,
        std::vector<world_point2d>{{10000, 10000}, {12000, 4000}});
    put_actions(meander, 'casu', {casualty});
    // Seeded before the first call, because that is when the countdowns are drawn.
    set_random_seed(55);
    EXPECT_EQ(meander_action_proc(meander), 0);
    // Fresh countdowns are r mod 12 from the first four draws.
    const std::vector<uint16_t> draws = replay_draws(55).draws;
    ASSERT_GE(draws.size(), 4u);
    // The private data starts with two 16-bit words, the second being the number of wanderers,
    // followed by these entries from byte 4.
    struct stored_entry
    {
        int16_t unit, identifier, countdown;
    };
    uint8_t state[656];
    ASSERT_TRUE(get_map_action_private_data(meander, '#glo', 656, state));
    const stored_entry* entries = reinterpret_cast<const stored_entry*>(state + 4);
    for (size_t n = 0; n < 4; n++) {
        // The first pass also counts down once: a draw of 25 gives 25 % 12 = 1, stored as 0. A
        // draw divisible by 12 would give -1; that wanderer is due at once, so its stored value is
        // not compared.
        const int32_t countdown = draws[n] % 12 - 1;
        if (countdown >= 0) {
            EXPECT_EQ(entries[n].countdown, countdown);
        }
    }
    // Every order goes to a waypoint within the scatter.
    for (const recorded_command& command : recorded()) {
        EXPECT_EQ(command.issuer, issuer_of(meander));
        ASSERT_EQ(command.points.size(), 1u);
        const world_point2d& point = command.points[0];
        // The scatter is up to 2560 on each axis separately, so the allowed area around a waypoint
        // is a square.
        EXPECT_TRUE((std::abs(point.x - 10000) <= 2560 && std::abs(point.y - 10000) <= 2560) ||
                    (std::abs(point.x - 12000) <= 2560 && std::abs(point.y - 4000) <= 2560));
    }

    // Two lost in one pass: the casualty list is activated.
    delete_monster(wanderers[0], monster_removal_killed);
    delete_monster(wanderers[1], monster_removal_killed);
    // With 'thre' the enemy next to a wanderer sends it 4096 away and zeroes
    // its countdown.
    const int16_t enemy = place(theirs, 3000 - 1000, 3000);
    put_flag(meander, 'thre');
    recorded().clear();
    EXPECT_EQ(meander_action_proc(meander), 0);
    EXPECT_TRUE(get_map_action(casualty)->flags & map_action_flag_active);
    ASSERT_EQ(recorded().size(), 2u);
    for (size_t n = 0; n < 2; n++) {
        // Flight orders carry the script issuer, while wandering orders carry the issuer of the
        // meander action.
        EXPECT_EQ(recorded()[n].issuer, command_issuer_script);
        // The first two wanderers are dead, so order n belongs to wanderer 2 + n. Orders are just
        // recorded, so the position is still the one the flight was measured from.
        const world_point2d from = get_unit_position2d(wanderers[2 + n]);
        EXPECT_EQ(recorded()[n].points,
                  (std::vector<world_point2d>{{from.x + 4096, from.y}}));
    }
    // Refills the buffer that entries points into, so entries[0] now shows the new data and the
    // word at index 1 the two survivors.
    ASSERT_TRUE(get_map_action_private_data(meander, '#glo', 656, state));
    EXPECT_EQ(reinterpret_cast<const int16_t*>(state)[1], 2);
    EXPECT_EQ(entries[0].countdown, 0);
    delete_monster(enemy, monster_removal_removed);

    // None left: done.
    delete_monster(wanderers[2], monster_removal_killed);
    delete_monster(wanderers[3], monster_removal_killed);
    EXPECT_EQ(meander_action_proc(meander), map_action_status_done);

    // 33 waypoints: no state, no order.
    const int16_t crowded = make_action('mean');
    // A living unit is listed so that the missing state comes from the number of waypoints and not
    // from an empty band.
    put_units(crowded, 'subj', {place(ours, 5000, 5000)});
    put(crowded, 'wayp', map_action_parameter_world_point2d,
        std::vector<world_point2d>(33, {6000, 6000}));
    recorded().clear();
    EXPECT_EQ(meander_action_proc(crowded), 0);
    EXPECT_TRUE(recorded().empty());
    EXPECT_FALSE(get_map_action_private_data(crowded, '#glo', 656, state));
}

} // namespace
