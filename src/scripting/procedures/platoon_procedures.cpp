/*
 * Runs platoons as map actions: a platoon holds one current state action, and on its runs that
 * state decides whether its squads march, scout or attack. The platoon picks a state, names itself
 * as the state's owner and triggers it; the state then pools the units of the registered squads
 * and compares the outcome with the one stored from the run before. Data passes between the
 * actions through '#' parameters rather than C++ globals, so an owner or an empty squad list has
 * to be written before the action that reads it runs. A separate procedure splits a group's units
 * into new squad groups by templates chosen from the unit count.
 */
#include "scripting/procedures/platoon_procedures.h"

#include "base/world_math.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/group_procedures.h"
#include "scripting/procedures/guard_procedures.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "scripting/spatial_groups.h"
#include "units/attack_ai.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"

#include <algorithm>

namespace {

// Caps the units pooled from all squads in one run; gather_platoon_units offers each further squad
// just the room that is left.
constexpr int16_t maximum_platoon_units = 400;
constexpr int16_t maximum_squad_units = 30;
// 'cong' adds the centre in front of at most this many waypoints.
constexpr int16_t maximum_platoon_waypoints = 30;
// The value of '#sub' for an attack. The other values are 0 for marching, 1 and 2 for the two
// kinds of scouting, and -1 for a state that has not run yet.
constexpr int32_t platoon_attack = 3;

// Parameter lists hold identifiers as signed 16-bit values, and the lookups here cast them back to
// uint16_t, so one above 32767 survives the round trip.
int16_t own_identifier(int16_t action_index)
{
    return int16_t(get_map_action_identifier(action_index));
}

void set_integer(int16_t action_index, tag name, int32_t value)
{
    set_map_action_parameter(action_index, name, map_action_parameter_integer, 1, &value);
}

void set_flag(int16_t action_index, tag name)
{
    const uint8_t one = 1;
    set_map_action_parameter(action_index, name, map_action_parameter_flag, 1, &one);
}

// Deletes every own parameter of that name.
void delete_parameters(int16_t action_index, tag name)
{
    // The search can land on a parameter that belongs to another action, hence the owner test,
    // which ends the loop instead of deleting it. Empty parameters are included because a list
    // such as '#squ' may have no elements yet.
    map_action_parameter_reference parameter;
    while (find_map_action_parameter(&parameter, action_index,
                                     map_action_search_returns_links |
                                         map_action_search_includes_empty,
                                     name, -1) &&
           parameter.action_index == action_index)
        delete_map_action_parameter(&parameter);
}

// The identifiers of an "action_identifier" list (at most 30); -1 without
// the parameter.
int32_t read_action_list(int16_t action_index, tag name, int16_t* identifiers)
{
    // Counting first keeps a missing parameter (-1) apart from one that is present but empty;
    // callers that loop up to the result treat both as nothing to do.
    if (count_map_action_parameter_elements(action_index, name,
                                            map_action_parameter_action_identifier) < 0)
        return -1;
    return get_map_action_parameter_elements(action_index, name,
                                             map_action_parameter_action_identifier, identifiers,
                                             maximum_listed_map_actions);
}

// The squads register anew: '#squ' emptied, every 'init' action told its
// platoon and triggered.
void rebuild_squads(int16_t platoon)
{
    // The fresh, empty '#squ' has to exist before any squad is triggered, because
    // squad_action_proc appends to it and gives up with a warning when it is absent.
    delete_parameters(platoon, '#squ');
    map_action_parameter_reference squads;
    if (!new_map_action_parameter(&squads, platoon, '#squ', map_action_parameter_action_identifier))
        return;
    int16_t       initializers[maximum_listed_map_actions];
    const int32_t count = read_action_list(platoon, 'init', initializers);
    if (count < 0) {
        map_action_debug_warning("no squad initializers!");
        return;
    }
    const int16_t owner = own_identifier(platoon);
    for (int32_t n = 0; n < count; n++) {
        const int16_t squad = find_map_action_by_identifier(uint16_t(initializers[n]));
        if (squad == -1)
            continue;
        // The squad finds its platoon through '#owp', so the owner is written before the trigger.
        set_map_action_parameter(squad, '#owp', map_action_parameter_action_identifier, 1, &owner);
        trigger_map_action(squad);
    }
}

// The platoon's current state action becomes state (-1 none).
void set_platoon_state(int16_t platoon, int16_t state)
{
    if (get_map_action_proc_tag(platoon) != 'plat') {
        map_action_debug_warning("isn't a platoon action!");
        return;
    }
    // Setting '#cst' to zero elements leaves the platoon without a state, which makes
    // platoon_action_proc report itself done on its next run. march ends a finished route this
    // way.
    if (state == -1) {
        set_map_action_parameter(platoon, '#cst', map_action_parameter_action_identifier, 0,
                                 nullptr);
        return;
    }
    // Clears what the state remembers of an earlier use. With '#sub' at -1 march looks for its
    // starting point instead of waiting for squads to finish a leg.
    set_integer(state, '#sub', -1);
    const int16_t identifier = own_identifier(state);
    set_map_action_parameter(platoon, '#cst', map_action_parameter_action_identifier, 1,
                             &identifier);
    rebuild_squads(platoon);
}

} // namespace

int16_t platoon_action_proc(int16_t action_index)
{
    // A 'stat' list is a request to change state: one entry is drawn at random, so with 3 entries
    // and a random number of 7 the entry at index 1 is taken. Without the list, or with an empty
    // one, the platoon keeps the state in '#cst'.
    int16_t       states[maximum_listed_map_actions];
    const int32_t state_count = read_action_list(action_index, 'stat', states);
    if (state_count > 0) {
        const int16_t chosen = find_map_action_by_identifier(
            uint16_t(states[global_random() % uint32_t(state_count)]));
        char name[256];
        get_map_action_name(chosen, name, sizeof name);
        map_action_debug_message("platoon state set to: %s", name);
        // The list is used up by the draw; left in place, it would pick a new state on every run
        // and restart the march each time. If the drawn action does not exist, '#cst' stays as it
        // was.
        delete_parameters(action_index, 'stat');
        if (chosen != -1)
            set_platoon_state(action_index, chosen);
    }
    const int16_t state = get_map_action_named_action(action_index, '#cst');
    if (state == -1) {
        map_action_debug_message("no state (deactivating)");
        return map_action_status_done;
    }
    // The state action reaches its platoon through '#own', so this is written before the trigger.
    // Rewriting it on each run lets several platoons name the same state action, the last writer
    // being its owner.
    const int16_t owner = own_identifier(action_index);
    set_map_action_parameter(state, '#own', map_action_parameter_action_identifier, 1, &owner);
    trigger_map_action(state);
    return 0;
}

// Registers the squad with the platoon that rebuild_squads wrote into '#owp'. Nothing here looks
// for an earlier entry, so the list holds a squad once only if it runs once after each rebuild.
int16_t squad_action_proc(int16_t action_index)
{
    const int16_t platoon = get_map_action_named_action(action_index, '#owp');
    if (platoon == -1) {
        map_action_debug_warning("no owner");
        return 0;
    }
    map_action_parameter_reference squads;
    // Empty parameters must be included in the search, since the list has no elements when the
    // first squad registers.
    if (!find_map_action_parameter(&squads, platoon, map_action_search_includes_empty, '#squ',
                                   map_action_parameter_action_identifier)) {
        map_action_debug_warning("owner platoon has no squads parameter");
        return 0;
    }
    const int16_t identifier = own_identifier(action_index);
    append_map_action_parameter_elements(&squads, 1, &identifier);
    return 0;
}

namespace {

// What one run of a state action works with.
struct platoon_order
{
    // Both this and platoon are action indexes, unlike the identifiers stored in parameters.
    int16_t              action;
    int16_t              platoon;
    // Units stand in squad order, and the first one gives the team for the whole platoon, so
    // unit_count must be above 0 before units[0] is read.
    int16_t              units[maximum_platoon_units];
    int16_t              unit_count;
    world_point2d        centre;
    int32_t              stored_state; // '#sub' at the start, -1 none
    const spatial_group* enemy;        // chosen by the scout decision
};

// Whether the action's squads answer ("no squads" otherwise); their list.
int32_t read_squads(int16_t platoon, int16_t* squads)
{
    const int32_t count = read_action_list(platoon, '#squ', squads);
    if (count < 0)
        map_action_debug_warning("no squads");
    return count;
}

// Appends the 'subj' units of squads that still exist, then takes their common centre. With 390
// units gathered the next squad may add at most 10, which keeps the writes inside the array.
void gather_platoon_units(platoon_order* order, const int16_t* squads, int32_t squad_count)
{
    order->unit_count = 0;
    for (int32_t n = 0; n < squad_count; n++) {
        const int16_t squad = find_map_action_by_identifier(uint16_t(squads[n]));
        if (squad == -1)
            continue;
        order->unit_count = int16_t(
            order->unit_count + get_map_action_units(squad, 'subj', order->units + order->unit_count,
                                                     int16_t(maximum_platoon_units - order->unit_count)));
    }
    get_monsters_center(order->unit_count, order->units, &order->centre);
}

// Gives either 0 or platoon_attack. An empty platoon marches, which also keeps units[0] from being
// read. The threat test is told whether an attack is already under way.
int32_t decide_guard(const platoon_order& order, int32_t state)
{
    if (order.unit_count == 0)
        return 0;
    return is_point_threatened(order.action, order.centre, get_monster(order.units[0])->team,
                               state == platoon_attack)
               ? platoon_attack
               : 0;
}

// Picks one enemy group and weighs it: 0 when none matters, platoon_attack when the odds and
// position allow it, otherwise 1 or 2 for scouting. order->enemy is set only once a group has
// passed the distance test, and scout depends on it.
int32_t decide_scout(platoon_order* order, int32_t state)
{
    order->enemy = nullptr;
    world_distance radii[2];
    if (order->unit_count == 0)
        return 0;
    // The parameter must hold exactly two distances; the second is the limit beyond which the
    // chosen enemy is ignored.
    if (count_map_action_parameter_elements(order->action, 'radi',
                                            map_action_parameter_world_distance) != 2 ||
        get_map_action_parameter_elements(order->action, 'radi',
                                          map_action_parameter_world_distance, radii, 2) != 2) {
        map_action_debug_warning("no scout radius");
        return 0;
    }
    const int16_t team = get_monster(order->units[0])->team;
    // 'chrg' counts only while an attack is already running; it then makes every enemy group a
    // candidate and lifts the closeness condition.
    const bool    charge = state == platoon_attack && map_action_flag_present(order->action, 'chrg');
    const spatial_group* chosen = nullptr;
    int64_t              chosen_gap = 0;
    int32_t              mark = 0;
    for (const spatial_group* group = first_spatial_group; group; group = group->next) {
        if (!is_enemy_team(team, group->team))
            continue;
        const monster_definition* kind = get_monster_definition(group->monster_definition);
        // The gap is how far the platoon's centre lies outside the group's radius and reach
        // together. At distance 5000, radius 1000 and reach 4500 it is -500, so the group already
        // covers the centre. The sum is done in 64 bits to avoid overflow.
        const int64_t gap = int64_t{distance2d(&order->centre, &group->centre)} - group->radius -
                            group->reach;
        // -1 passes the group over, 0 admits it because the platoon is within its reach, and 1
        // admits it at any gap, for a charge or a kind flagged to be always engaged.
        int32_t group_mark = -1;
        if (charge || (kind && (kind->flags & monster_flag_always_engage)))
            group_mark = 1;
        else if (gap < 0)
            group_mark = 0;
        // The smallest gap wins, and the strict comparison keeps the earlier group on a tie.
        if (group_mark != -1 && (!chosen || gap < chosen_gap)) {
            chosen = group;
            chosen_gap = gap;
            mark = group_mark;
        }
    }
    if (!chosen)
        return 0;
    // This test leaves the reach out, unlike the gap, so a group that covers the platoon from far
    // away can still be dropped here. No second-best group is tried then.
    const world_distance distance = distance2d(&order->centre, &chosen->centre);
    if (distance - chosen->radius >= radii[1])
        return 0;
    order->enemy = chosen;
    int64_t ours = 0;
    for (int16_t n = 0; n < order->unit_count; n++) {
        const monster_definition* kind =
            get_monster_definition(get_monster(order->units[n])->definition);
        ours += kind ? kind->strength : 0;
    }
    int64_t     theirs = chosen->strength;
    // A group whose facing is more than 0x4000 away from the direction to the platoon counts at
    // half strength, which doubles the ratio below.
    const angle towards_us = arctangent(order->centre.x - chosen->centre.x,
                                        order->centre.y - chosen->centre.y);
    if (angle_difference(chosen->facing, towards_us) > 0x4000)
        theirs /= 2;
    // Fixed point with 0x10000 for equal strength: 300 against 200 gives 0x18000. An enemy
    // strength of 0 takes the largest value instead of dividing, and the cap keeps very lopsided
    // results in range.
    const int64_t ratio = theirs == 0 ? INT32_MAX : std::min<int64_t>(ours * 0x10000 / theirs,
                                                                      INT32_MAX);
    // Any one of these is enough: the platoon is near the group, it is charging, or the search
    // towards the chosen group finds no other group.
    const bool closing = distance < chosen->reach / 2 + 2 * chosen->radius || charge ||
                         !find_spatial_group_in_direction(&order->centre, chosen, team);
    // A platoon not yet attacking must also win a roll: at a ratio of 0x14000 the random number
    // has to be under 0x8000, so better odds start attacks more often. One already attacking skips
    // the roll and carries on while the ratio is above 0xC000, or at any ratio when the mark is 1.
    if (closing && (state == platoon_attack || int64_t{global_random()} < ratio - 0xC000) &&
        (ratio > 0xC000 || mark == 1))
        return platoon_attack;
    // The two results lead to the same scouting move but make find_scout_reference lean it in
    // different directions.
    return mark == 0 ? 2 : 1;
}

// Sends every squad to its place in the layout around destination, turned
// to facing; a squad that cannot move is marked succeeded.
void move_squads(int16_t platoon, const world_point2d& destination, angle facing)
{
    // The platoon's 'cent' and 'faci' describe the layout as drawn; the squads' own 'cent' values
    // are read in that same layout and carried over to the destination.
    world_point2d centre;
    int16_t       platoon_facing = 0;
    if (!get_map_action_parameter_point2d(platoon, 'cent', &centre, 0) ||
        !get_map_action_parameter_short(platoon, 'faci', map_action_parameter_angle,
                                        &platoon_facing, 0)) {
        map_action_debug_warning("no centerpoint or facing");
        return;
    }
    int16_t       squads[maximum_listed_map_actions];
    const int32_t squad_count = read_squads(platoon, squads);
    for (int32_t n = 0; n < squad_count; n++) {
        const int16_t squad = find_map_action_by_identifier(uint16_t(squads[n]));
        if (get_map_action_proc_tag(squad) != 'squa') {
            map_action_debug_warning("isn't a squad action!");
            continue;
        }
        int16_t       units[maximum_squad_units];
        const int16_t count = get_map_action_units(squad, 'subj', units, maximum_squad_units);
        world_point2d place;
        int16_t       squad_facing = 0;
        int32_t       formation = 0;
        if (count == 0) {
            // An empty or unusable squad cannot arrive anywhere, so it is marked succeeded; march
            // tests the squads before it advances and would otherwise be held up by it.
            map_action_succeeded(squad);
            continue;
        }
        if (!get_map_action_parameter_point2d(squad, 'cent', &place, 0) ||
            !get_map_action_parameter_short(squad, 'faci', map_action_parameter_angle,
                                            &squad_facing, 0)) {
            map_action_debug_warning("missing facing or centerpoint");
            map_action_succeeded(squad);
            continue;
        }
        if (!get_map_action_parameter_long(squad, 'form', map_action_parameter_integer, &formation,
                                           0)) {
            map_action_debug_warning("no formation index");
            map_action_succeeded(squad);
            continue;
        }
        // The order matters: the place is turned about the platoon's drawn centre first and
        // shifted after. Without a turn, a centre of (1000, 1000), a squad at (1200, 1000) and a
        // destination of (5000, 3000) give (5200, 3000).
        rotate_point2d(&place, &centre, angle(facing - platoon_facing));
        place = {place.x + destination.x - centre.x, place.y + destination.y - centre.y};
        // The squad's 'faci' is added to the new facing, so a squad with 0 ends up looking along
        // it.
        const movement_command_data data = {movement_flag_formation | movement_flag_final_facing,
                                            int16_t(formation), angle(facing + squad_facing), 0};
        order_units_to_point(get_map_action_issuer(squad), data, units, count, place);
    }
}

// The number of steps of a segment: its length over the spacing, at least
// one.
int32_t count_segment_steps(int16_t action_index, const world_point2d& from,
                            const world_point2d& to)
{
    // With the default spacing of 512 a segment of 1300 gets 2 steps and one of 300 gets 1. The
    // result is at least 1 because interpolate divides by it, and a spacing of 0 or less is caught
    // before the division here.
    const world_distance spacing = get_map_action_distance(action_index, 'spac', 512);
    if (spacing <= 0)
        return 1;
    return std::max<int32_t>(distance2d(&from, &to) / spacing, 1);
}

struct march_route
{
    // One place more than the waypoint limit, for the centre that 'cong' puts in front.
    world_point2d waypoints[maximum_platoon_waypoints + 1];
    int32_t       count;
    bool          interpolated, looped;
};

// The end of segment index (1 to count): the waypoint, the first again with
// 'loop', the last itself at the end without it.
const world_point2d& segment_end(const march_route& route, int32_t index)
{
    // With 3 waypoints, segment 3 leads back to waypoint 0 when looped. Otherwise it runs from
    // waypoint 2 to itself, which gives a single step that sends the platoon exactly onto the last
    // waypoint.
    if (index < route.count)
        return route.waypoints[index];
    return route.looped ? route.waypoints[0] : route.waypoints[route.count - 1];
}

// Works in 256ths of the segment, rounded down: step 1 of 3 is 85/256, so from 0 to 1000 it gives
// 332. The products are 64-bit since coordinates times 256 could overflow. march keeps step below
// steps, so the end point itself is reached as step 0 of the next segment.
world_point2d interpolate(const world_point2d& from, const world_point2d& to, int32_t step,
                          int32_t steps)
{
    const int64_t fraction = int64_t{step} * 256 / steps;
    return {int32_t(from.x + (int64_t{to.x} - from.x) * fraction / 256),
            int32_t(from.y + (int64_t{to.y} - from.y) * fraction / 256)};
}

// 'cong': the platoon's present centre becomes the first waypoint, once.
void take_centre_as_first_waypoint(int16_t action_index, const world_point2d& centre)
{
    // Room for the centre plus one waypoint more than the limit, so that a list too long to extend
    // can be told from a full one that still fits.
    world_point2d waypoints[maximum_platoon_waypoints + 2];
    waypoints[0] = centre;
    const int32_t count = get_map_action_parameter_elements(
        action_index, 'wayp', map_action_parameter_world_point2d, waypoints + 1,
        maximum_platoon_waypoints + 1);
    // 30 waypoints become 31; a list that already has 31 is left as it is.
    if (count <= maximum_platoon_waypoints)
        set_map_action_parameter(action_index, 'wayp', map_action_parameter_world_point2d,
                                 int16_t(count + 1), waypoints);
    // Removed whether or not the centre was added; if it stayed, each run would put another centre
    // in front.
    delete_parameters(action_index, 'cong');
}

// Works in two parts: first it settles which waypoint or segment step is due, then it orders the
// squads there and stores the position. It may return early, leaving the stored position
// untouched, while squads are still on their way.
void march(platoon_order* order)
{
    const int16_t action = order->action;
    if (map_action_flag_present(action, 'cong'))
        take_centre_as_first_waypoint(action, order->centre);
    march_route route;
    route.count = get_map_action_parameter_elements(action, 'wayp',
                                                    map_action_parameter_world_point2d,
                                                    route.waypoints, maximum_platoon_waypoints + 1);
    if (route.count == 0) {
        map_action_debug_warning("no waypoints");
        return;
    }
    route.interpolated = route.count > 1 && map_action_flag_present(action, 'ntrp');
    route.looped = map_action_flag_present(action, 'loop');
    int32_t index = get_map_action_integer(action, '#wpi', route.interpolated ? 1 : 0);
    int32_t step = get_map_action_integer(action, '#iwi', 0);
    // '#iwc' is absent before the first interpolated order, and a step count of 0 would divide by
    // zero in interpolate.
    int32_t steps = std::max(get_map_action_integer(action, '#iwc', 0), 1);
    // index means different things in the two modes: a segment from 1 to count with 'ntrp', or a
    // waypoint from 0 to count - 1 without it.
    const int32_t first = route.interpolated ? 1 : 0;
    const int32_t last = route.interpolated ? route.count : route.count - 1;
    // Anything but 0 means the previous run did not march, so the platoon is starting or coming
    // back from scouting or attacking. With interpolation it begins the stored segment again,
    // clamped into the present route; without it, it heads for the waypoint nearest its centre,
    // the earlier one on a tie.
    if (order->stored_state != 0) {
        if (route.interpolated) {
            index = std::clamp(index, first, last);
            step = 0;
            steps = count_segment_steps(action, route.waypoints[index - 1], segment_end(route, index));
        } else {
            world_distance best = 0;
            for (int32_t n = 0; n < route.count; n++) {
                const world_distance distance = distance2d(&order->centre, &route.waypoints[n]);
                if (n == 0 || distance < best) {
                    best = distance;
                    index = n;
                }
            }
        }
    } else {
        // The previous run marched too, so the platoon moves on only after the squads have
        // finished the last order.
        int16_t       squads[maximum_listed_map_actions];
        const int32_t squad_count = read_action_list(order->platoon, '#squ', squads);
        if (squad_count < 0) {
            map_action_debug_warning("platoon had no squads parameter");
            return;
        }
        for (int32_t n = 0; n < squad_count; n++) {
            const int16_t squad = find_map_action_by_identifier(uint16_t(squads[n]));
            // Room for one unit is enough to learn whether the squad has any left; a squad without
            // units is marked succeeded so it does not hold up the others.
            int16_t       unit;
            if (squad != -1 && get_map_action_units(squad, 'subj', &unit, 1) == 0)
                map_action_succeeded(squad);
        }
        if (test_map_action_list(squads, squad_count, 1) == 0)
            return;
        // Registers the squads anew before the next order. move_squads reads '#squ' again, so the
        // squads need to be back in the list by then.
        rebuild_squads(order->platoon);
        // Without interpolation every advance goes to the next waypoint. With 3 steps per segment
        // the steps run 0, 1, 2, and the next advance goes to step 0 of the following segment,
        // whose own step count is worked out below.
        if (!route.interpolated || ++step >= steps) {
            step = 0;
            index++;
        }
        if (route.looped && index > last)
            index = first;
        if (route.interpolated && step == 0 && index >= first && index <= last)
            steps = count_segment_steps(action, route.waypoints[index - 1],
                                        segment_end(route, index));
    }
    // Only an unlooped route that has just been advanced past its end gets here. The state
    // succeeds and the platoon is left with no state.
    if (index < first || index > last) {
        map_action_succeeded(action);
        set_platoon_state(order->platoon, -1);
        return;
    }
    world_point2d destination;
    angle         facing;
    if (route.interpolated) {
        // Along the segment; at its first step the previous segment still
        // gives the direction, except at the very start.
        const world_point2d& from = route.waypoints[index - 1];
        const world_point2d& to = segment_end(route, index);
        destination = interpolate(from, to, step, steps);
        // At index 2, step 0, the platoon stands at waypoint 1 and faces along the line from
        // waypoint 0 to waypoint 1; from step 1 on it faces waypoint 2.
        const bool           behind = step == 0 && index > 1;
        const world_point2d& back = behind ? route.waypoints[index - 2] : from;
        const world_point2d& ahead = behind ? from : to;
        facing = arctangent(ahead.x - back.x, ahead.y - back.y);
    } else {
        destination = route.waypoints[index];
        // The first waypoint has no leg leading to it, so the facing there is taken from the leg
        // that leaves it.
        const world_point2d& from = index > 0 ? route.waypoints[index - 1] : route.waypoints[0];
        const world_point2d& to = index > 0 ? destination : route.waypoints[route.count > 1 ? 1 : 0];
        facing = arctangent(to.x - from.x, to.y - from.y);
    }
    // 'wayr' holds one scatter radius per waypoint, 0 by default. The modulo is for interpolated
    // routes, where index can equal count: segment 3 of 3 waypoints uses element 0.
    const world_distance scatter =
        get_map_action_distance(action, 'wayr', 0, int16_t(index % route.count));
    // Shifts the destination by a random distance below the radius in a random direction. The test
    // also keeps the modulo from dividing by 0.
    if (scatter > 0) {
        const int32_t distance = int32_t(global_random() % uint32_t(scatter));
        translate_point2d(&destination, distance, angle(global_random()));
    }
    move_squads(order->platoon, destination, facing);
    // The position is kept in the action's own parameters, because the next run starts from
    // nothing but these.
    set_integer(action, '#wpi', index);
    if (route.interpolated) {
        set_integer(action, '#iwi', step);
        set_integer(action, '#iwc', steps);
    }
}

// The direction the scouts lean to: 2 from the current waypoint to the
// centre, 1 the sum of the directions to the friendly groups near by.
bool find_scout_reference(const platoon_order& order, int32_t state, angle* reference)
{
    // '#wpi' is the position march stored last, or 0 if it has not marched. If no waypoint is
    // found at that index the result is false and scout gives no order.
    if (state == 2) {
        world_point2d waypoint;
        if (!get_map_action_parameter_point2d(order.action, 'wayp', &waypoint,
                                              int16_t(get_map_action_integer(order.action, '#wpi', 0)))) {
            map_action_debug_warning("no waypoint to scout from");
            return false;
        }
        *reference = arctangent(order.centre.x - waypoint.x, order.centre.y - waypoint.y);
        return true;
    }
    // Reading units[0] relies on decide_scout, which returns 0 for an empty platoon, so scouting
    // implies at least one unit.
    const int16_t team = get_monster(order.units[0])->team;
    int64_t       sum_x = 0, sum_y = 0;
    for (const spatial_group* group = first_spatial_group; group; group = group->next) {
        if (is_enemy_team(team, group->team))
            continue;
        // A group exactly on the centre has no direction and is left out, as are those 12800 or
        // more away.
        const world_distance distance = distance2d(&order.centre, &group->centre);
        if (distance >= 12800 || distance == 0)
            continue;
        const angle direction = arctangent(group->centre.x - order.centre.x,
                                           group->centre.y - order.centre.y);
        // Only directions are summed, not distances, so a near group pulls no harder than a far
        // one.
        sum_x += int64_t{cosine_of(direction)} * 4;
        sum_y += int64_t{sine_of(direction)} * 4;
    }
    *reference = arctangent(clamp_wide_to_int32(sum_x), clamp_wide_to_int32(sum_y));
    return true;
}

void scout(const platoon_order& order, int32_t state)
{
    angle reference;
    if (!order.enemy || !find_scout_reference(order, state, &reference))
        return;
    const spatial_group& enemy = *order.enemy;
    const angle direction = arctangent(enemy.centre.x - order.centre.x,
                                       enemy.centre.y - order.centre.y);
    // Turns the approach by the signed difference from the reference, but by no more than 4096
    // either way: a difference of 1000 is used in full, one of 10000 is cut to 4096.
    const int16_t turn = int16_t(std::clamp<int32_t>(signed_angle_difference(direction, reference),
                                                     -4096, 4096));
    const angle   turned = angle(direction + turn);
    world_point2d destination = enemy.centre;
    // The negative distance steps back from the enemy's centre against the approach direction.
    // With radius 500 and reach 1500 the squads are placed 2000 out, at the edge of what the group
    // covers.
    translate_point2d(&destination, -(int32_t{enemy.radius} + enemy.reach), turned);
    world_point2d last;
    // The squads already have an order that is good enough if the new destination lies within 256
    // of the last one sent; this spares them a new order for small shifts of the enemy.
    if (get_map_action_parameter_point2d(order.action, '#lde', &last, 0) &&
        distance2d(&last, &destination) <= 256)
        return;
    move_squads(order.platoon, destination, turned);
    set_map_action_parameter(order.action, '#lde', map_action_parameter_world_point2d, 1,
                             &destination);
}

void attack(const platoon_order& order)
{
    int16_t       allies[maximum_listed_map_actions];
    const int32_t ally_count = read_action_list(order.action, 'alli', allies);
    for (int32_t n = 0; n < ally_count; n++) {
        const int16_t ally = find_map_action_by_identifier(uint16_t(allies[n]));
        // The flag makes an allied platoon's state start its next decision as if it were already
        // attacking. That favours an attack but does not force one, since decide_guard or
        // decide_scout still has the last word.
        if (get_map_action_proc_tag(ally) == 'plat')
            set_flag(ally, '#att');
    }
    attack_area area;
    initialize_attack_area_from_action(&area, order.action);
    // Set after the initialisation, so that the platoon's present centre replaces whatever centre
    // that step left in the area.
    area.centre = order.centre;
    add_attack_ai_group(order.units, order.unit_count, &area);
}

} // namespace

// Serves both kinds of state action: the tag 'plsc' uses the scout decision, any other the guard
// decision. It relies on platoon_action_proc having written '#own' and on the squads having
// registered in '#squ'.
int16_t platoon_order_action_proc(int16_t action_index)
{
    platoon_order order;
    order.action = action_index;
    order.enemy = nullptr;
    order.platoon = get_map_action_named_action(action_index, '#own');
    if (get_map_action_proc_tag(order.platoon) != 'plat') {
        map_action_debug_warning("no owner platoon");
        return 0;
    }
    int16_t       squads[maximum_listed_map_actions];
    const int32_t squad_count = read_squads(order.platoon, squads);
    if (squad_count < 0)
        return 0;
    gather_platoon_units(&order, squads, squad_count);
    order.stored_state = get_map_action_integer(action_index, '#sub', -1);
    int32_t state = order.stored_state;
    // The request from an ally is used once and removed. stored_state keeps its old value, so
    // march can still tell whether the previous run marched.
    if (map_action_flag_present(order.platoon, '#att')) {
        state = platoon_attack;
        delete_parameters(order.platoon, '#att');
    }
    state = get_map_action_proc_tag(action_index) == 'plsc' ? decide_scout(&order, state)
                                                            : decide_guard(order, state);
    switch (state) {
    case 0: march(&order); break;
    case 1:
    case 2: scout(order, state); break;
    // The decisions give nothing but 0 to 3, so this is the attack case.
    default: attack(order); break;
    }
    // Stored after the work because march needs the old value. A first run that marches changes -1
    // to 0, and from then on march waits for its squads. The action is looked up again in case it
    // no longer exists after the calls above.
    if (state != order.stored_state && get_map_action(action_index))
        set_integer(action_index, '#sub', state);
    return 0;
}

namespace {

// The units a template takes: its integer 'coun', its fixed 'coun' of the
// remaining ones, or all.
int32_t count_template_units(int16_t template_action, int32_t remaining)
{
    // Both forms are limited to what earlier templates left over, so the order of templates
    // matters. The fixed form is rounded down: 0x8000 of 9 units gives 9 * 32768 / 65536 = 4.
    int32_t count = 0;
    if (get_map_action_parameter_long(template_action, 'coun', map_action_parameter_integer,
                                      &count, 0))
        return std::clamp(count, 0, remaining);
    if (get_map_action_parameter_long(template_action, 'coun', map_action_parameter_fixed, &count,
                                      0))
        return int32_t(std::clamp<int64_t>(int64_t{count} * remaining / 65536, 0, remaining));
    return remaining;
}

// Moves the n units nearest the point (list order on ties) to the front of
// the pool.
void take_nearest_units(int16_t* pool, int32_t pool_count, int32_t n, const world_point2d& point)
{
    // Needs n to be no more than pool_count, which count_template_units ensures.
    for (int32_t taken = 0; taken < n; taken++) {
        int32_t        best = taken;
        world_distance best_distance = 0;
        for (int32_t k = taken; k < pool_count; k++) {
            const world_point2d  position = get_unit_position2d(pool[k]);
            const world_distance distance = distance2d(&point, &position);
            if (k == taken || distance < best_distance) {
                best = k;
                best_distance = distance;
            }
        }
        const int16_t unit = pool[best];
        // Shifts the skipped units back by one instead of swapping, so they keep their order for
        // later ties: with C nearest, A B C D becomes C A B D.
        std::copy_backward(pool + taken, pool + best, pool + best + 1);
        pool[taken] = unit;
    }
}

// A new 'grou' action holding the template's share of the pool (taken off
// it); its identifier, or 0 when the action cannot be made.
int16_t make_squad_group(int16_t template_action, int16_t* pool, int32_t* pool_count)
{
    const int32_t n = count_template_units(template_action, *pool_count);
    // Without a 'deci' point the units are taken in list order from the front of the pool.
    world_point2d point;
    if (get_map_action_parameter_point2d(template_action, 'deci', &point, 0))
        take_nearest_units(pool, *pool_count, n, point);
    int16_t       identifiers[maximum_squad_units];
    const int16_t taken = monster_indexes_to_identifiers(pool, identifiers, int16_t(n));
    // Closes the gap left by the n units taken, so the next template starts with the rest at the
    // front. This happens before the new action is made, so the units count as used even if that
    // fails.
    std::copy(pool + n, pool + *pool_count, pool);
    *pool_count -= n;
    const int16_t group = new_map_action(-1);
    if (group == -1)
        return 0;
    set_map_action_proc_tag(group, 'grou');
    set_map_action_parameter(group, 'subj', map_action_parameter_monster_identifier, taken,
                             identifiers);
    int16_t       states[maximum_listed_map_actions];
    const int32_t state_count = read_action_list(template_action, 'init', states);
    if (state_count >= 0)
        set_group_state_actions(group, states, int16_t(state_count));
    return own_identifier(group);
}

} // namespace

// Rebuilds the child groups of 'owgr' from its present units. All parameters are checked before
// the old children are deleted, so a failed check leaves the previous split standing.
int16_t squad_setup_action_proc(int16_t action_index)
{
    const int16_t group = get_map_action_named_action(action_index, 'owgr');
    int16_t       units[maximum_squad_units];
    const int16_t unit_count = group == -1 ? 0 : get_map_action_units(group, 'subj', units,
                                                                      maximum_squad_units);
    int32_t       thresholds[maximum_listed_map_actions];
    tag           setups[maximum_listed_map_actions + 1];
    const int32_t threshold_count = get_map_action_parameter_elements(
        action_index, 'thre', map_action_parameter_integer, thresholds, maximum_listed_map_actions);
    const int32_t setup_count = get_map_action_parameter_elements(
        action_index, 'setu', map_action_parameter_field_name, setups,
        maximum_listed_map_actions + 1);
    // n thresholds divide the unit counts into n + 1 brackets, so exactly one setup more than
    // thresholds is needed. A missing group counts as 0 units and stops here too.
    if (unit_count == 0 || threshold_count == 0 || setup_count != threshold_count + 1) {
        map_action_debug_warning("missing or corrupted basic parameters");
        return 0;
    }
    // Expects rising thresholds, each being the largest count of its bracket. With 5 and 10, a
    // group of 5 takes setup 0, one of 8 takes setup 1 and one of 12 takes setup 2.
    int32_t bracket = 0;
    while (bracket < threshold_count && thresholds[bracket] < unit_count)
        bracket++;
    int16_t       templates[maximum_listed_map_actions];
    // The setup's value is itself the name of the parameter that lists the templates.
    const int32_t template_count = read_action_list(action_index, setups[bracket], templates);
    if (template_count < 0) {
        map_action_debug_warning("missing setup data");
        return 0;
    }
    int16_t       children[maximum_listed_map_actions];
    const int32_t child_count = std::max(read_action_list(action_index, 'chil', children), 0);
    for (int32_t n = 0; n < child_count; n++) {
        const int16_t child = find_map_action_by_identifier(uint16_t(children[n]));
        // The action must not delete itself while it is running, even if its own list names it.
        if (child != -1 && child != action_index)
            delete_map_action(child);
    }
    int16_t made[maximum_listed_map_actions];
    int32_t made_count = 0, pool_count = unit_count;
    for (int32_t n = 0; n < template_count; n++) {
        const int16_t template_action = find_map_action_by_identifier(uint16_t(templates[n]));
        if (template_action == -1)
            continue;
        // Each call takes its share off the front of units and lowers pool_count, so later
        // templates divide what remains.
        const int16_t child = make_squad_group(template_action, units, &pool_count);
        if (child != 0)
            made[made_count++] = child;
    }
    // Remembering the new groups here is what lets the next run delete them before it makes
    // others.
    set_map_action_parameter(action_index, 'chil', map_action_parameter_action_identifier,
                             int16_t(made_count), made);
    // The new groups also become the state actions of the group they were split from, which exists
    // because unit_count was above 0.
    set_group_state_actions(group, made, int16_t(made_count));
    return 0;
}
