#include "units/monster_actions.h"

#include <algorithm>

#include "base/stand_ins.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "render/camera_modes.h"
#include "tags/tag_files.h"
#include "units/monster_attacks.h"
#include "units/monster_damage.h"
#include "units/monster_definitions.h"
#include "units/monster_movement.h"
#include "units/monsters.h"
#include "world/objects.h"
#include "world/projectile_groups.h"

static const tag reaction_group_tags[number_of_reaction_groups] = {
    'inhs', 'inhe', 'inps', 'inpe', 'inpd', 'inss', 'inse',
    'insi', 'insd', 'inti', 'into', 'inte', 'inte', 'in01'};

static int16_t reaction_groups[number_of_reaction_groups] = {-1, -1, -1, -1, -1, -1, -1,
                                                             -1, -1, -1, -1, -1, -1, -1};

// Asking for a tag the map lacks would leave an error pending and fail the
// load: only the groups present are loaded.
void resolve_reaction_projectile_groups()
{
    for (int16_t reaction = 0; reaction < number_of_reaction_groups; ++reaction) {
        tag group = reaction_group_tags[reaction];
        reaction_groups[reaction] =
            find_tag('prgr', group) == -1 ? int16_t{-1}
                                          : get_projectile_group_definition_index(group);
    }
}

int16_t get_reaction_projectile_group(int16_t reaction)
{
    return reaction >= 0 && reaction < number_of_reaction_groups ? reaction_groups[reaction] : -1;
}

void start_monster_reaction_effect(int16_t unit, int16_t reaction)
{
    int16_t             group = get_reaction_projectile_group(reaction);
    const monster_data* monster = get_monster(unit);
    const object_data*  object = monster ? get_object(monster->object) : nullptr;
    if (group == -1 || !object)
        return;
    projectile_group_detonation request = {};
    request.flags = detonation_point_given;
    request.group = group;
    request.source_object = monster->object;
    request.place_object = -1;
    request.owner = unit;
    request.point = object->position;
    detonate_projectile_group(&request);
}

// The sequence of a kind, kind 0 when the kind has none; -1 when neither.
static int16_t monster_sequence_of_kind(const monster_definition* definition, int16_t kind)
{
    int16_t sequence = definition->sequences[kind];
    return sequence != -1 ? sequence : definition->sequences[monster_sequence_still];
}

static int16_t moving_sequence(const monster_definition* definition, int8_t style)
{
    if (style == 19 && definition->sequences[monster_sequence_run] != -1)
        return definition->sequences[monster_sequence_run];
    if (style == 20 && definition->sequences[monster_sequence_alternative_walk] != -1)
        return definition->sequences[monster_sequence_alternative_walk];
    return monster_sequence_of_kind(definition, monster_sequence_walk);
}

struct action_start
{
    int16_t  sequence;
    int16_t  rate;
    uint16_t shape_options;
    uint8_t  camera_priority;
    bool     drop_path;
    bool     clear_target;
    int16_t  countdown; // -2: unchanged
};

static action_start start_of_action(monster_data* monster, const monster_definition* definition,
                                    const object_data* object, int8_t action, int8_t parameter)
{
    action_start start = {-1, 0x100, 0, 25, false, false, -2};
    switch (action) {
    case monster_action_idle:
        start = {monster_sequence_of_kind(definition, monster_sequence_still),
                 static_cast<int16_t>(0x300 + (global_random() >> 9)), 3, 0, true, true, -2};
        break;
    case monster_action_celebrating:
        start = {monster_sequence_of_kind(definition, monster_sequence_celebrate),
                 static_cast<int16_t>(0x100 + (global_random() >> 8)), 0, 25, true, true, -2};
        break;
    case monster_action_taunting:
        start = {monster_sequence_of_kind(definition, monster_sequence_taunt),
                 static_cast<int16_t>(0x100 + (global_random() >> 8)), 0, 25, true, true, -2};
        break;
    case 4:
        start = {moving_sequence(definition, parameter), 0x100, 3, 25, false, false, -2};
        break;
    case 5:
        start = {monster_sequence_of_kind(definition, monster_sequence_turn), 0x100, 3, 25,
                 false, false, -2};
        break;
    case 6:
        start = {monster_sequence_of_kind(definition, monster_sequence_approach), 0x100, 3, 25,
                 false, false, -2};
        break;
    case 7:
        start = {moving_sequence(definition, parameter), 0x100, 3, 75, false, false, -2};
        break;
    case monster_action_attacking:
        start = {monster_sequence_of_kind(definition, monster_sequence_still), 0x100, 0, 100, true,
                 false, -2};
        if (parameter >= 0 && parameter < definition->attack_count) {
            const monster_attack& attack = definition->attacks[parameter];
            int16_t sequence = choose_attack_sequence(&attack, monster->launch_elevation);
            if (sequence != -1)
                start.sequence = sequence;
            monster->counter = attack.burst_count;
        }
        break;
    case monster_action_dodging:
        start.sequence = monster_sequence_of_kind(definition, monster_sequence_dodge);
        break;
    case monster_action_picking_up:
        start.sequence = monster_sequence_of_kind(definition, monster_sequence_pick_up);
        break;
    case monster_action_afflicted:
        start = {monster->action == monster_action_wounded && object ? int16_t{object->sequence}
                                                     : monster_sequence_of_kind(definition, monster_sequence_hit),
                 0x100, 0, 100, false, false, 75};
        if (definition->restoration_level == 0)
            monster->flags |= monster_flag_drains;
        else
            monster->flags &= ~monster_flag_drains;
        break;
    case monster_action_stunned:
        start = {monster_sequence_of_kind(definition, monster_sequence_hit), 0x100, 0, 100, false,
                 false, 1590};
        break;
    case monster_action_wounded:
        start = {object ? int16_t{object->sequence} : int16_t{-1}, 0x100, 0, 25, false, false, 45};
        break;
    case monster_action_knocked_down:
        start = {monster_sequence_of_kind(definition, monster_sequence_hit), 0x100, 0, 100, false,
                 false, 30};
        break;
    case monster_action_staggered:
        start = {monster_sequence_of_kind(definition, monster_sequence_hit), 0x100, 0, 100, false,
                 false, -2};
        break;
    default:
        break;
    }
    return start;
}

static void drop_monster_path(monster_data* monster)
{
    monster->waypoint_count = 0;
    monster->flags &= ~(monster_flag_plan_movement | monster_flag_walking_to_range |
                        monster_flag_side_stepping);
    delete_path(monster->path);
    monster->path = -1;
}

void set_monster_sequence(int16_t unit, int8_t action, int8_t parameter)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    const monster_definition* definition = get_monster_definition(monster->definition);
    object_data*              object = get_object(monster->object);
    if (action == 4 && (monster->flags & monster_flag_cannot_walk))
        action = (monster->flags & monster_flag_target_is_unit) ? int8_t{6}
                                                                 : int8_t{monster_action_idle};
    if (object && (object->flags & object_flag_held_in_place)) {
        if (action == 4)
            return;
        object->flags &= ~object_flag_held_in_place;
    }
    action_start start = definition ? start_of_action(monster, definition, object, action,
                                                      parameter)
                                    : action_start{-1, 0x100, 0, 25, false, false, -2};
    if (monster->flags & monster_flag_final_attack_used)
        start.drop_path = start.clear_target = true;
    monster->flags &= ~monster_flag_side_stepping;
    if (start.drop_path)
        drop_monster_path(monster);
    if (start.clear_target)
        clear_monster_target(monster);
    if (action == monster_action_idle)
        parameter = idle_stage_still;
    if (action == monster_action_celebrating)
        monster->flags |= monster_flag_celebrating;
    if (start.countdown != -2)
        monster->countdown = start.countdown;
    monster->action = action;
    monster->action_parameter = parameter;
    if (!object)
        return;
    object->velocity = {0, 0, 0};
    if (start.sequence != -1)
        set_object_shape(monster->object, start.sequence, start.rate, 0, 0, start.shape_options);
    object->camera_priority = start.camera_priority;
    add_auto_camera_target(monster->object, monster->player);
    if (definition && (definition->flags & monster_flag_not_solid_while_moving)) {
        if (action == 4 || action == 5)
            object->flags &= ~object_flag_solid;
        else
            object->flags |= object_flag_solid;
    }
    if (action == monster_action_afflicted)
        start_monster_reaction_effect(unit, 0);
    if (action == monster_action_wounded)
        start_monster_reaction_effect(unit, 5);
    if (action == monster_action_knocked_down)
        start_monster_reaction_effect(unit, 2);
}

void choose_next_monster_action(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    const monster_definition* definition = get_monster_definition(monster->definition);
    int8_t                    current = monster->action;
    int8_t                    next;
    auto                      plan_walk = [monster] {
        monster->flags &= ~monster_flag_walking_to_range;
        monster->flags |= monster_flag_plan_movement;
    };
    if (monster->flags & monster_flag_final_attack_used) {
        monster->waypoint_count = 0;
        monster->flags &= ~(monster_flag_has_target | monster_flag_target_is_unit |
                            monster_flag_final_attack_used);
        next = monster_action_idle;
    } else if (current_game_data->winner_team != -1 &&
               current_game_data->winner_team == monster->team && definition &&
               definition->monster_class != monster_class_never_allied &&
               !(monster->flags & monster_flag_celebrating)) {
        next = monster_action_celebrating;
    } else if (monster->flags & monster_flag_pick_up_on_arrival) {
        next = 4;
    } else if (!(monster->flags & monster_flag_has_target)) {
        if (monster->waypoint_count < 1 || monster->current_waypoint >= monster->waypoint_count) {
            int16_t target = find_monster_target(unit, 3);
            if (target != -1 && set_monster_target(unit, target, 2)) {
                plan_walk();
                next = 4;
            } else {
                next = monster_action_idle;
            }
        } else {
            if (current != 4 && current != 5)
                plan_walk();
            next = 4;
        }
    } else if (monster->flags & monster_flag_backing_off) {
        if (current != 4 && current != 5)
            plan_walk();
        next = 4;
    } else {
        next = 6;
    }
    int8_t parameter = 0;
    if (next == 4 && current == 5 && (monster->flags2 & monster_flag2_runs))
        parameter = 19;
    else if (next == 4 && current == 4)
        parameter = monster->action_parameter;
    set_monster_sequence(unit, next, parameter);
}

static bool sequence_ended(const object_data* object)
{
    return object->flags & object_event_sequence_wrapped;
}

static void update_monster_idle(monster_data* monster, object_data* object,
                                const monster_definition* definition)
{
    constexpr uint16_t options = shape_random_frame | shape_always_restart;
    int8_t             stage = monster->action_parameter;
    int16_t            fidget = monster_sequence_first_fidget;
    if (stage == idle_stage_still || stage == idle_stage_second_fidget) {
        if (!(object->flags & object_event_new_frame))
            return;
        if (global_random() < 0x4000 && definition->sequences[fidget + 1] != -1) {
            bool still = stage == idle_stage_still;
            set_object_shape(monster->object, definition->sequences[still ? fidget : fidget + 2],
                             0x100, 0, 0, options);
            monster->action_parameter = still ? idle_stage_first_fidget : idle_stage_back_to_still;
        } else {
            set_object_shape(monster->object, object->sequence,
                             static_cast<int16_t>(0x300 + (global_random() >> 9)), 0, 0, options);
        }
    } else if (sequence_ended(object)) {
        bool first = stage == idle_stage_first_fidget;
        int16_t kind = first ? int16_t(fidget + 1) : int16_t{monster_sequence_still};
        set_object_shape(monster->object, monster_sequence_of_kind(definition, kind), 0x100, 0, 0,
                         options);
        monster->action_parameter = first ? idle_stage_second_fidget : idle_stage_still;
    }
}

// Each end of the sequence uses up one repeat; below 1 the action is over.
static void update_monster_repeats(int16_t unit, monster_data* monster, object_data* object,
                                   bool restart)
{
    if (!sequence_ended(object))
        return;
    if (--monster->action_parameter < 1) {
        choose_next_monster_action(unit);
        return;
    }
    if (restart)
        set_object_shape(monster->object, object->sequence,
                         static_cast<int16_t>(0x100 + (global_random() >> 8)), 0, 0,
                         shape_loop_frame | shape_always_restart);
}

// Vitality creeps back to the restoration level, or drains away; the step
// is at least 1, so small vitalities still finish.
static void update_monster_afflicted(int16_t unit, monster_data* monster, object_data* object,
                                     const monster_definition* definition)
{
    int32_t maximum = object->maximum_vitality;
    bool    done;
    if (definition->restoration_level != 0 && !(monster->flags & monster_flag_drains)) {
        int32_t level = maximum * definition->restoration_level / 256;
        if (object->vitality < level) {
            int32_t step = std::max<int32_t>(1, level / 75);
            object->vitality = static_cast<int16_t>(std::min(level, object->vitality + step));
        }
        done = object->vitality >= level;
    } else {
        if (object->vitality >= 0) {
            int32_t step = std::min<int32_t>(std::max<int32_t>(1, maximum / 75), object->vitality);
            object->vitality = static_cast<int16_t>(object->vitality - step);
            if (step == 0)
                object->vitality = -1;
        }
        done = object->vitality < 0;
    }
    start_monster_reaction_effect(unit, 1);
    if (!done || monster->countdown >= 0)
        return;
    if (definition->restoration_level == 0 || (monster->flags & monster_flag_drains))
        kill_monster(unit, nullptr, nullptr, death_kind_normal);
    else
        choose_next_monster_action(unit);
}

static void update_monster_knocked_down(int16_t unit, monster_data* monster,
                                        const object_data* object)
{
    start_monster_reaction_effect(unit, 3);
    if (monster->countdown >= 0)
        return;
    if (monster->action_parameter == 23) {
        monster->action_parameter = 24;
        int32_t ticks = 150 + ((int32_t{global_random()} * 105) >> 15);
        const object_definition* body = get_object_definition(object->definition_index);
        monster->countdown = static_cast<int16_t>(ticks * body->damage_multipliers[5] / 256);
    } else if (monster->action_parameter == 24) {
        start_monster_reaction_effect(unit, 2);
        monster->action_parameter = 25;
        monster->countdown = 30;
    } else {
        choose_next_monster_action(unit);
    }
}

void update_monster_action(int16_t unit)
{
    monster_data*             monster = get_monster(unit);
    object_data*              object = monster ? get_object(monster->object) : nullptr;
    const monster_definition* definition = monster ? get_monster_definition(monster->definition)
                                                   : nullptr;
    if (!object || !definition)
        return;
    switch (monster->action) {
    case monster_action_idle:
        update_monster_idle(monster, object, definition);
        break;
    case monster_action_celebrating:
        update_monster_repeats(unit, monster, object, true);
        break;
    case monster_action_taunting:
        update_monster_repeats(unit, monster, object, false);
        break;
    case monster_action_dodging:
        if (--monster->action_parameter < 0)
            choose_next_monster_action(unit);
        break;
    case monster_action_afflicted:
        update_monster_afflicted(unit, monster, object, definition);
        break;
    case monster_action_stunned:
        start_monster_reaction_effect(unit, 13);
        if (monster->countdown < 0)
            choose_next_monster_action(unit);
        break;
    case monster_action_wounded:
        if (monster->action_parameter == 21) {
            start_monster_reaction_effect(unit, 6);
            if (monster->countdown < 0)
                monster->action_parameter = 22;
        }
        break;
    case monster_action_knocked_down:
        update_monster_knocked_down(unit, monster, object);
        break;
    case monster_action_staggered:
        if (sequence_ended(object))
            choose_next_monster_action(unit);
        break;
    default:
        // Movement, aiming, attacking and picking up come with their modules.
        announce_stand_in_call("monster_actions", "update_monster_action");
        break;
    }
}

void start_monster_confused_wander(int16_t)
{
    announce_stand_in_call("monster_actions", "start_monster_confused_wander");
}

static bool refuses_orders(const monster_data* monster)
{
    return monster->action >= monster_action_afflicted &&
           monster->action <= monster_action_knocked_down;
}

void order_monster_taunt(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    if (monster && !refuses_orders(monster))
        set_monster_sequence(unit, monster_action_taunting,
                             static_cast<int8_t>(3 + ((int32_t{global_random()} * 3) >> 16)));
}

void order_monster_celebrate(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    if (monster && !refuses_orders(monster))
        set_monster_sequence(unit, monster_action_celebrating,
                             static_cast<int8_t>(30 + ((int32_t{global_random()} * 5) >> 14)));
}
