/*
 * Starts, runs and ends the actions of units, such as idling, walking, attacking or being knocked
 * down. set_monster_sequence starts an action with the animation, countdown and flags that
 * start_of_action works out; update_monster_action then advances the current one, and when it is
 * over choose_next_monster_action picks a successor and goes back through set_monster_sequence.
 * The meaning of action_parameter depends on the action: a stage, a repeat count, a walking style
 * or an attack index. The countdown is set and read here but not decremented. Reaction effects
 * stay silent until resolve_reaction_projectile_groups has run.
 */
#include "units/monster_actions.h"

#include <algorithm>
#include <cstdlib>

#include "base/world_math.h"
#include "game/game_data.h"
#include "game/game_results.h"
#include "render/auto_camera.h"
#include "shapes/collections.h"
#include "scripting/map_actions.h"
#include "tags/tag_files.h"
#include "units/command_execution.h"
#include "units/monster_attacks.h"
#include "units/monster_damage.h"
#include "units/monster_definitions.h"
#include "units/monster_movement.h"
#include "units/monsters.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"

// The position is the reaction number given to start_monster_reaction_effect, so the order
// matters. 'inte' stands at both 11 and 12, which therefore share a group.
static const tag reaction_group_tags[number_of_reaction_groups] = {
    'inhs', 'inhe', 'inps', 'inpe', 'inpd', 'inss', 'inse',
    'insi', 'insd', 'inti', 'into', 'inte', 'inte', 'in01'};

static int16_t reaction_groups[number_of_reaction_groups] = {-1, -1, -1, -1, -1, -1, -1,
                                                             -1, -1, -1, -1, -1, -1, -1};

// Asking for a tag the map lacks would leave an error pending and fail the
// load: only the groups present are loaded.
void resolve_reaction_projectile_groups()
{
    // Every entry is written, with -1 for an absent group, so no index from an earlier map
    // survives.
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
    // Callers need no checks of their own: a map without the group or a unit without an object
    // just shows nothing. A null object also covers a missing unit, so monster can be used below.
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

// Style 19 asks for the run and 20 for the alternative walk. A definition without that sequence
// uses its walk, and one without a walk stands still while it moves.
static int16_t moving_sequence(const monster_definition* definition, int8_t style)
{
    if (style == 19 && definition->sequences[monster_sequence_run] != -1)
        return definition->sequences[monster_sequence_run];
    if (style == 20 && definition->sequences[monster_sequence_alternative_walk] != -1)
        return definition->sequences[monster_sequence_alternative_walk];
    return monster_sequence_of_kind(definition, monster_sequence_walk);
}

// What an action needs at its start. start_of_action fills it in and set_monster_sequence applies
// it, so most changes to the unit happen in one place.
struct action_start
{
    // -1 leaves the object's present shape running.
    int16_t  sequence;
    int16_t  rate;
    uint16_t shape_options;
    uint8_t  camera_priority;
    bool     drop_path;
    bool     clear_target;
    int16_t  countdown; // -2: unchanged
};

// More than a lookup: it also sets the burst counter for an attack and the drain flag for an
// affliction, and draws random numbers, so it should run once per start. It has to see the unit's
// old action, because an affliction depends on it.
static action_start start_of_action(int16_t unit, monster_data* monster,
                                    const monster_definition* definition,
                                    const object_data* object, int8_t action, int8_t parameter)
{
    // Also the result for an action without a case: shape, path, target and countdown are left
    // alone.
    action_start start = {-1, 0x100, 0, 25, false, false, -2};
    switch (action) {
    case monster_action_idle:
        // With a 16-bit random number the shift by 9 adds 0 to 127, so the rate lies between 0x300
        // and 0x37f and idle units do not move in step. Celebrating and taunting shift by 8 and
        // get 0x100 to 0x1ff.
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
    case monster_action_attacking: {
        const monster_attack* attack = get_monster_attack(unit, parameter);
        int16_t sequence = choose_attack_sequence(attack, monster->launch_elevation);
        // A held artifact's attack names sequences of whoever holds it: one
        // the holder's collection lacks counts as none.
        if (sequence != -1 && (!object || object->collection == 0xFF ||
                               sequence >= get_collection_sequence_count(object->collection)))
            sequence = -1;
        start = {sequence != -1 ? sequence
                                : monster_sequence_of_kind(definition, monster_sequence_still),
                 0x100, 0, 100, true, false, -2};
        // Read by update_monster_attacking, which takes one off at each end of the sequence.
        if (attack)
            monster->counter = attack->burst_count;
        break;
    }
    case monster_action_dodging:
        start.sequence = monster_sequence_of_kind(definition, monster_sequence_dodge);
        break;
    case monster_action_picking_up:
        start.sequence = monster_sequence_of_kind(definition, monster_sequence_pick_up);
        break;
    case monster_action_afflicted:
        // A unit that is already wounded keeps the sequence it shows instead of jumping to the hit
        // sequence. The 75 is also the length of the fade that set_monster_sequence attaches.
        start = {monster->action == monster_action_wounded && object ? int16_t{object->sequence}
                                                     : monster_sequence_of_kind(definition, monster_sequence_hit),
                 0x100, 0, 100, false, false, 75};
        // Without a restoration level the unit can only drain to death. Otherwise the flag is
        // cleared here, though set_monster_sequence may set it again for a unit that is already
        // shaded.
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
        // Keeps whatever sequence the object shows; 45 is also the length of the wounded fade.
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
    // The index is reset together with the deletion, so the unit does not hold on to a path that
    // no longer exists.
    monster->path = -1;
}

// The way into every action started in this code. The order matters: substitutions and refusals
// first, then the start data while the old action is still recorded, then path and target, then
// the new action, and last the object and its effects.
void set_monster_sequence(int16_t unit, int8_t action, int8_t parameter)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    const monster_definition* definition = get_monster_definition(monster->definition);
    object_data*              object = get_object(monster->object);
    // A unit that cannot walk uses action 6 when its target is a unit and idles otherwise. This
    // precedes the test for being held in place, so the replacement action can still release the
    // object.
    if (action == 4 && (monster->flags & monster_flag_cannot_walk))
        action = (monster->flags & monster_flag_target_is_unit) ? int8_t{6}
                                                                 : int8_t{monster_action_idle};
    if (object && (object->flags & object_flag_held_in_place)) {
        // A held object refuses to walk and the unit's present action goes on untouched; any other
        // action ends the hold.
        if (action == 4)
            return;
        object->flags &= ~object_flag_held_in_place;
    }
    action_start start = definition ? start_of_action(unit, monster, definition, object, action,
                                                      parameter)
                                    : action_start{-1, 0x100, 0, 25, false, false, -2};
    // Once the final attack is used, path and target go whatever the new action asks for.
    if (monster->flags & monster_flag_final_attack_used)
        start.drop_path = start.clear_target = true;
    monster->flags &= ~monster_flag_side_stepping;
    if (start.drop_path)
        drop_monster_path(monster);
    if (start.clear_target)
        clear_monster_target(monster);
    // update_monster_idle reads the parameter as its stage, so the caller's value is replaced.
    if (action == monster_action_idle)
        parameter = idle_stage_still;
    // Remembered so that choose_next_monster_action does not start a victory celebration again.
    if (action == monster_action_celebrating)
        monster->flags |= monster_flag_celebrating;
    if (start.countdown != -2)
        monster->countdown = start.countdown;
    monster->action = action;
    monster->action_parameter = parameter;
    // The action is already recorded at this point; without an object only the visible part is
    // skipped.
    if (!object)
        return;
    // Stops whatever motion the previous action left behind.
    object->velocity = {0, 0, 0};
    if (start.sequence != -1)
        set_object_shape(monster->object, start.sequence, start.rate, 0, 0, start.shape_options);
    object->camera_priority = start.camera_priority;
    add_auto_camera_target(monster->object);
    if (definition && (definition->flags & monster_flag_not_solid_while_moving)) {
        // Such a unit is solid again only when another action passes through here, so an action
        // changed elsewhere would leave it in the wrong state.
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
    if (action == monster_action_wounded) {
        object->transfer_phase = 0;
        // Its low three bits still hold the shading of an earlier reaction. A unit afflicted while
        // shaded drains even when its definition has a restoration level, overriding
        // start_of_action. The test must come before the fade, which resets those bits.
        attach_monster_fade_effect(unit, 1, 45);
    } else if (action == monster_action_afflicted && (object->color_byte & 7) != 0) {
        monster->flags |= monster_flag_drains;
        attach_monster_fade_effect(unit, 0, 75);
    } else if (action == monster_action_knocked_down) {
        attach_monster_fade_effect(unit, 2, 30);
    }
}

// Changes the shading gradually: a copy of the object is hung on it and fades for the given ticks,
// while the object itself takes the new shading at once.
void attach_monster_fade_effect(int16_t unit, int16_t shading_kind, int16_t ticks)
{
    monster_data* monster = get_monster(unit);
    object_data*  object = monster ? get_object(monster->object) : nullptr;
    if (!object)
        return;
    // Only one object is attached at a time, so the old one goes first. One that belongs to a fade
    // is removed through the projectile that owns it, any other directly.
    if (const object_data* attached = get_object(object->attached_object)) {
        if (attached->owner_kind == object_owner_fading)
            free_projectile(attached->owner_index);
        else
            delete_object(object->attached_object);
    }
    // Taken before the shading bits change below, since it stands for the old look.
    int16_t copy = duplicate_object(monster->object);
    if (copy != -1) {
        // Without a fade nothing would ever remove the copy, so it is deleted again.
        if (new_object_fade(1, copy, 0, ticks) == -1)
            delete_object(copy);
        else
            attach_object(monster->object, copy);
    }
    monster->display_change_flags |= 0x20;
    object = get_object(monster->object);
    // Replaces the low three bits and keeps the rest: 0x2a with kind 1 becomes 0x29.
    object->color_byte = static_cast<uint8_t>((object->color_byte & ~7) | (shading_kind & 7));
}

// Decides what follows a finished action, first match first: the final attack, a won game, an
// object to pick up, waypoints or a new target, backing off, and last the target already held.
void choose_next_monster_action(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    const monster_definition* definition = get_monster_definition(monster->definition);
    int8_t                    current = monster->action;
    int8_t                    next;
    // Asks for a new path. The branches below call it only when the unit is not already in action
    // 4 or 5, so that walking on does not plan the same path again.
    auto                      plan_walk = [monster] {
        monster->flags &= ~monster_flag_walking_to_range;
        monster->flags |= monster_flag_plan_movement;
    };
    if (monster->flags & monster_flag_final_attack_used) {
        monster->waypoint_count = 0;
        // The final-attack flag is cleared too, or every later choice would end in this branch
        // again.
        monster->flags &= ~(monster_flag_has_target | monster_flag_target_is_unit |
                            monster_flag_final_attack_used);
        next = monster_action_idle;
    } else if (current_game_data->winner_team != -1 &&
               current_game_data->winner_team == monster->team && definition &&
               definition->monster_class != monster_class_never_allied &&
               !(monster->flags & monster_flag_celebrating)) {
        // The parameter stays 0 here, which update_monster_repeats lowers to -1 at the first end
        // of the sequence, so a victory celebration plays once.
        next = monster_action_celebrating;
    } else if (monster->flags & monster_flag_pick_up_on_arrival) {
        next = 4;
    } else if (!(monster->flags & monster_flag_has_target)) {
        // No waypoint is left, so the unit looks for a target by itself and idles if it finds none
        // or cannot take it.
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
    // A unit that has just turned starts running if it is a runner, and one already walking keeps
    // its style. Other cases pass 0, the ordinary walk.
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

// A fidget takes three sequences in a row: first fidget, second fidget, then a third that leads
// back to still. The still and second stages repeat until chance moves them on; the other two play
// once.
static void update_monster_idle(monster_data* monster, object_data* object,
                                const monster_definition* definition)
{
    constexpr uint16_t options = shape_random_frame | shape_always_restart;
    int8_t             stage = monster->action_parameter;
    int16_t            fidget = monster_sequence_first_fidget;
    if (stage == idle_stage_still || stage == idle_stage_second_fidget) {
        if (!(object->flags & object_event_new_frame))
            return;
        // The chance is 0x4000 in 0x10000, one in four, at each new frame. The number is drawn
        // before the sequence is tested, so units without fidgets use it up as well.
        if (global_random() < 0x4000 && definition->sequences[fidget + 1] != -1) {
            bool still = stage == idle_stage_still;
            set_object_shape(monster->object, definition->sequences[still ? fidget : fidget + 2],
                             0x100, 0, 0, options);
            monster->action_parameter = still ? idle_stage_first_fidget : idle_stage_back_to_still;
        } else {
            // Stays in the same stage, but restarts the sequence at a new rate between 0x300 and
            // 0x37f.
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
    // A parameter of 3 plays the sequence three times, going 3, 2, 1, 0. With restart each further
    // pass gets a new random rate; without it the sequence just loops.
    if (--monster->action_parameter < 1) {
        choose_next_monster_action(unit);
        return;
    }
    if (restart)
        set_object_shape(monster->object, object->sequence,
                         static_cast<int16_t>(0x100 + (global_random() >> 8)), 0, 0,
                         shape_loop_frame | shape_always_restart);
}

// The drain of an affliction counts as the last attacker's doing.
static void record_monster_damage(const monster_data* monster, int32_t damage, bool killed)
{
    // The attacker may be gone by now; the damage is then recorded with -1 in place of its
    // definition.
    const monster_data* attacker = get_monster(monster->last_attacker);
    record_damage(attacker ? attacker->unit_definition : int16_t{-1}, monster->unit_definition,
                  damage, killed,
                  monster->flags2 & (monster_flag2_reinforcement | monster_flag2_scoring),
                  monster->flags2 & monster_flag2_survives_team, monster->player);
}

// An enemy that killed the unit learns from it; in game type 12 so does a
// friend, when the victim scores.
static void reward_monster_killer(const monster_data* monster, const monster_definition* definition)
{
    monster_data* killer = get_monster(monster->last_attacker);
    if (!killer || (killer->team == monster->team &&
                    !(current_game_data->game_type == 12 &&
                      (monster->flags2 & monster_flag2_scoring))))
        return;
    // The sum is made in 32 bits and capped at 127, the most the 8-bit field holds: 120 + 10 is
    // stored as 127. The absolute value keeps a negative definition value from taking experience
    // away.
    int32_t experience = killer->experience + std::abs(int32_t{definition->experience_value});
    killer->experience = static_cast<int8_t>(std::min<int32_t>(127, experience));
    killer->display_change_flags |= 0x02;
}

// Vitality creeps back to the restoration level, or drains away; the step
// is at least 1, so small vitalities still finish.
static void update_monster_afflicted(int16_t unit, monster_data* monster, object_data* object,
                                     const monster_definition* definition)
{
    int32_t maximum = object->maximum_vitality;
    bool    done;
    if (definition->restoration_level != 0 && !(monster->flags & monster_flag_drains)) {
        // The level is a fraction in 256ths: a maximum of 300 with restoration 128 gives 150. The
        // step is then 150 / 75 = 2, so a climb from 0 takes 75 updates.
        int32_t level = maximum * definition->restoration_level / 256;
        if (object->vitality < level) {
            int32_t step = std::max<int32_t>(1, level / 75);
            object->vitality = static_cast<int16_t>(std::min(level, object->vitality + step));
        }
        done = object->vitality >= level;
    } else {
        if (object->vitality >= 0) {
            // The last step is cut to what is left, so the recorded damage adds up to the vitality
            // lost. With a maximum of 300 the step is 4, and a vitality of 10 goes to 6, 2 and 0.
            int32_t step = std::min<int32_t>(std::max<int32_t>(1, maximum / 75), object->vitality);
            object->vitality = static_cast<int16_t>(object->vitality - step);
            // Zero does not yet count as done; one more update takes it to -1, which ends the
            // drain.
            if (step == 0)
                object->vitality = -1;
            record_monster_damage(monster, step, false);
        }
        done = object->vitality < 0;
    }
    start_monster_reaction_effect(unit, 1);
    // Both the vitality and the countdown must have finished, so a unit that recovers or drains
    // quickly still waits.
    if (!done || monster->countdown >= 0)
        return;
    if (definition->restoration_level == 0 || (monster->flags & monster_flag_drains)) {
        // The drain was recorded step by step, so the kill adds 0 damage. Record and reward come
        // before kill_monster, because both read the dying unit's last attacker.
        record_monster_damage(monster, 0, true);
        reward_monster_killer(monster, definition);
        kill_monster(unit, nullptr, nullptr, death_kind_normal);
    } else {
        choose_next_monster_action(unit);
    }
}

static void update_monster_knocked_down(int16_t unit, monster_data* monster,
                                        const object_data* object)
{
    start_monster_reaction_effect(unit, 3);
    if (monster->countdown >= 0)
        return;
    // The parameter is a stage: 23 lasts for the initial 30 ticks, 24 is the long time down, and
    // 25 the last 30 ticks while the shading fades back to 0. Any other value goes straight to the
    // next action.
    if (monster->action_parameter == 23) {
        monster->action_parameter = 24;
        // With a 16-bit random number this gives 150 to 359 ticks. The multiplier is in 256ths, so
        // 256 leaves the time unchanged and 128 halves it.
        int32_t ticks = 150 + ((int32_t{global_random()} * 105) >> 15);
        monster->countdown =
            static_cast<int16_t>(ticks * get_object_damage_multipliers(object)[5] / 256);
    } else if (monster->action_parameter == 24) {
        attach_monster_fade_effect(unit, 0, 30);
        start_monster_reaction_effect(unit, 2);
        monster->action_parameter = 25;
        monster->countdown = 30;
    } else {
        choose_next_monster_action(unit);
    }
}

// Fires on the key frame; at the end of the sequence the burst goes on
// while shots are left and the target stands.
static void update_monster_attacking(int16_t unit, monster_data* monster, const object_data* object)
{
    if (object->flags & object_event_key_frame) {
        // The attack may remove the unit itself, and its slot may be taken by another. The
        // identifier tells the two apart, so unit and object are both looked up again afterwards.
        uint16_t identifier = monster->identifier;
        use_monster_attack(unit, monster->action_parameter, 1);
        monster = get_monster(unit);
        if (!monster || monster->identifier != identifier)
            return;
        object = get_object(monster->object);
    }
    if (!object || !sequence_ended(object))
        return;
    const monster_attack* attack = get_monster_attack(unit, monster->action_parameter);
    // A burst count of 3 plays the sequence three times, the counter going 3, 2, 1, 0. The
    // decrement stands last, so it only happens when the other conditions hold. An unaimed attack
    // goes on without a target.
    if (attack &&
        ((monster->flags & monster_flag_has_target) || (attack->flags & monster_attack_unaimed)) &&
        !(monster->flags & monster_flag_idle_ready) && --monster->counter > 0) {
        monster->flags &= ~monster_flag_shot_fired;
        return;
    }
    choose_next_monster_action(unit);
}

// On the key frame the object is taken when it is still there, free and
// within reach.
static void update_monster_picking_up(int16_t unit, monster_data* monster,
                                      const object_data* object)
{
    if (object->flags & object_event_key_frame) {
        // Looked up by index and identifier, so another object that has taken over the slot is not
        // picked up by mistake.
        const object_data* item =
            get_object_with_identifier(monster->pick_up_object, monster->pick_up_identifier);
        world_point2d here = {object->position.x, object->position.y};
        world_point2d there = item ? world_point2d{item->position.x, item->position.y} : here;
        // The order of the tests matters: picking up happens only after the object proves free and
        // within 256, and the map action succeeds only for an ordered pick-up that worked.
        if (item && !(item->flags & object_flag_held) && distance2d(&here, &there) <= 256 &&
            monster_pick_up_object(unit, monster->pick_up_object) != 0 &&
            (monster->flags & monster_flag_ordered_target))
            map_action_succeeded(find_map_action_by_identifier(monster->succeeded_action));
    }
    // The action ends with its sequence whether or not anything was taken.
    if (sequence_ended(object))
        choose_next_monster_action(unit);
}

// Advances the unit's current action by one step. Anything that ends does so through
// choose_next_monster_action, so by the end of this call the unit may already be in another
// action.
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
        // The parameter counts updates here and ends below 0: a value of 2 lasts three updates.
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
        // Stage 21 shows its effect until the countdown runs out. Stage 22 does nothing here and
        // chooses no next action, so the unit stays wounded until something else starts an action.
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
    case 4:
    case 5:
    case 6:
    case 7:
        update_monster_movement(unit);
        break;
    case monster_action_attacking:
        update_monster_attacking(unit, monster, object);
        break;
    case monster_action_picking_up:
        update_monster_picking_up(unit, monster, object);
        break;
    default:
        break;
    }
}

// Whether one of the unit's attacks strikes at launch (it may shoot at the
// ground it wanders to).
static bool monster_has_striking_attack(const monster_definition* definition)
{
    // One such attack is enough, and an attack whose projectile has no definition is passed over.
    for (int16_t index = 0; index < definition->attack_count; ++index) {
        const projectile_definition* projectile =
            get_projectile_definition(definition->attacks[index].projectile_index);
        if (projectile && (projectile->flags & projectile_strikes_at_launch))
            return true;
    }
    return false;
}

// Gives the unit a random goal nearby and either walks it there or, about half the time for a unit
// with a striking attack, has it shoot at that spot. An existing target unit is dropped first.
void start_monster_confused_wander(int16_t unit)
{
    monster_data*             monster = get_monster(unit);
    const object_data*        object = monster ? get_object(monster->object) : nullptr;
    const monster_definition* definition =
        monster ? get_monster_definition(monster->definition) : nullptr;
    if (!object || !definition)
        return;
    if (monster->target_unit != -1)
        clear_monster_target(monster);
    bool may_shoot = global_random() < 0x8000 && monster_has_striking_attack(definition);
    angle         direction = static_cast<angle>(global_random());
    // The offset is the trig scale divided by 32, the same distance in every direction.
    world_point2d goal = {object->position.x + cosine_of(direction) / 32,
                          object->position.y + sine_of(direction) / 32};
    if (!may_shoot) {
        set_monster_movement(unit, 1, &goal, 0, static_cast<angle>(global_random()));
        return;
    }
    world_point3d point = {goal.x, goal.y, object->position.z};
    // Off the mesh the unit's own height is kept. Negative coordinates are tested first, because
    // division rounds toward zero and -1 would otherwise pass as cell 0.
    if (goal.x >= 0 && goal.y >= 0 && goal.x / mesh_cell_world_size < get_mesh_width() &&
        goal.y / mesh_cell_world_size < get_mesh_height_in_cells())
        point.z = get_mesh_height(&goal, mesh_height_ground);
    set_monster_attack_location(unit, &point, 0);
}

static bool refuses_orders(const monster_data* monster)
{
    // A range test, so it depends on how the actions are numbered: an action placed between these
    // two would refuse orders as well.
    return monster->action >= monster_action_afflicted &&
           monster->action <= monster_action_knocked_down;
}

// With a 16-bit random number the parameter is 3 to 5, the number of times update_monster_repeats
// plays the taunt.
void order_monster_taunt(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    if (monster && !refuses_orders(monster))
        set_monster_sequence(unit, monster_action_taunting,
                             static_cast<int8_t>(3 + ((int32_t{global_random()} * 3) >> 16)));
}

// The shift by 14 gives 0 to 19, so an ordered celebration repeats 30 to 49 times, which still
// fits the 8-bit parameter.
void order_monster_celebrate(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    if (monster && !refuses_orders(monster))
        set_monster_sequence(unit, monster_action_celebrating,
                             static_cast<int8_t>(30 + ((int32_t{global_random()} * 5) >> 14)));
}
