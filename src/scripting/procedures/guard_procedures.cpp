/*
 * Works out, trigger by trigger, three unit behaviours: guards who alternate between a calm action
 * and an attack around a point, fighters who close on an enemy supergroup and engage it, and
 * wanderers who stroll between waypoints and may flee. Locals do not survive a trigger, so lasting
 * state goes back into the action's own parameters: the integer 'subs' for guards, a raw struct in
 * '#glo' for the other two. A trigger reads parameters and units, picks a state from enemy
 * distances, gives orders and then stores the state; the early returns skip that store. The lookup
 * helpers report absence as the caller's default or as -1.
 */
#include "scripting/procedures/guard_procedures.h"

#include "base/world_math.h"
#include "game/players.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "scripting/spatial_groups.h"
#include "units/attack_ai.h"
#include "units/monster_commands.h"
#include "units/monsters.h"
#include "world/objects.h"

#include <algorithm>
#include <cstddef>

world_distance get_map_action_distance(int16_t action_index, tag name, world_distance otherwise,
                                       int16_t element)
{
    // Seeded with the default because the lookup's result is ignored: when nothing is read, this
    // is what the caller gets.
    int32_t value = otherwise;
    get_map_action_parameter_long(action_index, name, map_action_parameter_world_distance, &value,
                                  element);
    return value;
}

int32_t get_map_action_integer(int16_t action_index, tag name, int32_t otherwise,
                               int16_t element)
{
    int32_t value = otherwise;
    get_map_action_parameter_long(action_index, name, map_action_parameter_integer, &value,
                                  element);
    return value;
}

// Overwrites the value of an existing parameter, even an empty one, and creates the parameter when
// there is none. Callers can therefore store state on an action that was set up without it.
void set_map_action_integer(int16_t action_index, tag name, int32_t value)
{
    map_action_parameter_reference parameter;
    if (find_map_action_parameter(&parameter, action_index, map_action_search_includes_empty, name,
                                  map_action_parameter_integer))
        set_map_action_parameter_elements(&parameter, 1, &value);
    else
        set_map_action_parameter(action_index, name, map_action_parameter_integer, 1, &value);
}

// Returns -1 when the parameter is absent; otherwise the result is that of the identifier lookup.
// The cast matters for identifiers above 32767, which are negative as int16_t: a stored -2 is
// looked up as 65534.
int16_t get_map_action_named_action(int16_t action_index, tag name)
{
    int16_t identifier = 0;
    if (!get_map_action_parameter_short(action_index, name, map_action_parameter_action_identifier,
                                        &identifier, 0))
        return -1;
    return find_map_action_by_identifier(uint16_t(identifier));
}

// -1 means there is no such parameter, while a parameter that exists without elements gives 0,
// because the search includes empty ones.
int16_t count_map_action_parameter_elements(int16_t action_index, tag name, int16_t type)
{
    map_action_parameter_reference parameter;
    if (!find_map_action_parameter(&parameter, action_index, map_action_search_includes_empty,
                                   name, type))
        return -1;
    return parameter.count;
}

// Splits the units into batches of at most maximum_command_units, since the order may be for
// hundreds of fighters. Every batch gets the same data and destination, the last one takes the
// remainder, and a count of zero issues nothing.
void order_units_to_point(int32_t issuer, const movement_command_data& data, const int16_t* units,
                          int16_t count, const world_point2d& destination)
{
    for (int16_t first = 0; first < count; first += maximum_command_units)
        issue_movement_command(issuer, &data,
                               std::min<int16_t>(maximum_command_units, int16_t(count - first)),
                               units + first, 1, &destination);
}

// The unit must be present: neither the monster nor its object is checked for null here.
world_point2d get_unit_position2d(int16_t unit)
{
    const world_point3d& position = get_object(get_monster(unit)->object)->position;
    return {position.x, position.y};
}

// A team is not its own enemy, whatever the alliance table says about a team paired with itself.
bool is_enemy_team(int16_t team, int16_t other_team)
{
    return other_team != team && !are_teams_allied(team, other_team);
}

namespace {

// These size the local arrays and cap how many units or points a trigger reads. The last two also
// size the tables inside meander_state, so changing them changes the layout stored in '#glo'.
constexpr int16_t maximum_guards = 30;
constexpr int16_t maximum_fighters = 400;
constexpr int16_t maximum_wanderers = 64;
constexpr int16_t maximum_wander_waypoints = 32;

// The nearest enemy spatial group's distance from the point less its radius;
// false without one.
bool find_nearest_enemy_group(const world_point2d& point, int16_t team, int64_t* gap)
{
    bool found = false;
    for (const spatial_group* group = first_spatial_group; group; group = group->next) {
        if (!is_enemy_team(team, group->team))
            continue;
        // Measured to the group's edge, so a large group counts as close sooner: a centre 3000
        // away with radius 1200 gives 1800. It is negative when the point lies inside the group.
        const int64_t distance = int64_t{distance2d(&point, &group->centre)} - group->radius;
        if (!found || distance < *gap) {
            *gap = distance;
            found = true;
        }
    }
    return found;
}

} // namespace

// Compares the nearest enemy group's gap with an inner and an outer radius. Below the inner one
// the point is threatened, at or beyond the outer one it is not, and between them a raised alarm
// stays up while a new one depends on a random roll. That keeps guards from flickering between
// states when an enemy hovers near a boundary.
bool is_point_threatened(int16_t action_index, const world_point2d& point, int16_t team,
                         bool alarm_up)
{
    // Inner radius first, then outer; any other number of elements is reported and counts as no
    // threat.
    world_distance radii[2];
    if (count_map_action_parameter_elements(action_index, 'radi',
                                            map_action_parameter_world_distance) != 2 ||
        get_map_action_parameter_elements(action_index, 'radi',
                                          map_action_parameter_world_distance, radii, 2) != 2) {
        map_action_debug_warning("no guard radius");
        return false;
    }
    int64_t gap = 0;
    if (!find_nearest_enemy_group(point, team, &gap) || gap >= radii[1])
        return false;
    if (gap < radii[0])
        return true;
    const int64_t into_band = gap - radii[0];
    // Applies before the alarm test, so even a raised alarm drops once the enemy is more than 8191
    // past the inner radius, however wide the band is.
    if (into_band > 8191)
        return false;
    if (alarm_up)
        return true;
    // Inside the band the outer radius lies beyond the inner one.
    const int64_t chance = 0x4000 - into_band * 16384 / (int64_t{radii[1]} - radii[0]);
    // The chance falls linearly from 16384 at the inner radius towards 0 at the outer one. With
    // radii 1024 and 3072 and a gap of 2048, into_band is 1024 and the chance is 16384 - 1024 *
    // 16384 / 2048 = 8192.
    return int64_t{global_random()} < chance;
}

// State 0 is calm and state 1 is alarm; they index the two 'acti' state actions, and the last one
// carried out is kept in 'subs'. The guards come from the 'subj' list of the action named by
// 'owgr', not from this action. Calm is normally ordered once, on entering it, while the attack is
// ordered again on each trigger for which the threat lasts.
int16_t guard_action_proc(int16_t action_index)
{
    const int16_t owner = get_map_action_named_action(action_index, 'owgr');
    if (owner == -1) {
        map_action_debug_warning("no subject list");
        return 0;
    }
    world_point2d point;
    if (!get_map_action_parameter_point2d(action_index, 'poin', &point, 0)) {
        map_action_debug_warning("missing guard point");
        return 0;
    }
    int16_t       raw[maximum_guards], guards[maximum_guards];
    const int16_t raw_count = int16_t(get_map_action_parameter_elements(
        owner, 'subj', map_action_parameter_monster_identifier, raw, maximum_guards));
    // The two counts differ when some listed identifiers have no unit behind them, which is how
    // losses are noticed further down.
    const int16_t count = monster_identifiers_to_indexes(raw, guards, raw_count);
    // -1 stands for never having run. It is neither calm nor alarm, so the first quiet trigger
    // still gets past the early return and starts the calm action.
    const int32_t last_state = get_map_action_integer(action_index, 'subs', -1);
    // The count is tested first because guards[0] supplies the team. A last state of 1 is passed
    // on as the raised alarm.
    const bool    threat =
        count > 0 &&
        is_point_threatened(action_index, point, get_monster(guards[0])->team, last_state == 1);
    int32_t state = threat ? 1 : 0;
    if (!threat && last_state == 0)
        return 0;
    // Reached on the first trigger or when an alarm has just ended, as settled calm returned
    // above. If guards are missing then, the 'rese' action runs in place of the calm one and
    // 'subs' keeps its old value.
    if (!threat && count != raw_count) {
        const int16_t reset = get_map_action_named_action(action_index, 'rese');
        if (reset != -1) {
            trigger_map_action(reset);
            return 0;
        }
    }
    if (count == 0)
        return 0;
    int16_t state_actions[2];
    if (count_map_action_parameter_elements(action_index, 'acti',
                                            map_action_parameter_action_identifier) != 2 ||
        get_map_action_parameter_elements(action_index, 'acti',
                                          map_action_parameter_action_identifier, state_actions,
                                          2) != 2) {
        map_action_debug_warning("missing state actions parameter");
        return 0;
    }
    int16_t inhibitors[maximum_listed_map_actions];
    const int32_t inhibitor_count = get_map_action_parameter_elements(
        action_index, 'inhi', map_action_parameter_action_identifier, inhibitors,
        maximum_listed_map_actions);
    // A passing inhibitor list turns the alarm into calm. As 0 is then stored, the next trigger
    // does not count as having the alarm up and must pass the random roll again inside the band.
    if (state == 1 && inhibitor_count > 0 &&
        test_map_action_list(inhibitors, inhibitor_count, 0) == 1)
        state = 0;
    const int16_t state_action = find_map_action_by_identifier(uint16_t(state_actions[state]));
    if (state_action == -1) {
        map_action_debug_warning("state action deleted!");
        return 0;
    }
    // The alarm action is not triggered: it only supplies the attack settings, and its centre is
    // replaced by the guard point. The calm action really is triggered, after being handed the
    // guards as its subjects.
    if (state == 1) {
        attack_area area;
        initialize_attack_area_from_action(&area, state_action);
        area.centre = point;
        add_attack_ai_group(guards, count, &area);
    } else {
        // Passes the raw identifiers, not the indexes, because the parameter is of the monster
        // identifier type. Missing guards therefore stay on the list.
        if (!set_map_action_parameter(state_action, 'subj', map_action_parameter_monster_identifier,
                                      raw_count, raw))
            return 0;
        trigger_map_action(state_action);
    }
    // Stored last, so a trigger that fails to find or fill its state action leaves the old state
    // and the change is tried again.
    set_map_action_integer(action_index, 'subs', state);
    return 0;
}

namespace {

// 'mele''s own state, kept across triggers in '#glo'.
struct melee_state
{
    int32_t        flags; // 0x01 after the first trigger
    int16_t        action;
    int16_t        state; // -1 no target, 0 approaching, 1 engaged
    int32_t        formation;
    // How much farther away a stronger supergroup may be and still be preferred to a nearer one.
    world_distance preference_distance;
};
// The struct is stored and read back as raw bytes, so its size must not drift.
static_assert(sizeof(melee_state) == 16);

constexpr int32_t        melee_flag_started = 0x01;
// Floor for the fighters' own extent; without it a lone or tightly packed group would have to be
// almost on top of the enemy to count as engaged.
constexpr world_distance minimum_melee_half_size = 512;

// Whether one of the supergroup's groups holds one of the units.
bool supergroup_holds_any(const spatial_supergroup* supergroup, const int16_t* units,
                          int16_t count)
{
    for (const spatial_group* group = first_spatial_group; group; group = group->next) {
        if (group->supergroup != supergroup)
            continue;
        for (int16_t member = 0; member < group->member_count; member++)
            if (std::find(units, units + count, group->members[member]) != units + count)
                return true;
    }
    return false;
}

} // namespace

// Approximates the straight distance without a square root: the longer axis plus half the shorter.
// Offsets of 4000 and 3000 give 5500 where the true distance is 5000. The differences are taken in
// 64 bits because two 32-bit coordinates can lie further apart than 32 bits hold.
int64_t octagonal_distance(const world_point2d& p, const world_point2d& q)
{
    const int64_t dx = std::abs(int64_t{p.x} - q.x), dy = std::abs(int64_t{p.y} - q.y);
    return std::max(dx, dy) + std::min(dx, dy) / 2;
}

// Takes the direction from the centre towards 'from', adds the turn, and steps out by the radius.
// Sine and cosine are scaled so that 16384 is one, hence the division. The product is 64-bit and
// the result is clamped, so a far-off point stops at the coordinate limit and does not wrap.
world_point2d point_around(const world_point2d& centre, const world_point2d& from,
                           world_distance radius, int32_t turn)
{
    const angle direction = angle(arctangent(from.x - centre.x, from.y - centre.y) + turn);
    return {clamp_wide_to_int32(centre.x + int64_t{cosine_of(direction)} * radius / 16384),
            clamp_wide_to_int32(centre.y + int64_t{sine_of(direction)} * radius / 16384)};
}

// Returns -1 for a list longer than the maximum, leaving points untouched, so callers must tell
// that apart from an empty list. The test works for a maximum of up to 64; with 32, up to 33
// points are read and a count of 33 means too many.
int32_t get_map_action_search_points(int16_t action_index, world_point2d* points, int32_t maximum)
{
    // One more than fits tells a list too long.
    constexpr int32_t widest = 64;
    world_point2d     read[widest + 1];
    const int32_t     count =
        get_map_action_parameter_elements(action_index, 'wayp', map_action_parameter_world_point2d,
                                          read, std::min(maximum, widest) + 1);
    if (count > maximum) {
        map_action_debug_warning("too many waypoints in search group!");
        return -1;
    }
    std::copy(read, read + count, points);
    return count;
}

// Compacts the table in place and returns the new count; entries past it are stale. An entry
// without a unit holds a marker's identifier, and once the marker is activated the same field
// holds the unit's identifier. Entries still waiting on a start delay are kept as they are; the
// delay is not counted down here.
int16_t refresh_marker_unit_entries(int16_t action_index, marker_unit_entry* entries,
                                    int16_t count, tag lost)
{
    int16_t kept = 0;
    for (int16_t n = 0; n < count; n++) {
        marker_unit_entry entry = entries[n];
        if (entry.unit == -1 && entry.start_delay <= 0) {
            entry.unit = activate_unit_marker(entry.identifier, -1);
            // A marker that yields no unit is dropped quietly, without running the 'lost' actions.
            if (entry.unit == -1)
                continue;
            entry.identifier = int16_t(get_monster(entry.unit)->identifier);
        } else if (entry.unit != -1) {
            const monster_data* monster = get_monster(entry.unit);
            // A slot can be taken over by another unit, so the index alone is not enough: the
            // identifier must still match, or the entry counts as lost.
            if (!monster || monster->identifier != uint16_t(entry.identifier)) {
                if (lost != NONE_TAG)
                    for_each_map_action_in_parameter(activate_map_action, action_index, lost);
                continue;
            }
        }
        entries[kept++] = entry;
    }
    return kept;
}

// The turn that moves a point about 1024 along a circle of this radius, where 65536 is a full
// circle. Radius 5120 has a circumference of 32160 and gives 2086. Small circles would turn too
// sharply, so the result is capped at 4096, a sixteenth of a circle: radius 1024 works out at
// 10433 and gets the cap. A zero or negative radius gets it too, which avoids dividing by zero.
int32_t arc_turn(world_distance radius)
{
    constexpr int64_t arc = 1024, widest_turn = 4096;
    const int64_t     circumference = int64_t{radius} * 1608 / 256;
    return int32_t(circumference <= 0 ? widest_turn
                                      : std::min(arc * 0x10000 / circumference, widest_turn));
}

// Picks an enemy supergroup afresh on each trigger and either marches on it or attacks around the
// fighters' own centre. 'form' and 'dith' are read only when no private state is found, so
// changing them later has no effect while that state exists.
int16_t melee_action_proc(int16_t action_index)
{
    melee_state state;
    if (!get_map_action_private_data(action_index, '#glo', sizeof state, &state)) {
        state = {};
        state.action = action_index;
        state.state = -1;
        state.formation = get_map_action_integer(action_index, 'form', 0);
        state.preference_distance = get_map_action_distance(action_index, 'dith', 1536);
    }
    int16_t       fighters[maximum_fighters], marked[maximum_fighters];
    const int16_t count = get_map_action_units(action_index, 'subj', fighters, maximum_fighters);
    const int16_t marked_count = get_map_action_units(action_index, 'obje', marked,
                                                      maximum_fighters);
    if (count == 0)
        return map_action_status_done;
    // The first fighter's team decides who is an enemy for all of them.
    const int16_t team = get_monster(fighters[0])->team;
    world_point2d centre;
    const int64_t half_size = std::max<int64_t>(get_monsters_center(count, fighters, &centre),
                                                minimum_melee_half_size);

    // When any marked units were found, only supergroups holding one of them qualify; otherwise
    // every enemy supergroup does.
    const spatial_supergroup* target = nullptr;
    int64_t                   target_distance = 0;
    for (const spatial_supergroup* group = first_spatial_supergroup; group; group = group->next) {
        if (!is_enemy_team(team, group->team) ||
            (marked_count > 0 && !supergroup_holds_any(group, marked, marked_count)))
            continue;
        const int64_t distance = octagonal_distance(centre, group->centre) - group->radius;
        // Nearest wins, except that fighters not yet engaged accept a stronger supergroup a little
        // farther off. With a pick at 3000 and the default 1536, a stronger one at 4000 replaces
        // it, since 4000 - 1536 = 2464 is less than 3000. Once engaged they stay with the nearest
        // and are not drawn away by strength.
        if (!target || distance < target_distance ||
            (state.state != 1 && group->strength > target->strength &&
             distance - state.preference_distance < target_distance)) {
            target = group;
            target_distance = distance;
        }
    }
    if (!target) {
        // Leaving the engaged state also makes the preference for stronger supergroups apply again
        // on the next trigger.
        state.state = -1;
    } else if (target_distance >= half_size) {
        state.state = 0;
        const movement_command_data data = {movement_flag_formation, int16_t(state.formation), 0,
                                            0};
        order_units_to_point(command_issuer_script, data, fighters, count, target->centre);
    } else {
        state.state = 1;
        attack_area area;
        initialize_attack_area(&area);
        // The fight is centred on the fighters, not on the target, whose edge is by now within
        // their own extent.
        area.centre = centre;
        add_attack_ai_group(fighters, count, &area);
    }
    state.flags |= melee_flag_started;
    set_map_action_parameter(action_index, '#glo', map_action_parameter_string, sizeof state,
                             &state);
    return 0;
}

namespace {

struct meander_entry
{
    int16_t unit;
    // Remembered with the slot index so that a different unit in the same slot can be recognised.
    int16_t identifier;
    // Triggers left before the next walk; the walk is ordered when it drops below zero.
    int16_t countdown;
};

// 'mean''s own state, kept across triggers in '#glo'.
struct meander_state
{
    int16_t        action;
    int16_t        entry_count;
    meander_entry  entries[maximum_wanderers];
    int16_t        waypoint_count;
    world_point2d  waypoints[maximum_wander_waypoints];
    world_distance scatter;
    // Cells to each side of the unit's own cell, so 3 covers a square of 7 by 7.
    int32_t        threat_half_size; // cells
};
static_assert(sizeof(meander_state) == 656);
// Two bytes of padding follow waypoint_count; this and the size check pin the layout that is
// stored as raw bytes.
static_assert(offsetof(meander_state, waypoints) == 392);

constexpr world_distance meander_scatter = 2560;
constexpr int32_t        meander_fresh_countdowns = 12;
// A cell is 512 world units wide.
constexpr int32_t        cell_shift = 9;

// A fresh state: a countdown for every subject; false (and no state) when the
// waypoints do not fit.
bool build_meander_state(int16_t action_index, meander_state* state)
{
    *state = {};
    state->action = action_index;
    world_point2d waypoints[maximum_wander_waypoints];
    const int32_t waypoint_count =
        get_map_action_search_points(action_index, waypoints, maximum_wander_waypoints);
    if (waypoint_count == -1)
        return false;
    int16_t       units[maximum_wanderers];
    const int16_t count = get_map_action_units(action_index, 'subj', units, maximum_wanderers);
    // Random countdowns of 0 to 11 stagger the first walks, so the wanderers do not all set off on
    // one trigger.
    for (int16_t n = 0; n < count; n++)
        state->entries[n] = {units[n], int16_t(get_monster(units[n])->identifier),
                             int16_t(global_random() % meander_fresh_countdowns)};
    state->entry_count = count;
    state->waypoint_count = int16_t(waypoint_count);
    std::copy(waypoints, waypoints + waypoint_count, state->waypoints);
    state->scatter = waypoint_count > 0 ? meander_scatter : 0;
    state->threat_half_size = get_map_action_integer(action_index, 'tscw', 3);
    return true;
}

// The stored state, when its counts fit its tables (the map's data may hold
// anything).
bool read_meander_state(int16_t action_index, meander_state* state)
{
    // The counts drive loops and index fixed tables, so they must fit before use. The limit on
    // scatter keeps 2 * scatter from overflowing. Failing any test makes the caller build a fresh
    // state.
    return get_map_action_private_data(action_index, '#glo', sizeof *state, state) &&
           state->entry_count >= 0 && state->entry_count <= maximum_wanderers &&
           state->waypoint_count >= 0 && state->waypoint_count <= maximum_wander_waypoints &&
           state->scatter >= 0 && state->scatter <= 0x10000;
}

// The nearest visible enemy unit in the square of cells around the unit; -1
// without one.
int16_t find_nearest_enemy_unit(int16_t unit, int32_t half_size)
{
    const monster_data* self = get_monster(unit);
    const world_point2d position = get_unit_position2d(unit);
    const int32_t       cell_x = position.x >> cell_shift, cell_y = position.y >> cell_shift;
    int16_t             nearest = -1;
    world_distance      nearest_distance = 0;
    for (int16_t other = 0; other < get_monster_slot_count(); other++) {
        const monster_data* monster = get_monster(other);
        const object_data*  object = monster ? get_object(monster->object) : nullptr;
        if (!object || !is_enemy_team(self->team, monster->team) ||
            (monster->flags2 & monster_flag2_marked) || (object->flags & object_flag_no_shape))
            continue;
        const world_point2d there = {object->position.x, object->position.y};
        // Compares cells, not distances, so the area is aligned to the grid. A unit at x = 1000 is
        // in cell 1 and with a half size of 3 sees cells -2 to 4, that is x from -1024 to 2559.
        if (std::abs((there.x >> cell_shift) - cell_x) > half_size ||
            std::abs((there.y >> cell_shift) - cell_y) > half_size)
            continue;
        const world_distance distance = distance2d(&position, &there);
        if (nearest == -1 || distance < nearest_distance) {
            nearest = other;
            nearest_distance = distance;
        }
    }
    return nearest;
}

// A run-out countdown: a random waypoint plus scatter, and a countdown of
// about the walk there.
void send_wanderer(int16_t action_index, const meander_state& state, meander_entry* entry)
{
    // With nowhere to go, the wanderer just gets another countdown. This return also protects the
    // remainder by waypoint_count below from a zero divisor.
    if (state.waypoint_count == 0) {
        entry->countdown = int16_t(global_random() % meander_fresh_countdowns);
        return;
    }
    world_point2d destination = state.waypoints[global_random() % state.waypoint_count];
    if (state.scatter > 0) {
        // Gives an offset from -scatter to scatter - 1, so units sent to one waypoint do not pile
        // up on a single spot.
        destination.x += int32_t(global_random() % (2 * state.scatter)) - state.scatter;
        destination.y += int32_t(global_random() % (2 * state.scatter)) - state.scatter;
    }
    order_units_to_point(get_map_action_issuer(action_index), {}, &entry->unit, 1, destination);
    const world_point2d position = get_unit_position2d(entry->unit);
    // At least 1, because the speed is a divisor below.
    const int32_t       speed = std::max<int32_t>(get_monster(entry->unit)->speed, 1);
    // The + 2 keeps walk at 1 or more, which the remainder on the next line needs. A distance of
    // 6400 at speed 50 gives (4 + 2) / 2 = 3, and so a countdown of 3 to 5.
    const int32_t       walk = (distance2d(&position, &destination) / (speed * 32) + 2) / 2;
    entry->countdown = int16_t(std::min<int32_t>(walk + int32_t(global_random() % walk), INT16_MAX));
}

} // namespace

// Reuses the stored state when it is valid and builds one otherwise, so subjects and waypoints are
// fixed at the first successful trigger. Fleeing, enabled by the presence of 'thre', takes
// priority over the countdown. The action is done when no wanderers remain.
int16_t meander_action_proc(int16_t action_index)
{
    meander_state state;
    if (!read_meander_state(action_index, &state) && !build_meander_state(action_index, &state))
        return 0;
    // Must come before the loop, which uses each entry's unit without checking that it still
    // exists.
    const int16_t kept = keep_present_units(action_index, state.entries, state.entry_count, 'casu');
    state.entry_count = kept;
    if (kept == 0)
        return map_action_status_done;
    const bool fleeing = map_action_flag_present(action_index, 'thre');
    for (int16_t n = 0; n < state.entry_count; n++) {
        meander_entry& entry = state.entries[n];
        const int16_t  enemy = fleeing ? find_nearest_enemy_unit(entry.unit, state.threat_half_size)
                                       : -1;
        if (enemy != -1) {
            const world_point2d position = get_unit_position2d(entry.unit);
            const world_point2d threat = get_unit_position2d(enemy);
            // The angle from the enemy to the unit, hence straight away from the threat. A quarter
            // of the 16384 scale puts the destination 4096 units off.
            const angle away = arctangent(position.x - threat.x, position.y - threat.y);
            order_units_to_point(command_issuer_script, {}, &entry.unit, 1,
                                 {position.x + (cosine_of(away) >> 2),
                                  position.y + (sine_of(away) >> 2)});
            // The first trigger without an enemy takes this below zero, so the wanderer resumes
            // its walks at once.
            entry.countdown = 0;
        } else if (--entry.countdown < 0) {
            send_wanderer(action_index, state, &entry);
        }
    }
    set_map_action_parameter(action_index, '#glo', map_action_parameter_string, sizeof state,
                             &state);
    return 0;
}
