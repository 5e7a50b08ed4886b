/*
 * Runs three map actions: a band that spreads round enemies until it attacks, a watch that
 * succeeds once an enemy's reach touches the units, and units that charge a target and use their
 * special ability beside it. All of them walk the linked lists of spatial groups or supergroups
 * and compare gaps, meaning distance less radius, and less reach for groups. The first and last
 * carry state from run to run by copying a plain struct into a parameter of the action, so each
 * run loads it, changes it and writes it back at the end. Their orders are worked out anew from
 * current positions on every run.
 */
#include "scripting/procedures/suicide_procedures.h"

#include "base/world_math.h"
#include "game/players.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/guard_procedures.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "scripting/spatial_groups.h"
#include "units/attack_ai.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int16_t maximum_lookouts = 400;
constexpr int16_t maximum_surrounders = 30;
constexpr int16_t maximum_suicide_units = 64;

// 'surr''s own state, kept across triggers in '#cst'.
struct surround_state
{
    int16_t state;         // 0 surrounding, 1 attacking
    int16_t initial_count; // -1 until the first run
    int32_t loss;          // units that may be lost; -1 never
    int32_t time;          // runs left; -1 never
};
// The state is stored and read back as raw bytes of this size, so a change of layout changes what
// a kept '#cst' value means.
static_assert(sizeof(surround_state) == 12);

constexpr int16_t surround_state_attacking = 1;
constexpr int32_t widest_spread_turn = 10922; // 60 degrees

// The nearest enemy spatial group of the team by distance less radius and
// reach; null without one.
const spatial_group* find_nearest_enemy_reach(const world_point2d& point, int16_t team)
{
    const spatial_group* nearest = nullptr;
    int64_t              nearest_gap = 0;
    for (const spatial_group* group = first_spatial_group; group; group = group->next) {
        if (!is_enemy_team(team, group->team))
            continue;
        // Negative when the point is already inside the group's reach. A point 5000 from a group
        // of radius 500 and reach 3000 has a gap of 1500.
        const int64_t gap =
            int64_t{distance2d(&point, &group->centre)} - group->radius - group->reach;
        if (!nearest || gap < nearest_gap) {
            nearest = group;
            nearest_gap = gap;
        }
    }
    return nearest;
}

// Each unit goes to the edge of reach of its nearest enemy group, on the side
// away from the others so that the band spreads round it.
void spread_around_enemies(int16_t action_index, const int16_t* units, int16_t count)
{
    for (int16_t i = 0; i < count; i++) {
        const world_point2d position = get_unit_position2d(units[i]);
        int64_t             sum_x = 0, sum_y = 0;
        bool                apart = false;
        for (int16_t j = 0; j < count; j++) {
            const world_point2d other = get_unit_position2d(units[j]);
            // Units on the same spot give no direction, so they add nothing. A unit with no other
            // unit apart from it gets no order in this run.
            if (j == i || (other.x == position.x && other.y == position.y))
                continue;
            const int64_t dx = int64_t{position.x} - other.x, dy = int64_t{position.y} - other.y;
            const int64_t length = std::max<int64_t>(isqrt_wide(uint64_t(dx * dx + dy * dy)), 1);
            // Each other unit adds a push of length 0x4000 away from itself, however far it is. A
            // single neighbour 300 lower in x gives dx = 300, length 300 and so sum_x = 16384,
            // sum_y = 0.
            sum_x += dx * 0x4000 / length;
            sum_y += dy * 0x4000 / length;
            apart = true;
        }
        const spatial_group* group = find_nearest_enemy_reach(position, get_monster(units[i])->team);
        if (!apart || !group)
            continue;
        const angle toward_unit = arctangent(position.x - group->centre.x,
                                             position.y - group->centre.y);
        const angle spread = arctangent(clamp_wide_to_int32(sum_x), clamp_wide_to_int32(sum_y));
        // The turn from the unit's present bearing toward the push is limited to 60 degrees either
        // way, so one run never sends a unit to the far side of the enemy.
        const int32_t turn = std::clamp<int32_t>(signed_angle_difference(toward_unit, spread),
                                                 -widest_spread_turn, widest_spread_turn);
        const world_point2d destination =
            point_around(group->centre, position, group->radius + group->reach, turn);
        order_units_to_point(get_map_action_issuer(action_index), {}, &units[i], 1, destination);
    }
}

} // namespace

int16_t surround_action_proc(int16_t action_index)
{
    surround_state state;
    // Without stored state this is the first run: -1 in initial_count marks that no units have
    // been counted yet, and an absent 'loss' or 'time' becomes -1, which switches that trigger
    // off.
    if (!get_map_action_private_data(action_index, '#cst', sizeof state, &state))
        state = {0, -1, get_map_action_integer(action_index, 'loss', -1),
                 get_map_action_integer(action_index, 'time', -1)};
    int16_t       units[maximum_surrounders];
    const int16_t count = get_map_action_units(action_index, 'subj', units, maximum_surrounders);
    world_point2d centre;
    get_monsters_center(count, units, &centre);
    if (state.initial_count == -1)
        state.initial_count = count;
    // With 10 units at first and a loss of 4, the attack starts when 6 are left. A loss of 0 is
    // met on the first run.
    bool attack = state.loss >= 0 && state.initial_count - count >= state.loss;
    // The run that brings time to 0 attacks: a time of 3 goes 2, 1, 0 and attacks on the third
    // run.
    if (state.time >= 0) {
        if (state.time > 0)
            state.time--;
        attack = attack || state.time == 0;
    }
    // The change is one-way and kept in the state, so the 'acat' actions are activated once, even
    // if no units remain by then.
    if (attack && state.state != surround_state_attacking) {
        state.state = surround_state_attacking;
        for_each_map_action_in_parameter(activate_map_action, action_index, 'acat');
    }
    if (count > 0 && state.state == surround_state_attacking) {
        attack_area area;
        initialize_attack_area_from_action(&area, action_index);
        // The area's own centre is replaced by that of the units, recomputed on every run, so the
        // area moves with them.
        area.centre = centre;
        add_attack_ai_group(units, count, &area);
    } else if (count > 0) {
        spread_around_enemies(action_index, units, count);
    }
    // Saved even for an empty band. Without this the initial count and the timer would start over
    // on each run.
    set_map_action_parameter(action_index, '#cst', map_action_parameter_string, sizeof state,
                             &state);
    return count == 0 ? map_action_status_done : 0;
}

int16_t lookout_action_proc(int16_t action_index)
{
    int16_t       units[maximum_lookouts];
    const int16_t count = get_map_action_units(action_index, 'subj', units, maximum_lookouts);
    // An empty list counts as success, and has to be settled before units[0] is read for the team.
    if (count == 0)
        return map_action_status_succeeded;
    world_point2d centre;
    const int64_t spread = get_monsters_center(count, units, &centre);
    const int16_t team = get_monster(units[0])->team;
    for (const spatial_group* group = first_spatial_group; group; group = group->next) {
        if (!is_enemy_team(team, group->team))
            continue;
        // The value from get_monsters_center is taken off like a radius of the watching units.
        // Distance 5000, radius 800, reach 3000 and spread 1500 leave -300, so the lookout
        // succeeds; exactly 0 does not.
        if (int64_t{distance2d(&centre, &group->centre)} - group->radius - group->reach - spread <
            0)
            return map_action_status_succeeded;
    }
    return 0;
}

namespace {

// 'suic''s own state, kept across triggers in '#glo'.
struct suicide_state
{
    int32_t        flags; // suicide_flag_...
    int16_t        action;
    int16_t        gate; // the 'suin' action, -1 none
    world_distance radius;
    // Runs a unit keeps circling after meeting a threat, copied into its entry's countdown.
    int32_t        evade_runs;
    int32_t        detonation_count;
    fixed          preferred_strength;
    // How much farther away a stronger target may be and still be preferred.
    world_distance preference_distance;
    // Distance kept from allies, and also the limit used for circling steps, for evasion and for
    // striking a receding target.
    world_distance regroup_distance;
    int16_t        entry_count;
    marker_unit_entry  entries[maximum_suicide_units];
    int16_t        reserved;
};
// The whole struct is kept as raw bytes in '#glo': 34 bytes of fields, 64 entries of 8 bytes and 2
// reserved make 548.
static_assert(sizeof(suicide_state) == 548);
static_assert(offsetof(suicide_state, entries) == 34);

enum : int32_t
{
    suicide_flag_started = 0x1,
    suicide_flag_dumb = 0x2
};

constexpr int32_t detonation_cells = 2; // the 5 × 5 square around the unit
constexpr int32_t wide_threat_gap = 0x3FFF;

void build_suicide_state(int16_t action_index, suicide_state* state)
{
    *state = {};
    state->action = action_index;
    state->gate = get_map_action_named_action(action_index, 'suin');
    state->flags = map_action_flag_present(action_index, 'dumb') ? suicide_flag_dumb : 0;
    state->radius = get_map_action_distance(action_index, 'radi', 25600);
    state->evade_runs = get_map_action_integer(action_index, 'fedu', 20);
    state->detonation_count = get_map_action_integer(action_index, 'deth', 3);
    // Set first as the default, 1.0 in 16.16, because the result of the read below is not checked.
    state->preferred_strength = 0x10000;
    get_map_action_parameter_long(action_index, 'mipt', map_action_parameter_fixed,
                                  &state->preferred_strength, 0);
    state->preference_distance = get_map_action_distance(action_index, 'dith', 3072);
    state->regroup_distance = get_map_action_distance(action_index, 'dera', 4096);
    const int32_t delay = get_map_action_integer(action_index, 'dela', 0);
    int16_t       identifiers[maximum_suicide_units];
    const int32_t count =
        get_map_action_parameter_elements(action_index, 'subj', map_action_parameter_monster_identifier,
                                          identifiers, maximum_suicide_units);
    // Each unit draws its own start delay, so the units set off staggered: a random value of
    // 0x8000 with a delay of 90 gives 45.
    for (int32_t n = 0; n < count; n++)
        state->entries[n] = {-1, identifiers[n], 0,
                             int16_t(delay > 0 ? int64_t{global_random()} * delay / 65536 : 0)};
    state->entry_count = int16_t(count);
}

bool read_suicide_state(int16_t action_index, suicide_state* state)
{
    // entry_count limits the loops over entries, so a stored block whose count is outside 0..64 is
    // refused and the caller builds the state again from the parameters.
    return get_map_action_private_data(action_index, '#glo', sizeof *state, state) &&
           state->entry_count >= 0 && state->entry_count <= maximum_suicide_units;
}

// The distance to a supergroup that counts here: octagonal, less its radius.
int64_t supergroup_gap(const world_point2d& point, const spatial_supergroup* group)
{
    return octagonal_distance(point, group->centre) - group->radius;
}

struct suicide_targets
{
    const spatial_supergroup* target = nullptr;
    int64_t                   target_gap = 0;
    const spatial_supergroup* ally = nullptr;
    int64_t                   ally_gap = 0;
    const spatial_group*      threat = nullptr;
    int64_t                   threat_gap = 0;
};

suicide_targets find_suicide_targets(const suicide_state& state, int16_t unit)
{
    const world_point2d position = get_unit_position2d(unit);
    const int16_t       team = get_monster(unit)->team;
    suicide_targets     found;
    for (const spatial_supergroup* group = first_spatial_supergroup; group; group = group->next) {
        const int64_t gap = supergroup_gap(position, group);
        if (is_enemy_team(team, group->team)) {
            const spatial_supergroup* target = found.target;
            // Each enemy supergroup is compared with the choice so far, so list order can affect
            // the result. A nearer one wins, and a stronger one wins while it is less than
            // preference_distance farther: with 3072, a stronger target at gap 8000 replaces one
            // at 5000, as 8000 - 3072 = 4928. The last test looks at strength alone.
            if (!target || gap < found.target_gap ||
                (group->strength > target->strength &&
                 gap - state.preference_distance < found.target_gap) ||
                (group->strength > (state.preferred_strength >> 8) &&
                 target->strength < state.preferred_strength)) {
                found.target = group;
                found.target_gap = gap;
            }
        } else if (!(group->centre.x == position.x && group->centre.y == position.y) &&
                   (!found.ally || gap < found.ally_gap)) {
            found.ally = group;
            found.ally_gap = gap;
        }
    }
    for (const spatial_group* group = first_spatial_group; group; group = group->next) {
        const monster_definition* definition = get_monster_definition(group->monster_definition);
        if (!is_enemy_team(team, group->team) || !definition || definition->monster_class != 1)
            continue;
        const int64_t gap =
            octagonal_distance(position, group->centre) - group->radius - group->reach;
        // Negative gaps pass too. They mean the unit is already within reach, which is what can
        // start evasion in run_suicide_unit.
        if (gap <= wide_threat_gap && (!found.threat || gap < found.threat_gap)) {
            found.threat = group;
            found.threat_gap = gap;
        }
    }
    return found;
}

// Where a unit circling the centre at radius heads: a step along the circle
// while it is still the regroup distance away, else straight to the circle.
world_point2d circle_point(const suicide_state& state, int16_t unit, const world_point2d& centre,
                           world_distance radius)
{
    const world_point2d position = get_unit_position2d(unit);
    int32_t             turn = 0;
    // Odd and even unit indexes turn opposite ways, so a band divides round both sides of the
    // circle.
    if (distance2d(&position, &centre) >= state.regroup_distance)
        turn = (unit & 1) ? -arc_turn(radius) : arc_turn(radius);
    return point_around(centre, position, radius, turn);
}

int32_t count_enemy_units_near(int16_t unit)
{
    const world_point2d position = get_unit_position2d(unit);
    const int16_t       team = get_monster(unit)->team;
    const int32_t cell_x = position.x >> mesh_cell_shift, cell_y = position.y >> mesh_cell_shift;
    int32_t       count = 0;
    // The square is cut off at the edges of the mesh, so a unit near the border looks at fewer
    // cells.
    for (int32_t y = std::max(cell_y - detonation_cells, 0);
         y <= std::min(cell_y + detonation_cells, int32_t{get_mesh_height_in_cells()} - 1); y++)
        for (int32_t x = std::max(cell_x - detonation_cells, 0);
             x <= std::min(cell_x + detonation_cells, int32_t{get_mesh_width()} - 1); x++)
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1;) {
                const object_data* object = get_object(index);
                if (!object)
                    break;
                // Advanced before the owner is examined, so an object that belongs to no unit
                // still leads on to the next in the cell.
                index = object->next_object;
                const monster_data* other = object->owner_kind == object_owner_unit
                                                ? get_monster(object->owner_index)
                                                : nullptr;
                if (other && is_enemy_team(team, other->team))
                    count++;
            }
    return count;
}

bool is_ability_drowned(int16_t unit)
{
    const object_data* object = get_object(get_monster(unit)->object);
    if (object->flags & object_flag_submerged)
        return true;
    if (!(object->flags & object_flag_in_media))
        return false;
    const world_point2d position = {object->position.x, object->position.y};
    // In media, the unit counts as drowned once the middle of its height is below the surface.
    // With z 100, bottom 0 and top 400 the middle is at 300, so a media height of 350 drowns it
    // and 300 does not.
    return object->position.z + (object->top - object->bottom) / 2 <
           get_mesh_height(&position, mesh_height_media);
}

bool should_detonate(const suicide_state& state, int16_t unit, const suicide_targets& found)
{
    // Used without a null check, so the caller tests found.target first.
    const spatial_supergroup* target = found.target;
    const world_point2d       position = get_unit_position2d(unit);
    // Dot product of the target's velocity and the direction from unit to target, positive when
    // the target is moving away.
    const int64_t             away = int64_t{target->velocity[0]} * (target->centre.x - position.x) +
                         int64_t{target->velocity[1]} * (target->centre.y - position.y);
    // Radius plus gap restores the distance to the target's centre. A receding target is struck
    // once that is under the regroup distance less 512, 3584 by default, without counting who is
    // near.
    if (away > 0 && target->radius + found.target_gap < state.regroup_distance - 512)
        return true;
    const int32_t near = count_enemy_units_near(unit);
    // The second test keeps small targets eligible: with 3 needed, 2 enemies nearby suffice
    // against a target of 2 units.
    return near >= state.detonation_count || near >= target->unit_count;
}

void run_suicide_unit(const suicide_state& state, marker_unit_entry* entry)
{
    const int16_t         unit = entry->unit;
    const suicide_targets found = find_suicide_targets(state, unit);
    const world_point2d   position = get_unit_position2d(unit);
    world_point2d         destination = {};
    // Order matters: a 'dumb' unit with a target ignores allies and threats, then a nearer ally is
    // avoided, and only then is the target approached. A 'dumb' unit without a target takes the
    // later branches like the rest.
    if (found.target && (state.flags & suicide_flag_dumb)) {
        destination = found.target->centre;
    } else if (found.ally && found.ally_gap < state.regroup_distance &&
               (!found.target || found.ally_gap < found.target_gap)) {
        destination = circle_point(state, unit, found.ally->centre,
                                   state.regroup_distance + found.ally->radius);
    } else if (!found.target) {
        map_action_debug_message("suicide unit %d has no target", unit);
        return;
    } else {
        const spatial_group* threat = found.threat;
        // Evasion starts only inside the threat's reach, in front of it, and while the target's
        // centre is farther than the regroup distance. Each run that meets this sets the countdown
        // to its full length again.
        if (threat && found.threat_gap < 0 &&
            state.regroup_distance < found.target->radius + found.target_gap) {
            // Positive when the unit lies on the side the threat faces.
            const int64_t in_front =
                int64_t{cosine_of(threat->facing)} * (position.x - threat->centre.x) +
                int64_t{sine_of(threat->facing)} * (position.y - threat->centre.y);
            if (in_front > 0)
                entry->countdown = int16_t(std::clamp<int32_t>(state.evade_runs, 0, INT16_MAX));
        }
        destination = threat && entry->countdown > 0
                          ? circle_point(state, unit, threat->centre, threat->radius + threat->reach)
                          : found.target->centre;
    }
    // A unit under water cannot use its ability: it keeps charging.
    const bool detonating = found.target && should_detonate(state, unit, found);
    const bool drowned = detonating && is_ability_drowned(unit);
    if (drowned)
        destination = found.target->centre;
    // The movement order goes out whether or not the unit detonates, and the ability command
    // follows it in the same run.
    order_units_to_point(command_issuer_script, {}, &unit, 1, destination);
    if (detonating && !drowned) {
        const general_command_data ability = {0, general_command_special_ability};
        issue_general_command(command_issuer_script, &ability, 1, &unit);
    }
}

} // namespace

int16_t suicide_action_proc(int16_t action_index)
{
    suicide_state state;
    if (!read_suicide_state(action_index, &state))
        build_suicide_state(action_index, &state);
    // Must come before the loop, which reads entry.unit. The returned count becomes the new
    // entry_count and decides whether the action is done.
    const int16_t kept = refresh_marker_unit_entries(action_index, state.entries,
                                                     state.entry_count, 'casu');
    state.entry_count = kept;
    const map_action* gate = state.gate == -1 ? nullptr : get_map_action(state.gate);
    // With a 'suin' action, start delays run down only while it has succeeded. A unit whose delay
    // is already 0 acts regardless of it.
    const bool counting = !gate || (gate->flags & map_action_flag_succeeded);
    for (int16_t n = 0; n < state.entry_count; n++) {
        marker_unit_entry& entry = state.entries[n];
        // The run that takes the delay to 0 still skips the unit, so a delay of 2 means it first
        // acts on the third run.
        if (entry.start_delay > 0) {
            if (counting)
                entry.start_delay--;
            continue;
        }
        run_suicide_unit(state, &entry);
        // Counted down after the unit has run, so an evade value of 20 gives 20 circling runs,
        // including the one that set it, unless it is set again.
        if (entry.countdown != 0)
            entry.countdown--;
    }
    state.flags |= suicide_flag_started;
    set_map_action_parameter(action_index, '#glo', map_action_parameter_string, sizeof state,
                             &state);
    return kept == 0 ? map_action_status_done : 0;
}
