// The lookout: no units succeed at once, an enemy group within reach of
// them succeeds, allies and far enemies do not.
#include "scripting/procedures/suicide_procedures.h"

#include "scripting/script_orders_fixture.h"

namespace {

using namespace unit_tests;

class LookoutProcedure : public ScriptOrders
{
};

TEST_F(LookoutProcedure, SucceedsWhenAnEnemyGroupComesWithinReach)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    const int16_t lookout = place(ours, 8000, 8000);
    // A lone unit's group has radius 0: the edge is its kind's reach.
    const int16_t probe = place(theirs, 12000, 12000);
    build_spatial_groups();
    int32_t reach = -1;
    for (const spatial_group* group : groups())
        if (group->team == 1)
            reach = group->reach;
    ASSERT_GT(reach, 100);
    delete_monster(probe, 0);
    const struct
    {
        const char* name;
        int16_t     kind;
        int32_t     distance; // east of the lookout
        int16_t     status;
    } cases[] = {
        {"enemy within its reach", theirs, reach - 50, map_action_status_succeeded},
        {"enemy at its reach", theirs, reach, 0},
        {"ally close by", ours, 100, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t other = place(test.kind, 8000 + test.distance, 8000);
        build_spatial_groups();
        const int16_t action = make_action('look');
        put_units(action, 'subj', {lookout});
        EXPECT_EQ(lookout_action_proc(action), test.status);
        delete_monster(other, 0);
    }
    const int16_t empty = make_action('look');
    EXPECT_EQ(lookout_action_proc(empty), map_action_status_succeeded);
    delete_monster(lookout, 0);
    const int16_t lost = make_action('look');
    put_units(lost, 'subj', {});
    EXPECT_EQ(lookout_action_proc(lost), map_action_status_succeeded);
}

} // namespace
