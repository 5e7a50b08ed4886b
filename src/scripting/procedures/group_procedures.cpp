/*
 * Drives three kinds of map action: one that runs a list of state actions in turn, one in which a
 * leader brings followers to a goal, and one that moves several unit groups along a line and sends
 * them to attack. A trigger reads the action's parameters, works out the situation from current
 * unit positions, then gives orders or activates other actions. Nothing is held in static
 * variables: progress is written back as parameters of the action itself, so it must be stored
 * before a procedure returns if the next trigger is to see it. A return of map_action_status_done
 * ends the work, while 0 leaves it open for another trigger.
 */
#include "scripting/procedures/group_procedures.h"

#include "base/world_math.h"
#include "game/game_data.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/guard_procedures.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "scripting/spatial_groups.h"
#include "units/attack_ai.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/objects.h"

#include <algorithm>
#include <cstddef>

namespace {

void set_integer(int16_t action_index, tag name, int32_t value)
{
    set_map_action_parameter(action_index, name, map_action_parameter_integer, 1, &value);
}

// The point at distance from start towards (or, negative, away from) the
// direction.
world_point2d point_along(const world_point2d& start, int64_t distance, angle direction)
{
    // The product is formed in 64 bits and shifted down last, so the fraction of the sine or
    // cosine is kept until the end. The clamp stops a point off the edge of the 32-bit range from
    // wrapping round.
    return {clamp_wide_to_int32(start.x + ((distance * cosine_of(direction)) >> TRIG_SHIFT)),
            clamp_wide_to_int32(start.y + ((distance * sine_of(direction)) >> TRIG_SHIFT))};
}

// Passed to for_each_map_action_in_parameter as the callback for the 'deat' and 'demo' lists of a
// legion.
void deactivate_action(int16_t action_index)
{
    deactivate_map_action(action_index);
}

} // namespace

int16_t group_action_proc(int16_t action_index)
{
    // A nonzero value left from an earlier trigger would stop the loop below before its first
    // state.
    set_integer(action_index, 'subs', 0);
    int16_t       states[maximum_listed_map_actions];
    const int32_t count = get_map_action_parameter_elements(
        action_index, 'stat', map_action_parameter_action_identifier, states,
        maximum_listed_map_actions);
    // The owner is handed on as an identifier, not an index, because 'owgr' is an action
    // identifier parameter.
    const int16_t owner = int16_t(get_map_action_identifier(action_index));
    // 'subs' is read again on each pass because a triggered state may change it. The list itself
    // was copied beforehand, so replacing 'stat' during the loop does not disturb the walk.
    for (int32_t n = 0; n < count && get_map_action_integer(action_index, 'subs', 0) == 0; n++) {
        const int16_t state = find_map_action_by_identifier(uint16_t(states[n]));
        if (state == -1)
            continue;
        // Set before the trigger, so the state can already find its group while it runs.
        set_map_action_parameter(state, 'owgr', map_action_parameter_action_identifier, 1, &owner);
        trigger_map_action(state);
    }
    return 0;
}

// Gives a group a new list of states. It may be called from a state that the group is just then
// triggering: the old list is then abandoned and the new one starts at the group's next trigger.
void set_group_state_actions(int16_t group_action, const int16_t* identifiers, int16_t count)
{
    if (get_map_action_proc_tag(group_action) != 'grou') {
        map_action_debug_warning("isn't a group action!");
        return;
    }
    for (int16_t n = 0; n < count; n++) {
        // An identifier that resolves to no action is only left out of this reset. It still goes
        // into 'stat', and group_action_proc skips it there.
        const int16_t state = find_map_action_by_identifier(uint16_t(identifiers[n]));
        if (state != -1)
            set_map_action_integer(state, 'subs', -1);
    }
    set_map_action_parameter(group_action, 'stat', map_action_parameter_action_identifier, count,
                             identifiers);
    // Any nonzero value ends the loop in group_action_proc, so the remaining states of the old
    // list are not triggered after the switch.
    set_integer(group_action, 'subs', -1);
}

namespace {

constexpr int16_t maximum_followers = 400;
constexpr int16_t maximum_leader_waypoints = 15;

// 'lead''s six integers, kept as parameters of its own action.
struct leader_state
{
    // The six members must stay int32_t and in this order: leader_action_proc walks them through
    // one pointer, side by side with leader_state_names and its defaults.
    int32_t state; // 0 waiting, 1 moving
    // Game time before which the 'flee' list is not activated again; the default of 0 makes it due
    // at once.
    int32_t next_flee_time;
    int32_t flee_count; // -1 no limit
    int32_t next_beckon_time;
    int32_t beckon_count; // -1 no limit
    // Index of the point being headed for. A value equal to the number of points means that the
    // route is finished.
    int32_t waypoint;
};

// Entry n names the parameter that stores member n of leader_state, so a new member needs a name
// here and a default in leader_action_proc at the same place.
constexpr tag leader_state_names[] = {'#stt', '#tye', '#yel', '#tbe', '#bec', '#way'};

// The lists a delay pair ('deby' or 'debe') and count limit: activates the
// list when its time has come and the count allows, and schedules the next.
void activate_rate_limited(int16_t action_index, tag list, tag delays, int32_t* next_time,
                           int32_t* count)
{
    // Both the time and the count must allow it. With a count of 2 the list is activated twice and
    // then stays silent at 0, while -1 is never counted down and so sets no limit.
    const int32_t now = current_game_data->game_time;
    if (now < *next_time || *count == 0)
        return;
    // The new time is counted from now and not from the old due time, so a late trigger does not
    // cause a burst of activations to catch up.
    for_each_map_action_in_parameter(activate_map_action, action_index, list);
    *next_time = add_ticks_with_variance(now, get_map_action_integer(action_index, delays, 120, 0),
                                         get_map_action_integer(action_index, delays, 0, 1));
    if (*count > 0)
        (*count)--;
}

// The goal's points for types 1 and 2 (one point) or the route; 0 when the
// goal is gone (its list activated), -1 when the parameters do not say.
int32_t read_leader_goal(int16_t action_index, int16_t team, world_point2d* points)
{
    // A missing 'type' reads as -1 and lands in the default case. The caller stops on both 0 and
    // -1; the difference is only whether a list was activated here.
    switch (get_map_action_integer(action_index, 'type', -1)) {
    case 0: {
        const int32_t count = get_map_action_parameter_elements(
            action_index, 'wayp', map_action_parameter_world_point2d, points,
            maximum_leader_waypoints);
        // An empty route counts as bad parameters, so no list is activated for it.
        return count > 0 ? count : -1;
    }
    case 1: {
        int16_t goal[1];
        if (get_map_action_units(action_index, 'mons', goal, 1) == 0) {
            for_each_map_action_in_parameter(activate_map_action, action_index, 'gone');
            return 0;
        }
        // The position is read afresh at each trigger, so the leader follows a goal unit that
        // moves.
        points[0] = get_unit_position2d(goal[0]);
        return 1;
    }
    case 2: {
        int16_t identifier = 0, object = -1;
        if (!get_map_action_parameter_short(action_index, 'obje',
                                            map_action_parameter_object_identifier, &identifier,
                                            0))
            return -1;
        // An object that resolves to an index is used where it lies. Otherwise it may be in some
        // unit's hands, which the loop below looks for.
        if (object_identifiers_to_indexes(&identifier, &object, 1) == 1) {
            const object_data* found = get_object(object);
            points[0] = {found->position.x, found->position.y};
            return 1;
        }
        for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
            const monster_data* holder = get_monster(unit);
            // Empty slots and units holding nothing both end up as a null pointer here, so one
            // test skips them.
            const object_data*  held = holder ? get_object(holder->held_object) : nullptr;
            if (!held || held->identifier != identifier)
                continue;
            // A holder on the leader's own team means that the goal is won: 'succ' is activated,
            // and the 0 makes the leader's action finish.
            if (holder->team == team) {
                for_each_map_action_in_parameter(activate_map_action, action_index, 'succ');
                return 0;
            }
            // With a holder of another team, that unit's position becomes the goal.
            points[0] = get_unit_position2d(unit);
            return 1;
        }
        for_each_map_action_in_parameter(activate_map_action, action_index, 'gone');
        return 0;
    }
    default: return -1;
    }
}

// The nearest unit in play of another team than the leader's (team 255 is
// nobody's) to the point; -1 without one.
int16_t find_nearest_opponent(const world_point2d& point, int16_t team, world_distance* distance)
{
    // The distance is written only when a unit is found, so callers must check for -1 before they
    // use it. Of two units equally near, the one in the lower slot is kept.
    int16_t nearest = -1;
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
        const monster_data* monster = get_monster(unit);
        // The cast lets a team stored as a signed -1 match 255 as well.
        if (!monster || monster->team == team || uint8_t(monster->team) == 255 ||
            (monster->flags & monster_flag_out_of_play))
            continue;
        const world_point2d  position = get_unit_position2d(unit);
        const world_distance gap = distance2d(&point, &position);
        if (nearest == -1 || gap < *distance) {
            nearest = unit;
            *distance = gap;
        }
    }
    return nearest;
}

} // namespace

int16_t leader_action_proc(int16_t action_index)
{
    int16_t followers[maximum_followers], leader[1];
    // Followers under the player's control still count.
    const int16_t count = get_map_action_units(action_index, 'subj', followers,
                                               maximum_followers);
    if (count == 0)
        return map_action_status_done;
    int16_t leader_identifier = 0;
    int32_t minimum = 0, desired = 0, maximum = 0, type = 0;
    // All five parameters must be present, and the distances must satisfy minimum <= desired <=
    // maximum, or the action ends. The type is only tested for presence here; read_leader_goal
    // reads it again to choose the goal.
    if (!get_map_action_parameter_short(action_index, 'lead',
                                        map_action_parameter_monster_identifier,
                                        &leader_identifier, 0) ||
        !get_map_action_parameter_long(action_index, 'mira', map_action_parameter_world_distance,
                                       &minimum, 0) ||
        !get_map_action_parameter_long(action_index, 'dera', map_action_parameter_world_distance,
                                       &desired, 0) ||
        !get_map_action_parameter_long(action_index, 'mara', map_action_parameter_world_distance,
                                       &maximum, 0) ||
        !get_map_action_parameter_long(action_index, 'type', map_action_parameter_integer, &type,
                                       0) ||
        minimum > desired || desired > maximum)
        return map_action_status_done;
    // A leader that cannot be resolved ends the action through the 'died' list. This comes before
    // the team lookup, which needs a valid unit.
    if (monster_identifiers_to_indexes(&leader_identifier, leader, 1) == 0) {
        for_each_map_action_in_parameter(activate_map_action, action_index, 'died');
        return map_action_status_done;
    }
    const int16_t team = get_monster(leader[0])->team;
    world_point2d waypoints[maximum_leader_waypoints];
    const int32_t waypoint_count = read_leader_goal(action_index, team, waypoints);
    if (waypoint_count <= 0)
        return map_action_status_done;

    leader_state state;
    // Same order as leader_state: moving, flee due now, flee limit, beckon due now, beckon limit,
    // first waypoint. These count only until the first complete trigger has stored values of its
    // own.
    const int32_t defaults[] = {1, 0, get_map_action_integer(action_index, 'yect', -1), 0,
                                get_map_action_integer(action_index, 'bect', -1), 0};
    int32_t* fields = &state.state;
    for (size_t n = 0; n < std::size(leader_state_names); n++)
        fields[n] = get_map_action_integer(action_index, leader_state_names[n], defaults[n]);
    // The route is read again at every trigger and may have become shorter than the stored index.
    // The upper bound is the count itself, because that value stands for a finished route.
    state.waypoint = std::clamp<int32_t>(state.waypoint, 0, waypoint_count);

    const world_point2d leader_position = get_unit_position2d(leader[0]);
    world_point2d       mean;
    // The mean is used only for fleeing; the keeping of distance below goes by the single follower
    // nearest to the leader.
    get_monsters_center(count, followers, &mean);
    int16_t        nearest = followers[0];
    world_distance nearest_distance = 0;
    for (int16_t n = 0; n < count; n++) {
        const world_point2d  position = get_unit_position2d(followers[n]);
        const world_distance distance = distance2d(&leader_position, &position);
        if (n == 0 || distance < nearest_distance) {
            nearest = followers[n];
            nearest_distance = distance;
        }
    }
    // At most one waypoint is passed per trigger, though the search below may then skip further
    // ahead. For a unit or object goal the single point is the whole route, so coming this close
    // completes it.
    const world_distance reached = get_map_action_distance(action_index, 'rata', 1024);
    if (state.waypoint < waypoint_count &&
        distance2d(&leader_position, &waypoints[state.waypoint]) < reached)
        state.waypoint++;
    if (state.waypoint >= waypoint_count) {
        for_each_map_action_in_parameter(activate_map_action, action_index, 'succ');
        return map_action_status_done;
    }
    const int32_t       was = state.state;
    const world_point2d follower = get_unit_position2d(nearest);
    // Too near and too far are treated alike, since both are mended by taking up the desired
    // distance again. With limits of 2048 and 6144, a nearest follower at 1500 or at 7000 sets the
    // leader moving, and one at 4000 does not.
    if (nearest_distance < minimum || nearest_distance > maximum) {
        state.state = 1;
        world_distance best = 0;
        // The search starts at the current waypoint, so the leader may skip ahead to the point
        // closest to the follower but never returns to one already passed.
        for (int32_t n = state.waypoint, first = n; n < waypoint_count; n++) {
            const world_distance distance = distance2d(&follower, &waypoints[n]);
            if (n == first || distance < best) {
                best = distance;
                state.waypoint = n;
            }
        }
    } else if (get_map_action(action_index)->flags & map_action_flag_succeeded) {
        // Inside the limits the leader waits only once the action carries the succeeded flag;
        // without it the stored state goes on.
        state.state = 0;
    }
    const world_point2d& goal = waypoints[state.waypoint];
    // While moving, the point is measured from the follower and not from the leader. With the
    // follower at (0, 0), a goal straight along x and a desired distance of 4096, the leader is
    // sent to about (4096, 0), wherever it stands now.
    const world_point2d  point =
        state.state == 1
             ? point_along(follower, desired, arctangent(goal.x - follower.x, goal.y - follower.y))
             : leader_position;
    world_distance enemy_distance = 0;
    const int16_t  enemy = find_nearest_opponent(point, team, &enemy_distance);
    const int32_t  issuer = get_map_action_issuer(action_index);
    // The opponent is measured from the point chosen above, so a move towards danger is given up
    // before the leader gets there.
    if (enemy == -1 || enemy_distance >= get_map_action_distance(action_index, 'mrbf', 3072)) {
        // The limits apply to one spell of moving or waiting: a change of state restores both
        // counts. A change made while an opponent is near does not come through here and so
        // restores nothing.
        if (state.state != was) {
            state.flee_count = defaults[2];
            state.beckon_count = defaults[4];
        }
        if (state.state == 1)
            order_units_to_point(issuer, {}, leader, 1, point);
        else
            activate_rate_limited(action_index, 'beck', 'debe', &state.next_beckon_time,
                                  &state.beckon_count);
    } else {
        // The leader flees to the far side of the followers, which puts them between it and the
        // opponent. With their mean at (0, 0), the opponent at (5000, 0) and a distance of 1024,
        // it goes to about (-1024, 0).
        const world_point2d threat = get_unit_position2d(enemy);
        order_units_to_point(issuer, {}, leader, 1,
                       point_along(mean, get_map_action_distance(action_index, 'flra', 1024),
                                   arctangent(mean.x - threat.x, mean.y - threat.y)));
        activate_rate_limited(action_index, 'flee', 'deby', &state.next_flee_time,
                              &state.flee_count);
    }
    // Reached only while the action continues; the earlier returns leave the stored values as they
    // were.
    for (size_t n = 0; n < std::size(leader_state_names); n++)
        set_integer(action_index, leader_state_names[n], fields[n]);
    return 0;
}

namespace {

constexpr int32_t maximum_legion_groups = 6;
// Shared by all groups of a legion, and also the size of the unit arrays on the stack.
constexpr int16_t maximum_legion_units = 60;

// Flags of a legion.
enum : int32_t
{
    // Started and circle last as long as the stored state. Losing, cannot_keep_away and
    // target_in_range are worked out again at each trigger, and called is cleared at the end of
    // one.
    legion_flag_started = 0x01,
    legion_flag_cannot_keep_away = 0x02,
    legion_flag_target_in_range = 0x04,
    legion_flag_losing = 0x10,
    legion_flag_called = 0x20,
    legion_flag_circle = 0x40
};

// One group of a legion. The unit list field stays zero: the units are read
// again at every trigger, as the parameter buffer may move.
struct legion_group
{
    world_point2d offset; // in the legion's frame
    int16_t       facing_offset;
    int16_t       pad0;
    int32_t       formation;
    // A zero-based index into the same legion's groups, never the group's own.
    int32_t       guarded_group; // -1 none
    // Resolved from an identifier once, when the state is built, and kept as an index from then
    // on.
    int16_t       container;     // action index
    int16_t       unit_count;
    int32_t       unit_list;
    // Where the units really are, as against ordered_position. It keeps its last value when the
    // group has no units left.
    world_point2d centre;
    // The result of the previous trigger, which decides which of the two guard distances applies
    // and whether units must be called back from a fight.
    int16_t       engaged;
    int16_t       pad1;
    // Changed only when an order is renewed, so small shifts add up against it until they are
    // large enough to count.
    world_point2d ordered_position;
    int16_t       ordered_facing;
    int16_t       pad2;
};
// The structure is stored as raw bytes inside legion_state, so its size is pinned here.
static_assert(sizeof(legion_group) == 52);

// 'legi''s own state, kept across triggers in '#glo'.
struct legion_state
{
    int32_t        flags; // legion_flag_...
    world_distance view_radius;
    world_distance attack_radius[2]; // the second while attacking
    fixed          power_ratio;
    fixed          loss_tolerance;
    int16_t        action;
    int16_t        state; // 0 advancing, 1 attacking
    // The sum at the previous trigger, against which losses are measured.
    int32_t        vitality_sum;
    int32_t        strength_sum;
    angle          facing;
    int16_t        circle_radius;
    world_distance preference_distance;
    // The place the groups form up around. It is a planned point that jumps to each new
    // destination, not the mean of the units.
    world_point2d  position;
    world_point2d  line[2];
    int32_t        group_count;
    legion_group   groups[maximum_legion_groups];
};
// 72 bytes of header and 6 groups of 52 bytes make 384. Changing a field changes what is read back
// from '#glo'.
static_assert(sizeof(legion_state) == 384);
static_assert(offsetof(legion_state, groups) == 72);

// Two distances keep a guard from switching to and fro: an enemy group 5000 away does not draw a
// guard into a fight, but holds one that is already engaged.
constexpr world_distance guard_engage_distance = 4096;
constexpr world_distance guard_still_engaged_distance = 6144;
constexpr int32_t        reorder_facing = 5461; // 30 degrees
constexpr world_distance reorder_distance = 1024;
constexpr world_point2d  origin = {0, 0};

// Takes the zero-based index and reports it counted from one.
void report_group_fault(int32_t group, int32_t count, const char* what)
{
    map_action_debug_warning("group #%d/#%d has missing or invalid %s", int(group + 1), int(count),
                             what);
}

fixed get_map_action_fixed(int16_t action_index, tag name, fixed otherwise)
{
    // Starts as the fallback, which stands when the parameter is missing, as the result of the
    // read is not looked at.
    int32_t value = otherwise;
    get_map_action_parameter_long(action_index, name, map_action_parameter_fixed, &value, 0);
    return value;
}

// The state from the parameters; false (with the fault reported) when they
// do not make a legion.
bool build_legion_state(int16_t action_index, legion_state* state)
{
    *state = {};
    state->action = action_index;
    // The count is checked apart from the read because the read stops at two points and would
    // accept a line of three.
    if (count_map_action_parameter_elements(action_index, 'line',
                                            map_action_parameter_world_point2d) != 2 ||
        get_map_action_parameter_elements(action_index, 'line', map_action_parameter_world_point2d,
                                          state->line, 2) != 2) {
        map_action_debug_warning("missing or incomplete line parameter");
        return false;
    }
    int32_t count = 0;
    if (!get_map_action_parameter_long(action_index, 'coun', map_action_parameter_integer, &count,
                                       0)) {
        map_action_debug_warning("missing group count");
        return false;
    }
    // The count becomes the bound for loops over the fixed groups table, so it must be checked
    // before any group is filled in.
    if (count < 1 || count > maximum_legion_groups) {
        map_action_debug_warning("invalid group count");
        return false;
    }
    state->group_count = count;
    world_point2d centre = {0, 0};
    int16_t       facing = 0;
    // The order gives the precedence: the first group's centre and facing serve as the reference,
    // and 'cent' and 'faci' replace them when given. Without 'cent' the first group therefore gets
    // an offset of (0, 0).
    get_map_action_parameter_point2d(action_index, 'grce', &centre, 0);
    get_map_action_parameter_short(action_index, 'grfa', map_action_parameter_angle, &facing, 0);
    get_map_action_parameter_point2d(action_index, 'cent', &centre, 0);
    get_map_action_parameter_short(action_index, 'faci', map_action_parameter_angle, &facing, 0);
    for (int16_t n = 0; n < count; n++) {
        legion_group& group = state->groups[n];
        world_point2d place = centre;
        // Only a lone group may leave out its point; it then sits on the reference centre. With
        // several groups the places could not be told apart.
        if (!get_map_action_parameter_point2d(action_index, 'grce', &place, n) && count > 1) {
            report_group_fault(n, count, "centerpoint");
            return false;
        }
        int16_t group_facing = 0;
        get_map_action_parameter_short(action_index, 'grfa', map_action_parameter_angle,
                                       &group_facing, n);
        group.offset = {place.x - centre.x, place.y - centre.y};
        // Into the legion's frame: turned back by the reference facing
        // (rotate_point2d turns clockwise).
        rotate_point2d(&group.offset, &origin, angle(facing));
        group.facing_offset = int16_t(facing - group_facing);
        group.formation = get_map_action_integer(action_index, 'grfo', 1, n);
        group.guarded_group = get_map_action_integer(action_index, 'grgd', -1, n);
        if (group.guarded_group < -1 || group.guarded_group >= count || group.guarded_group == n) {
            report_group_fault(n, count, "guard dependency index");
            return false;
        }
        int16_t container = 0;
        // A missing parameter and an identifier that matches no action both give -1, so one test
        // reports either.
        group.container = get_map_action_parameter_short(action_index, 'grun',
                                                          map_action_parameter_action_identifier,
                                                          &container, n)
                              ? find_map_action_by_identifier(uint16_t(container))
                              : -1;
        if (group.container == -1) {
            report_group_fault(n, count, "unit container");
            return false;
        }
        group.engaged = 0;
    }
    state->view_radius = get_map_action_distance(action_index, 'vira', 25600);
    // The defaults go in first because the result of the 'atra' read is not checked. The second
    // radius is larger so that an attack, once begun, is not dropped at the first step back.
    state->attack_radius[0] = 10240;
    state->attack_radius[1] = 14336;
    get_map_action_parameter_elements(action_index, 'atra', map_action_parameter_world_distance,
                                      state->attack_radius, 2);
    state->power_ratio = get_map_action_fixed(action_index, 'pora', 2 * FIXED_ONE);
    state->loss_tolerance = get_map_action_fixed(action_index, 'vide', FIXED_ONE);
    state->preference_distance = get_map_action_distance(action_index, 'podt', 2048);
    // In circle mode the line is reused: its start is the centre of the circle and its length the
    // radius, clamped to fit the 16-bit field.
    if (map_action_flag_present(action_index, 'circ')) {
        state->flags |= legion_flag_circle;
        state->circle_radius = clamp_wide_to_int16(distance2d(&state->line[0], &state->line[1]));
    }
    return true;
}

// The stored state, when its group count fits its table.
bool read_legion_state(int16_t action_index, legion_state* state)
{
    // The group count is tested before the loop that depends on it. A false result makes the
    // legion build its state anew, and makes a call to an ally do nothing.
    if (!get_map_action_private_data(action_index, '#glo', sizeof *state, state) ||
        state->group_count < 1 || state->group_count > maximum_legion_groups)
        return false;
    for (int32_t n = 0; n < state->group_count; n++)
        if (state->groups[n].guarded_group < -1 ||
            state->groups[n].guarded_group >= state->group_count)
            return false;
    return true;
}

void store_legion_state(int16_t action_index, legion_state* state)
{
    for (legion_group& group : state->groups)
        group.unit_list = 0;
    set_map_action_parameter(action_index, '#glo', map_action_parameter_string, sizeof *state,
                             state);
}

// The units of every group (wounded ones left out, 60 in all), each group's
// share at its offset in units; the total.
int16_t read_legion_units(legion_state* state, int16_t* units, int16_t* first_units)
{
    int16_t total = 0;
    for (int32_t n = 0; n < state->group_count; n++) {
        legion_group& group = state->groups[n];
        // Set even for an empty group, so the offsets stay usable: groups of 10, 0 and 20 units
        // start at 0, 10 and 10, with a total of 30.
        first_units[n] = total;
        int16_t count = 0;
        // A container that no longer exists simply counts as a group without units.
        if (get_map_action(group.container)) {
            int16_t listed[maximum_legion_units];
            // Earlier groups have first claim on the room: after 50 units, the next group can read
            // no more than 10. Wounded units are taken out after the read, so their places are
            // free again for later groups.
            count = get_map_action_units(group.container, 'subj', listed,
                                         int16_t(maximum_legion_units - total));
            count = remove_wounded_monsters(listed, count);
            std::copy(listed, listed + count, units + total);
        }
        group.unit_count = count;
        total = int16_t(total + count);
        if (count > 0)
            get_monsters_center(count, units + first_units[n], &group.centre);
    }
    return total;
}

// The members' vitality and their kinds' strength, summed wide.
void sum_legion_strength(const int16_t* units, int16_t count, int64_t* vitality, int64_t* strength)
{
    *vitality = *strength = 0;
    for (int16_t n = 0; n < count; n++) {
        const monster_data*       monster = get_monster(units[n]);
        // A unit without a definition still adds its vitality, but no strength.
        const monster_definition* definition = get_monster_definition(monster->definition);
        *vitality += get_object(monster->object)->vitality;
        *strength += definition ? definition->strength : 0;
    }
}

struct legion_threats
{
    // The two may be different groups: the threat decides where the legion halts, and the target
    // decides whether it attacks.
    const spatial_supergroup* threat;
    const spatial_supergroup* target;
    int64_t                   target_gap; // distance less radius
};

legion_threats find_legion_threats(const legion_state& state, int16_t team)
{
    legion_threats found = {nullptr, nullptr, 0};
    int64_t        threat_gap = 0;
    for (const spatial_supergroup* group = first_spatial_supergroup; group; group = group->next) {
        if (!is_enemy_team(team, group->team) || group->strength <= 0)
            continue;
        int64_t       distance = distance2d(&state.position, &group->centre);
        const int64_t dot =
            (int64_t{group->centre.x} - state.position.x) * group->velocity[0] +
            (int64_t{group->centre.y} - state.position.y) * group->velocity[1];
        if (dot < 0)
            distance *= 2;
        // Groups at or beyond the view radius are neither threat nor target, so with none nearer
        // both pointers stay null.
        if (distance >= state.view_radius)
            continue;
        if (!found.threat || distance - group->reach < threat_gap) {
            found.threat = group;
            threat_gap = distance - group->reach;
        }
        const int64_t gap = distance - group->radius;
        // A stronger group wins even when it is somewhat farther off. With a preference distance
        // of 2048 and a current target at a gap of 5000, a stronger one at 6500 replaces it, but
        // one at 7100 does not.
        if (!found.target || gap < found.target_gap ||
            (group->strength > found.target->strength &&
             gap - found.target_gap < state.preference_distance)) {
            found.target = group;
            found.target_gap = gap;
        }
    }
    return found;
}

// How far along the line from its start the point projects, in 1/65536 of
// the line.
int64_t line_position(const legion_state& state, const world_point2d& point)
{
    // For a line from (0, 0) to (1000, 0), the point (250, 400) gives 250000 * 65536 / 1000000 =
    // 16384, a quarter of the way. Points before the start give negative values, and points beyond
    // the end more than 65536.
    const int64_t lx = int64_t{state.line[1].x} - state.line[0].x;
    const int64_t ly = int64_t{state.line[1].y} - state.line[0].y;
    const int64_t length2 = lx * lx + ly * ly;
    // A line whose two ends coincide has no direction; 0 avoids the division by zero.
    if (length2 == 0)
        return 0;
    const int64_t dot = (int64_t{point.x} - state.line[0].x) * lx +
                        (int64_t{point.y} - state.line[0].y) * ly;
    return dot * 65536 / length2;
}

// Destination and facing; sets 0x02 when the threat's reach covers the
// whole line up to its start.
void choose_legion_destination(legion_state* state, const legion_threats& found,
                               world_point2d* destination, angle* facing)
{
    const world_point2d& start = state->line[0];
    const world_point2d& end = state->line[1];
    *destination = end;
    *facing = arctangent(end.x - start.x, end.y - start.y);
    // With no enemy in view the legion goes to the end of the line, facing along it.
    if (!found.threat)
        return;
    if (state->flags & legion_flag_circle) {
        const world_point2d& towards = found.target ? found.target->centre : found.threat->centre;
        *facing = arctangent(towards.x - start.x, towards.y - start.y);
        *destination = point_along(start, state->circle_radius, *facing);
        // Leaves before the test of the reach, so a circling legion is never marked as unable to
        // keep away.
        return;
    }
    const world_point2d& threat = found.threat->centre;
    const int64_t        length = distance2d(&start, &end);
    const int64_t        along = length * line_position(*state, threat) / 65536;
    const world_point2d  projection = point_along(start, along, *facing);
    const int64_t        across = distance2d(&projection, &threat);
    const int64_t        reach = found.threat->reach;
    // When the threat's circle of reach does not touch the line, the destination stays at the end.
    if (across < reach) {
        // Finds where the line first enters the circle. With the threat 6000 along the line, 3000
        // to its side and a reach of 5000, half the chord is 4000, so the legion halts 2000 from
        // the start.
        const int64_t cut = along - int64_t(isqrt_wide(uint64_t(reach * reach - across * across)));
        // An entry point before the start leaves nowhere to halt, so the start is taken and
        // flagged. One at or past the end changes nothing, as the end lies short of the circle.
        if (cut < 0) {
            state->flags |= legion_flag_cannot_keep_away;
            *destination = start;
        } else if (cut < length) {
            *destination = point_along(start, cut, *facing);
        }
    }
    *facing = arctangent(threat.x - destination->x, threat.y - destination->y);
}

// An ally's stored state learns that this legion attacks.
void call_allied_legion(int16_t ally)
{
    if (ally == -1)
        return;
    // Only a 'legi' action keeps '#glo' in this layout, so the kind must be checked before the
    // state is read and written.
    if (get_map_action_proc_tag(ally) != 'legi') {
        map_action_debug_warning("not a legion");
        return;
    }
    legion_state state;
    // An ally that has not yet stored a state cannot be called and is passed over.
    if (!read_legion_state(ally, &state))
        return;
    // The ally is not triggered here. It acts on the flag at its own next trigger, and if that
    // turns it to attack, it calls its own allies in the same way.
    state.flags |= legion_flag_called;
    store_legion_state(ally, &state);
}

// Whether an enemy spatial group lies within the distance of the place.
bool is_enemy_group_near(const world_point2d& place, int16_t team, world_distance distance)
{
    for (const spatial_group* group = first_spatial_group; group; group = group->next)
        if (is_enemy_team(team, group->team) &&
            int64_t{distance2d(&place, &group->centre)} - group->radius < distance)
            return true;
    return false;
}

void order_legion_groups(legion_state* state, bool changed, const int16_t* units,
                         const int16_t* first_units, int16_t team)
{
    attack_area area;
    initialize_attack_area(&area);
    area.flags = 0;
    area.centre = state->position;
    // The wider radius is used whatever the state, and one area serves all engaged groups.
    area.radius = state->attack_radius[1];
    for (int32_t n = 0; n < state->group_count; n++) {
        legion_group& group = state->groups[n];
        if (group.unit_count == 0)
            continue;
        world_point2d place = group.offset;
        // Undoes the turn made in build_legion_state, now with the current facing, before the
        // legion's position is added.
        rotate_point2d(&place, &origin, angle(-state->facing));
        place = {place.x + state->position.x, place.y + state->position.y};
        const angle facing = angle(state->facing + group.facing_offset);
        bool        engaged = false;
        if (state->state == 1) {
            const int32_t guarded = group.guarded_group;
            // A group that guards nobody, or whose guarded group has no units left, attacks
            // without waiting for an enemy to come near.
            if (guarded == -1 || state->groups[guarded].unit_count == 0) {
                engaged = true;
            } else {
                const legion_group& other = state->groups[guarded];
                // The guard's place shifts with its charge: if that was ordered to (5000, 5000)
                // and is now centred on (5600, 5000), the place moves 600 along x.
                place.x += other.centre.x - other.ordered_position.x;
                place.y += other.centre.y - other.ordered_position.y;
                engaged = is_enemy_group_near(place, team,
                                              group.engaged ? guard_still_engaged_distance
                                                            : guard_engage_distance);
            }
        }
        // Orders are renewed on the first trigger, on a change of state, or when the place or
        // facing has moved far enough. With steps of 600 the first gives no new order, but the
        // second makes 1200, which is over 1024.
        const bool renew = !(state->flags & legion_flag_started) || changed ||
                           angle_difference(facing, angle(group.ordered_facing)) > reorder_facing ||
                           distance2d(&place, &group.ordered_position) > reorder_distance;
        if (renew) {
            group.ordered_position = place;
            group.ordered_facing = int16_t(facing);
        }
        const int16_t* members = units + first_units[n];
        if (engaged) {
            add_attack_ai_group(members, group.unit_count, &area);
        } else if (group.engaged || renew) {
            // A group that has just stopped fighting needs a movement order even if its place has
            // not changed, to bring it back into formation. Otherwise its units keep the order
            // they have.
            const movement_command_data data = {
                movement_flag_formation | movement_flag_final_facing, int16_t(group.formation),
                facing, 0};
            order_units_to_point(command_issuer_script, data, members, group.unit_count, place);
        }
        group.engaged = engaged;
    }
}

} // namespace

int16_t legion_action_proc(int16_t action_index)
{
    legion_state state;
    const bool   fresh = get_map_action(action_index)->flags & map_action_flag_fresh_activation;
    // A fresh activation always starts from the parameters, even when an earlier activation left a
    // stored state. If building fails, nothing is stored and no orders are given.
    if (fresh || !read_legion_state(action_index, &state)) {
        if (!build_legion_state(action_index, &state))
            return 0;
    }
    int16_t       units[maximum_legion_units], first_units[maximum_legion_groups];
    const int16_t count = read_legion_units(&state, units, first_units);
    if (count == 0)
        return map_action_status_done;
    // The first unit's team stands for the whole legion.
    const int16_t team = get_monster(units[0])->team;
    int64_t       vitality, strength;
    sum_legion_strength(units, count, &vitality, &strength);
    // Losing means that more vitality went since the last trigger than the tolerance allows. If
    // the scaled tolerance is 256 and the last sum 5000, then 4700 is losing and 4800 is not. The
    // test must come before the sum is overwritten.
    if ((state.flags & legion_flag_started) &&
        vitality + state.loss_tolerance / 256 < state.vitality_sum)
        state.flags |= legion_flag_losing;
    else
        state.flags &= ~legion_flag_losing;
    state.vitality_sum = clamp_wide_to_int32(vitality);
    state.strength_sum = clamp_wide_to_int32(strength);

    if (!(state.flags & legion_flag_started)) {
        // Must be set before the search for threats, which measures from this position.
        state.position = state.line[0];
        state.facing = arctangent(state.line[0].x - state.line[1].x,
                                  state.line[0].y - state.line[1].y);
    }
    const legion_threats found = find_legion_threats(state, team);
    // Cleared here because the steps below only ever set them; an old threat would otherwise keep
    // its effect.
    state.flags &= ~(legion_flag_cannot_keep_away | legion_flag_target_in_range);
    world_point2d destination;
    angle         facing;
    choose_legion_destination(&state, found, &destination, &facing);
    // With the default radii a target at 12000 does not start an attack, but keeps one going:
    // 10240 applies while advancing and 14336 while attacking.
    if (found.target && found.target_gap < state.attack_radius[state.state == 1 ? 1 : 0])
        state.flags |= legion_flag_target_in_range;
    // While attacking, the position may only hold or go forward along the line, so a shifting
    // threat does not pull the legion back in mid-fight. While advancing it may also fall back.
    if (state.state != 1 || line_position(state, destination) >= line_position(state, state.position))
        state.position = destination;
    state.facing = facing;

    // With a 'fall' list, a legion that cannot keep away hands over to those actions and ends.
    // Without one, the same flag makes it attack further down.
    if ((state.flags & legion_flag_cannot_keep_away) &&
        count_map_action_parameter_elements(action_index, 'fall',
                                            map_action_parameter_action_identifier) > 0) {
        for_each_map_action_in_parameter(activate_map_action, action_index, 'fall');
        store_legion_state(action_index, &state);
        return map_action_status_done;
    }
    const int16_t was = state.state;
    if (state.state == 0) {
        // A ratio of 0 or less cannot divide: the strength test then passes.
        const bool weaker = found.target && (state.power_ratio <= 0 ||
                                             int64_t{found.target->strength} * state.power_ratio <
                                                 strength * FIXED_ONE);
        // Losses, a call from an ally or having no room to halt start an attack whatever the
        // strengths are, even with no target in range. In that case the next trigger returns to
        // advancing unless a target has come within range.
        if (state.flags & (legion_flag_losing | legion_flag_called | legion_flag_cannot_keep_away) ||
            ((state.flags & legion_flag_target_in_range) && weaker))
            state.state = 1;
    } else if (!(state.flags & legion_flag_target_in_range)) {
        state.state = 0;
    }
    const bool changed = state.state != was;
    if (changed && state.state == 1) {
        // Stored first so that the calls, which work on stored states, find this one up to date.
        // The read afterwards picks up a flag set on this same action if it is among its own
        // allies.
        store_legion_state(action_index, &state);
        for_each_map_action_in_parameter(call_allied_legion, action_index, 'alli');
        read_legion_state(action_index, &state);
        // Deactivation comes first, so an action named in both lists is activated last.
        for_each_map_action_in_parameter(deactivate_action, action_index, 'deat');
        for_each_map_action_in_parameter(activate_map_action, action_index, 'acat');
    } else if (changed) {
        for_each_map_action_in_parameter(deactivate_action, action_index, 'demo');
        for_each_map_action_in_parameter(activate_map_action, action_index, 'acmo');
    }
    // Comes after the state is settled, because that decides between attack and movement orders.
    order_legion_groups(&state, changed, units, first_units, team);
    // A call counts for one trigger only, even if the legion was already attacking when it came.
    state.flags &= ~legion_flag_called;
    // Set only after the orders, as order_legion_groups takes its absence as the sign to give the
    // first ones.
    state.flags |= legion_flag_started;
    store_legion_state(action_index, &state);
    return 0;
}
