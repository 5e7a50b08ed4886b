#include "scripting/procedures/wave_procedures.h"

#include "base/stand_ins.h"
#include "base/world_math.h"
#include "render/camera_modes.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "units/monster_commands.h"

namespace {

constexpr int16_t maximum_wanderers = maximum_command_units;

} // namespace

int16_t wander_action_proc(int16_t action_index)
{
    int16_t       units[maximum_wanderers];
    const int16_t count = get_map_action_units(action_index, 'subj', units, maximum_wanderers);
    if (count == 0)
        return 0;
    world_point2d centre;
    if (!get_map_action_parameter_point2d(action_index, 'cent', &centre, 0)) {
        map_action_debug_message("missing centerpoint");
        return 0;
    }
    int32_t radius = 0;
    if (!get_map_action_parameter_long(action_index, 'radi', map_action_parameter_world_distance,
                                       &radius, 0)) {
        map_action_debug_message("no random radius");
        return 0;
    }
    const int32_t               issuer = get_map_action_issuer(action_index);
    const movement_command_data data = {};
    for (int16_t n = 0; n < count; n++) {
        const angle   direction = global_random();
        const int32_t r = global_random();
        // A radius of 0 or less sends every unit to the centre itself.
        const int64_t distance = radius > 0 ? r % radius : 0;
        const world_point2d point =
            clamp_to_map(centre.x + ((distance * cosine_of(direction)) >> TRIG_SHIFT),
                         centre.y + ((distance * sine_of(direction)) >> TRIG_SHIFT));
        issue_movement_command(issuer, &data, 1, &units[n], 1, &point);
    }
    return map_action_status_succeeded;
}

int16_t monster_waves_action_proc(int16_t)
{
    announce_stand_in_call("wave_procedures", "monster_waves_action_proc");
    return 0;
}
