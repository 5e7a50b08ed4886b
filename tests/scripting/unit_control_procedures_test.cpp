// 'ctrl': each of its steps on every subject, the steps in their order, and
// the owner changes; 'wand': where the wandering units are sent.
#include "scripting/procedures/unit_control_procedures.h"
#include "scripting/procedures/wave_procedures.h"

#include "base/world_math.h"
#include "game/announcements.h"
#include "game/players.h"
#include "scripting/script_orders_fixture.h"
#include "world/objects.h"

#include <functional>

namespace {

using namespace unit_tests;

// Builds 'ctrl' and 'wand' actions by hand, calls their procedures directly and reads what they
// left in monsters, objects, unit markers, diagnostics or recorded commands. Units or waiting
// markers are placed first, then the action is made, given its parameters and run. This list is
// shared by the tests, and the recorder installed in SetUp appends announced ids to it. Where a
// procedure draws random numbers, the test seeds the generator, draws the same numbers itself,
// seeds it again and only then runs the procedure, so both see one sequence.
std::vector<int16_t> announced;

// Adds an announcement recorder to the ScriptOrders fixture, with helpers for markers whose units
// do not exist yet and for parameters of a single value.
class UnitControl : public ScriptOrders
{
  protected:
    void SetUp() override
    {
        ScriptOrders::SetUp();
        // The list outlives a test, so ids left by an earlier one would show up in the next
        // comparison.
        announced.clear();
        set_announcement_recorder_for_testing([](int16_t id) { announced.push_back(id); });
    }
    void TearDown() override
    {
        // The recorder is taken off before the base fixture is torn down, so nothing announced
        // during that reaches the list.
        set_announcement_recorder_for_testing(nullptr);
        ScriptOrders::TearDown();
    }
    // A marker of the kind whose unit is not made yet.
    int16_t add_waiting_marker(int16_t kind, world_distance x)
    {
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.palette_index = kind;
        marker.flags = unit_marker_flag_out_of_play;
        // The size is read before the push, so the identifier is 2000 plus the marker's own index:
        // the first marker of an empty list gets 2000.
        marker.identifier = int16_t(2000 + markers.size());
        marker.position = {x, 3000, 0};
        // An index of -1 means that no unit has been made from the marker; the tests compare
        // against it to see whether one has arrived.
        marker.created_index = -1;
        markers.push_back(marker);
        // The push may move the vector's storage, so the list is registered again with the current
        // pointer and count after every added marker.
        set_marker_list(palette.data(), int32_t(palette.size()), markers.data(),
                        int32_t(markers.size()));
        return marker.identifier;
    }
    static object_data* body(int16_t unit) { return get_object(get_monster(unit)->object); }
    // Writes the flag's value out, so that a case can give a flag as 0. That differs from leaving
    // it out: 'user' with 0 clears a bit.
    static void put_value(int16_t action, tag name, int8_t value)
    {
        put(action, name, map_action_parameter_flag, std::vector<int8_t>{value});
    }
    static void put_integer(int16_t action, tag name, int32_t value)
    {
        put(action, name, map_action_parameter_integer, std::vector<int32_t>{value});
    }
};

// Runs one action per case over two subjects and checks both, so a step that stopped after the
// first subject would fail.
TEST_F(UnitControl, EachStepChangesEverySubject)
{
    const int16_t kind = add_kind({1});
    const struct
    {
        const char*                        name;
        // Receives the action's index and adds the parameters under test; 'subj' is already there
        // when it is called.
        std::function<void(int16_t)>       parameters;
        // Puts a unit into the state the step must change. It runs before the action, once for
        // each of the two units.
        std::function<void(int16_t unit)>  prepare;
        std::function<void(int16_t unit)>  check;
    } cases[] = {
        {"user", [](int16_t a) { put_value(a, 'user', 1); }, [](int16_t) {},
         [](int16_t u) { EXPECT_TRUE(get_monster(u)->flags & monster_flag_player_controlled); }},
        {"user cleared", [](int16_t a) { put_value(a, 'user', 0); },
         [](int16_t u) { get_monster(u)->flags |= monster_flag_player_controlled; },
         [](int16_t u) { EXPECT_FALSE(get_monster(u)->flags & monster_flag_player_controlled); }},
        {"dnat and cnba",
         [](int16_t a) {
             // Both steps are checked together: bits 0x08 and 0x10 of flags2 must be set, which
             // makes the 0x18 in the check.
             put_value(a, 'dnat', 1);
             put_value(a, 'cnba', 1);
         },
         [](int16_t) {}, [](int16_t u) { EXPECT_EQ(get_monster(u)->flags2 & 0x18, 0x18); }},
        {"igno 0 clears sight too", [](int16_t a) { put_value(a, 'igno', 0); },
         [](int16_t u) {
             // Both bits are set beforehand, since the check could not tell a cleared bit from one
             // that was never set.
             get_monster(u)->flags |= monster_flag_not_orderable;
             get_monster(u)->flags2 |= 0x02;
         },
         [](int16_t u) {
             EXPECT_FALSE(get_monster(u)->flags & monster_flag_not_orderable);
             EXPECT_FALSE(get_monster(u)->flags2 & 0x02);
         }},
        {"remo",
         [](int16_t a) { put_flag(a, 'remo'); },
         [](int16_t u) {
             monster_data* monster = get_monster(u);
             // A real object is held, so that dropping it has something to work on. The other two
             // fields get values other than -1, to show that they are reset.
             monster->held_object = place_object(100, 100, 0);
             monster->pick_up_object = 7;
             monster->action_parameter = int8_t(0xBB);
         },
         [](int16_t u) {
             const monster_data* monster = get_monster(u);
             EXPECT_EQ(monster->held_object, -1);
             EXPECT_EQ(monster->pick_up_object, -1);
             EXPECT_EQ(monster->display_change_flags & 0x08, 0x08);
             // The field is a signed byte, so the cast lets -1 be compared as 0xFF.
             EXPECT_EQ(uint8_t(monster->action_parameter), 0xFF);
         }},
        {"hefr one half",
         [](int16_t a) { put(a, 'hefr', map_action_parameter_fixed, std::vector<int32_t>{0x8000}); },
         [](int16_t u) {
             // The fixed-point 0x8000 is one half, and half of the maximum of 300 is 150. The
             // vitality starts at 7 to show that the result comes from the maximum and not from
             // the present value.
             body(u)->maximum_vitality = 300;
             body(u)->vitality = 7;
         },
         [](int16_t u) { EXPECT_EQ(body(u)->vitality, 150); }},
        {"ammo, nena, expe, lesu",
         [](int16_t a) {
             put_integer(a, 'ammo', 5);
             put_integer(a, 'nena', 9);
             put_integer(a, 'expe', 40);
             put_integer(a, 'lesu', 3);
         },
         [](int16_t) {},
         [](int16_t u) {
             const monster_data* monster = get_monster(u);
             EXPECT_EQ(monster->ammunition, 5);
             EXPECT_EQ(monster->name_index, 9);
             EXPECT_EQ(monster->experience, 40);
             EXPECT_EQ(monster->battles_survived, 3);
             // The mask holds two bits, 0x80 and 0x01, and comparing with the whole mask demands
             // both.
             EXPECT_EQ(monster->display_change_flags & 0x81, 0x81);
         }},
        {"majk", [](int16_t a) { put_value(a, 'majk', 1); }, [](int16_t) {},
         [](int16_t u) { EXPECT_TRUE(get_monster(u)->flags2 & monster_flag2_marked); }},
        {"tran", [](int16_t a) { put_value(a, 'tran', 1); }, [](int16_t) {},
         [](int16_t u) { EXPECT_TRUE(body(u)->flags & 0x10000000); }},
        {"onii from the opposite fade", [](int16_t a) { put_value(a, 'onii', 1); },
         [](int16_t u) {
             // Turning a fade round keeps its progress: 12 of 30 ticks done in mode 6 become phase
             // 30 - 12 = 18 in mode 5, so the unit does not jump in appearance.
             body(u)->transfer_mode = 6;
             body(u)->transfer_phase = 12;
         },
         [](int16_t u) {
             EXPECT_EQ(body(u)->transfer_mode, 5);
             EXPECT_EQ(body(u)->transfer_phase, 18);
             EXPECT_EQ(body(u)->transfer_period, 30);
         }},
        {"onii past its length", [](int16_t a) { put_value(a, 'onii', 0); },
         [](int16_t u) {
             // Mirroring phase 200 in a length of 30 would give -170, so the phase is held at 0.
             body(u)->transfer_mode = 5;
             body(u)->transfer_phase = 200;
         },
         [](int16_t u) {
             EXPECT_EQ(body(u)->transfer_mode, 6);
             EXPECT_EQ(body(u)->transfer_phase, 0);
         }},
        {"onii already there", [](int16_t a) { put_value(a, 'onii', 1); },
         [](int16_t u) {
             // The unit is already in the mode asked for, so the running fade is left alone. The
             // period of 40 shows that it is not restarted with the usual 30.
             body(u)->transfer_mode = 5;
             body(u)->transfer_phase = 12;
             body(u)->transfer_period = 40;
         },
         [](int16_t u) {
             EXPECT_EQ(body(u)->transfer_phase, 12);
             EXPECT_EQ(body(u)->transfer_period, 40);
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // New units for each case, so that flags and values set by an earlier case cannot satisfy
        // a later check.
        const std::vector<int16_t> units = {place(kind, 2000, 2000), place(kind, 2600, 2000)};
        for (int16_t unit : units)
            test.prepare(unit);
        const int16_t action = make_action('ctrl');
        put_units(action, 'subj', units);
        test.parameters(action);
        EXPECT_EQ(unit_control_action_proc(action), map_action_status_succeeded);
        for (int16_t unit : units)
            test.check(unit);
    }
}

// Takes the same two markers through a whole sequence: raised, made into units, sent away and
// brought back. The steps build on one another, so their order matters.
TEST_F(UnitControl, MarkersRiseAndUnitsComeAndGoWithTheirEffects)
{
    const int16_t mine = add_kind({1}); // the local team
    const int16_t theirs = add_kind({0});
    const int16_t a = add_waiting_marker(mine, 2000), b = add_waiting_marker(theirs, 2600);
    const std::vector<int16_t> both = {a, b};

    const int16_t raise = make_action('ctrl');
    put(raise, 'subj', map_action_parameter_monster_identifier, both);
    put(raise, 'heig', map_action_parameter_world_distance, std::vector<int32_t>{0x7fffffff});
    unit_control_action_proc(raise);
    // The marker's height has 16 bits and stops at 32767, while its position keeps the full 32-bit
    // value.
    EXPECT_EQ(find_marker(marker_type_unit, a)->height, 32767);
    EXPECT_EQ(find_marker(marker_type_unit, a)->position.z, 0x7fffffff);
    // The extreme height is taken off again before the markers are used further.
    find_marker(marker_type_unit, a)->position.z = find_marker(marker_type_unit, b)->position.z = 0;
    find_marker(marker_type_unit, a)->height = 0;

    const int16_t range = make_action('ctrl');
    put(range, 'subj', map_action_parameter_monster_identifier, std::vector<int16_t>{a});
    // Two elements are a range whose upper end is left out: 100 + random % 10 gives 100 to 109.
    put(range, 'heig', map_action_parameter_world_distance, std::vector<int32_t>{100, 110});
    set_random_seed(77);
    const int32_t expected = 100 + global_random() % 10;
    // Seeding again makes the procedure's first draw the number just used for the expected height.
    // With a single subject one draw is enough.
    set_random_seed(77);
    unit_control_action_proc(range);
    EXPECT_EQ(find_marker(marker_type_unit, a)->position.z, expected);
    EXPECT_EQ(find_marker(marker_type_unit, a)->height, expected);

    const int16_t arrive = make_action('ctrl');
    put(arrive, 'subj', map_action_parameter_monster_identifier, both);
    put_flag(arrive, 'visi');
    put_flag(arrive, 'moen');
    put_flag(arrive, 'blam'); // the later one holds: a fade-in
    put_flag(arrive, 'rein');
    unit_control_action_proc(arrive);
    for (int16_t identifier : both) {
        const marker_data* marker = find_marker(marker_type_unit, identifier);
        ASSERT_NE(marker->created_index, -1);
        // The unit already exists, but it stays out of play until its effect has run; no tick
        // passes in this test.
        EXPECT_TRUE(get_monster(marker->created_index)->flags & monster_flag_out_of_play)
            << "waits for its fade";
    }
    // Two units arrive and one id is recorded, the one for the unit of the local team.
    EXPECT_EQ(announced, std::vector<int16_t>{20}) << "only the local team's arrival";

    const int16_t leave = make_action('ctrl');
    put(leave, 'subj', map_action_parameter_monster_identifier, both);
    put_flag(leave, 'invi');
    unit_control_action_proc(leave);
    for (int16_t identifier : both)
        EXPECT_TRUE(find_marker(marker_type_unit, identifier)->flags &
                    unit_marker_flag_out_of_play);
    const int16_t plain = make_action('ctrl');
    put(plain, 'subj', map_action_parameter_monster_identifier, both);
    // No effect flag is given here, so there is no fade to wait for and the units are in play as
    // soon as the procedure returns.
    put_flag(plain, 'moso');
    unit_control_action_proc(plain);
    for (int16_t identifier : both) {
        const int16_t unit = find_marker(marker_type_unit, identifier)->created_index;
        EXPECT_FALSE(get_monster(unit)->flags & monster_flag_out_of_play) << "no effect: at once";
    }
}

TEST_F(UnitControl, ObjectsGoToTheirSubjectsOrSayWhyNot)
{
    const int16_t kind = add_kind({1});
    const std::vector<int16_t> units = {place(kind, 2000, 2000), place(kind, 2600, 2000)};
    const int16_t gone = place_object(300, 300, 0);
    // The identifier is read before the object is deleted, which gives a number that no longer
    // leads to an object.
    const int16_t gone_identifier = get_object(gone)->identifier;
    delete_object(gone);
    const int16_t action = make_action('ctrl');
    put_units(action, 'subj', units);
    // Objects are paired with subjects by position. The third identifier has no subject, so it
    // yields no message, and two diagnostics are expected for three objects.
    put(action, 'proj', map_action_parameter_object_identifier,
        std::vector<int16_t>{gone_identifier, gone_identifier, 5});
    diagnostics().clear();
    // Failing to hand over the objects is only reported; the action still succeeds.
    EXPECT_EQ(unit_control_action_proc(action), map_action_status_succeeded);
    ASSERT_EQ(diagnostics().size(), 2u);
    EXPECT_EQ(diagnostics()[0], "couldn't give object #" + std::to_string(gone_identifier) +
                                    " to monster #" +
                                    std::to_string(get_monster(units[0])->identifier));
}

TEST_F(UnitControl, DeletedUnitsTakeNoLaterStepAndOwnersChangeWithinTheTeam)
{
    const int16_t kind = add_kind({0});
    const int16_t deleted = place(kind, 2000, 2000);
    const int16_t action = make_action('ctrl');
    // The unit is listed twice and also given a later step. After 'dele' the second entry and the
    // owner change must both cope with a unit that is gone.
    put_units(action, 'subj', {deleted, deleted});
    put_flag(action, 'dele');
    put_integer(action, 'deta', 1);
    EXPECT_EQ(unit_control_action_proc(action), map_action_status_succeeded);
    EXPECT_EQ(get_monster(deleted), nullptr);

    const int16_t unit = place(kind, 2000, 2000);
    const int16_t captain = get_team_captain(0);
    ASSERT_EQ(get_monster(unit)->player, captain);
    const struct
    {
        int32_t n;
        // The cases run in order on one unit and the owner carries over. It starts with the
        // captain, goes to 1, is still 1 after 2 and -3, and 0 gives it back to the captain.
        int16_t owner;
    } cases[] = {{1, 1}, {2, 1}, {-3, 1}, {0, captain}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.n);
        const int16_t give = make_action('ctrl');
        put_units(give, 'subj', {unit});
        put_integer(give, 'deta', test.n);
        unit_control_action_proc(give);
        EXPECT_EQ(get_monster(unit)->player, test.owner);
    }
}

// Replays the procedure's random draws to predict each unit's destination exactly, then checks
// that a missing radius or centre gives a diagnostic and no order.
TEST_F(UnitControl, WanderersGoSomewhereWithinTheRadius)
{
    const int16_t              kind = add_kind({1});
    const std::vector<int16_t> units = place_many(kind, 3, 2000, 2000);
    const struct
    {
        const char* name;
        bool        centre;
        // The marker value has to differ from the real negative radius of -5, which is a valid
        // case that sends the units to the centre.
        int32_t     radius; // -1000: none
        int16_t     status;
        const char* diagnostic;
    } cases[] = {
        {"scattered", true, 1536, 2, nullptr},
        {"no radius", true, -1000, 0, "no random radius"},
        {"no centre", false, 1536, 0, "missing centerpoint"},
        {"a radius of zero", true, 0, 2, nullptr},
        {"a negative radius", true, -5, 2, nullptr},
    };
    const world_point2d centre = {5000, 6000};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t action = make_action('wand');
        put_units(action, 'subj', units);
        if (test.centre)
            put(action, 'cent', map_action_parameter_world_point2d,
                std::vector<world_point2d>{centre});
        if (test.radius != -1000)
            put(action, 'radi', map_action_parameter_world_distance,
                std::vector<int32_t>{test.radius});
        recorded().clear();
        diagnostics().clear();
        set_random_seed(99);
        std::vector<world_point2d> expected;
        for (size_t n = 0; n < units.size(); n++) {
            // Two draws per unit, direction first and distance second. The procedure has to draw
            // in this order, or every later destination differs.
            const angle   direction = global_random();
            const int32_t r = global_random();
            // The remainder gives 0 to radius - 1, at most 1535 for 1536. Zero and negative radii
            // give 0, which also avoids a division by zero. The 64-bit type leaves room for the
            // product below.
            const int64_t distance = test.radius > 0 ? r % test.radius : 0;
            // Sines and cosines carry 14 fraction bits, and the product is formed before the
            // shift: distance 1000 with a cosine of 8192 gives 8192000 >> 14 = 500, so x is 5500.
            expected.push_back({int32_t(centre.x + (distance * cosine_of(direction) >> 14)),
                                int32_t(centre.y + (distance * sine_of(direction) >> 14))});
        }
        set_random_seed(99);
        EXPECT_EQ(wander_action_proc(action), test.status);
        if (test.diagnostic) {
            EXPECT_EQ(diagnostics(), std::vector<std::string>{test.diagnostic});
            EXPECT_TRUE(recorded().empty());
            continue;
        }
        ASSERT_EQ(recorded().size(), units.size());
        for (size_t n = 0; n < units.size(); n++) {
            const recorded_command& command = recorded()[n];
            EXPECT_EQ(command.type, monster_command_movement);
            EXPECT_EQ(command.issuer, issuer_of(action));
            // Every unit gets a command of its own, because each one has a different destination.
            EXPECT_EQ(command.units, identifiers_of({units[n]}));
            ASSERT_EQ(command.points.size(), 1u);
            EXPECT_EQ(command.points[0].x, expected[n].x);
            EXPECT_EQ(command.points[0].y, expected[n].y);
            // The bound is strict. For a radius of zero or below it becomes 1, so the point must
            // be the centre itself.
            EXPECT_LT(distance2d(&command.points[0], &centre), std::max(test.radius, 1));
        }
    }
    const int16_t nobody = make_action('wand');
    EXPECT_EQ(wander_action_proc(nobody), 0);
}

} // namespace
