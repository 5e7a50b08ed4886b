// What the tests of the squad procedures (guards, groups, legions,
// platoons) share: the script orders fixture with a 'test' procedure that
// records its triggers (and, given a 'stop' flag, sets 'subs' to 1 through
// its links), the attack AI's groups as text, and lists of actions as
// parameters.
#pragma once

#include "scripting/action_procedures.h"
#include "scripting/procedures/guard_procedures.h"
#include "scripting/script_orders_fixture.h"

#include <string>
#include <vector>

inline bool operator==(const world_point2d& a, const world_point2d& b)
{
    return a.x == b.x && a.y == b.y;
}

namespace unit_tests {

class SquadTactics : public ScriptOrders
{
  protected:
    void SetUp() override
    {
        ScriptOrders::SetUp();
        triggered().clear();
        set_action_proc_for_testing('test', [](int16_t action) -> int16_t {
            triggered().push_back(action);
            if (map_action_flag_present(action, 'stop'))
                set_map_action_integer(action, 'subs', 1);
            return 0;
        });
        set_map_action_debug(map_action_debug_on);
    }
    void TearDown() override
    {
        set_action_proc_for_testing('test', nullptr);
        ScriptOrders::TearDown();
    }
    static std::vector<int16_t>& triggered()
    {
        static std::vector<int16_t> actions;
        return actions;
    }
    static std::string attack_groups()
    {
        char text[512];
        describe_attack_ai_groups(text, sizeof text);
        return text;
    }
    static int32_t integer_of(int16_t action, tag name, int16_t element = 0)
    {
        return get_map_action_integer(action, name, -99, element);
    }
    static void put_actions(int16_t action, tag name, const std::vector<int16_t>& actions)
    {
        std::vector<int16_t> identifiers;
        for (int16_t listed : actions)
            identifiers.push_back(int16_t(get_map_action_identifier(listed)));
        put(action, name, map_action_parameter_action_identifier, identifiers);
    }
    static bool active(int16_t action)
    {
        return get_map_action(action)->flags & map_action_flag_active;
    }
    static void put_distance(int16_t action, tag name, int32_t value)
    {
        put(action, name, map_action_parameter_world_distance, std::vector<int32_t>{value});
    }
    // The commands of that type run so far, in order.
    static std::vector<recorded_command> of_type(int32_t type)
    {
        std::vector<recorded_command> list;
        for (const recorded_command& command : recorded())
            if (command.type == type)
                list.push_back(command);
        return list;
    }
    // A marker whose unit waits out of play; its identifier.
    int16_t reserve(int16_t kind, world_distance x, world_distance y)
    {
        EXPECT_EQ(place(kind, x, y, unit_marker_flag_out_of_play), -1);
        return markers.back().identifier;
    }
    // The unit holding the identifier; -1 none.
    static int16_t unit_of(int16_t identifier)
    {
        for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
            if (get_monster(unit) && get_monster(unit)->identifier == uint16_t(identifier))
                return unit;
        return -1;
    }
    static void put_integer(int16_t action, tag name, std::vector<int32_t> values)
    {
        put(action, name, map_action_parameter_integer, values);
    }
};

} // namespace unit_tests
