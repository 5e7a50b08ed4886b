// The delayed release: its times written at the first trigger, units handed
// one by one to the receiving action as their times pass, losses and extra
// units, and the cases that leave it doing nothing.
#include "scripting/procedures/hunting_procedures.h"

#include "game/game_data.h"
#include "scripting/squad_tactics_fixture.h"

namespace {

using namespace unit_tests;

// Drives the delayed release by setting the game time by hand and triggering the procedure once
// per step. A helper builds an action from units, a duration and an optional receiver; the tests
// then read back the '#del' times, the returned status, and the receiver's active flag and unit
// list. The first trigger has to come before any release is checked, because it writes the times
// that later triggers compare with the game time. Units are passed around as indices but compared
// as identifiers.
class DelayedRelease : public SquadTactics
{
  protected:
    // Builds the action with its 'dist' flag set. The duration is stored as 16.16 fixed point, so
    // 8 seconds becomes 524288. A receiver of -1 leaves 'resu' out altogether.
    int16_t release(const std::vector<int16_t>& units, int32_t seconds, int16_t receiver)
    {
        const int16_t action = make_action('dela');
        put_units(action, 'subj', units);
        put(action, 'time', map_action_parameter_fixed, std::vector<int32_t>{seconds * 65536});
        put_flag(action, 'dist');
        if (receiver != -1)
            put_actions(action, 'resu', {receiver});
        return action;
    }
    // Reads at most 32 identifiers, so a longer list would come back cut short.
    static std::vector<int16_t> subjects_of(int16_t action)
    {
        int16_t       identifiers[32];
        const int32_t count = get_map_action_parameter_elements(
            action, 'subj', map_action_parameter_monster_identifier, identifiers, 32);
        return std::vector<int16_t>(identifiers, identifiers + count);
    }
    static bool is_active(int16_t action)
    {
        return (get_map_action(action)->flags & map_action_flag_active) != 0;
    }
};

TEST_F(DelayedRelease, SpreadReleasesGoOneByOneAtTheirTimes)
{
    const int16_t              kind = add_kind({1});
    const std::vector<int16_t> units = {place(kind, 4000, 4000), place(kind, 4100, 4000),
                                        place(kind, 4200, 4000), place(kind, 4300, 4000)};
    const int16_t              receiver = make_action('test');
    const int16_t              action = release(units, 8, receiver);
    // The times count from this moment, so it must be set before the first trigger.
    current_game_data->game_time = 1000;
    EXPECT_EQ(delayed_release_action_proc(action), 0);
    int32_t times[4] = {};
    ASSERT_EQ(
        get_map_action_parameter_elements(action, '#del', map_action_parameter_integer, times, 4),
        4);
    // Eight seconds over four units is two seconds each, and the step of 60 shows 30 ticks to the
    // second: 1060, 1120, 1180 and 1240.
    EXPECT_EQ(times[0], 1060);
    EXPECT_EQ(times[3], 1240);
    // The second unit is lost before its release: the others keep their order.
    delete_monster(units[1], 0);
    // A time must have passed, not just been reached: 1060 releases nothing, 1061 does. With the
    // second unit gone, the third takes the 1120 slot and the fourth the 1180 one. Handing over
    // the last unit still returns 0; success comes on a later trigger that has none left.
    const struct
    {
        int32_t              tick;
        std::vector<int16_t> released; // empty: nothing handed over
        int16_t              status;
    } passes[] = {
        {1060, {}, 0},         {1061, {units[0]}, 0}, {1100, {}, 0},
        {1121, {units[2]}, 0}, {1181, {units[3]}, 0}, {1300, {}, map_action_status_succeeded},
    };
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.tick);
        current_game_data->game_time = pass.tick;
        // The receiver is reset before each trigger, so its flag and its units can come from this
        // pass alone.
        deactivate_map_action(receiver);
        put(receiver, 'subj', map_action_parameter_monster_identifier, std::vector<int16_t>{});
        EXPECT_EQ(delayed_release_action_proc(action), pass.status);
        EXPECT_EQ(is_active(receiver), !pass.released.empty());
        if (!pass.released.empty()) {
            EXPECT_EQ(subjects_of(receiver), identifiers_of(pass.released));
        }
    }
}

TEST_F(DelayedRelease, ExtraUnitsGoAtTheNextTriggerIntoTheNamedParameter)
{
    const int16_t kind = add_kind({1});
    const int16_t first = place(kind, 4000, 4000), extra = place(kind, 4100, 4000);
    const int16_t receiver = make_action('test');
    // One unit over 20 seconds is due 600 ticks after tick 10, so nothing seen at tick 11 can be
    // its release.
    const int16_t action = release({first}, 20, receiver);
    put(action, 'type', map_action_parameter_field_name, std::vector<int32_t>{'memb'});
    current_game_data->game_time = 10;
    delayed_release_action_proc(action);
    put_units(action, 'subj', {first, extra});
    current_game_data->game_time = 11;
    EXPECT_EQ(delayed_release_action_proc(action), 0);
    int16_t released = 0;
    EXPECT_TRUE(get_map_action_parameter_short(
        receiver, 'memb', map_action_parameter_monster_identifier, &released, 0));
    EXPECT_EQ(released, get_monster(extra)->identifier);
    EXPECT_TRUE(is_active(receiver));
}

TEST_F(DelayedRelease, MissingPartsLeaveItDoingNothing)
{
    const int16_t kind = add_kind({1});
    const int16_t unit = place(kind, 4000, 4000);
    const int16_t receiver = make_action('test');
    const int16_t no_units = release({}, 8, receiver);
    const int16_t no_time = make_action('dela');
    put_units(no_time, 'subj', {unit});
    // Here the duration is negative as well as the receiver absent, and the status must still be
    // 0.
    const int16_t no_receiver = release({unit}, -3, -1);
    for (int16_t action : {no_units, no_time, no_receiver}) {
        for (int32_t tick : {100, 200}) {
            current_game_data->game_time = tick;
            EXPECT_EQ(delayed_release_action_proc(action), 0);
        }
    }
    // A count of -1, unlike 0, means that no list of times was written at all.
    EXPECT_EQ(count_map_action_parameter_elements(no_units, '#del', map_action_parameter_integer),
              -1);
    EXPECT_EQ(count_map_action_parameter_elements(no_time, '#del', map_action_parameter_integer),
              -1);
    EXPECT_FALSE(is_active(receiver));
}

} // namespace
