// Wild animals on the army fixture's 32 × 32 cell map: the records their
// initialisers write, wandering around home, running from strangers, the
// deer's alarm and hurt, and the soarer's sequences and flights.
#include "scripting/procedures/ambient_life_procedures.h"

#include "base/world_math.h"
#include "scripting/script_orders_fixture.h"
#include "units/monster_ambient_life.h"
#include "world/objects.h"

#include <string>

namespace {

using namespace unit_tests;

// Puts animals on the map, calls their ambient-life procedures directly and checks the commands
// recorded and the timers, flags and vitality left behind. A test places units through animal,
// which also allocates their records, and gathers them in an action with action_of. It then forces
// the record into the state under test, runs the procedure and reads the result through movements
// and record_of. Recorded commands pile up in the fixture, so the loops clear them before each
// call that is checked.
class AmbientLifeProcedures : public ScriptOrders
{
  protected:
    // An animal of its own kind with the record of the kind, driven by a
    // new action of the kind.
    int16_t animal(tag kind, world_distance x, world_distance y, int16_t walking_speed = 25)
    {
        // The kind is made once per test, so walking_speed counts only on the first call; later
        // animals share that kind whatever speed they pass.
        if (animal_kind == -1)
            animal_kind = add_kind({0, 0, 12, 700, walking_speed});
        const int16_t unit = place(animal_kind, x, y);
        allocate_ambient_life_data(kind, unit);
        return unit;
    }
    int16_t action_of(tag kind, const std::vector<int16_t>& units)
    {
        // The tag names the procedure's kind of action, and 'subj' lists the units it drives; the
        // order of the list is kept in the commands checked later.
        const int16_t action = make_action(kind);
        put_units(action, 'subj', units);
        return action;
    }
    static ambient_life_data* record_of(int16_t unit)
    {
        // The caller must read the member that matches the tag the animal was allocated with, such
        // as deer for 'deer'.
        return static_cast<ambient_life_data*>(get_monster(unit)->ambient_life);
    }
    std::vector<recorded_command> movements() const
    {
        // Each call builds a new list of copies, so a caller has to copy a point out of it; a
        // reference into the list would dangle after the statement.
        std::vector<recorded_command> list;
        for (const recorded_command& command : recorded())
            if (command.type == monster_command_movement)
                list.push_back(command);
        return list;
    }
    int16_t animal_kind = -1;
};

TEST_F(AmbientLifeProcedures, InitialisersWriteTheirRecords)
{
    // Every animal gets its own position, and three of them have x different from y, so a home
    // taken from another unit or with swapped axes is noticed.
    const int16_t chicken = animal('chic', 3000, 4000), deer = animal('deer', 5000, 6000);
    const int16_t peasant = animal('peas', 7000, 8000), bird = animal('soar', 9000, 9000);
    EXPECT_EQ(record_of(chicken)->chic.timer, -1);
    EXPECT_EQ(record_of(chicken)->chic.home.x, 3000);
    EXPECT_EQ(record_of(chicken)->chic.home.y, 4000);
    EXPECT_EQ(record_of(deer)->deer.flags, 0);
    EXPECT_EQ(record_of(deer)->deer.timer, -1);
    EXPECT_EQ(record_of(deer)->deer.home.x, 5000);
    EXPECT_EQ(record_of(deer)->deer.home.y, 6000);
    EXPECT_EQ(record_of(deer)->deer.last_vitality, get_object(get_monster(deer)->object)->vitality);
    // Rules out that the equality above holds merely because both values are zero.
    EXPECT_GT(record_of(deer)->deer.last_vitality, 0);
    EXPECT_EQ(record_of(peasant)->peas.timer, -1);
    EXPECT_EQ(record_of(peasant)->peas.home.x, 7000);
    EXPECT_EQ(record_of(peasant)->peas.home.y, 8000);
    EXPECT_EQ(record_of(bird)->soar.timer, -1);
    EXPECT_EQ(record_of(bird)->soar.sequence_timer, -1);
    // Lifted above the flat ground at 0 by 1280 and a draw below 512.
    const int32_t z = get_object(get_monster(bird)->object)->position.z;
    EXPECT_GE(z, 1280);
    EXPECT_LT(z, 1280 + 512);
    EXPECT_TRUE(stand_in_calls().empty());
}

TEST_F(AmbientLifeProcedures, PeasantsWanderFarFromHomeAndTimersFallBy30)
{
    const int16_t peasant = animal('peas', 8192, 8192);
    const int16_t action = action_of('peas', {peasant});
    for (int32_t run = 0; run < 40; run++) {
        // A walk sets a new timer, so without this reset the later runs would only count down and
        // order nothing.
        record_of(peasant)->peas.timer = 0;
        recorded().clear();
        EXPECT_EQ(ambient_peas_action_proc(action), 0);
        ASSERT_EQ(movements().size(), 1u);
        const world_point2d home = {8192, 8192};
        const world_point2d to = movements()[0].points.at(0);
        EXPECT_GE(distance2d(&home, &to), 5120 - 2) << run; // table rounding
        EXPECT_LT(distance2d(&home, &to), 10240 + 2) << run;
        EXPECT_EQ(movements()[0].issuer, command_issuer_script);
    }
    // One call takes 30 off, and 100 - 30 = 70 has not run out, so no walk may be ordered.
    record_of(peasant)->peas.timer = 100;
    recorded().clear();
    ambient_peas_action_proc(action);
    EXPECT_TRUE(movements().empty());
    EXPECT_EQ(record_of(peasant)->peas.timer, 70);
}

TEST_F(AmbientLifeProcedures, ChickensRunFromStrangersWhateverTheirTimer)
{
    const int16_t chicken = animal('chic', 8000, 8000);
    // Stands 100 units west of the chicken, so the way out is due east, towards larger x with y
    // unchanged.
    const int16_t stranger = place(add_kind({1}), 7900, 8000);
    const int16_t action = action_of('chic', {chicken});
    for (int32_t run = 0; run < 3; run++) {
        // Far from running out, so a movement can only come from the stranger.
        record_of(chicken)->chic.timer = 5000;
        recorded().clear();
        ambient_chic_action_proc(action);
        ASSERT_EQ(movements().size(), 1u) << run;
        // Away from the stranger, measured from home.
        const world_point2d to = movements()[0].points.at(0);
        EXPECT_GE(to.x, 8000 + 1536 - 2);
        EXPECT_NEAR(to.y, 8000, 2);
        // Running sets a new timer instead of counting the old one down to 4970.
        EXPECT_NE(record_of(chicken)->chic.timer, 5000 - 30);
    }
    // With the stranger gone, the same timer value must simply count down and order nothing.
    delete_monster(stranger, 0);
    record_of(chicken)->chic.timer = 5000;
    recorded().clear();
    ambient_chic_action_proc(action);
    EXPECT_TRUE(movements().empty());
    EXPECT_EQ(record_of(chicken)->chic.timer, 4970);
}

TEST_F(AmbientLifeProcedures, DeerRunFromAttackersThatStillExistAndRememberTheirVitality)
{
    const struct
    {
        const char* name;
        bool        attacker_deleted;
        bool        runs;
    } cases[] = {{"attacker alive", false, true}, {"attacker deleted", true, false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t deer = animal('deer', 8000, 8000);
        // Beyond the 13 × 13 cells, so it raises no alarm.
        const int16_t attacker = place(add_kind({1}), 8000, 8000 + 7 * 512);
        const int16_t action = action_of('deer', {deer});
        // Keeps ordinary wandering out of the test, as the timer cannot run out in one call.
        record_of(deer)->deer.timer = 1000;
        object_data*  object = get_object(get_monster(deer)->object);
        // The record still holds the vitality from initialisation, so a drop of 3 is what shows
        // the deer was hurt.
        const int16_t lowered = int16_t(object->vitality - 3);
        object->vitality = lowered;
        get_monster(deer)->last_attacker = attacker;
        // Deleted only after it was named as attacker, so the deer is left with an index whose
        // unit no longer exists.
        if (test.attacker_deleted)
            delete_monster(attacker, 0);
        recorded().clear();
        ambient_deer_action_proc(action);
        // Updated whether or not the deer runs, so the same loss is not taken for a new hurt on
        // the next call.
        EXPECT_EQ(record_of(deer)->deer.last_vitality, lowered);
        if (test.runs) {
            ASSERT_EQ(movements().size(), 1u);
            EXPECT_EQ(block_word(movements()[0], 0), movement_flag_run);
            // The attacker is at y 11584, so the flight goes the other way, 7680 from home, to
            // about y 320.
            EXPECT_NEAR(movements()[0].points.at(0).y, 8000 - 7680, 2);
            EXPECT_EQ(record_of(deer)->deer.flags, 1);
            EXPECT_GE(record_of(deer)->deer.timer, 150);
        } else {
            EXPECT_TRUE(movements().empty());
            EXPECT_EQ(record_of(deer)->deer.timer, 970);
        }
        // Both units go before the next case, which places new ones at the same points.
        delete_monster(deer, 0);
        if (!test.attacker_deleted)
            delete_monster(attacker, 0);
    }
}

TEST_F(AmbientLifeProcedures, AnAlarmSendsTheWholeHerdIntoRetreat)
{
    const int16_t first = animal('deer', 4000, 4000), second = animal('deer', 12000, 12000);
    // Five cells from the first deer, within its 13 × 13 cells, and far outside those of the
    // second.
    place(add_kind({1}), 4000 + 5 * 512, 4000);
    const int16_t action = action_of('deer', {first, second});
    record_of(second)->deer.timer = 1000;
    ambient_deer_action_proc(action);
    ASSERT_FALSE(recorded().empty());
    EXPECT_EQ(recorded()[0].type, monster_command_general);
    EXPECT_EQ(block_word(recorded()[0], 2), general_command_retreat);
    // The retreat is one command for all units of the action, including the deer that noticed
    // nothing.
    EXPECT_EQ(recorded()[0].units, identifiers_of({first, second}));
    EXPECT_EQ(get_monster(first)->action_parameter, 19);
    EXPECT_EQ(record_of(first)->deer.flags, 1);
    EXPECT_EQ(record_of(second)->deer.timer, 970); // too far to hear it itself
}

TEST_F(AmbientLifeProcedures, KnockedDownOrRecordlessAnimalsAndSpeedZeroAreSafe)
{
    const int16_t down = animal('peas', 8000, 8000);
    // Placed without allocate_ambient_life_data, so the procedure meets a unit that has no record.
    const int16_t bare = place(add_kind({0}), 9000, 9000);
    const int16_t still = animal('peas', 6000, 6000, 0);
    get_monster(down)->action = monster_action_knocked_down;
    // The shared kind was already made with speed 25 by the first animal, so the zero must be set
    // on the unit itself.
    get_monster(still)->speed = 0;
    record_of(down)->peas.timer = 0;
    record_of(still)->peas.timer = 0;
    const int16_t action = action_of('peas', {down, bare, still});
    EXPECT_EQ(ambient_peas_action_proc(action), 0);
    ASSERT_EQ(movements().size(), 1u);
    EXPECT_EQ(movements()[0].units, identifiers_of({still}));
    // A knocked-down animal is skipped altogether: its timer is not even counted down.
    EXPECT_EQ(record_of(down)->peas.timer, 0);
    // The whole distance counts as the walk's ticks.
    EXPECT_GE(record_of(still)->peas.timer, 5120 - 60 - 2);
}

TEST_F(AmbientLifeProcedures, SoarersSwitchSequencesAndFlyInsideTheMap)
{
    const int16_t bird = animal('soar', 8000, 8000);
    const int16_t action = action_of('soar', {bird});
    int8_t        last = get_monster(bird)->action_parameter;
    for (int32_t run = 0; run < 20; run++) {
        // Run out by hand, so that every run must switch the sequence.
        record_of(bird)->soar.sequence_timer = 0;
        recorded().clear();
        ambient_soar_action_proc(action);
        const int8_t now = get_monster(bird)->action_parameter;
        // The two sequences alternate, and any start other than 20 leads to 20 first.
        EXPECT_EQ(now, last == 20 ? 18 : 20);
        last = now;
        EXPECT_GE(record_of(bird)->soar.sequence_timer, 90);
        EXPECT_LT(record_of(bird)->soar.sequence_timer, 120);
        ASSERT_EQ(movements().size(), 1u); // never moving yet: a new flight
        const world_point2d to = movements()[0].points.at(0);
        EXPECT_GE(to.x, 0);
        // The map is 32 cells wide, so the limit of 31 * 512 = 15872 keeps flights out of its last
        // row and column.
        EXPECT_LT(to.x, 31 * 512);
        EXPECT_GE(to.y, 0);
        EXPECT_LT(to.y, 31 * 512);
        // Clears whatever action the run left, so the next one again finds a bird that is not
        // moving.
        get_monster(bird)->action = 0;
    }
}

} // namespace
