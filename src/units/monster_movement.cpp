/*
 * Plans and carries out the walking of monsters over a mesh of square cells. plan_monster_movement
 * turns a unit's orders or target into a goal, a path and an action; update_monster_movement then
 * turns the unit, steps it and deals with what it hits, and move_monster_object tests a proposed
 * position before storing it. The stages talk through monster_data: monster_flag_plan_movement
 * asks for a new plan, distance_to_goal below 1 raises that flag, and arrival leads through
 * monster_reached_goal to the next waypoint or action. direction_mask caches the closed ground
 * around the unit's cell, so it has to be rebuilt when the unit changes cell or the ground nearby
 * changes. The arithmetic is in integers, with 0x4000 as a quarter turn and sines scaled by 1 <<
 * 14.
 */
#include "units/monster_movement.h"

#include <algorithm>
#include <cstdlib>

#include "base/world_math.h"
#include "game/flags.h"
#include "game/game_results.h"
#include "game/players.h"
#include "scripting/map_actions.h"
#include "shapes/media_coverage.h"
#include "units/monster_actions.h"
#include "units/monster_attacks.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "units/pathfinding.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"
#include "world/scenery.h"

// Hands on the address of the parameter, so whatever the pointer form writes back lands in this
// copy; a caller that keeps the index in a field must reset the field itself or call the pointer
// form.
void delete_path(int16_t path)
{
    delete_path(&path);
}

// Which triangle of which cell each bit looks at; the triangles touching a
// cell's edges swap with the parity of its diagonal.
struct direction_mask_triangle
{
    uint8_t bit;
    // Offset in cells from the unit's own cell; (0, 0) means one of that cell's own two triangles.
    int8_t  dx, dy;
    // Picks bits 4 to 7 of flags_and_types as the triangle's terrain type when true, bits 0 to 3
    // when false.
    bool    high_nibble;
};

// Indexed by the parity of the unit's cell. Between the rows just the entries for 0x10 and 0x40
// change nibble, the neighbours at dy -1 and dy 1; the ones at dx -1 and dx 1 touch the cell with
// the same triangle either way.
static const direction_mask_triangle direction_mask_triangles[2][6] = {
    {{0x01, 0, 0, true}, {0x02, 0, 0, false}, {0x10, 0, -1, true},
     {0x20, -1, 0, false}, {0x40, 0, 1, false}, {0x80, 1, 0, true}},
    {{0x01, 0, 0, true}, {0x02, 0, 0, false}, {0x10, 0, -1, false},
     {0x20, -1, 0, false}, {0x40, 0, 1, true}, {0x80, 1, 0, true}},
};

// Keeps a coordinate inside cells 1 to size - 2, so that a neighbour one cell away in either
// direction exists. With 512-unit cells and a size of 10 the range is 512 to 4607, which is cells
// 1 to 8.
static int32_t clamp_to_inner_cells(int32_t coordinate, int32_t size)
{
    const int32_t low = mesh_cell_world_size, high = (size - 1) * mesh_cell_world_size - 1;
    return coordinate < low ? low : coordinate > high ? high : coordinate;
}

// Builds one byte in which a set bit means closed ground: each of the six table entries reads the
// type of one triangle and looks that type up as a bit of terrain_mask. For type 2 and a
// terrain_mask of 0x0004 the shift gives 1 and the triangle counts as closed.
uint8_t get_monster_direction_mask(uint16_t terrain_mask, const world_point2d* point)
{
    const int32_t x = clamp_to_inner_cells(point->x, get_mesh_width());
    const int32_t y = clamp_to_inner_cells(point->y, get_mesh_height_in_cells());
    // Bit 0 of the two cell numbers combined: cell (3, 5) has parity 0 and cell (3, 4) has parity
    // 1, so parities alternate like a chessboard.
    const int32_t parity = ((x ^ y) >> mesh_cell_shift) & 1;
    const int32_t cell_x = x >> mesh_cell_shift, cell_y = y >> mesh_cell_shift;
    uint8_t       mask = 0;
    for (const direction_mask_triangle& triangle : direction_mask_triangles[parity]) {
        const uint16_t types =
            get_mesh_cell(cell_x + triangle.dx, cell_y + triangle.dy)->flags_and_types;
        const int32_t type = triangle.high_nibble ? types >> 4 & 0xF : types & 0xF;
        if (terrain_mask >> type & 1)
            mask |= triangle.bit;
    }
    return mask;
}

static bool monster_attacks_point(const monster_data* monster)
{
    // Both bits have to be set; a point left over without monster_flag_has_target does not count
    // as an attack.
    return (monster->flags & (monster_flag_has_target | monster_flag_target_is_point)) ==
           (monster_flag_has_target | monster_flag_target_is_point);
}

static bool monster_closes_on_target(const monster_data* monster)
{
    return monster->action >= 6 && monster->action <= monster_action_attacking;
}

// Works out the alliance once and passes it along, so monster_records_may_pass itself needs no
// lookup by index. Two missing records give false, which means a full collision.
bool monsters_may_pass(int16_t a, int16_t b)
{
    const monster_data* first = get_monster(a);
    const monster_data* second = get_monster(b);
    return first && second && monster_records_may_pass(first, second, b, are_monsters_allied(a, b));
}

bool monster_records_may_pass(const monster_data* first, const monster_data* second, int16_t b,
                              bool allied)
{
    // Units that are not allied block each other, and so does a pair in which either one attacks a
    // point on the ground.
    if (!allied || monster_attacks_point(first) || monster_attacks_point(second))
        return false;
    // Looks at the target of first alone, so the order of the arguments matters. If neither unit
    // closes on a target they may pass; if one does, they pass only when first is after a unit
    // other than b.
    const bool targets_other = (first->flags & monster_flag_target_is_unit) && first->target_unit != b;
    return !((monster_closes_on_target(first) || monster_closes_on_target(second)) && !targets_other);
}

// Rebuilds the cached masks after a change to one cell. A mask looks one cell out from the unit,
// so units in the 3 × 3 block around the changed cell are the ones it can affect.
void update_monster_move_masks_near_cell(int32_t cell_x, int32_t cell_y)
{
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
        monster_data*      monster = get_monster(unit);
        const object_data* object = monster ? get_object(monster->object) : nullptr;
        if (!object)
            continue;
        const int32_t dx = (object->position.x >> mesh_cell_shift) - cell_x;
        const int32_t dy = (object->position.y >> mesh_cell_shift) - cell_y;
        if (dx < -1 || dx > 1 || dy < -1 || dy > 1)
            continue;
        const world_point2d point = {object->position.x, object->position.y};
        monster->direction_mask = get_monster_direction_mask(monster->terrain_mask, &point);
        // A path laid over the old ground may no longer hold, so the unit is asked to plan again
        // as well.
        monster->flags |= monster_flag_plan_movement;
    }
}

bool monsters_never_collide(int16_t a, int16_t b)
{
    const monster_data*       first = get_monster(a);
    const monster_data*       second = get_monster(b);
    return monster_definitions_never_collide(
        first ? get_monster_definition(first->definition) : nullptr,
        second ? get_monster_definition(second->definition) : nullptr);
}

// Layer 0 ignores positive layers and the other way round: 0 and 2 never collide, while 0 and 0,
// or 1 and 2, do. A missing definition gives false, so the pair goes on to the ordinary radius
// tests.
bool monster_definitions_never_collide(const monster_definition* first,
                                       const monster_definition* second)
{
    if (!first || !second)
        return false;
    const int16_t p = first->collision_layer, q = second->collision_layer;
    return (p == 0 && q > 0) || (q == 0 && p > 0);
}

// Action 4 is the walk; style ends up as the action parameter that step_walking_monster and
// update_monster_movement compare with 19 and 20.
void set_monster_moving_sequence(int16_t unit, int8_t style)
{
    set_monster_sequence(unit, 4, style);
}

static world_point2d position_of(const object_data* object)
{
    return {object->position.x, object->position.y};
}

static angle direction_to(const world_point2d* from, const world_point2d* to)
{
    return arctangent(to->x - from->x, to->y - from->y);
}

static bool has_sequence(const monster_definition* definition, int16_t kind)
{
    // A definition marks a sequence it lacks with -1.
    return definition->sequences[kind] != -1;
}

// The walk style a new walk keeps: run when the order said so.
static int8_t current_walk_style(const monster_data* monster)
{
    // Parameter 19 is what doubles the step in step_walking_monster, provided the definition has a
    // run sequence. Without the flag the unit keeps the parameter it already has.
    return (monster->flags2 & monster_flag2_runs) ? int8_t{19} : monster->action_parameter;
}

// Steps 1-3 of planning: the goal and the action the walk needs (-1 none).
static int8_t choose_monster_goal(int16_t unit, monster_data* monster,
                                  const monster_definition* definition, world_point2d* goal)
{
    // A unit without a turn sequence turns by entering the walk, as action 5 would have nothing to
    // show.
    const int8_t turn_or_move = has_sequence(definition, monster_sequence_turn) ? int8_t{5}
                                                                                : int8_t{4};
    if (monster->flags & monster_flag_pick_up_on_arrival) {
        const object_data* object = get_object(monster->pick_up_object);
        // The object may have been taken or replaced since the order was given, so index and
        // identifier are checked again on every plan.
        if (object && get_object_pick_up_flags(unit, monster->pick_up_object,
                                               monster->pick_up_identifier)) {
            *goal = position_of(object);
            return 4;
        }
        // The flag is dropped before the next action is chosen, or the failed pick-up would be
        // found again by the next plan. The -1 tells the planner to leave the sequence that
        // choose_next_monster_action picked.
        monster->flags &= ~monster_flag_pick_up_on_arrival;
        choose_next_monster_action(unit);
        return -1;
    }
    if (!(monster->flags & monster_flag_has_target)) {
        // The index is checked against the four slots of the waypoint array as well as for being
        // non-negative, since it can stand outside them between orders.
        if (monster->waypoint_count >= 1 && monster->current_waypoint >= 0 &&
            monster->current_waypoint < 4) {
            *goal = monster->waypoints[monster->current_waypoint];
            return 4;
        }
        // The final facing is used once: the flag goes as soon as the facing has been copied to
        // wanted_facing.
        if (monster->flags & monster_flag_final_facing) {
            monster->flags &= ~monster_flag_final_facing;
            monster->wanted_facing = monster->final_facing;
            return turn_or_move;
        }
        return -1;
    }

    // The sign carries the answer: negative is too close, 0 is in range, positive is too far. The
    // call also updates monster_flag_target_near and may write monster->goal, which the planner
    // overwrites if the action turns out to be 4.
    const int32_t       range = check_monster_target_range(unit);
    const monster_data* target = get_monster(monster->target_unit);
    const object_data*  target_object = target ? get_object(target->object) : nullptr;
    // A point target is taken as it is. For a unit the interception point is tried first and the
    // target's present place is the fallback; if its object is gone, goal keeps the caller's
    // value, the unit's own position.
    if (monster->flags & monster_flag_target_is_point)
        *goal = monster->target_point;
    else if (target_object && !compute_monster_interception(unit, monster->target_unit, goal))
        *goal = position_of(target_object);
    const bool target_walks_away =
        target_object && target->action == 4 &&
        angle_difference(target_object->facing, monster->wanted_facing) > 0x4000;
    if (range < 0) {
        angle facing = 0;
        // The goal is about to become the flight point, so the place to flee from is copied first.
        // The facing that comes back is not used here, because aim_monster_at_goal works it out
        // again from the goal.
        const world_point2d threat = *goal;
        find_monster_flee_direction(unit, &threat, goal, &facing);
        // Set on the early return, so it survives the clearing at the end of the function and
        // marks this walk as a retreat.
        monster->flags |= monster_flag_backing_off;
        return 4;
    }
    int8_t              action = 4;
    const object_data*  object = get_object(monster->object);
    const world_point2d origin = position_of(object);
    monster->wanted_facing = direction_to(&origin, goal);
    // Only class 1 can get action 6 here. Without an attack order it gets 6 at whatever range is
    // left; with one it keeps walking until the range is 0 and the firing test passes. Other
    // classes walk on and strike through monster_try_attack or a collision.
    if (definition->monster_class == 1) {
        if (range == 0 && (!(monster->flags & monster_flag_no_firing_solution) || target_walks_away))
            action = 6;
        if (!(monster->flags & monster_flag_ordered_attack))
            action = 6;
    }
    // A wary unit that gets this far has its target beyond the threat distance, since a nearer one
    // returned above as too close. It lets the target go and merely turns to face it.
    if (monster->flags & monster_flag_wary) {
        monster->flags &= ~(monster_flag_has_target | monster_flag_target_is_unit |
                            monster_flag_target_is_point | monster_flag_waypoints_loop);
        action = turn_or_move;
    }
    monster->flags &= ~(monster_flag_wary | monster_flag_backing_off);
    return action;
}

// Measures from monster->goal rather than from the goal the planner chose, so it must run after
// follow_path to match the goal that stands then.
void aim_monster_at_goal(int16_t unit)
{
    monster_data*      monster = get_monster(unit);
    const object_data* object = monster ? get_object(monster->object) : nullptr;
    if (!object)
        return;
    const world_point2d origin = position_of(object);
    monster->distance_to_goal = distance2d(&origin, &monster->goal);
    monster->wanted_facing = direction_to(&origin, &monster->goal);
}

// Chooses a goal, and for a walk finds a path, follows it to a first goal and aims at that. The
// order matters: the path is needed before follow_path, and the aim before the arrival test, which
// reads distance_to_goal.
void plan_monster_movement(int16_t unit)
{
    monster_data*             monster = get_monster(unit);
    const object_data*        object = monster ? get_object(monster->object) : nullptr;
    const monster_definition* definition =
        monster ? get_monster_definition(monster->definition) : nullptr;
    if (!object || !definition)
        return;
    // Starts at the unit's own position, so a choice that finds no place to go leaves a goal that
    // is already reached.
    world_point2d goal = position_of(object);
    const int8_t  action = choose_monster_goal(unit, monster, definition, &goal);
    // Cleared after the choice, so a request raised while choosing is dropped with the old one. A
    // request raised by monster_reached_goal further down comes later and stays.
    monster->flags &= ~monster_flag_plan_movement;
    int8_t parameter = 0;
    if (action == 4) {
        parameter = current_walk_style(monster);
        monster->goal = goal;
        monster->flags &= ~monster_flag_side_step_walk;
        // The old path is given up before a new one is asked for; otherwise its slot would stay
        // taken once monster->path is overwritten.
        delete_path(&monster->path);
        path_query query = {0, monster->terrain_mask, monster->object, position_of(object), goal,
                            0, 0, 0, 0};
        // An unreachable goal is moved to the start: the second call finds it.
        int16_t path = find_path(unit, &query);
        if (path == -2)
            path = find_path(unit, &query);
        // Negative results are folded into -1, the one value that means no path.
        monster->path = path < 0 ? int16_t{-1} : path;
        follow_path(unit);
        aim_monster_at_goal(unit);
        // Within 85 units counts as arrived, unless the unit is walking into range. The return
        // skips set_monster_sequence, because monster_reached_goal has already chosen what comes
        // next or asked for another plan.
        if (monster->distance_to_goal < 85 && !(monster->flags & monster_flag_walking_to_range)) {
            monster_reached_goal(unit);
            return;
        }
    }
    // -1 means the choice has already been made elsewhere or nothing is to change, so the current
    // sequence stays.
    if (action != -1)
        set_monster_sequence(unit, action, parameter);
}

// Object flags a unit's marking sets, cleared when two enemies bump.
static constexpr uint32_t object_marking_flags = 0x10000000 | 0x20000000 | 0x200000;
static constexpr uint16_t marking_flags2 =
    monster_flag2_marked | monster_flag2_no_target_search | monster_flag2_never_searched;

// Counts collisions with objects that are neither units, flags nor projectiles. A step without a
// collision sets the counter back to 0, so scattered bumps do not add up.
static constexpr int16_t collisions_before_stumbling = 30;

static int16_t sequence_or_still(const monster_definition* definition, int16_t kind)
{
    // The fallback can be -1 as well, so the caller still has to test the result.
    return has_sequence(definition, kind) ? definition->sequences[kind]
                                          : definition->sequences[monster_sequence_still];
}

// A stumble holds the object in place for a while; the walk takes up again
// once the countdown has run out.
static void stumble_monster(monster_data* monster, object_data* object,
                            const monster_definition* definition, int16_t ticks)
{
    // A unit already held keeps its running countdown; starting it again at each bump could hold
    // the unit for good.
    if (object->flags & object_flag_held_in_place)
        return;
    const int16_t sequence = sequence_or_still(definition, monster_sequence_stumble);
    if (sequence != -1)
        set_object_shape(monster->object, sequence, 0x100, 0, 0, 0);
    object->flags |= object_flag_held_in_place;
    monster->countdown = ticks;
}

static void release_stumbled_monster(int16_t unit, const monster_data* monster, object_data* object)
{
    // A countdown of 0 still holds; the release waits until it is negative. The stored
    // action_parameter goes back in, so a unit that ran before the stumble runs again.
    if (!(object->flags & object_flag_held_in_place) || monster->countdown >= 0)
        return;
    object->flags &= ~object_flag_held_in_place;
    set_monster_moving_sequence(unit, monster->action_parameter);
}

// The marking is kept in two places, flags2 of the unit and flags of its object, and both have to
// be cleared together.
static void lose_marking(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    monster->flags2 &= static_cast<uint16_t>(~marking_flags2);
    if (object_data* object = get_object(monster->object))
        object->flags &= ~object_marking_flags;
}

// What the walker does about the object it walked into.
static void handle_monster_collision(int16_t unit, monster_data* monster, object_data* object,
                                     const monster_definition* definition, uint32_t result)
{
    // The upper 16 bits of the result carry the index of the object hit, the lower ones the move
    // flags: object 37 appears as 0x0025 in the upper half. collide_in_cell packs it this way.
    const int16_t      other_index = static_cast<int16_t>(result >> 16);
    const object_data* other = get_object(other_index);
    if (!other || other->owner_kind == object_owner_projectile)
        return;
    if (other->owner_kind == object_owner_unit) {
        const int16_t       other_unit = other->owner_index;
        const monster_data* other_monster = get_monster(other_unit);
        const bool          allied = are_monsters_allied(unit, other_unit);
        // Of two allied walkers one waits 10 ticks and the other goes on. The unit that bumps
        // first is held, and when the other one bumps into it in turn it finds the held flag and
        // does not stop.
        if (allied && monster->target_unit == -1) {
            if (other_monster && other_monster->action == 4 &&
                !(other->flags & object_flag_held_in_place))
                stumble_monster(monster, object, definition, 10);
            return;
        }
        // Within 0x2000, an eighth of a turn, of where it wants to go. Only then does a second
        // collision in the same step give mode 5; a unit still turning gets mode 4.
        const bool   nearly_facing =
            angle_difference(object->facing, monster->wanted_facing) <= 0x2000;
        const int16_t mode = (result & move_second_collision) && nearly_facing ? 5 : 4;
        // Contact between enemies ends the marking of both, not just of the one that moved.
        if (!allied) {
            lose_marking(unit);
            lose_marking(other_unit);
        }
        // The unit turns on whatever it bumped into. Units of class 1 take the target but are not
        // put into action 6 here.
        if (set_monster_target(unit, other_unit, mode)) {
            monster->action_parameter = 0;
            if (definition->monster_class != 1)
                set_monster_sequence(unit, 6, 0);
        }
        return;
    }
    if (other->owner_kind == object_owner_flag) {
        // The strike grows with the walker's speed; a speed of 40 passes 80. The product is formed
        // in 32 bits.
        strike_flag_object(other_index, other->owner_index, 2 * int32_t{monster->speed},
                           &object->position);
        return;
    }
    // The increment comes first and the target test second, so a unit with a target goes on
    // counting but does not stumble. On the 30th bump the unit is held for 30 ticks and the count
    // starts over.
    if (++monster->counter >= collisions_before_stumbling && monster->target_unit == -1) {
        stumble_monster(monster, object, definition, 30);
        monster->counter = 0;
    }
}

// Steps 1-7 of the walk: give up a lost target, try to attack, aim and
// turn. False when the step is over for this tick; still_turning tells
// whether the facing has not reached the wanted one yet.
static bool turn_walking_monster(int16_t unit, monster_data* monster, object_data* object,
                                 const monster_definition* definition, bool free_turning,
                                 bool* still_turning)
{
    if ((monster->flags & monster_flag_has_target) && (monster->flags & monster_flag_target_is_unit)) {
        const monster_data*       target = get_monster(monster->target_unit);
        const monster_definition* target_definition =
            target ? get_monster_definition(target->definition) : nullptr;
        // The target is given up when its record is gone, when it has left play, or when it flies
        // and the unit is of class 0. The flags are cleared before going idle, so the next plan
        // does not go after it again.
        if (!target || (target->flags & monster_flag_out_of_play) ||
            (definition->monster_class == 0 && target_definition &&
             (target_definition->flags & monster_flag_flies))) {
            monster->flags &= ~(monster_flag_has_target | monster_flag_target_is_unit |
                                monster_flag_target_is_point);
            set_monster_sequence(unit, monster_action_idle, 0);
            return false;
        }
    }
    const int8_t action = monster->action;
    // An attack needs the walk or action 6, a run-out countdown and no wariness. If it starts, the
    // tick ends here, since walking on would move the unit in the middle of the attack.
    if ((action == 4 || action == 6) &&
        (monster->flags & (monster_flag_has_target | monster_flag_target_is_unit)) &&
        monster->countdown < 1 && !(monster->flags & monster_flag_wary) &&
        monster_try_attack(unit))
        return false;
    // Arrival is handled by the planner: it finds the goal within 85 units and calls
    // monster_reached_goal from there.
    if (action == 4 && monster->distance_to_goal < 1)
        monster->flags |= monster_flag_plan_movement;
    // The value from before the decrement decides. After a refresh sets 15, the following calls
    // read 15 down to 1 and the next one reads 0, so a freely turning unit aims again on every
    // 16th call.
    const int8_t countdown = monster->facing_countdown;
    if (monster->facing_countdown > 0)
        --monster->facing_countdown;
    // Units that do not turn freely turn and step only when their animation shows a new frame,
    // which is why turn and step are later multiplied by ticks_per_frame. The countdown above has
    // already run down for this call.
    if (!free_turning && !(object->flags & object_event_new_frame))
        return false;
    const world_point2d origin = position_of(object);
    if (countdown < 1) {
        if (action == 4 && monster->goal.x != origin.x && monster->goal.y != origin.y)
            monster->wanted_facing = direction_to(&origin, &monster->goal);
        monster->facing_countdown = 15;
    }
    const int32_t difference = signed_angle_difference(object->facing, monster->wanted_facing);
    *still_turning = false;
    // A walker already facing the right way has nothing to do. Other actions go in even with no
    // difference left, because the end of the turn is what lets action 5 finish and action 7
    // attack.
    if (difference != 0 || action != 4) {
        const int32_t turn = int32_t{definition->turning_speed} *
                             (free_turning ? 1 : std::max<int32_t>(1, object->ticks_per_frame));
        // Turning stops on the wanted facing instead of swinging past it. At a turning speed of
        // 0x400 and 3 ticks per frame the limit is 0xC00: a difference of 0x1000 leaves 0x400, and
        // the next frame closes it.
        if (std::abs(difference) > turn) {
            object->facing = static_cast<angle>(object->facing + (difference > 0 ? turn : -turn));
            *still_turning = true;
            // More than a quarter turn away, the unit stops walking and turns on the spot, if it
            // has a sequence for that.
            if (std::abs(difference) > 0x4000 && has_sequence(definition, monster_sequence_turn) &&
                action != 5)
                set_monster_sequence(unit, 5, 0);
        } else {
            object->facing = monster->wanted_facing;
            if (action == 5)
                choose_next_monster_action(unit);
            else if (action == 7)
                enter_monster_attack(unit);
        }
    }
    // Reads the action again, since the calls above may have changed it; only a unit that still
    // walks goes on to the step.
    return monster->action == 4;
}

// Steps 9-11: the step along the facing, or onto the goal when it is nearer.
static uint32_t step_walking_monster(monster_data* monster, object_data* object,
                                     const monster_definition* definition, bool free_turning)
{
    const world_point2d origin = position_of(object);
    const int16_t       terrain = get_terrain_type(&origin);
    // The terrain factor counts in 256ths after adding 1, so 255 is full speed. A speed of 40 on
    // ground with factor 127 gives 128 * 40 = 5120, or 20 units a tick once divided.
    int64_t per_tick = (int64_t{definition->speed_factors[terrain & 0xF]} + 1) * monster->speed;
    if (monster->action_parameter == 19 && has_sequence(definition, monster_sequence_run))
        per_tick *= 2;
    const int64_t frames = free_turning ? 1 : std::max<int64_t>(1, object->ticks_per_frame);
    // Divides after multiplying by the frames, so fractions of a unit are not lost tick by tick.
    // With 5120 per tick and 3 ticks per frame the step is 60.
    const int64_t length = per_tick * frames / 256;
    const int64_t dx = int64_t{monster->goal.x} - origin.x, dy = int64_t{monster->goal.y} - origin.y;
    // When the goal is nearer than one step, the velocity is the exact offset and the unit lands
    // on it. The limit of 0x7FFF makes sure both offsets fit the 16-bit velocity, and comparing
    // squares saves a root.
    if (std::llabs(dx) <= 0x7FFF && std::llabs(dy) <= 0x7FFF && dx * dx + dy * dy < length * length) {
        object->velocity = {static_cast<int16_t>(dx), static_cast<int16_t>(dy), 0};
        monster->distance_to_goal = 0;
    } else {
        object->velocity = {static_cast<int16_t>((length * cosine_of(object->facing)) >> 14),
                            static_cast<int16_t>((length * sine_of(object->facing)) >> 14), 0};
        // The distance runs down by the length of the step, not by ground really covered, so a
        // unit that is held up also reaches 0 and plans again. The lower bound keeps the 16-bit
        // field from wrapping.
        monster->distance_to_goal = static_cast<int16_t>(
            std::max<int64_t>(INT16_MIN, monster->distance_to_goal - length));
    }
    object->velocity.k = 0;
    const uint32_t result = move_monster_object(monster->object);
    // Others lead a walker by what it covers in one tick.
    if (!free_turning) {
        // In the example above the object moved 60 units in one jump, but its velocity is left at
        // 20, the figure get_monster_target_position multiplies by a number of ticks. This has to
        // come after the move, which uses the full step.
        const int64_t step = per_tick / 256;
        object->velocity = {static_cast<int16_t>((step * cosine_of(object->facing)) >> 14),
                            static_cast<int16_t>((step * sine_of(object->facing)) >> 14), 0};
    }
    return result;
}

static void leave_after_image(const monster_data* monster, const object_data* object,
                              const monster_definition* definition)
{
    // One copy per animation frame at most, and only for definitions that ask for it.
    if (!(definition->flags & monster_flag_after_images) || !(object->flags & object_event_new_frame))
        return;
    const int16_t copy = duplicate_object(monster->object);
    // If no fade can be had, the copy would stay on the map for good, so it is deleted at once.
    if (copy != -1 && new_object_fade(1, copy, 0, 60) == -1)
        delete_object(copy);
}

// One call is one tick: turn or attack, step, react to what was hit, release a stumble, leave the
// map. Each stage may end the tick, and the later ones rely on the result bits of
// move_monster_object.
void update_monster_movement(int16_t unit)
{
    monster_data*             monster = get_monster(unit);
    object_data*              object = monster ? get_object(monster->object) : nullptr;
    const monster_definition* definition =
        monster ? get_monster_definition(monster->definition) : nullptr;
    if (!object || !definition)
        return;
    const bool free_turning =
        monster->action_parameter == 20 || (definition->flags & monster_flag_turns_freely);
    bool still_turning = false;
    if (!turn_walking_monster(unit, monster, object, definition, free_turning, &still_turning))
        return;
    // At its goal but not yet facing the right way, the unit stands and turns. Stepping on would
    // carry it along its old facing, away from the goal.
    if (!(monster->flags & monster_flag_walking_to_range) && monster->distance_to_goal < 1 &&
        still_turning) {
        object->velocity = {0, 0, 0};
        leave_after_image(monster, object, definition);
        return;
    }
    const world_point2d origin = position_of(object);
    const int16_t       terrain = get_terrain_type(&origin);
    const uint32_t      result = step_walking_monster(monster, object, definition, free_turning);
    // Floating and flying units leave no prints, and neither does a step that hit or was held off
    // by something.
    if (!(definition->flags & (monster_flag_floats | monster_flag_flies)) &&
        !(result & (move_collided | move_blocked)))
        leave_monster_footprint(monster->object, terrain);
    // The index of the object hit is only meaningful with move_collided set, so the flag is tested
    // before the handler unpacks it.
    if (result & move_collided)
        handle_monster_collision(unit, monster, object, definition, result);
    else
        monster->counter = 0;
    // Runs after the collision handler, but a stumble begun there has a positive countdown and is
    // not released in the same call.
    release_stumbled_monster(unit, monster, object);
    if (result & move_map_margin) {
        // Walking off the edge takes a unit out of the battle: its player
        // no longer has it, though it was not lost.
        object->flags |= object_flag_no_shape;
        monster->flags |= monster_flag_out_of_play;
        adjust_player_unit_totals(monster->unit_definition, -1, 0);
        call_monster_removal_callbacks(unit, 0);
        return;
    }
    leave_after_image(monster, object, definition);
}

// Objects stay this far inside every edge of the map.
static constexpr int32_t map_margin = 992;

// The moving object's state through one step.
struct monster_step
{
    int16_t             index;
    object_data*        object;
    const monster_data* monster;
    // The proposed position. The checks move it about, and the object keeps its old position until
    // move_monster_object stores this one.
    world_point3d       point;
    // Move flags in the lower 16 bits and the index of the first object hit in the upper 16.
    uint32_t            result;
};

// A floating object that is already in the water rides on the media surface; everything else
// follows the ground. It reads the flags from before the step, so a floater entering the water
// takes the surface height one step later.
static int32_t surface_height(const object_data* object, const world_point2d* point)
{
    const bool in_water = (object->flags & object_flag_in_media) && (object->flags & object_flag_floats);
    return get_mesh_height(point, in_water ? mesh_height_media : mesh_height_ground);
}

// The radius at which the other object stops the mover; 0 never.
static int64_t collision_radius(const monster_step* step, int16_t other_index,
                                const object_data* other)
{
    // Both radii plus a gap of 85: radii of 100 and 120 stop the mover at 305.
    const int64_t plain = int64_t{step->object->radius} + 85 + other->radius;
    if (other->owner_kind == object_owner_scenery)
        return (get_scenery_object_flags(other_index) & scenery_flag_blocks_cells) ? 0
                                                                                         : plain;
    if (other->owner_kind != object_owner_unit || step->object->owner_kind != object_owner_unit)
        return plain;
    const int16_t unit = step->object->owner_index, other_unit = other->owner_index;
    // The layer test comes first, so units on layers that ignore each other skip the alliance and
    // target tests. A radius of 0 fails the strict comparison in collide_in_cell, so such objects
    // are passed through.
    if (monsters_never_collide(unit, other_unit))
        return 0;
    if (!monsters_may_pass(unit, other_unit))
        return plain;
    const monster_definition* first = get_monster_definition(step->monster->definition);
    const monster_data*       other_monster = get_monster(other_unit);
    const monster_definition* second =
        other_monster ? get_monster_definition(other_monster->definition) : nullptr;
    // Allies that may pass use their smaller passing radii without the gap; a missing definition
    // adds nothing.
    return int64_t{first ? first->passing_radius : 0} + (second ? second->passing_radius : 0);
}

// False when the step ends here (a second collision, or a projectile hit).
static bool collide_in_cell(monster_step* step, int32_t cell_x, int32_t cell_y)
{
    // Cells beyond the map hold nothing to hit, so the search simply goes on.
    if (cell_x < 0 || cell_y < 0 || cell_x >= get_mesh_width() || cell_y >= get_mesh_height_in_cells())
        return true;
    for (int16_t index = get_mesh_cell(cell_x, cell_y)->first_object; index != -1;) {
        const object_data* other = get_object(index);
        if (!other)
            break;
        const int16_t next = other->next_object;
        // Only objects that are solid and shown can be hit, and the mover has to skip itself and
        // what it carries attached, both of which lie within its own radius.
        if ((other->flags & (object_flag_no_shape | object_flag_solid)) != object_flag_solid ||
            index == step->index || index == step->object->attached_object) {
            index = next;
            continue;
        }
        const int64_t radius = collision_radius(step, index, other);
        const int64_t dx = int64_t{step->point.x} - other->position.x;
        const int64_t dy = int64_t{step->point.y} - other->position.y;
        // Cheap box tests on each axis come before the squares. The last two lines ask whether the
        // vertical spans cross, so a flyer passes above a walker when its bottom is at or over the
        // other's top.
        const bool    overlaps =
            std::llabs(dx) < radius && std::llabs(dy) < radius && dx * dx + dy * dy < radius * radius &&
            step->object->bottom + step->point.z < other->top + other->position.z &&
            other->bottom + other->position.z < step->object->top + step->point.z;
        if (overlaps) {
            // The first push has already moved the point; if that brings it against another object
            // there is no room, and the whole step is given up.
            if (step->result & move_collided) {
                step->result |= move_second_collision;
                return false;
            }
            // Sets the mover at exactly the collision radius on the line from the other object
            // through the mover. With the other at (1000, 1000), a radius of 300 and the mover at
            // (1200, 1000), the point becomes (1300, 1000). Objects later in the list are tested
            // against this new point.
            world_point2d pushed = {other->position.x, other->position.y};
            translate_point2d(&pushed, static_cast<world_distance>(radius),
                              arctangent(static_cast<int32_t>(dx), static_cast<int32_t>(dy)));
            step->point = {pushed.x, pushed.y, surface_height(step->object, &pushed)};
            // The cast through uint16_t keeps the sign of the index out of the flag bits; the
            // handler reverses it.
            step->result |= move_collided | uint32_t(uint16_t(index)) << 16;
            if ((step->object->flags | other->flags) & object_flag_no_bounce)
                step->result |= move_no_bounce;
            // A projectile ends the step with the collision recorded, so the unit does not move on
            // this call.
            if (other->owner_kind == object_owner_projectile)
                return false;
        }
        index = next;
    }
    return true;
}

// Searches the cell of the point and the three that meet at its nearest corner, which is enough
// for objects whose reach is under half a cell beyond the border. The cells are fixed at the
// start, and a push does not change which ones are searched.
static bool collide_with_objects(monster_step* step)
{
    const int32_t x = step->point.x >> mesh_cell_shift, y = step->point.y >> mesh_cell_shift;
    // The offset within the cell decides the side. For x = 1300 the cell is 2 and the offset 276,
    // in the upper half, so cell 3 is searched as well and cell 1 is not.
    const int32_t side_x = (step->point.x & 511) <= 255 ? -1 : 1;
    const int32_t side_y = (step->point.y & 511) <= 255 ? -1 : 1;
    const int32_t cells[4][2] = {{x, y}, {x + side_x, y}, {x, y + side_y}, {x + side_x, y + side_y}};
    for (const auto& cell : cells)
        if (!collide_in_cell(step, cell[0], cell[1]))
            return false;
    return true;
}

// A point inside a blocking model cell goes back across the edge it
// crossed, sliding along it with the step's length.
static void keep_out_of_model_cells(monster_step* step, const world_point2d* old_point)
{
    const int32_t x = step->point.x >> mesh_cell_shift, y = step->point.y >> mesh_cell_shift;
    const int32_t neighbours[4][2] = {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}};
    for (const auto& neighbour : neighbours) {
        world_rectangle2d rectangle;
        if (!add_model_cell_rectangle(neighbour[0], neighbour[1], step->object->radius, &rectangle))
            continue;
        const world_point2d point = {step->point.x, step->point.y};
        // A point exactly on the border is outside. The point is read afresh for each neighbour,
        // so a slide along one model is tested against the ones after it.
        if (point.x <= rectangle.corner0.x || point.x >= rectangle.corner1.x ||
            point.y <= rectangle.corner0.y || point.y >= rectangle.corner1.y)
            continue;
        const int64_t dx = int64_t{point.x} - old_point->x, dy = int64_t{point.y} - old_point->y;
        // The full length of the move is kept for the slide. A move from (1000, 1000) to (1030,
        // 1040) has length 50; if it came in through a side in x, the point becomes (1000, 1050).
        const int32_t length = static_cast<int32_t>(isqrt_wide(static_cast<uint64_t>(dx * dx + dy * dy)));
        // If the old x was outside the rectangle the unit came in across a side in x, so x goes
        // back and the slide runs along y. In the other case it runs along x.
        if (old_point->x <= rectangle.corner0.x || old_point->x >= rectangle.corner1.x) {
            step->point.x = old_point->x;
            step->point.y = old_point->y + (dy < 0 ? -length : length);
        } else {
            step->point.y = old_point->y;
            step->point.x = old_point->x + (dx < 0 ? -length : length);
        }
        step->result |= move_blocked;
    }
}

// Tells whether a cell is too closed to step into: both of its own triangles closed, all four
// neighbours closed, or one own triangle closed together with the two neighbours on its edges.
// Those pairs depend on the diagonal, hence the groups by parity: a mask of 0x91 forbids entry at
// parity 0 but not at parity 1.
static bool cell_mask_forbids_entry(uint8_t mask, int32_t parity)
{
    const uint8_t groups[2][2] = {{0x91, 0x62}, {0x32, 0xC1}};
    return (mask & 0x03) == 0x03 || (mask & 0xF0) == 0xF0 ||
           (mask & groups[parity][0]) == groups[parity][0] ||
           (mask & groups[parity][1]) == groups[parity][1];
}

// The forbidden triangles of the unit's terrain; false when the step ends
// without moving.
static bool keep_off_forbidden_terrain(monster_step* step, const world_point2d* old_point)
{
    const uint16_t terrain_mask = step->monster->terrain_mask;
    if (terrain_mask == 0)
        return true;
    // Taken from the cache and not computed here, so it has to belong to the cell the unit is
    // leaving; move_monster_object renews it after each change of cell.
    const uint8_t mask = step->monster->direction_mask;
    const int32_t old_x = old_point->x >> mesh_cell_shift, old_y = old_point->y >> mesh_cell_shift;
    const int32_t new_x = step->point.x >> mesh_cell_shift, new_y = step->point.y >> mesh_cell_shift;
    // An axis is held when the step crosses into a neighbour whose touching triangle is closed;
    // the other axis may still move, which makes the unit slide along the border.
    const bool    keep_x = (new_x < old_x && (mask & direction_mask_west)) ||
                        (new_x > old_x && (mask & direction_mask_east));
    const bool keep_y = (new_y < old_y && (mask & direction_mask_north)) ||
                        (new_y > old_y && (mask & direction_mask_south));
    const world_point2d wanted = {step->point.x, step->point.y};
    const bool          open_there = !(terrain_mask >> get_terrain_type(&wanted) & 1);
    // On a diagonal step both neighbours can be closed while the cell across the corner is open;
    // the step is then let through instead of being held on both axes.
    if ((keep_x || keep_y) && !(keep_x && keep_y && open_there)) {
        if (keep_x)
            step->point.x = old_point->x;
        if (keep_y)
            step->point.y = old_point->y;
        step->result |= move_blocked;
    }
    const world_point2d point = {step->point.x, step->point.y};
    const int32_t       parity = ((point.x ^ point.y) >> mesh_cell_shift) & 1;
    // Compares the point after the axes were held, so a step that was stopped at the border is
    // treated as staying in the old cell.
    if ((point.x >> mesh_cell_shift) == old_x && (point.y >> mesh_cell_shift) == old_y) {
        const bool first = (get_triangle_selector(point.x, point.y) & 1) == 0;
        if (mask & (first ? direction_mask_own_first : direction_mask_own_second)) {
            // Onto the cell's diagonal: (0, 0)-(512, 512) or (512, 0)-(0, 512).
            const int32_t base_x = point.x & ~511, base_y = point.y & ~511;
            const int32_t u = point.x & 511, v = point.y & 511;
            // Both cases drop the point onto the diagonal. For u = 100 and v = 300, parity 0 gives
            // (200, 200); parity 1 gives along = (100 - 300 + 511) / 2 = 155 and so (155, 356),
            // whose sum is 511.
            if (parity == 0) {
                step->point.x = base_x + (u + v) / 2;
                step->point.y = base_y + (u + v) / 2;
            } else {
                const int32_t along = (u - v + 511) / 2;
                step->point.x = base_x + along;
                step->point.y = base_y + 511 - along;
            }
            step->result |= move_blocked;
        }
        return true;
    }
    // The cached mask describes the old cell, so one for the new cell is worked out here. When it
    // forbids entry, the caller drops the proposed point.
    if (cell_mask_forbids_entry(get_monster_direction_mask(terrain_mask, &point), parity)) {
        step->result |= move_blocked;
        return false;
    }
    return true;
}

// The medium bits (at rest, in water, submerged) of the object at the point.
static void update_monster_medium(monster_step* step)
{
    object_data*        object = step->object;
    const world_point2d point = {step->point.x, step->point.y};
    const mesh_cell*    cell = get_mesh_cell(point.x >> mesh_cell_shift, point.y >> mesh_cell_shift);
    uint32_t            medium = object_flag_at_rest;
    // Media is looked up in squares of 64 units, finer than a cell: a cell can be flagged and
    // still have dry squares, so both tests are needed along with the height.
    if ((get_cell_flags(cell) & cell_flags_under_media) && point_under_media(point.x >> 6, point.y >> 6) &&
        step->point.z < cell->media_height) {
        medium |= object_flag_in_media;
        // Under water up to its top; a unit standing deep but showing above the surface gets just
        // the in-media bit.
        if (step->point.z + object->top < cell->media_height)
            medium |= object_flag_submerged;
        // Reported once, on the step that crosses the border, because the object's flags still
        // hold the state from before the step.
        if (!(object->flags & object_flag_in_media))
            step->result |= move_entered_water;
    } else if (object->flags & object_flag_in_media) {
        step->result |= move_left_water;
    }
    // The whole group in 0xF0 is replaced, so a bit not worked out above is cleared here.
    object->flags = (object->flags & ~uint32_t{0xF0}) | medium;
}

// Proposes a position from the velocity, lets the checks alter or refuse it, and stores it at the
// end. Each check sees the point as the one before left it: objects, then models, then terrain.
// The result is 0 if nothing was tried; otherwise it holds the flags and the index of the object
// hit.
uint32_t move_monster_object(int16_t object_index)
{
    object_data*  object = get_object(object_index);
    monster_data* monster =
        object && object->owner_kind == object_owner_unit ? get_monster(object->owner_index) : nullptr;
    if (!monster || !get_mesh_cells())
        return 0;
    // Cleared before the early returns, so a unit that is held, standing or refused reads as not
    // moved.
    monster->flags2 &= static_cast<uint16_t>(~monster_flag2_moved);
    if ((object->flags & object_flag_held_in_place) || (object->velocity.i == 0 && object->velocity.j == 0))
        return 0;
    const world_point2d old_point = position_of(object);
    const int32_t       ground = get_mesh_height(&old_point, mesh_height_ground);
    const int32_t       height_above = object->position.z - ground;
    monster_step        step = {object_index, object, monster, object->position, 0};
    // The last coordinate allowed on each axis. A map 64 cells of 512 units wide gives 32768 - 992
    // - 1 = 31775.
    const int32_t       limits[2] = {get_mesh_width() * mesh_cell_world_size - map_margin - 1,
                                      get_mesh_height_in_cells() * mesh_cell_world_size - map_margin - 1};
    int32_t*            coordinates[2] = {&step.point.x, &step.point.y};
    const int16_t       velocities[2] = {object->velocity.i, object->velocity.j};
    for (int n = 0; n < 2; n++) {
        *coordinates[n] += velocities[n];
        // A step past the margin is cut back to it and flagged, and update_monster_movement takes
        // the flag as leaving the map. The inner maximum keeps the bounds of std::clamp in order
        // on a map narrower than two margins, where the call would otherwise be undefined.
        if (*coordinates[n] < map_margin || *coordinates[n] > limits[n]) {
            *coordinates[n] = std::clamp(*coordinates[n], map_margin, std::max(map_margin, limits[n]));
            step.result |= move_map_margin;
        }
    }
    const world_point2d new_point = {step.point.x, step.point.y};
    step.point.z = surface_height(object, &new_point);
    // Hovering objects keep their height above the ground, not their absolute height. If there is
    // no ground height at the new place, the surface height stands.
    if (get_object_definition(object->definition_index)->flags & object_definition_hovers) {
        const int32_t new_ground = get_mesh_height(&new_point, mesh_height_ground);
        if (new_ground != mesh_no_ground_height)
            step.point.z = new_ground + height_above;
    }
    // Nothing has been stored yet, so returning here leaves the object where it was and still
    // reports what it hit.
    if (!collide_with_objects(&step))
        return step.result;
    const monster_definition* definition = get_monster_definition(monster->definition);
    // Flyers pass over model cells but are still subject to the terrain check below.
    if (!definition || !(definition->flags & monster_flag_flies))
        keep_out_of_model_cells(&step, &old_point);
    if (!keep_off_forbidden_terrain(&step, &old_point))
        return step.result;
    // Holding or sliding changed x or y after the height was taken, so it is read again for the
    // point where the unit ends up.
    if ((step.result & move_blocked) && !(step.result & move_collided)) {
        const world_point2d point = {step.point.x, step.point.y};
        step.point.z = surface_height(object, &point);
    }
    update_monster_medium(&step);
    if (step.point.x != object->position.x || step.point.y != object->position.y ||
        step.point.z != object->position.z)
        monster->flags2 |= monster_flag2_moved;
    const bool changed_cell = (step.point.x >> mesh_cell_shift) != (old_point.x >> mesh_cell_shift) ||
                              (step.point.y >> mesh_cell_shift) != (old_point.y >> mesh_cell_shift);
    // The object is taken out of its cell while it still has its old position and put into the new
    // one after the position is stored; swapping the steps would pair a cell list with the wrong
    // position.
    if (changed_cell)
        remove_object_from_cell(object_index);
    object->position = step.point;
    object->velocity.k = 0;
    if (object_data* attached = get_object(object->attached_object))
        attached->position = object->position;
    // The next step tests its borders against this mask, so it has to follow the unit into the new
    // cell.
    if (changed_cell) {
        add_object_to_cell(object_index);
        step.result |= move_changed_cell;
        const world_point2d point = {step.point.x, step.point.y};
        monster->direction_mask = get_monster_direction_mask(monster->terrain_mask, &point);
    }
    return step.result;
}

// Half a cell of 512 units. It is wider than the 85 at which the planner counts a goal as reached,
// so an object that has shifted a little can still be picked up.
static constexpr int32_t pick_up_reach = 256;

void monster_reached_goal(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    monster->flags &= ~monster_flag_side_stepping;
    if (!(monster->flags & monster_flag_pick_up_on_arrival)) {
        advance_monster_waypoint(unit);
        return;
    }
    // Dropped before the checks: a pick-up that fails now is not tried again, and the unit goes on
    // to its next action.
    monster->flags &= ~monster_flag_pick_up_on_arrival;
    const object_data* own = get_object(monster->object);
    const object_data* object = get_object(monster->pick_up_object);
    if (own && object &&
        get_object_pick_up_flags(unit, monster->pick_up_object, monster->pick_up_identifier) &&
        !(object->flags & object_flag_held)) {
        const world_point2d from = position_of(own), to = position_of(object);
        if (distance2d(&from, &to) <= pick_up_reach) {
            set_monster_sequence(unit, monster_action_picking_up, 0);
            return;
        }
    }
    choose_next_monster_action(unit);
}

// Past the last waypoint of an order that does not loop: the order is done.
static void finish_monster_waypoints(int16_t unit, monster_data* monster)
{
    // With the count at 0 the planner finds no waypoint and does not take up the finished order
    // again.
    monster->waypoint_count = 0;
    // The success is reported for ordered targets alone, and only if an action was named; -1 means
    // none.
    if ((monster->flags & monster_flag_ordered_target) && monster->succeeded_action != -1)
        map_action_succeeded(find_map_action_by_identifier(monster->succeeded_action));
    if (!(monster->flags & monster_flag_final_facing)) {
        choose_next_monster_action(unit);
    } else {
        monster->wanted_facing = monster->final_facing;
        const monster_definition* definition = get_monster_definition(monster->definition);
        // Without a turn sequence the wanted facing is still set, but no action is started for it.
        if (definition && has_sequence(definition, monster_sequence_turn))
            set_monster_sequence(unit, 5, 0);
    }
    // Cleared last, because the tests above still read both flags.
    monster->flags &= ~(monster_flag_final_facing | monster_flag_ordered_target);
}

void advance_monster_waypoint(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    monster->flags2 &= static_cast<uint16_t>(~monster_flag2_skips_models);
    monster->flags &= ~monster_flag_target_is_point;
    // The walk led to a unit, so arriving means engaging it. Waypoints are left alone until the
    // target is gone.
    if (monster->flags & monster_flag_target_is_unit) {
        set_monster_sequence(unit, 6, 0);
        monster->flags |= monster_flag_has_target;
        monster->flags &= ~monster_flag_walking_to_range;
        return;
    }
    monster->flags &= ~monster_flag_has_target;
    // One waypoint cannot be looped. Without this, turning back at a count of 1 would set the
    // index to 1 - 2 = -1.
    if (monster->waypoint_count < 2)
        monster->flags &= ~(monster_flag_waypoints_loop | monster_flag_waypoints_back_and_forth |
                            monster_flag_walking_backwards);
    if (!(monster->flags & monster_flag_walking_backwards)) {
        // Going back and forth needs the loop flag too. Three waypoints then run 0, 1, 2, 1, 0, 1,
        // 2: past the end the index goes to count - 2, and below 0 it goes to 1, so neither end is
        // visited twice in a row.
        if (++monster->current_waypoint >= monster->waypoint_count) {
            if (!(monster->flags & monster_flag_waypoints_loop)) {
                finish_monster_waypoints(unit, monster);
                return;
            }
            if (monster->flags & monster_flag_waypoints_back_and_forth) {
                monster->flags |= monster_flag_walking_backwards;
                monster->current_waypoint = static_cast<int8_t>(monster->waypoint_count - 2);
            } else {
                monster->current_waypoint = 0;
            }
        }
    } else if (--monster->current_waypoint < 0) {
        monster->current_waypoint = 1;
        monster->flags &= ~monster_flag_walking_backwards;
    }
    // The new index takes effect through the planner, which reads the waypoint and lays a path to
    // it.
    monster->flags |= monster_flag_plan_movement;
    monster->flags &= ~monster_flag_walking_to_range;
}

bool get_monster_target_position(int16_t unit, world_point3d* point, int16_t height_mode,
                                 int16_t lead)
{
    const monster_data* monster = get_monster(unit);
    const object_data*  own = monster ? get_object(monster->object) : nullptr;
    if (!own)
        return false;
    *point = own->position;
    // Stays null for a point target, which is why the lead at the end is skipped for one.
    const object_data* target = nullptr;
    if (monster->flags & monster_flag_target_is_point) {
        *point = {monster->target_point.x, monster->target_point.y, monster->target_height};
    } else {
        const monster_data* target_monster = get_monster(monster->target_unit);
        target = target_monster ? get_object(target_monster->object) : nullptr;
        // The point already holds the unit's own position here, so a caller that ignores the
        // result, as check_monster_target_range does, sees a distance of 0.
        if (!target)
            return false;
        *point = target->position;
        // The base mode goes by the lower end of the target and the upper mode three quarters up
        // its height: a target 400 high gets 300 added. Other modes keep the object's own
        // position.
        if (height_mode == target_height_base)
            point->z -= target->bottom;
        else if (height_mode == target_height_upper)
            point->z += 3 * (target->top - target->bottom) / 4;
    }
    // Moves the point to where the target will be after lead ticks at its present velocity: 20
    // units a tick and a lead of 10 give 200.
    if (lead > 0 && target) {
        point->x += int32_t{target->velocity.i} * lead;
        point->y += int32_t{target->velocity.j} * lead;
        point->z += int32_t{target->velocity.k} * lead;
    }
    return true;
}

static int32_t extended_maximum_range(const monster_attack* attack, int32_t height_advantage,
                                      int32_t minimum)
{
    int32_t maximum = attack->maximum_range;
    const projectile_definition* projectile = get_projectile_definition(attack->projectile_index);
    // Height lengthens the range only of a projectile that falls and has a launch speed; for the
    // rest the plain maximum stands.
    if (projectile && !(projectile->flags & 0x1002000) && attack->launch_speed > 0 &&
        get_object_definition(projectile->object_definition_index)->gravity != 0)
        extend_range_for_height(height_advantage, attack->launch_speed, minimum, &maximum);
    return maximum;
}

// Gives 0 in range, the shortfall as a negative number when too near and the excess as a positive
// one when too far. It also writes to the unit, so it is more than a query. With no object or no
// attack to use it gives 0.
int32_t check_monster_target_range(int16_t unit)
{
    monster_data*      monster = get_monster(unit);
    const object_data* own = monster ? get_object(monster->object) : nullptr;
    if (!own)
        return 0;
    world_point3d target;
    // The countdown is used as the lead, so the range is judged for the moment the unit may attack
    // again.
    get_monster_target_position(unit, &target, target_height_base, monster->countdown);
    const world_point2d from = position_of(own), to = {target.x, target.y};
    const int32_t       distance = distance2d(&from, &to);
    if (distance < 2048)
        monster->flags |= monster_flag_target_near;
    else
        monster->flags &= ~monster_flag_target_near;
    // A wary unit measures against the threat distance of its target instead of its own attack
    // range. A target without a definition counts as too close.
    if (monster->flags & monster_flag_wary) {
        const monster_data*       target_monster = get_monster(monster->target_unit);
        const monster_definition* target_definition =
            target_monster ? get_monster_definition(target_monster->definition) : nullptr;
        if (!target_definition || distance < target_definition->threat_distance)
            return monster_target_too_close;
        monster->flags &= ~monster_flag_backing_off;
        return 0;
    }
    const monster_attack* attack = get_monster_attack(unit, choose_monster_attack(unit, 0));
    if (!attack)
        return 0;
    int32_t               minimum = attack->minimum_range;
    const int32_t         maximum =
        extended_maximum_range(attack, own->position.z - target.z, minimum);
    // From more than 768 units above, an attack with this flag has no minimum range against a
    // target nearer than 2048.
    if (own->position.z - target.z > 768 && (attack->flags & 0x8000) && distance < 2048)
        minimum = 0;
    if (distance < minimum)
        return distance - minimum;
    // Too far only if the walk during the countdown does not bring the unit inside the minimum.
    // With a distance of 3000, a range of 1000 to 2500 and speed 40, a countdown of 20 leaves 2200
    // and gives 500, while one of 60 leaves 600 and gives 0.
    if (distance >= maximum && distance - int32_t{monster->speed} * monster->countdown >= minimum)
        return distance - maximum;
    // In range the goal becomes the unit's own place, so it has nowhere further to walk.
    monster->goal = from;
    return 0;
}

// Whether the ground round the target lets it keep walking as it does: no
// model in the 5 × 5 cells, and fewer than 4 of them closed to it.
static bool target_walks_freely(const object_data* target, uint16_t terrain_mask)
{
    const int32_t centre_x = target->position.x >> mesh_cell_shift;
    const int32_t centre_y = target->position.y >> mesh_cell_shift;
    int32_t       closed = 0;
    for (int32_t y = centre_y - 2; y <= centre_y + 2; y++)
        for (int32_t x = centre_x - 2; x <= centre_x + 2; x++) {
            if (x < 0 || y < 0 || x >= get_mesh_width() || y >= get_mesh_height_in_cells())
                continue;
            const mesh_cell* cell = get_mesh_cell(x, y);
            if (cell->model_index != -1)
                return false;
            const uint16_t types = cell->flags_and_types;
            // A cell with one closed triangle counts as much as a cell with two. Cells off the map
            // were skipped above and do not count as closed.
            if ((terrain_mask >> (types >> 4 & 0xF) & 1) || (terrain_mask >> (types & 0xF) & 1))
                closed++;
        }
    return closed < 4;
}

// The smaller non-negative root of a t² + b t + c = 0 in whole ticks; -1
// none.
static int64_t smaller_non_negative_root(int64_t a, int64_t b, int64_t c)
{
    const int64_t discriminant = b * b - 4 * a * c;
    // With a at 0, when target and pursuer are equally fast, the division below would fail, so
    // there is no answer; the caller then uses the target's present place.
    if (a == 0 || discriminant < 0)
        return -1;
    const int64_t root = static_cast<int64_t>(isqrt_wide(static_cast<uint64_t>(discriminant)));
    const int64_t first = (-b - root) / (2 * a), second = (-b + root) / (2 * a);
    // For a negative a, the usual case of a faster pursuer, the division reverses the order of the
    // roots, so they are sorted before choosing.
    const int64_t low = std::min(first, second), high = std::max(first, second);
    return low >= 0 ? low : high >= 0 ? high : -1;
}

// Solved in 64-bit integers: the squares of offsets and velocities would
// overflow 32 bits, and floating point has no place in the tick.
bool compute_monster_interception(int16_t unit, int16_t target, world_point2d* point)
{
    const monster_data* monster = get_monster(unit);
    const monster_data* target_monster = get_monster(target);
    const object_data*  own = monster ? get_object(monster->object) : nullptr;
    const object_data*  other = target_monster ? get_object(target_monster->object) : nullptr;
    if (!own || !other)
        return false;
    const int64_t dx = int64_t{other->position.x} - own->position.x;
    const int64_t dy = int64_t{other->position.y} - own->position.y;
    // The velocity stays 0 for a target more than 7680 units off or on cramped ground, and the
    // point found is then its present place.
    int64_t       vx = 0, vy = 0;
    if (std::llabs(dx) <= 7680 && std::llabs(dy) <= 7680 &&
        target_walks_freely(other, target_monster->terrain_mask))
        vx = other->velocity.i, vy = other->velocity.j;
    if (std::llabs(dx) > 10240 || std::llabs(dy) > 10240)
        return false;
    // Offsets are divided by 8, so t counts in steps of 8 ticks. For a pursuer of speed 40, a
    // target 1600 away and moving across at 24, a = -1024, b = 0 and c = 40000, which gives t = 6,
    // 48 ticks and a lead of 1152.
    const int64_t ox = dx / 8, oy = dy / 8, speed = monster->speed;
    const int64_t t = smaller_non_negative_root(vx * vx + vy * vy - speed * speed,
                                                2 * (ox * vx + oy * vy), ox * ox + oy * oy);
    if (t <= 0)
        return false;
    // The lead is capped at 300 ticks, so a target that is hardly slower than the pursuer does not
    // send it far across the map.
    const int64_t ticks = std::min<int64_t>(8 * t, 300);
    *point = {static_cast<int32_t>(other->position.x + vx * ticks),
              static_cast<int32_t>(other->position.y + vy * ticks)};
    clamp_into_map(point);
    return true;
}

static constexpr int32_t flee_search_radius = 10; // cells each way: 21 × 21
// Eight cells of 512 units.
static constexpr int32_t flee_distance = 4096;
// A sixth of a turn, 60 degrees, to each side of straight away from the threat.
static constexpr int32_t flee_cone = 0x2AAA;

// Adds up pushes away from the units around and from the threat, and puts a point 4096 units along
// the sum. The point and facing are filled even when the result is false, which just says that
// nothing pushed.
bool find_monster_flee_direction(int16_t unit, const world_point2d* threat, world_point2d* point,
                                 angle* facing)
{
    const monster_data* monster = get_monster(unit);
    const object_data*  own = monster ? get_object(monster->object) : nullptr;
    if (!own)
        return false;
    const world_point2d origin = position_of(own);
    int64_t             sum_x = 0, sum_y = 0;
    bool                pushed = false;
    const int32_t       cell_x = origin.x >> mesh_cell_shift, cell_y = origin.y >> mesh_cell_shift;
    for (int32_t y = cell_y - flee_search_radius; y <= cell_y + flee_search_radius; y++)
        for (int32_t x = cell_x - flee_search_radius; x <= cell_x + flee_search_radius; x++) {
            if (x < 0 || y < 0 || x >= get_mesh_width() || y >= get_mesh_height_in_cells())
                continue;
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1;) {
                const object_data* object = get_object(index);
                if (!object)
                    break;
                if (index != monster->object && object->owner_kind == object_owner_unit &&
                    (object->flags & (object_flag_no_shape | object_flag_solid)) == object_flag_solid) {
                    const world_point2d from = position_of(object);
                    const angle         away = direction_to(&from, &origin);
                    // The push does not weaken with distance, and an enemy counts as much as four
                    // allies.
                    const int64_t scale = are_monsters_allied(unit, object->owner_index) ? 256 : 1024;
                    sum_x += (scale * cosine_of(away)) >> 14;
                    sum_y += (scale * sine_of(away)) >> 14;
                    pushed = true;
                }
                index = object->next_object;
            }
        }
    angle away_from_threat = 0;
    if (threat) {
        // The threat pushes with the weight of an enemy, on top of its own push if it is also a
        // unit found in the block. It may be null, and then the limit to the cone below is skipped
        // too.
        away_from_threat = direction_to(threat, &origin);
        sum_x += (int64_t{1024} * cosine_of(away_from_threat)) >> 14;
        sum_y += (int64_t{1024} * sine_of(away_from_threat)) >> 14;
        pushed = true;
    }
    // Pushes that cancel out leave no direction, so one along x is chosen to give the arctangent
    // something to work on.
    if (sum_x == 0 && sum_y == 0)
        sum_x = 1;
    angle direction = arctangent(static_cast<int32_t>(std::clamp<int64_t>(sum_x, INT32_MIN, INT32_MAX)),
                                 static_cast<int32_t>(std::clamp<int64_t>(sum_y, INT32_MIN, INT32_MAX)));
    if (threat) {
        // Neighbours may bend the flight but not turn it back towards the threat: a sum 90 degrees
        // off is brought back to 60.
        const int32_t off = signed_angle_difference(away_from_threat, direction);
        if (off > flee_cone)
            direction = static_cast<angle>(away_from_threat + flee_cone);
        else if (off < -flee_cone)
            direction = static_cast<angle>(away_from_threat - flee_cone);
    }
    *facing = direction;
    *point = origin;
    translate_point2d(point, flee_distance, direction);
    clamp_into_map(point);
    return pushed;
}

// Sends the unit off at a right angle to its wanted facing by one collision radius, as a short
// walk of its own. The planner clears monster_flag_side_step_walk the next time it lays a walk.
void side_step_monster(int16_t unit, int16_t obstacle_object)
{
    monster_data*      monster = get_monster(unit);
    const object_data* own = monster ? get_object(monster->object) : nullptr;
    const object_data* obstacle = get_object(obstacle_object);
    if (!own || !obstacle)
        return;
    const world_point2d origin = position_of(own), other = position_of(obstacle);
    const angle         towards = direction_to(&origin, &other);
    // An obstacle more than a quarter turn off the wanted facing is not in the way.
    if (angle_difference(towards, monster->wanted_facing) > 0x4000)
        return;
    const int32_t radius = int32_t{own->radius} + 85 + obstacle->radius;
    // The side is chosen on the first side step and kept until monster_reached_goal clears the
    // flag; choosing again for each obstacle could send the unit to and fro between two of them.
    if (!(monster->flags & monster_flag_side_stepping)) {
        // Away from the side the obstacle stands on.
        if (signed_angle_difference(monster->wanted_facing, towards) > 0)
            monster->flags2 &= static_cast<uint16_t>(~monster_flag2_side_steps_left);
        else
            monster->flags2 |= monster_flag2_side_steps_left;
    }
    const bool left = monster->flags2 & monster_flag2_side_steps_left;
    // Worked out from the old wanted_facing, before that is overwritten below. With the unit
    // facing 0 and the obstacle at 0x1000, left is false and the new facing is 0xC000.
    const angle facing = static_cast<angle>(monster->wanted_facing + (left ? 0x4000 : -0x4000));
    // Entering the walk clears the side-step flags: they are set after it.
    set_monster_moving_sequence(unit, current_walk_style(monster));
    monster->wanted_facing = facing;
    monster->distance_to_goal = static_cast<int16_t>(std::min(radius, 0x7FFF));
    monster->flags &= ~monster_flag_walking_to_range;
    monster->flags |= monster_flag_side_stepping | monster_flag_side_step_walk;
    monster->goal = origin;
    translate_point2d(&monster->goal, radius, facing);
}

// Soft ground that keeps a footprint, and how dark it gets.
static bool terrain_keeps_footprints(int16_t terrain_type)
{
    return terrain_type == 7 || terrain_type == 9 || terrain_type == 10;
}
// Ground at or below this value takes no further prints. A print lowers the texel by 6 to 9, so 81
// becomes 72 to 75 and then stays.
static constexpr int16_t footprint_shadow_floor = 0x50;
static constexpr int32_t media_contact_wading = 6;

void leave_monster_footprint(int16_t object_index, int16_t terrain_type)
{
    const object_data* object = get_object(object_index);
    if (!object)
        return;
    world_point2d foot = position_of(object);
    // Odd and even animation frames put the foot on opposite sides, so the prints alternate as the
    // unit walks.
    const angle   side = static_cast<angle>(object->facing + ((object->frame & 1) ? 0x4000 : -0x4000));
    translate_point2d(&foot, object->radius / 2, side);
    if (!(object->flags & object_flag_in_media)) {
        if (!terrain_keeps_footprints(terrain_type) || (object->flags & 0x800))
            return;
        // A shadow texel covers 64 units, so a cell of 512 has 8 of them each way.
        const int32_t texel_x = foot.x >> 6, texel_y = foot.y >> 6;
        const int16_t shadow = get_landscape_shadow_texel(texel_x, texel_y);
        if (shadow > footprint_shadow_floor)
            set_landscape_shadow_texel(texel_x, texel_y,
                                       static_cast<uint8_t>(shadow - 6 - (local_random() & 3)));
        return;
    }
    // A unit wholly under water does not break the surface and makes no splash.
    if (object->flags & object_flag_submerged)
        return;
    const mesh_header*      header = get_mesh_header();
    const media_definition* media = header ? get_media_definition(header->media_index) : nullptr;
    // A missing header, a missing media definition and a medium without a wading group all end as
    // -1, and the step leaves nothing.
    const int16_t group = media ? media->projectile_group_indexes[media_contact_wading] : int16_t{-1};
    if (group == -1)
        return;
    projectile_group_detonation request = {};
    request.flags = detonation_point_given;
    request.group = group;
    request.source_object = object_index;
    request.place_object = -1;
    request.owner = -1;
    // The foot's place at the height of the unit's own position, not at the surface of the water.
    request.point = {foot.x, foot.y, object->position.z};
    detonate_projectile_group(&request);
}
