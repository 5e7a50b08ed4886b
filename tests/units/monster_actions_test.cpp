// Action states: what entering each action sets up, the walking restrictions,
// the idle stages, celebrations, bursts, fading copies, a stunned unit's exit,
// the knock-down countdown, the death of a drained unit and the confused
// wander.
#include "units/monster_actions.h"

#include "base/stand_ins.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/game_results.h"
#include "units/monster_attacks.h"
#include "units/units_fixture.h"
#include "world/projectiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace unit_tests;

// Tallies observer calls by function name. It is global and outlives each fixture object, so SetUp
// and each case of the drained-unit test empty it.
std::map<std::string, int> stand_in_calls;

void count_stand_in_call(const char*, const char* function)
{
    ++stand_in_calls[function];
}

// Gives each test one live unit at (400, 400) in a single-player game with no winner, plus
// pointers to its monster and object records. The tests mostly enter an action with
// set_monster_sequence, force the countdown or tick by hand, and read the two records back.
class Actions : public UnitMarkers
{
  protected:
    void SetUp() override
    {
        // The base set-up goes first because the lines below use the palette and write through
        // current_game_data.
        UnitMarkers::SetUp();
        resolve_unit_marker(&palette[0]);
        current_game_data->game_mode = game_mode_single_player;
        current_game_data->difficulty = 0;
        // Team 0 is a real team, so "nobody has won" has to be -1. With 0 here the unit would
        // start celebrating at its next target pass.
        current_game_data->winner_team = -1;
        // Tick 1 is not a multiple of 64, so unit 0's target pass does not run unless a test moves
        // the clock.
        current_game_data->game_time = 1;
        // The zeroed marker leaves palette_index at 0, the entry resolved above.
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.position = {400, 400, 0};
        unit = new_monster(&marker);
        // A fatal failure here leaves SetUp before the record lookups, and GoogleTest then skips
        // the test body.
        ASSERT_NE(unit, -1);
        // Both pointers are good only while this unit lives. A test that kills the unit and places
        // another must fetch them again.
        monster = get_monster(unit);
        object = get_object(monster->object);
        // The observer is installed last, so the calls made while placing the unit are not
        // counted.
        stand_in_calls.clear();
        set_stand_in_observer_for_testing(count_stand_in_call);
    }
    void TearDown() override
    {
        // Detached before the base fixture shuts down, so its calls are not counted and no
        // observer stays behind for the next test.
        set_stand_in_observer_for_testing(nullptr);
        UnitMarkers::TearDown();
    }
    // A unit with a path, a target and some speed, as a walk leaves it.
    void make_busy()
    {
        // No real path is held. The nonzero waypoint count alone shows later whether entering an
        // action dropped the path.
        monster->path = -1;
        monster->waypoint_count = 2;
        monster->flags |= monster_flag_has_target | monster_flag_target_is_unit;
        // Index 0 rather than -1, the value for no target, so that a cleared target can be told
        // from a kept one.
        monster->target_unit = 0;
        // Both components are nonzero, so the later checks for zero prove that entering the action
        // stopped the unit.
        object->velocity = {5, 6, 0};
    }
    int16_t       unit = -1;
    monster_data* monster = nullptr;
    object_data*  object = nullptr;
};

// Each row enters one action from the same busy state and compares what was stored, dropped and
// stopped. The rows share one unit, so the loop rebuilds that state each time.
TEST_F(Actions, EnteringAnActionSetsItsSequenceCountdownAndWhatItDrops)
{
    // The fixture's kind has still 0, walk 2 and turn 1; every other kind
    // falls back to still.
    const struct
    {
        int8_t  action;
        int8_t  parameter;
        int16_t sequence;
        // In this table the path and the target go together: idle, celebrating and taunting drop
        // both, the other nine rows keep both.
        bool    drops_path;
        bool    clears_target;
        // Idle is the one action here that replaces the parameter it is given: 3 goes in and
        // idle_stage_still comes out. The other rows store what was passed.
        int8_t  stored_parameter;
        int16_t countdown; // -5: unchanged
    } cases[] = {
        {monster_action_idle, 3, 0, true, true, idle_stage_still, -5},
        {monster_action_celebrating, 4, 0, true, true, 4, -5},
        {monster_action_taunting, 3, 0, true, true, 3, -5},
        {4, 0, 2, false, false, 0, -5},
        {4, 19, 2, false, false, 19, -5}, // no run sequence: the walk
        {5, 0, 1, false, false, 0, -5},
        {6, 0, 0, false, false, 0, -5},
        {monster_action_dodging, 7, 0, false, false, 7, -5},
        {monster_action_afflicted, -1, 0, false, false, -1, 75},
        {monster_action_stunned, -1, 0, false, false, -1, 1590},
        {monster_action_knocked_down, 23, 0, false, false, 23, 30},
        {monster_action_staggered, 0, 0, false, false, 0, -5},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(int(test.action));
        // Action 5 gives each row the same starting point. It must come before make_busy, because
        // entering an action zeroes the velocity.
        set_monster_sequence(unit, 5, 0);
        make_busy();
        // No row's action sets -5 itself, so finding it afterwards means the countdown was not
        // touched.
        monster->countdown = -5;
        set_monster_sequence(unit, test.action, test.parameter);
        EXPECT_EQ(monster->action, test.action);
        EXPECT_EQ(monster->action_parameter, test.stored_parameter);
        EXPECT_EQ(object->sequence, test.sequence);
        EXPECT_EQ(monster->waypoint_count == 0, test.drops_path);
        EXPECT_EQ(monster->target_unit == -1, test.clears_target);
        EXPECT_EQ(monster->countdown, test.countdown);
        // The speed goes even in the rows that keep their path and target, the walk included.
        EXPECT_EQ(object->velocity.i, 0);
        EXPECT_EQ(object->velocity.j, 0);
    }
}

TEST_F(Actions, WalkingRestrictionsTurnMovesIntoOtherActions)
{
    // A unit that cannot walk turns a requested move into idle, or into action 6 when its target
    // is a unit. The two requests differ only in monster_flag_target_is_unit.
    monster->flags |= monster_flag_cannot_walk;
    set_monster_sequence(unit, 4, 0);
    EXPECT_EQ(monster->action, monster_action_idle);
    monster->flags |= monster_flag_target_is_unit;
    set_monster_sequence(unit, 4, 0);
    EXPECT_EQ(monster->action, 6);
    // Both flags are cleared so that the next part tests the hold alone.
    monster->flags &= ~(monster_flag_cannot_walk | monster_flag_target_is_unit);

    // Held in place: a move is ignored, anything else is taken and frees it.
    set_monster_sequence(unit, 5, 0);
    // Set only after action 5 is entered, since an accepted action clears this flag, as the taunt
    // below shows.
    object->flags |= object_flag_held_in_place;
    set_monster_sequence(unit, 4, 0);
    EXPECT_EQ(monster->action, 5);
    // The ignored move must not release the unit either, or a second request would get through.
    EXPECT_TRUE(object->flags & object_flag_held_in_place);
    set_monster_sequence(unit, monster_action_taunting, 3);
    EXPECT_EQ(monster->action, monster_action_taunting);
    EXPECT_FALSE(object->flags & object_flag_held_in_place);
}

TEST_F(Actions, ACelebrationStartedWithZeroPlaysOneSequence)
{
    // The parameter 0 asks for a celebration that ends with its sequence, not after a given
    // length.
    set_monster_sequence(unit, monster_action_celebrating, 0);
    EXPECT_TRUE(monster->flags & monster_flag_celebrating);
    int32_t ticks = 0;
    // The limit of 200 ticks ends the loop if the unit never stops celebrating, and the check for
    // idle then fails.
    while (monster->action == monster_action_celebrating && ticks < 200) {
        // The object is animated before the action update, so the update can see a sequence that
        // ended in this tick.
        animate_object(monster->object);
        update_monster_action(unit);
        ++ticks;
    }
    EXPECT_EQ(monster->action, monster_action_idle);
    // Two frames of three ticks, at a rate of at least 1.
    EXPECT_LE(ticks, 7);
}

TEST_F(Actions, AStunnedUnitWithCountdownZeroLeavesInTheSameTick)
{
    // Entering the stun sets its own countdown, 1590 in the table above, so the zero has to be
    // written afterwards.
    set_monster_sequence(unit, monster_action_stunned, -1);
    monster->countdown = 0;
    // Tick 5 is not a multiple of 64, which keeps unit 0's target pass out of this update.
    current_game_data->game_time = 5;
    update_monsters();
    EXPECT_EQ(monster->action, monster_action_idle);
}

TEST_F(Actions, TheKnockDownCountdownScalesByTheBodysMultiplierFive)
{
    object_definition* body = const_cast<object_definition*>(
        get_object_definition(object->definition_index));
    // Multipliers count in 256ths, so 512 doubles the countdown. The definition is edited in
    // place, hence the const_cast above.
    body->damage_multipliers[5] = 512;
    set_monster_sequence(unit, monster_action_knocked_down, 23);
    // A countdown already below zero makes the next update leave stage 23 for 24, where the scaled
    // countdown is set.
    monster->countdown = -1;
    // Read right before the update, so that replaying from this seed yields exactly the numbers
    // the update drew.
    uint32_t seed = get_random_seed();
    update_monster_action(unit);
    std::vector<uint16_t> draws = replay_draws(seed).draws;
    // Exactly one draw is expected. A second one would change the random sequence for whatever
    // runs after it.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(monster->action_parameter, 24);
    // A draw of 0 gives 150 * 512 / 256 = 300. A draw of 16384 adds 16384 * 105 >> 15 = 52, so 202
    // * 2 = 404.
    EXPECT_EQ(monster->countdown, (150 + ((int32_t{draws[0]} * 105) >> 15)) * 512 / 256);
}

TEST_F(Actions, TheWinnersCelebrateFromTheirNextTargetPass)
{
    // Unit 0's target pass runs on ticks that are multiples of 64.
    current_game_data->winner_team = 0;
    current_game_data->game_time = 1;
    update_monsters();
    // A winner is already set, but at tick 1 the unit has not had its target pass and stays idle.
    EXPECT_EQ(monster->action, monster_action_idle);
    current_game_data->game_time = 64;
    update_monsters();
    EXPECT_EQ(monster->action, monster_action_celebrating);
    // Unlike the zero of the one-sequence celebration, the parameter here lies between 30 and 49.
    // The test checks the range and does not pin a value.
    EXPECT_GE(monster->action_parameter, 30);
    EXPECT_LE(monster->action_parameter, 49);
}

TEST_F(Actions, IdleUnitsGoThroughTheirFidgetStages)
{
    // The fixture's kind has no fidgets: still restarts and the stage stays.
    for (int32_t tick = 0; tick < 50; ++tick) {
        animate_object(monster->object);
        update_monster_action(unit);
        ASSERT_EQ(monster->action_parameter, idle_stage_still);
    }
    // With fidgets (10 = sequence 2, 11 = sequence 0, 12 = sequence 2) the
    // stages run 26 → 29 → 28 → 27 → 26 and never skip one.
    monster_definition* kind = get_monster_definition(monster->definition);
    // The three fidget slots follow one another. Filling them on the shared definition is enough:
    // the unit already placed picks them up without being created again.
    kind->sequences[monster_sequence_first_fidget] = 2;
    kind->sequences[monster_sequence_first_fidget + 1] = 0;
    kind->sequences[monster_sequence_first_fidget + 2] = 2;
    std::vector<int8_t> stages = {idle_stage_still};
    // Six entries cover one full round and the start of the next. The 2000 ticks only bound a run
    // that gets stuck.
    for (int32_t tick = 0; tick < 2000 && stages.size() < 6; ++tick) {
        animate_object(monster->object);
        update_monster_action(unit);
        // Only changes are recorded, so the list shows the order of the stages and not how long
        // each lasted.
        if (monster->action_parameter != stages.back())
            stages.push_back(monster->action_parameter);
    }
    EXPECT_EQ(stages, (std::vector<int8_t>{idle_stage_still, idle_stage_first_fidget,
                                           idle_stage_second_fidget, idle_stage_back_to_still,
                                           idle_stage_still, idle_stage_first_fidget}));
}

TEST_F(Actions, ABurstPlaysOnceAShotUnlessTheTargetIsClearedBetween)
{
    // Set before the attack is entered, because the entry copies the burst count into the unit's
    // counter, checked below as 3.
    get_monster_definition(monster->definition)->attacks[0].burst_count = 3;
    const struct
    {
        // The number of plays never equals -1, so that row keeps its target and runs all three.
        // With 1, the target goes after the first play, the second still runs to its end, and the
        // third is dropped.
        int32_t clear_after; // plays before the target is cleared, -1 never
        int32_t plays;
    } cases[] = {{-1, 3}, {1, 2}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.clear_after);
        set_monster_sequence(unit, 5, 0);
        monster->flags |= monster_flag_has_target | monster_flag_target_is_unit;
        // The unit serves as its own target, which spares the test a second unit.
        monster->target_unit = unit;
        set_monster_sequence(unit, monster_action_attacking, 0);
        monster->flags &= ~monster_flag_idle_ready; // as aiming leaves it
        EXPECT_EQ(object->sequence, 2); // the attack's own sequence
        EXPECT_EQ(monster->counter, 3);
        int32_t plays = 0;
        for (int32_t tick = 0; tick < 500 && monster->action == monster_action_attacking;
             ++tick) {
            animate_object(monster->object);
            // The wrap is read between the two calls, before the action update can move the unit
            // to another action or sequence.
            if (object->flags & object_event_sequence_wrapped)
                ++plays;
            update_monster_action(unit);
            // This holds on each tick until the next wrap, so the target is cleared repeatedly and
            // cannot come back in between.
            if (plays == test.clear_after)
                clear_monster_target(monster);
        }
        EXPECT_EQ(plays, test.plays);
        // Also fails when the loop ran out of its 500 ticks instead of the burst ending.
        EXPECT_NE(monster->action, monster_action_attacking);
    }
}

// Entering these actions changes the shade in the low three bits of color_byte and attaches a copy
// in the old shade that fades out. The rows run on one unit, so each new copy also replaces the
// one before.
TEST_F(Actions, HitsShowAFadingCopyOfTheUnitInItsFormerShade)
{
    const struct
    {
        int8_t  action;
        int8_t  parameter;
        uint8_t shade_before;
        int16_t shade_after;   // -1: no copy
        // For the knock-down and the affliction this equals the countdown set on entry, 30 and 75
        // in the first table.
        int16_t fade_period;
    } cases[] = {
        {monster_action_wounded, 21, 0, 1, 45},
        {monster_action_knocked_down, 23, 0, 2, 30},
        {monster_action_afflicted, -1, 0, -1, 0}, // not shaded yet: no copy
        {monster_action_afflicted, -1, 3, 0, 75},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(int(test.action));
        set_monster_sequence(unit, 5, 0);
        // Only the three shade bits are replaced; the other five bits of the colour byte stay.
        object->color_byte = static_cast<uint8_t>((object->color_byte & ~7) | test.shade_before);
        // Cleared so that bit 0x20 below can only come from this entry.
        monster->display_change_flags = 0;
        monster->flags &= ~monster_flag_drains;
        int16_t before = object->attached_object;
        set_monster_sequence(unit, test.action, test.parameter);
        // An affliction on a unit with shade 0 attaches nothing, so the copy from the row before
        // must still be in place.
        if (test.shade_after == -1) {
            EXPECT_EQ(object->attached_object, before);
            EXPECT_EQ(monster->display_change_flags, 0);
            continue;
        }
        EXPECT_EQ(object->color_byte & 7, test.shade_after);
        EXPECT_TRUE(monster->display_change_flags & 0x20);
        const object_data* copy = get_object(object->attached_object);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->owner_kind, object_owner_fading);
        EXPECT_EQ(copy->transfer_mode, 1); // fading out
        EXPECT_EQ(copy->transfer_period, test.fade_period);
        // In the last row the unit goes from shade 3 to 0 while the copy keeps 3.
        EXPECT_EQ(copy->color_byte & 7, test.shade_before);
        if (test.action == monster_action_afflicted) {
            EXPECT_TRUE(monster->flags & monster_flag_drains);
        }
        // The copy it replaced went with its carrier.
        if (before != -1 && before != object->attached_object) {
            EXPECT_EQ(get_object(before), nullptr);
        }
    }
}

TEST_F(Actions, GettingUpFadesAndTheCopyGoesWithTheUnit)
{
    set_monster_sequence(unit, monster_action_knocked_down, 24);
    monster->countdown = -1;
    update_monster_action(unit);
    EXPECT_EQ(monster->action_parameter, 25);
    EXPECT_EQ(object->color_byte & 7, 0);
    int16_t copy = object->attached_object;
    // Must stop the test here, since the next line reads through the copy's record.
    ASSERT_NE(copy, -1);
    // A fading copy's owner index names its carrier, a projectile, and not the unit. It is read
    // now because the copy is gone after the deletion.
    int16_t carrier = get_object(copy)->owner_index;
    ASSERT_NE(get_projectile(carrier), nullptr);
    // Deleting the unit takes the carrier too, which must not keep the
    // freed object's index for whatever takes the slot next.
    delete_monster(unit, 0);
    EXPECT_EQ(get_object(copy), nullptr);
    EXPECT_EQ(get_projectile(carrier), nullptr);
}

TEST_F(Actions, ADrainedUnitDiesAndItsEnemyKillerLearns)
{
    // SetUp resolves only entry 0. The enemy killer comes from entry 1.
    resolve_unit_marker(&palette[1]);
    // The kill is checked in the unit statistics, so the evaluation has to be ready before any
    // unit of this test dies.
    initialize_game_evaluation();
    initialize_game_evaluation_for_new_map();
    const struct
    {
        const char* name;
        int16_t     killer_palette;
        int16_t     game_type;
        uint16_t    victim_flags2;
        // A killer that learns goes from 126 to 127, although 126 + 2 would be 128: the value
        // stops at 127. A killer that learns nothing stays at 126.
        int8_t      experience_after;
    } cases[] = {
        {"enemy", 1, 0, 0, 127},
        {"friend", 0, 0, 0, 126},
        {"friend scoring in game type 12", 0, 12, monster_flag2_scoring, 127},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        stand_in_calls.clear();
        // The monster and object pointers from SetUp point at freed records once the first victim
        // is dead, so they are fetched again with the new unit.
        if (!get_monster(unit)) { // the case before killed it
            marker_data victim = {};
            victim.type = marker_type_unit;
            victim.position = {400, 400, 0};
            unit = new_monster(&victim);
            ASSERT_NE(unit, -1);
            monster = get_monster(unit);
            object = get_object(monster->object);
        }
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.palette_index = test.killer_palette;
        marker.position = {900, 400, 0};
        int16_t killer = new_monster(&marker);
        ASSERT_NE(killer, -1);
        get_monster(killer)->experience = 126;
        // Cleared so that bit 0x02 below shows whether this kill changed the killer's experience.
        get_monster(killer)->display_change_flags = 0;
        current_game_data->game_type = test.game_type;
        get_monster_definition(monster->definition)->restoration_level = 0;
        monster->flags2 = test.victim_flags2;
        // The last attacker gets the credit when the drain finishes the unit, as no blow is struck
        // here.
        monster->last_attacker = killer;
        set_monster_sequence(unit, monster_action_afflicted, -1);
        // Written after the affliction is entered. With the countdown at -1, each update then
        // takes one point.
        object->vitality = 2;
        object->maximum_vitality = 100;
        monster->countdown = -1;
        // The row index and a copy of the row are taken now, since the monster record is gone
        // after the third update.
        const int16_t             victim_row = monster->unit_definition;
        const unit_statistics_row before = get_unit_statistics()[victim_row];
        update_monster_action(unit); // 2 → 1
        update_monster_action(unit); // 1 → 0
        // At vitality 0 the unit is still in play; it dies on the update that takes it below zero.
        EXPECT_NE(get_monster(unit), nullptr);
        update_monster_action(unit); // 0 → -1: done
        // The statistics saw the kill, charged to the victim's unit type.
        EXPECT_EQ(before.units_remaining - get_unit_statistics()[victim_row].units_remaining, 1);
        EXPECT_EQ(get_monster(unit), nullptr);
        // The experience value is -2: its absolute value counts.
        EXPECT_EQ(get_monster(killer)->experience, test.experience_after);
        EXPECT_EQ((get_monster(killer)->display_change_flags & 0x02) != 0,
                  test.experience_after == 127);
        // Each case places its own killer on the same spot, so the old one has to go.
        delete_monster(killer, 0);
    }
}

TEST_F(Actions, AConfusedUnitWandersOffWithoutItsTarget)
{
    monster->flags |= monster_flag_has_target | monster_flag_target_is_unit;
    monster->target_unit = unit;
    start_monster_confused_wander(unit);
    EXPECT_EQ(monster->target_unit, -1);
    // Must hold before the first waypoint is read below.
    ASSERT_EQ(monster->waypoint_count, 1);
    // No tick has run since the wander began, so this is still the point it started from.
    world_point2d here = {object->position.x, object->position.y};
    // 512 along a table direction, give or take the 1.14 rounding.
    EXPECT_NEAR(distance2d(&here, &monster->waypoints[0]), 512, 2);
}

// The unit either wanders to a waypoint or aims at a point on the ground, 512 away in both cases.
// The target_is_point flag tells which it was.
TEST_F(Actions, AConfusedUnitThatStrikesAtLaunchShootsAtTheGroundHalfTheTime)
{
    projectile_definition blow = projectile_record();
    blow.flags = projectile_strikes_at_launch;
    int16_t blow_kind = add_definition(&projectile_definition_group, 'blw0', &blow);
    mark_definition_ready(&projectile_definition_group, blow_kind);
    get_monster_definition(monster->definition)->attacks[1].projectile_index = blow_kind;
    world_point2d here = {object->position.x, object->position.y};
    int32_t       walks = 0, shots = 0;
    for (int32_t attempt = 0; attempt < 40; ++attempt) {
        // Entering idle drops the path and the target, so each attempt starts clean.
        set_monster_sequence(unit, monster_action_idle, 0);
        start_monster_confused_wander(unit);
        if (monster->flags & monster_flag_target_is_point) {
            ++shots;
            EXPECT_EQ(monster->waypoint_count, 0);
            EXPECT_NEAR(distance2d(&here, &monster->target_point), 512, 2);
        } else {
            ++walks;
            EXPECT_EQ(monster->waypoint_count, 1);
        }
    }
    // With even odds about 20 of 40 attempts fall on each side. Five or fewer happens less than
    // once in a million runs, so the bound leaves room for chance.
    EXPECT_GT(shots, 5);
    EXPECT_GT(walks, 5);
}

} // namespace
