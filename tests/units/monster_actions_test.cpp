// Action states: what entering each action sets up, the walking restrictions,
// the idle stages, celebrations, a stunned unit's exit and the knock-down
// countdown.
#include "units/monster_actions.h"

#include "units/units_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace unit_tests;

class Actions : public UnitMarkers
{
  protected:
    void SetUp() override
    {
        UnitMarkers::SetUp();
        resolve_unit_marker(&palette[0]);
        current_game_data->game_mode = game_mode_single_player;
        current_game_data->difficulty = 0;
        current_game_data->winner_team = -1;
        current_game_data->game_time = 1;
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.position = {400, 400, 0};
        unit = new_monster(&marker);
        ASSERT_NE(unit, -1);
        monster = get_monster(unit);
        object = get_object(monster->object);
    }
    // A unit with a path, a target and some speed, as a walk leaves it.
    void make_busy()
    {
        monster->path = -1;
        monster->waypoint_count = 2;
        monster->flags |= monster_flag_has_target | monster_flag_target_is_unit;
        monster->target_unit = 0;
        object->velocity = {5, 6, 0};
    }
    int16_t       unit = -1;
    monster_data* monster = nullptr;
    object_data*  object = nullptr;
};

TEST_F(Actions, EnteringAnActionSetsItsSequenceCountdownAndWhatItDrops)
{
    // The fixture's kind has still 0, walk 2 and turn 1; every other kind
    // falls back to still.
    const struct
    {
        int8_t  action;
        int8_t  parameter;
        int16_t sequence;
        bool    drops_path;
        bool    clears_target;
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
        set_monster_sequence(unit, 5, 0);
        make_busy();
        monster->countdown = -5;
        set_monster_sequence(unit, test.action, test.parameter);
        EXPECT_EQ(monster->action, test.action);
        EXPECT_EQ(monster->action_parameter, test.stored_parameter);
        EXPECT_EQ(object->sequence, test.sequence);
        EXPECT_EQ(monster->waypoint_count == 0, test.drops_path);
        EXPECT_EQ(monster->target_unit == -1, test.clears_target);
        EXPECT_EQ(monster->countdown, test.countdown);
        EXPECT_EQ(object->velocity.i, 0);
        EXPECT_EQ(object->velocity.j, 0);
    }
}

TEST_F(Actions, WalkingRestrictionsTurnMovesIntoOtherActions)
{
    monster->flags |= monster_flag_cannot_walk;
    set_monster_sequence(unit, 4, 0);
    EXPECT_EQ(monster->action, monster_action_idle);
    monster->flags |= monster_flag_target_is_unit;
    set_monster_sequence(unit, 4, 0);
    EXPECT_EQ(monster->action, 6);
    monster->flags &= ~(monster_flag_cannot_walk | monster_flag_target_is_unit);

    // Held in place: a move is ignored, anything else is taken and frees it.
    set_monster_sequence(unit, 5, 0);
    object->flags |= object_flag_held_in_place;
    set_monster_sequence(unit, 4, 0);
    EXPECT_EQ(monster->action, 5);
    EXPECT_TRUE(object->flags & object_flag_held_in_place);
    set_monster_sequence(unit, monster_action_taunting, 3);
    EXPECT_EQ(monster->action, monster_action_taunting);
    EXPECT_FALSE(object->flags & object_flag_held_in_place);
}

TEST_F(Actions, ACelebrationStartedWithZeroPlaysOneSequence)
{
    set_monster_sequence(unit, monster_action_celebrating, 0);
    EXPECT_TRUE(monster->flags & monster_flag_celebrating);
    int32_t ticks = 0;
    while (monster->action == monster_action_celebrating && ticks < 200) {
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
    set_monster_sequence(unit, monster_action_stunned, -1);
    monster->countdown = 0;
    current_game_data->game_time = 5;
    update_monsters();
    EXPECT_EQ(monster->action, monster_action_idle);
}

TEST_F(Actions, TheKnockDownCountdownScalesByTheBodysMultiplierFive)
{
    object_definition* body = const_cast<object_definition*>(
        get_object_definition(object->definition_index));
    body->damage_multipliers[5] = 512;
    set_monster_sequence(unit, monster_action_knocked_down, 23);
    monster->countdown = -1;
    uint32_t seed = get_random_seed();
    update_monster_action(unit);
    std::vector<uint16_t> draws = replay_draws(seed).draws;
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(monster->action_parameter, 24);
    EXPECT_EQ(monster->countdown, (150 + ((int32_t{draws[0]} * 105) >> 15)) * 512 / 256);
}

TEST_F(Actions, TheWinnersCelebrateFromTheirNextTargetPass)
{
    // Unit 0's target pass runs on ticks that are multiples of 64.
    current_game_data->winner_team = 0;
    current_game_data->game_time = 1;
    update_monsters();
    EXPECT_EQ(monster->action, monster_action_idle);
    current_game_data->game_time = 64;
    update_monsters();
    EXPECT_EQ(monster->action, monster_action_celebrating);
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
    kind->sequences[monster_sequence_first_fidget] = 2;
    kind->sequences[monster_sequence_first_fidget + 1] = 0;
    kind->sequences[monster_sequence_first_fidget + 2] = 2;
    std::vector<int8_t> stages = {idle_stage_still};
    for (int32_t tick = 0; tick < 2000 && stages.size() < 6; ++tick) {
        animate_object(monster->object);
        update_monster_action(unit);
        if (monster->action_parameter != stages.back())
            stages.push_back(monster->action_parameter);
    }
    EXPECT_EQ(stages, (std::vector<int8_t>{idle_stage_still, idle_stage_first_fidget,
                                           idle_stage_second_fidget, idle_stage_back_to_still,
                                           idle_stage_still, idle_stage_first_fidget}));
}

} // namespace
