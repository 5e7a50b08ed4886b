// Building map actions by hand for the tests of the engine and the
// procedures: an action without delays, its parameters and lists.
#pragma once

#include "base/world_math.h"
#include "game/game_data.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"

#include "support/game_modules.h"

#include <gtest/gtest.h>

#include <vector>

namespace map_action_tests {

// The game's modules and an empty map of actions in a single-player game at
// time 0, with the test procedure answering proc_tag.
inline void start_map_action_test(tag proc_tag, map_action_proc procedure)
{
    start_game_modules();
    initialize_map_actions();
    initialize_map_actions_for_new_map();
    set_action_proc_for_testing(proc_tag, procedure);
    current_game_data->game_time = 0;
    current_game_data->game_mode = game_mode_single_player;
    set_random_seed(0x1234);
}

// A new action running that procedure, no delays; its index.
inline int16_t make_map_action(tag proc_tag, uint32_t flags = 0,
                               int16_t mode = map_action_never_expires)
{
    const int16_t action = new_map_action(-1);
    EXPECT_NE(action, -1);
    map_action* record = get_map_action(action);
    record->proc_tag = proc_tag;
    record->flags =
        flags | map_action_flag_no_delay_on_activation | map_action_flag_no_delay_on_repeat;
    record->expiration_mode = mode;
    record->delay = 0;
    record->variance = 0;
    return action;
}

inline int16_t identifier(int16_t action)
{
    return int16_t(get_map_action_identifier(action));
}

inline void add_parameter(int16_t action, tag name, int16_t type, int16_t count, const void* data)
{
    map_action_parameter_reference parameter;
    ASSERT_TRUE(new_map_action_parameter(&parameter, action, name, type));
    ASSERT_TRUE(append_map_action_parameter_elements(&parameter, count, data));
}

// The listed actions by index; negative entries are taken as identifiers.
inline void add_list(int16_t action, tag name, std::vector<int16_t> actions)
{
    std::vector<int16_t> identifiers;
    for (int16_t listed : actions)
        identifiers.push_back(listed < 0 ? listed : identifier(listed));
    add_parameter(action, name, map_action_parameter_action_identifier,
                  int16_t(identifiers.size()), identifiers.data());
}

} // namespace map_action_tests
