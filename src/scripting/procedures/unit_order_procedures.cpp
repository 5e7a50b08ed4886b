#include "scripting/procedures/unit_order_procedures.h"

#include "base/geometry.h"
#include "base/stand_ins.h"
#include "base/world_math.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "units/attack_ai.h"
#include "units/monster_commands.h"
#include "units/monsters.h"
#include "world/mesh_queries.h"
#include "world/objects.h"

#include <algorithm>

namespace {

constexpr int16_t maximum_subjects = 400;
constexpr int16_t maximum_polygon_vertices = 64;

// Orders count units in commands of at most 30 each.
template <typename Issue>
void in_batches(const int16_t* units, int16_t count, Issue issue)
{
    for (int16_t first = 0; first < count; first += maximum_command_units)
        issue(units + first, std::min<int16_t>(maximum_command_units, int16_t(count - first)));
}

} // namespace

int16_t get_map_action_units(int16_t action_index, tag name, int16_t* units, int16_t maximum)
{
    const int32_t count = get_map_action_parameter_elements(
        action_index, name, map_action_parameter_monster_identifier, units, maximum);
    return monster_identifiers_to_indexes(units, units, int16_t(count));
}

int32_t get_map_action_issuer(int16_t action_index)
{
    return int32_t(get_map_action_identifier(action_index));
}

int16_t general_command_action_proc(int16_t action_index)
{
    int16_t       units[maximum_subjects];
    const int16_t count = get_map_action_units(action_index, 'subj', units, maximum_subjects);
    int32_t       kind = 0;
    if (count == 0 ||
        !get_map_action_parameter_long(action_index, 'type', map_action_parameter_integer, &kind, 0))
        return 0;
    const general_command_data data = {0, int16_t(kind)};
    const int32_t              issuer = get_map_action_issuer(action_index);
    in_batches(units, count, [&](const int16_t* batch, int16_t batch_count) {
        issue_general_command(issuer, &data, batch_count, batch);
    });
    return map_action_status_succeeded;
}

int16_t move_action_proc(int16_t action_index)
{
    int16_t units[maximum_command_units];
    int16_t count = get_map_action_units(action_index, 'subj', units, maximum_command_units);
    count = remove_user_controlled_monsters(units, count);
    // One more than a command takes, to tell a list that is too long.
    world_point2d waypoints[maximum_command_waypoints + 1];
    const int32_t waypoint_count = get_map_action_parameter_elements(
        action_index, 'wayp', map_action_parameter_world_point2d, waypoints,
        maximum_command_waypoints + 1);
    if (count == 0 || waypoint_count > maximum_command_waypoints)
        return 0;
    movement_command_data data = {};
    if (map_action_flag_present(action_index, 'cycl'))
        data.flags |= movement_flag_loop;
    else if (map_action_flag_present(action_index, 'back'))
        data.flags |= movement_flag_loop | movement_flag_back_and_forth;
    if (map_action_flag_present(action_index, 'prta'))
        data.flags |= movement_flag_keep_target;
    int32_t formation = 0;
    if (get_map_action_parameter_long(action_index, 'form', map_action_parameter_integer,
                                      &formation, 0)) {
        data.flags |= movement_flag_formation;
        data.formation = int16_t(formation);
    }
    int16_t facing = 0;
    if (get_map_action_parameter_short(action_index, 'fifa', map_action_parameter_angle, &facing,
                                       0)) {
        data.flags |= movement_flag_final_facing;
        data.facing = angle(facing);
    }
    int16_t       faced[maximum_command_units];
    const int16_t faced_count = get_map_action_units(action_index, 'obfa', faced,
                                                     maximum_command_units);
    if (faced_count > 0) {
        world_point2d ours, theirs;
        get_monsters_center(count, units, &ours);
        get_monsters_center(faced_count, faced, &theirs);
        data.flags |= movement_flag_final_facing;
        data.facing = arctangent(theirs.x - ours.x, theirs.y - ours.y);
    }
    issue_movement_command(get_map_action_issuer(action_index), &data, count, units,
                           int16_t(waypoint_count), waypoints);
    return 0;
}

int16_t attack_action_proc(int16_t action_index)
{
    int16_t units[maximum_subjects];
    int16_t count = get_map_action_units(action_index, 'subj', units, maximum_subjects);
    count = remove_user_controlled_monsters(units, count);
    if (count == 0)
        return map_action_status_done;
    if (map_action_flag_present(action_index, '_all')) {
        attack_area area;
        initialize_attack_area(&area);
        add_attack_ai_group(units, count, &area);
        return map_action_status_succeeded;
    }
    const bool                     special = map_action_flag_present(action_index, 'spec');
    map_action_parameter_reference places;
    if (find_map_action_parameter(&places, action_index, map_action_search_includes_empty, 'wayp',
                                  map_action_parameter_world_point2d)) {
        world_point2d point;
        if (places.count == 0 ||
            !get_map_action_parameter_point2d(action_index, 'wayp', &point,
                                              int16_t(global_random() % places.count)))
            return 0;
        int16_t height = get_mesh_height(&point, mesh_height_surface);
        if (get_point_media_bit(&point))
            height = std::max(height, get_mesh_height(&point, mesh_height_media));
        attack_location_command_data data = {};
        data.flags = special ? 0x01 : 0;
        data.point = {point.x, point.y, height};
        issue_attack_location_command(get_map_action_issuer(action_index), &data, count, units);
        return map_action_status_succeeded;
    }
    int16_t targets[maximum_command_units];
    int16_t target_count = get_map_action_units(action_index, 'obje', targets,
                                                maximum_command_units);
    world_point2d polygon[maximum_polygon_vertices];
    const int32_t vertex_count = get_map_action_parameter_elements(
        action_index, 'poly', map_action_parameter_world_point2d, polygon,
        maximum_polygon_vertices);
    if (vertex_count > 0) {
        const bool closed = map_action_flag_present(action_index, 'clpo');
        const bool outside = map_action_flag_present(action_index, 'repo');
        int16_t    kept = 0;
        for (int16_t n = 0; n < target_count; n++) {
            const monster_data* target = get_monster(targets[n]);
            const object_data*  object = get_object(target->object);
            const world_point2d position = {object->position.x, object->position.y};
            if (target->flags2 & monster_flag2_marked) // not to be seen
                continue;
            if (point_in_convex_polygon(&position, polygon, vertex_count, closed) != outside)
                targets[kept++] = targets[n];
        }
        target_count = kept;
    }
    if (target_count == 0)
        return 0;
    const bool          near = map_action_flag_present(action_index, 'near');
    attack_command_data data = {0};
    if (special && !near)
        data.flags |= attack_flag_special_ability;
    if (map_action_flag_present(action_index, 'dore'))
        data.flags |= attack_flag_only_idle;
    if (near)
        data.flags |= attack_flag_single_target;
    // The index rather than the identifier: no unit credits the action.
    in_batches(units, count, [&](const int16_t* batch, int16_t batch_count) {
        issue_attack_command(action_index, &data, batch_count, batch, target_count, targets);
    });
    return map_action_status_succeeded;
}

int16_t follow_action_proc(int16_t)
{
    announce_stand_in_call("unit_order_procedures", "follow_action_proc");
    return 0;
}

int16_t teleport_monsters_action_proc(int16_t)
{
    announce_stand_in_call("unit_order_procedures", "teleport_monsters_action_proc");
    return 0x02;
}
