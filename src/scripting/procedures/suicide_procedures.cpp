#include "scripting/procedures/suicide_procedures.h"

#include "base/stand_ins.h"
#include "base/world_math.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/guard_procedures.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "scripting/spatial_groups.h"
#include "units/monsters.h"

namespace {

constexpr int16_t maximum_lookouts = 400;

} // namespace

int16_t surround_action_proc(int16_t)
{
    announce_stand_in_call("suicide_procedures", "surround_action_proc");
    return 0;
}

int16_t lookout_action_proc(int16_t action_index)
{
    int16_t       units[maximum_lookouts];
    const int16_t count = get_map_action_units(action_index, 'subj', units, maximum_lookouts);
    if (count == 0)
        return map_action_status_succeeded;
    world_point2d centre;
    const int64_t spread = get_monsters_center(count, units, &centre);
    const int16_t team = get_monster(units[0])->team;
    for (const spatial_group* group = first_spatial_group; group; group = group->next) {
        if (!is_enemy_team(team, group->team))
            continue;
        if (int64_t{distance2d(&centre, &group->centre)} - group->radius - group->reach - spread <
            0)
            return map_action_status_succeeded;
    }
    return 0;
}

int16_t suicide_action_proc(int16_t)
{
    announce_stand_in_call("suicide_procedures", "suicide_action_proc");
    return 0;
}
