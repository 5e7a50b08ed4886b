#include "scripting/procedures/hunting_procedures.h"

#include "base/stand_ins.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/guard_procedures.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "units/monsters.h"

int16_t harass_action_proc(int16_t)
{
    announce_stand_in_call("hunting_procedures", "harass_action_proc");
    return 0;
}

int16_t assassin_action_proc(int16_t)
{
    announce_stand_in_call("hunting_procedures", "assassin_action_proc");
    return 0;
}

int16_t pursue_invisible_action_proc(int16_t)
{
    announce_stand_in_call("hunting_procedures", "pursue_invisible_action_proc");
    return 0;
}

namespace {

constexpr int16_t maximum_released_units = 400;

} // namespace

int16_t delayed_release_action_proc(int16_t action_index)
{
    int16_t units[maximum_released_units];
    int16_t count = get_map_action_units(action_index, 'subj', units, maximum_released_units);
    count = remove_inactive_monsters(units, count);
    int32_t period = 0;
    if (count == 0 || !get_map_action_parameter_long(action_index, 'time',
                                                     map_action_parameter_fixed, &period, 0))
        return 0;
    const int32_t ticks = int32_t(int64_t{period} * 30 / 65536);
    const int32_t now = current_game_data->game_time;
    int32_t       times[maximum_released_units];
    const int16_t stored =
        count_map_action_parameter_elements(action_index, '#del', map_action_parameter_integer);
    if (stored == -1) {
        const bool spread = map_action_flag_present(action_index, 'dist');
        for (int16_t k = 0; k < count; k++)
            times[k] = spread ? int32_t(now + int64_t{k + 1} * ticks / count)
                              : int32_t(now + ((int64_t{global_random()} * ticks) >> 16));
        set_map_action_parameter(action_index, '#del', map_action_parameter_integer, count, times);
        return 0;
    }
    const int16_t receiver = get_map_action_named_action(action_index, 'resu');
    if (receiver == -1)
        return 0;
    const int32_t kept = get_map_action_parameter_elements(
        action_index, '#del', map_action_parameter_integer, times, maximum_released_units);
    bool all_released = true;
    for (int32_t k = 0; k < kept; k++)
        all_released = all_released && times[k] == -1;
    int16_t released[maximum_released_units];
    int16_t released_count = 0;
    for (int16_t k = 0; k < count; k++) {
        // A unit beyond the stored times was handed over by another action:
        // it goes at once.
        if (k >= kept)
            times[k] = now - 1;
        if (times[k] != -1 && times[k] < now) {
            released[released_count++] = int16_t(get_monster(units[k])->identifier);
            times[k] = -1;
        }
    }
    set_map_action_parameter(action_index, '#del', map_action_parameter_integer, count, times);
    if (released_count > 0) {
        int32_t field = 'subj';
        get_map_action_parameter_long(action_index, 'type', map_action_parameter_field_name, &field,
                                      0);
        set_map_action_parameter(receiver, tag(field), map_action_parameter_monster_identifier,
                                 released_count, released);
        activate_map_action(receiver);
    }
    return all_released ? map_action_status_succeeded : 0;
}
