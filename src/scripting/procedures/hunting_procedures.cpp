/*
 * Runs four map-action procedures: units harassing the nearest enemy group, assassins avoiding
 * armies to reach lone enemies, searchers hunting an invisible unit, and a timed release of units
 * to another action. On a trigger the first three load a fixed-size state block from '#glo', or
 * build it from the action's parameters, drop the units that are gone, give the rest orders by
 * their state and write the block back. The release stores a list of game times in '#del' instead.
 * The working copies are locals, so whatever must survive until the next trigger has to be in the
 * block or list before it is written.
 */
#include "scripting/procedures/hunting_procedures.h"

#include "base/world_math.h"
#include "game/game_data.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/guard_procedures.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "scripting/spatial_groups.h"
#include "units/monster_commands.h"
#include "units/attack_ai.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/mesh_queries.h"
#include "world/objects.h"
#include "world/projectiles.h"

#include <algorithm>
#include <cstddef>

namespace {

// Sizes the entries in the stored block as well as the buffer 'subj' is read into, so a change
// here also changes the size asserted below.
constexpr int16_t maximum_harassers = 64;

// The harassers' states.
constexpr int16_t harass_looking = 0;
constexpr int16_t harass_picking_up = 1;
// The states up to this one are the peaceful ones. harass_action_proc tests for them with <=, so a
// new fighting state needs a higher number and a new foraging state has to stay below the fighting
// ones.
constexpr int16_t harass_going_home = 2;
constexpr int16_t harass_flanking = 3;
constexpr int16_t harass_attacking = 4;
// Entered from circling and kept for as long as an enemy is found; losing sight of enemies puts
// the unit back to looking.
constexpr int16_t harass_attacking_weak = 5;
constexpr int16_t harass_circling = 6;

struct harass_entry
{
    int16_t unit;
    int16_t identifier;
    int16_t vitality; // at the last trigger
    int16_t state;    // harass_unit_state
    // Doubles as a claim: find_harass_item passes over an item that another entry holds here, so
    // two harassers don't run for the same one.
    int16_t item;     // object aimed at, -1 none
};

// 'girl''s own state, kept across triggers in '#glo'.
struct harass_state
{
    int16_t        action;
    int16_t        entry_count;
    world_distance radius;
    world_distance pick_up_radius;
    harass_entry   entries[maximum_harassers];
    world_point2d  home;
    int16_t        team;
    int16_t        reserved;
    int32_t        flags; // harass_flag_...
    int32_t        reserved2;
};
// The block goes to and from the parameter as raw bytes, so its layout is a storage format and has
// to stay fixed.
static_assert(sizeof(harass_state) == 672);

enum : int32_t
{
    harass_flag_started = 0x01,
    harass_flag_home = 0x02
};

// Slack around the home point. A unit 2560 or less away counts as home and gets no more orders to
// walk there.
constexpr world_distance home_reach = 2560;
// Used in two ways: added to a group's radius and reach to decide what is close and how far out to
// flank, and by itself as the distance at which a circling unit may turn to strike.
constexpr world_distance harass_margin = 1024;
constexpr world_distance minimum_flank_distance = 3072;
constexpr int32_t        circling_turn = 2048;
// Tried in this order, and an item of another class is considered just when neither is found.
constexpr int16_t        preferred_item_classes[] = {8, 6};

// Builds the first state from the action's parameters. The distances fall back to 20480, and the
// home flag is set when 'wayp' has a point; without it the unit has no home to return to.
void build_harass_state(int16_t action_index, harass_state* state)
{
    *state = {};
    state->action = action_index;
    state->radius = get_map_action_distance(action_index, 'radi', 20480);
    state->pick_up_radius = get_map_action_distance(action_index, 'prra', 20480);
    if (get_map_action_parameter_point2d(action_index, 'wayp', &state->home, 0))
        state->flags |= harass_flag_home;
    int16_t       units[maximum_harassers];
    const int16_t count = get_map_action_units(action_index, 'subj', units, maximum_harassers);
    for (int16_t n = 0; n < count; n++) {
        const monster_data* monster = get_monster(units[n]);
        // The vitality taken here is the baseline for the first trigger; later ones compare with
        // the value stored at the end of the trigger before.
        state->entries[n] = {units[n], int16_t(monster->identifier),
                             get_object(monster->object)->vitality, harass_looking, -1};
    }
    state->entry_count = count;
    state->team = count > 0 ? get_monster(units[0])->team : -1;
}

// A count outside the array would send the loops past the entries, so such a block is refused and
// the caller builds a new one.
bool read_harass_state(int16_t action_index, harass_state* state)
{
    return get_map_action_private_data(action_index, '#glo', sizeof *state, state) &&
           state->entry_count >= 0 && state->entry_count <= maximum_harassers;
}

// The enemy a harasser reacts to and how it stands to it.
struct harass_enemy
{
    const spatial_group* group = nullptr;
    int64_t              distance = 0; // a, from the unit to its centre
    bool                 close = false;
    bool                 in_front = false;
    bool                 mounted = false; // of definition class 1
};

// Picks the enemy group whose centre is nearest and nearer than the harass radius; of two at the
// same distance the first in the list wins. group stays null when none qualifies, and the other
// fields then mean nothing.
harass_enemy find_harass_enemy(const harass_state& state, int16_t unit)
{
    const world_point2d position = get_unit_position2d(unit);
    const int16_t       team = get_monster(unit)->team;
    harass_enemy        enemy;
    for (const spatial_group* group = first_spatial_group; group; group = group->next) {
        const int64_t distance = distance2d(&position, &group->centre);
        if (!is_enemy_team(team, group->team) || distance >= state.radius ||
            (enemy.group && distance >= enemy.distance))
            continue;
        enemy.group = group;
        enemy.distance = distance;
    }
    if (const spatial_group* group = enemy.group) {
        // Close is measured from the group's edge, not its centre: with a radius of 1000 and a
        // reach of 2000, a unit nearer than 4024 is close.
        enemy.close = enemy.distance - group->radius - group->reach - harass_margin < 0;
        // Dot product of the group's facing with the direction from it to the unit: zero or more
        // puts the unit level with or ahead of the group. The products are taken in 64 bits
        // because a coordinate difference times a cosine can exceed 32.
        enemy.in_front = int64_t{position.x - group->centre.x} * cosine_of(group->facing) +
                             int64_t{position.y - group->centre.y} * sine_of(group->facing) >=
                         0;
        const monster_definition* definition = get_monster_definition(group->monster_definition);
        enemy.mounted = definition && definition->monster_class == 1;
    }
    return enemy;
}

void move_facing(int16_t unit, const world_point2d& destination, angle facing)
{
    const movement_command_data data = {movement_flag_final_facing, 0, facing, 0};
    order_units_to_point(command_issuer_script, data, &unit, 1, destination);
}

int16_t flank(int16_t unit, const spatial_group& group)
{
    const world_point2d  position = get_unit_position2d(unit);
    // Keeps at least 3072 away from small groups: a radius of 500 and a reach of 512 give 2036,
    // which is raised to 3072.
    const world_distance reach = std::max<world_distance>(
        group.radius + group.reach + harass_margin, minimum_flank_distance);
    const angle side = angle(arctangent(position.x - group.centre.x, position.y - group.centre.y) -
                             group.facing);
    const angle direction = angle(group.facing + (side <= 0x3fff ? 0x4000 : 0x3000));
    world_point2d destination = group.centre;
    translate_point2d(&destination, reach, direction);
    move_facing(unit, destination, direction);
    return harass_flanking;
}

// Hands the unit to the attack AI with the group's circle as its area. The state passed in is
// returned unchanged, so the caller decides how the next trigger treats the unit.
int16_t strike(int16_t unit, const spatial_group& group, int16_t state)
{
    attack_area area;
    initialize_attack_area(&area);
    area.flags = 0;
    area.centre = group.centre;
    area.radius = group.radius;
    add_attack_ai_group(&unit, 1, &area);
    return state;
}

// Moves one step around the group's edge, with odd and even unit indices going opposite ways so
// that the harassers spread to both sides. The unit ends up facing the centre.
int16_t circle(int16_t unit, const spatial_group& group, int16_t state)
{
    const world_point2d destination = point_around(
        group.centre, get_unit_position2d(unit), group.radius,
        (unit & 1) ? circling_turn : -circling_turn);
    move_facing(unit, destination,
                arctangent(group.centre.x - destination.x, group.centre.y - destination.y));
    return state;
}

// Whether the home point lies farther than the reach of home.
bool is_away_from_home(const harass_state& state, int16_t unit)
{
    const world_point2d position = get_unit_position2d(unit);
    // Without the home flag this is false wherever the unit stands, so home is not read while it
    // is unset.
    return (state.flags & harass_flag_home) && distance2d(&position, &state.home) > home_reach;
}

int16_t go_home(const harass_state& state, int16_t unit)
{
    order_units_to_point(command_issuer_script, {}, &unit, 1, state.home);
    return harass_going_home;
}

bool is_item_aimed_at(const harass_state& state, const harass_entry& self, int16_t item)
{
    for (int16_t n = 0; n < state.entry_count; n++)
        if (&state.entries[n] != &self && state.entries[n].item == item)
            return true;
    return false;
}

// The nearest item on the ground the unit may take, of the class (-1 any),
// within the pick-up radius and not aimed at by another harasser; -1 none.
int16_t find_harass_item(const harass_state& state, const harass_entry& entry, int16_t item_class)
{
    const world_point2d position = get_unit_position2d(entry.unit);
    int16_t             nearest = -1;
    world_distance      nearest_distance = 0;
    // Scans the whole object table. The distance tests come first, so the pick-up query and the
    // walk over the other entries run just for objects that would beat the best so far.
    for (int16_t index = 0; index < maximum_objects; index++) {
        const object_data* object = get_object(index);
        // Items somebody carries and objects without a shape are not lying there to be taken.
        if (!object || (object->flags & (object_flag_held | object_flag_no_shape)))
            continue;
        const projectile_definition* item =
            get_projectile_definition(get_object_projectile_definition(object));
        if (!item || item->item_kind == -1 || (item_class != -1 && item->class_ != item_class))
            continue;
        const world_point2d at = {object->position.x, object->position.y};
        const world_distance distance = distance2d(&position, &at);
        if (distance >= state.pick_up_radius || (nearest != -1 && distance >= nearest_distance) ||
            !(get_object_pick_up_flags(entry.unit, index, object->identifier) & pick_up_possible) ||
            is_item_aimed_at(state, entry, index))
            continue;
        nearest = index;
        nearest_distance = distance;
    }
    return nearest;
}

// entry->item has to name an existing object, since its identifier is read for the command. The
// callers come here straight after finding the item or checking that it is still there.
int16_t pick_up(harass_entry* entry)
{
    const object_data*         object = get_object(entry->item);
    const pick_up_command_data data = {{0, 0}, entry->item, object->identifier};
    issue_pick_up_command(command_issuer_script, &data, 1, &entry->unit);
    return harass_picking_up;
}

// Without an enemy in sight: items, then home.
int16_t forage(const harass_state& state, harass_entry* entry)
{
    const monster_data*       monster = get_monster(entry->unit);
    const monster_definition* definition = get_monster_definition(monster->definition);
    const bool                holding = monster->held_object != -1;
    switch (entry->state) {
    case harass_looking:
        // Looks for an item just when the hands are empty and the unit's definition lets it hold
        // something. The old claim is dropped before the search starts.
        if (!holding && definition && definition->held_object_kind != -1) {
            entry->item = -1;
            for (int16_t item_class : preferred_item_classes)
                if (entry->item == -1)
                    entry->item = find_harass_item(state, *entry, item_class);
            if (entry->item == -1)
                entry->item = find_harass_item(state, *entry, -1);
            if (entry->item != -1)
                return pick_up(entry);
        }
        return is_away_from_home(state, entry->unit) ? go_home(state, entry->unit)
                                                     : harass_looking;
    // The order is given again on each trigger while the item still lies there. If it vanished or
    // somebody else took it, the claim is dropped and the next trigger searches anew.
    case harass_picking_up:
        if (!holding) {
            const object_data* object = get_object(entry->item);
            if (object && !(object->flags & (object_flag_held | object_flag_no_shape)))
                return pick_up(entry);
            entry->item = -1;
            return harass_looking;
        }
        if (is_away_from_home(state, entry->unit))
            return go_home(state, entry->unit);
        entry->item = -1;
        return harass_looking;
    // The walk home is ordered again until the unit is within home_reach, so an order lost to a
    // fight or another command is made good.
    case harass_going_home:
        return is_away_from_home(state, entry->unit) ? go_home(state, entry->unit)
                                                     : harass_looking;
    default: return harass_looking;
    }
}

// An enemy not close: circle when it lies within its reach or beyond the
// harass radius, else strike.
int16_t circle_or_strike(const harass_state& state, int16_t unit, const harass_enemy& enemy,
                         int16_t circling)
{
    const spatial_group& group = *enemy.group;
    if (enemy.distance < group.radius + group.reach || enemy.distance >= state.radius)
        return circle(unit, group, circling);
    return strike(unit, group, harass_flanking);
}

int16_t harass(const harass_state& state, harass_entry* entry, const harass_enemy& enemy)
{
    const spatial_group& group = *enemy.group;
    const int16_t        unit = entry->unit;
    // The answer to a close enemy, tested in this order: from the front go round its side, from
    // behind strike a mounted one, and circle anything else.
    const auto           close_in = [&]() {
        if (enemy.in_front)
            return flank(unit, group);
        if (enemy.mounted)
            return strike(unit, group, harass_attacking);
        return circle(unit, group, harass_circling);
    };
    switch (entry->state) {
    case harass_flanking:
        return enemy.close ? close_in() : circle_or_strike(state, unit, enemy, harass_flanking);
    // A unit with empty hands gives up the attack on an enemy that isn't mounted and goes back to
    // circling.
    case harass_attacking:
        if (get_monster(unit)->held_object != -1 || enemy.mounted)
            return strike(unit, group, harass_attacking);
        return circle(unit, group, harass_circling);
    case harass_attacking_weak: return strike(unit, group, harass_attacking_weak);
    case harass_circling: {
        if (!enemy.close)
            return circle_or_strike(state, unit, enemy, harass_circling);
        // This point is reached just for a close enemy. If the tests below fail the state is
        // returned without a new order, so the unit goes on with the circling move it already has.
        const object_data* object = get_object(get_monster(unit)->object);
        if (enemy.distance < harass_margin && object->vitality > entry->vitality &&
            object->vitality < object->maximum_vitality / 2)
            return strike(unit, group, harass_attacking_weak);
        return harass_circling;
    }
    default:
        if (enemy.close)
            return close_in();
        if (enemy.distance >= group.radius + group.reach && enemy.distance < state.radius)
            return strike(unit, group, harass_flanking);
        return circle(unit, group, harass_circling);
    }
}

} // namespace

// Finishes when no harasser is left. Otherwise the harassers take one step each, fighting if an
// enemy group is in range and foraging if not.
int16_t harass_action_proc(int16_t action_index)
{
    harass_state state;
    if (!read_harass_state(action_index, &state))
        build_harass_state(action_index, &state);
    // Has to come before the steps: they use the unit's monster and object without testing for
    // null and rely on the missing units having been dropped here.
    const int16_t kept =
        keep_present_units(action_index, state.entries, state.entry_count, 'casu');
    state.entry_count = kept;
    if (kept == 0)
        return map_action_status_done;
    for (int16_t n = 0; n < state.entry_count; n++) {
        harass_entry&      entry = state.entries[n];
        const harass_enemy enemy = find_harass_enemy(state, entry.unit);
        // With no enemy left, a unit in a fighting state first returns to looking without an
        // order; it starts to forage or head home on the next trigger.
        entry.state = enemy.group ? harass(state, &entry, enemy)
                      : entry.state <= harass_going_home ? forage(state, &entry)
                                                         : harass_looking;
    }
    // Stored after the steps, because harass compares the present vitality with that of the
    // previous trigger. Taken any earlier, the two would be equal.
    for (int16_t n = 0; n < state.entry_count; n++)
        state.entries[n].vitality =
            get_object(get_monster(state.entries[n].unit)->object)->vitality;
    state.flags |= harass_flag_started;
    set_map_action_parameter(action_index, '#glo', map_action_parameter_string, sizeof state,
                             &state);
    return 0;
}

namespace {

constexpr int16_t maximum_assassins = 10;

// 'assa''s own state, kept across triggers in '#glo'.
struct assassin_state
{
    int32_t           flags; // assassin_flag_...
    int16_t           action;
    marker_unit_entry entries[maximum_assassins];
    int16_t           entry_count;
    uint8_t           reserved[28];
};
static_assert(sizeof(assassin_state) == 116);

constexpr int32_t        assassin_flag_started = 0x01;
// Used as the gap from an army's edge below which an assassin starts to circle, and as the
// distance from that edge at which it does so.
constexpr world_distance army_clearance = 3072;

// The assassins start as identifiers with no unit. Each draws its own start delay below 'dela', so
// they don't all appear at once; a 'dela' of 0 or less gives no delay and also avoids a division
// by zero.
void build_assassin_state(int16_t action_index, assassin_state* state)
{
    *state = {};
    state->action = action_index;
    const int32_t delay = get_map_action_integer(action_index, 'dela', 0);
    int16_t       identifiers[maximum_assassins];
    const int32_t count = get_map_action_parameter_elements(
        action_index, 'subj', map_action_parameter_monster_identifier, identifiers,
        maximum_assassins);
    for (int32_t n = 0; n < count; n++)
        state->entries[n] = {-1, identifiers[n], 0,
                             int16_t(delay > 0 ? int32_t{global_random()} % delay : 0)};
    state->entry_count = int16_t(count);
}

// Keeps clear of armies and strikes the nearest lone enemy.
void run_assassin(int16_t action_index, int16_t unit)
{
    const world_point2d       position = get_unit_position2d(unit);
    const int16_t             team = get_monster(unit)->team;
    const spatial_supergroup *target = nullptr, *army = nullptr;
    int64_t                   target_gap = 0, army_gap = 0;
    for (const spatial_supergroup* group = first_spatial_supergroup; group; group = group->next) {
        if (!is_enemy_team(team, group->team))
            continue;
        // The gap runs from the unit to the supergroup's edge and is negative inside it, so a
        // large army counts as nearer than a small one whose centre is equally far.
        const int64_t gap = int64_t{distance2d(&position, &group->centre)} - group->radius;
        // A supergroup of fewer than two units is a possible target, and anything larger is an
        // army to keep clear of. The nearest of each kind is kept.
        if (group->unit_count < 2 && (!target || gap < target_gap)) {
            target = group;
            target_gap = gap;
        } else if (group->unit_count >= 2 && (!army || gap < army_gap)) {
            army = group;
            army_gap = gap;
        }
    }
    const auto toward = [&position](const world_point2d& point) {
        return world_point2d{point.x - position.x, point.y - position.y};
    };
    bool circle = false;
    if (army && !target) {
        // With no target about, the assassin closes in on the army and then hovers: at a gap of
        // 4000 it walks towards the centre, at 3000 it circles.
        circle = army_gap < army_clearance;
    } else if (army) {
        const world_point2d to_army = toward(army->centre), to_target = toward(target->centre);
        // The army is in the way when it is nearer than the target and on the same side. With the
        // army at (3000, 0) and the target at (6000, 1000) from the unit, the dot product is
        // 18000000 and the unit goes round; with the target at (-6000, 0) it is negative and the
        // unit attacks.
        circle = army_gap < target_gap &&
                 int64_t{to_army.x} * to_target.x + int64_t{to_army.y} * to_target.y >= 1;
    }
    if (circle) {
        const world_distance radius = army->radius + army_clearance;
        // arc_turn gives a smaller angle for a larger circle, so the step stays about the same
        // length whatever the army's size. Odd and even unit indices go opposite ways.
        const int32_t        turn = (unit & 1) ? -arc_turn(radius) : arc_turn(radius);
        order_units_to_point(command_issuer_script, {}, &unit, 1,
                             point_around(army->centre, position, radius, turn));
    } else if (target) {
        const attack_command_data data = {0};
        const int16_t             first = target->first_unit;
        issue_attack_command(get_map_action_issuer(action_index), &data, 1, &unit, 1, &first);
    } else if (army) {
        order_units_to_point(command_issuer_script, {}, &unit, 1, army->centre);
    }
}

} // namespace

int16_t assassin_action_proc(int16_t action_index)
{
    assassin_state state;
    if (!get_map_action_private_data(action_index, '#glo', sizeof state, &state) ||
        state.entry_count < 0 || state.entry_count > maximum_assassins)
        build_assassin_state(action_index, &state);
    // Runs before the loop so that an entry with no delay left has its unit in play when
    // run_assassin reads it. NONE_TAG means that a lost assassin activates nothing.
    state.entry_count =
        refresh_marker_unit_entries(action_index, state.entries, state.entry_count, NONE_TAG);
    if (state.entry_count == 0)
        return map_action_status_done;
    for (int16_t n = 0; n < state.entry_count; n++) {
        marker_unit_entry& entry = state.entries[n];
        // Counted down after the refresh: a delay of 2 passes two triggers here, and the unit gets
        // its first order on the third.
        if (entry.start_delay > 0)
            entry.start_delay--;
        else
            run_assassin(action_index, entry.unit);
    }
    state.flags |= assassin_flag_started;
    set_map_action_parameter(action_index, '#glo', map_action_parameter_string, sizeof state,
                             &state);
    return 0;
}

namespace {

constexpr int16_t maximum_searchers = 32;
constexpr int16_t maximum_search_points = 16;

// The searchers' states.
constexpr int16_t pursuit_moving = 0;
constexpr int16_t pursuit_moving_uninterrupted = 1;
constexpr int16_t pursuit_watching_media = 2;
constexpr int16_t pursuit_yelling = 3;
constexpr int16_t pursuit_yelling_and_attacking_ground = 4;
constexpr int16_t pursuit_sniffing = 5;
constexpr int16_t pursuit_attacking = 6;
constexpr int16_t pursuit_attacking_ground = 7;
constexpr int16_t number_of_pursuit_unit_states = 8;

// Indexed by the state numbers above, so the order of the two has to match. The names are used in
// the debug message when a state is entered.
const char* const pursuit_state_names[number_of_pursuit_unit_states] = {
    "moving",  "moving (don't interrupt)",      "watching media", "yelling",
    "yelling and attacking gruond", "sniffing", "attacking",      "attacking ground"};

struct pursuit_entry
{
    int16_t unit;
    int16_t identifier;
    int16_t state; // pursuit_unit_state
    // Triggers left in the state. run_searcher takes one off and acts once the value is below
    // zero, so a countdown of 4 runs out on the fifth step.
    int8_t  countdown;
    int8_t  repeats;
    int16_t chance; // of 256, of noticing the unit by chance
};
static_assert(sizeof(pursuit_entry) == 10);

// 'invi''s own state, kept across triggers in '#glo'.
struct pursuit_state
{
    int16_t        action;
    int16_t        unit; // the invisible one
    int16_t        identifier;
    int16_t        moved;
    world_point2d  last_seen;
    world_distance far_detection;  // when the unit is in water
    world_distance near_detection; // otherwise
    int16_t        chance_rise;
    int16_t        chance_fall;
    world_distance scatter;
    int16_t        entry_count;
    pursuit_entry  entries[maximum_searchers];
    int16_t        point_count;
    world_point2d  points[maximum_search_points];
    world_distance point_scatter;
    uint8_t        reserved[8];
};
static_assert(sizeof(pursuit_state) == 496);
static_assert(offsetof(pursuit_state, entries) == 34);
static_assert(offsetof(pursuit_state, points) == 356);

constexpr uint32_t in_water_flags = 0xe0;
// The first countdowns are drawn from 0 to 11, so the searchers don't all set off on the same
// trigger.
constexpr int32_t  fresh_search_countdowns = 12;

// Returns false without storing anything when the parameters don't fit, so the action stays active
// and the build is tried again on the next trigger.
bool build_pursuit_state(int16_t action_index, pursuit_state* state)
{
    // Room for two, although one is wanted, so that a second unit shows up in the count and is
    // refused.
    int16_t       invisible[2];
    const int16_t invisible_count = get_map_action_units(action_index, 'invi', invisible, 2);
    if (invisible_count != 1) {
        map_action_debug_warning("unable to get the invisible unit! (or more than 1)");
        return false;
    }
    world_point2d points[maximum_search_points];
    const int32_t point_count =
        get_map_action_search_points(action_index, points, maximum_search_points);
    if (point_count == -1)
        return false;
    *state = {};
    state->action = action_index;
    state->unit = invisible[0];
    state->identifier = int16_t(get_monster(invisible[0])->identifier);
    // Starting from the present position means the unit does not count as moved on the first
    // trigger.
    state->last_seen = get_unit_position2d(invisible[0]);
    state->far_detection = 4096;
    state->near_detection = 2048;
    state->chance_rise = 21;
    state->chance_fall = 10;
    state->scatter = 1536;
    int16_t       units[maximum_searchers];
    const int16_t count = get_map_action_units(action_index, 'subj', units, maximum_searchers);
    for (int16_t n = 0; n < count; n++)
        state->entries[n] = {units[n], int16_t(get_monster(units[n])->identifier), pursuit_moving,
                             int8_t(global_random() % fresh_search_countdowns), 0, 0};
    state->entry_count = count;
    state->point_count = int16_t(point_count);
    std::copy(points, points + point_count, state->points);
    state->point_scatter = point_count > 0 ? state->scatter : 0;
    return true;
}

// Checks the values that index arrays or feed scatter_draw. The limit of 0x10000 on the scatters
// keeps their doubling within 32 bits, and the lower limit keeps them from being negative.
bool read_pursuit_state(int16_t action_index, pursuit_state* state)
{
    return get_map_action_private_data(action_index, '#glo', sizeof *state, state) &&
           state->entry_count >= 0 && state->entry_count <= maximum_searchers &&
           state->point_count >= 0 && state->point_count <= maximum_search_points &&
           state->point_scatter >= 0 && state->point_scatter <= 0x10000 && state->scatter >= 0 &&
           state->scatter <= 0x10000;
}

// Countdowns are stored in 8 bits, so a long march of 200 triggers is cut to 127 instead of
// wrapping to a negative value that would be due at once.
int8_t saturated_countdown(int64_t ticks)
{
    return int8_t(std::clamp<int64_t>(ticks, INT8_MIN, INT8_MAX));
}

// A draw in [-spread, spread).
int32_t scatter_draw(world_distance spread)
{
    // For a spread of 1536 the draw modulo 3072 gives 0 to 3071, and so -1536 to 1535 after the
    // shift. A spread of 0 gives 0 without drawing, which also avoids a modulo by zero.
    return spread > 0 ? int32_t(global_random() % (2 * spread)) - spread : 0;
}

// Enters the state, ordering the searcher; point is where the invisible unit
// was seen (or the point to move to), null for none.
void enter_pursuit_state(const pursuit_state& state, pursuit_entry* entry, int16_t next,
                         const world_point2d* point)
{
    const int32_t       issuer = get_map_action_issuer(state.action);
    const world_point2d position = get_unit_position2d(entry->unit);
    entry->state = next;
    map_action_debug_message("unit %d set to state %s", entry->unit, pursuit_state_names[next]);
    switch (next) {
    case pursuit_moving:
    case pursuit_moving_uninterrupted: {
        world_point2d destination;
        if (point) {
            destination = *point;
        } else if (state.point_count > 0) {
            // With no point given, one of the search points is drawn and shifted on both axes, so
            // searchers sharing a point don't stand on one spot.
            destination = state.points[global_random() % state.point_count];
            destination.x += scatter_draw(state.point_scatter);
            destination.y += scatter_draw(state.point_scatter);
        } else {
            // Nowhere to search: it keeps its place a while.
            entry->countdown = 2;
            return;
        }
        const movement_command_data data = {
            movement_flag_final_facing, 0,
            arctangent(destination.x - position.x, destination.y - position.y), 0};
        order_units_to_point(issuer, data, &entry->unit, 1, destination);
        // At least 1, because the speed is a divisor below.
        const int32_t speed = std::max<int32_t>(get_monster(entry->unit)->speed, 1);
        // Estimates the length of the march in triggers and adds two in reserve: a distance of
        // 6400 at speed 10 gives 6400 / 320 + 2 = 22. When it runs out the searcher picks a new
        // destination, whether it has arrived or not.
        entry->countdown =
            saturated_countdown(int64_t{distance2d(&position, &destination)} / (speed * 32) + 2);
        break;
    }
    // The searcher is ordered to its own position, so it stays put and just turns towards the
    // point. point is read without a test here and in the ground attack, so callers entering these
    // states have to pass one.
    case pursuit_watching_media:
    case pursuit_sniffing: {
        const movement_command_data data = {
            movement_flag_final_facing, 0,
            arctangent(point->x - position.x, point->y - position.y), 0};
        order_units_to_point(issuer, data, &entry->unit, 1, position);
        entry->countdown = int8_t(2 + global_random() % 4);
        break;
    }
    case pursuit_yelling:
    case pursuit_yelling_and_attacking_ground: {
        const general_command_data data = {0, general_command_special_ability};
        issue_general_command(issuer, &data, 1, &entry->unit);
        entry->countdown = 1;
        break;
    }
    // Sets no countdown, since run_searcher has no step for this state: once attacking, a searcher
    // keeps at it until the action ends.
    case pursuit_attacking: {
        const attack_command_data data = {0};
        issue_attack_command(issuer, &data, 1, &entry->unit, 1, &state.unit);
        break;
    }
    case pursuit_attacking_ground: {
        attack_location_command_data data = {};
        world_point2d                target = *point;
        // Half the scatter of 1536 puts each shot within about 768 of the seen position on each
        // axis. The height is looked up after the shift so that the point lies on the surface
        // there.
        target.x += scatter_draw(state.scatter / 2);
        target.y += scatter_draw(state.scatter / 2);
        data.point = {target.x, target.y, get_mesh_height(&target, mesh_height_surface)};
        issue_attack_location_command(issuer, &data, 1, &entry->unit);
        entry->countdown = 4;
        // Draws 0 to 5 repeats whenever none are left on entry; a count still running from an
        // earlier shot is kept.
        if (entry->repeats == 0)
            entry->repeats = int8_t(global_random() % 6);
        break;
    }
    default: break;
    }
}

// Computed in 32 bits and capped, so that a chance raised many times can't wrap to a negative
// value.
int16_t raise_chance(const pursuit_state& state, int16_t chance)
{
    return int16_t(std::min<int32_t>(chance + state.chance_rise, INT16_MAX));
}

int32_t random_byte()
{
    return global_random() & 0xff;
}

// One searcher's step by its state.
void run_searcher(pursuit_state& state, pursuit_entry* entry, const world_point2d& seen)
{
    // The result is saturated because the countdown goes on falling while a searcher attacks; it
    // stops at -128 instead of wrapping to a positive value.
    entry->countdown = saturated_countdown(entry->countdown - 1);
    const bool due = entry->countdown < 0;
    const bool moved = state.moved != 0;
    switch (entry->state) {
    case pursuit_moving:
    case pursuit_moving_uninterrupted:
        if (due) {
            // A march that ends without noticing anything makes the searcher less alert, by 10 a
            // time and not below 0.
            entry->chance = int16_t(std::max(entry->chance - state.chance_fall, 0));
            enter_pursuit_state(state, entry, pursuit_moving, nullptr);
        }
        break;
    // A watch of 4 falls to 1 on its third step, and a unit moving on that trigger is yelled at
    // then, without a draw.
    case pursuit_watching_media:
        // A unit seen moving again is yelled at as soon as the watch ends.
        if (entry->countdown <= 1 && moved) {
            enter_pursuit_state(state, entry, pursuit_yelling, nullptr);
        } else if (due) {
            // Raised before the draw, so even a searcher at 0 has a chance: it goes to 21, and 21
            // of the 256 possible draws lead to a yell.
            entry->chance = raise_chance(state, entry->chance);
            enter_pursuit_state(state, entry,
                                random_byte() >= entry->chance ? pursuit_moving_uninterrupted
                                                               : pursuit_yelling,
                                nullptr);
        }
        break;
    case pursuit_yelling:
        if (due)
            enter_pursuit_state(state, entry, pursuit_attacking, nullptr);
        break;
    case pursuit_yelling_and_attacking_ground:
        if (due)
            enter_pursuit_state(state, entry, pursuit_attacking_ground, &seen);
        break;
    // One draw picks among three outcomes. A chance of 100 rises to 121: draws of 0 to 59 yell and
    // then attack the ground, 60 to 120 walk to where the unit is now, and 121 to 255 go on
    // searching elsewhere.
    case pursuit_sniffing:
        if (due) {
            entry->chance = raise_chance(state, entry->chance);
            const int32_t draw = random_byte();
            if (draw >= entry->chance)
                enter_pursuit_state(state, entry, pursuit_moving_uninterrupted, nullptr);
            else if (draw < entry->chance / 2)
                enter_pursuit_state(state, entry, pursuit_yelling_and_attacking_ground, nullptr);
            else
                enter_pursuit_state(state, entry, pursuit_moving_uninterrupted, &seen);
        }
        break;
    // Movement by the unit adds a repeat on each trigger, so the shooting lasts longer while it
    // keeps moving. Further shots follow its present position, not the place first noticed.
    case pursuit_attacking_ground:
        if (moved)
            entry->repeats = saturated_countdown(entry->repeats + 1);
        if (due) {
            entry->repeats = saturated_countdown(entry->repeats - 1);
            if (entry->repeats >= 0) {
                enter_pursuit_state(state, entry, pursuit_attacking_ground, &seen);
            } else {
                // Cleared so that the next ground attack draws a new number of repeats.
                entry->repeats = 0;
                enter_pursuit_state(state, entry, pursuit_moving, nullptr);
            }
        }
        break;
    // pursuit_attacking ends up here on purpose of the switch: it needs no further orders.
    default: break;
    }
}

// Searchers still moving notice the unit that moved in front of them, or by
// chance, within reach.
void notice_moved_unit(pursuit_state& state, const object_data& unit)
{
    // Water doubles the reach with the starting values, 4096 against 2048, and also decides the
    // reaction: a searcher watches the water but sniffs on land.
    const world_point2d  seen = {unit.position.x, unit.position.y};
    const bool           in_water = (unit.flags & in_water_flags) != 0;
    const world_distance reach = in_water ? state.far_detection : state.near_detection;
    for (int16_t n = 0; n < state.entry_count; n++) {
        pursuit_entry& entry = state.entries[n];
        if (entry.state != pursuit_moving && entry.state != pursuit_moving_uninterrupted)
            continue;
        const object_data*  searcher = get_object(get_monster(entry.unit)->object);
        const world_point2d position = {searcher->position.x, searcher->position.y};
        if (distance2d(&position, &seen) >= reach)
            continue;
        // Positive when the unit lies in the half-plane the searcher faces. Such a unit is noticed
        // without a draw; one beside or behind it takes a draw below the searcher's chance, which
        // can't succeed while that is 0.
        const int64_t ahead = int64_t{cosine_of(searcher->facing)} * (seen.x - position.x) +
                              int64_t{sine_of(searcher->facing)} * (seen.y - position.y);
        if (ahead > 0 || random_byte() < entry.chance)
            enter_pursuit_state(state, &entry, in_water ? pursuit_watching_media : pursuit_sniffing,
                                &seen);
    }
}

} // namespace

// Finishes when the unit is gone or no searcher is left, and also when the unit loses its mark,
// which activates the actions of 'visi' as well. Until then the searchers first get to notice a
// movement and then take their steps.
int16_t pursue_invisible_action_proc(int16_t action_index)
{
    pursuit_state state;
    if (!read_pursuit_state(action_index, &state) && !build_pursuit_state(action_index, &state))
        return 0;
    // Searchers that are gone activate 'casu' and are dropped before the steps below use their
    // monsters and objects.
    const int16_t kept =
        keep_present_units(action_index, state.entries, state.entry_count, 'casu');
    state.entry_count = kept;
    const monster_data* invisible = get_monster(state.unit);
    int16_t             status = 0;
    if (!invisible || invisible->identifier != uint16_t(state.identifier) || kept == 0) {
        status = map_action_status_done;
    } else if (!(invisible->flags2 & monster_flag2_marked)) {
        for_each_map_action_in_parameter(activate_map_action, action_index, 'visi');
        status = map_action_status_done;
    } else {
        const object_data&  unit = *get_object(invisible->object);
        const world_point2d seen = {unit.position.x, unit.position.y};
        // Has to be set before last_seen is overwritten and before run_searcher, which reads it to
        // decide on yelling and on further shots.
        state.moved = uint16_t(seen.x) != uint16_t(state.last_seen.x) ||
                      uint16_t(seen.y) != uint16_t(state.last_seen.y);
        if (state.moved)
            notice_moved_unit(state, unit);
        state.last_seen = seen;
        // Follows the noticing, so a searcher that has just begun to watch or sniff already uses
        // up one count of its countdown on this trigger.
        for (int16_t n = 0; n < state.entry_count; n++)
            run_searcher(state, &state.entries[n], seen);
    }
    set_map_action_parameter(action_index, '#glo', map_action_parameter_string, sizeof state,
                             &state);
    return status;
}

namespace {

constexpr int16_t maximum_released_units = 400;

} // namespace

// The first trigger draws a release time for each unit and stores the list. Later triggers hand
// the units whose time has passed to the action named by 'resu' and activate it. With no units or
// no 'time' nothing happens and the action stays active.
int16_t delayed_release_action_proc(int16_t action_index)
{
    int16_t units[maximum_released_units];
    int16_t count = get_map_action_units(action_index, 'subj', units, maximum_released_units);
    count = remove_inactive_monsters(units, count);
    int32_t period = 0;
    if (count == 0 || !get_map_action_parameter_long(action_index, 'time',
                                                     map_action_parameter_fixed, &period, 0))
        return 0;
    // The time is a 16.16 fixed-point number of 30-tick units: 2.0 is stored as 131072 and gives
    // 60 ticks. The product is taken in 64 bits because it can exceed 32.
    const int32_t ticks = int32_t(int64_t{period} * 30 / 65536);
    const int32_t now = current_game_data->game_time;
    int32_t       times[maximum_released_units];
    const int16_t stored =
        count_map_action_parameter_elements(action_index, '#del', map_action_parameter_integer);
    if (stored == -1) {
        const bool spread = map_action_flag_present(action_index, 'dist');
        // With 'dist' the releases are evenly spaced and the last falls at the end of the period:
        // four units over 60 ticks go at 15, 30, 45 and 60. Otherwise each time is drawn on its
        // own; a draw of 32768 gives 30 of the 60 ticks.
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
    // Judged on the times as they were stored, before this trigger's releases. The trigger that
    // releases the last unit therefore still returns 0, and a later one reports success.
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
        // A time of -1 marks a unit already released, so it isn't handed over twice. The
        // comparison is strict: a unit due at 15 goes on the first trigger after that tick.
        if (times[k] != -1 && times[k] < now) {
            released[released_count++] = int16_t(get_monster(units[k])->identifier);
            times[k] = -1;
        }
    }
    // Written with the present count, so units that joined later have a stored mark from now on
    // and don't count as new on the next trigger.
    set_map_action_parameter(action_index, '#del', map_action_parameter_integer, count, times);
    if (released_count > 0) {
        // The receiver's parameter to fill is 'subj' unless 'type' names another one.
        int32_t field = 'subj';
        get_map_action_parameter_long(action_index, 'type', map_action_parameter_field_name, &field,
                                      0);
        // The identifiers have to be in place before the receiver is activated. With nobody
        // released neither happens, so the receiver isn't started with an empty list.
        set_map_action_parameter(receiver, tag(field), map_action_parameter_monster_identifier,
                                 released_count, released);
        activate_map_action(receiver);
    }
    return all_released ? map_action_status_succeeded : 0;
}
