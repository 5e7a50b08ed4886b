/*
 * Decides whether a set of units meets the conditions an action lists, and returns success or 0.
 * The units come from a team number or an identifier list, are cut down by area and activity, then
 * run through a chain of tests joined by "and": a condition the action lacks is skipped, and
 * nothing is evaluated after a failure. Two figures outlive a run, the largest count seen and a
 * remembered average vitality; they are loaded before the units are chosen and stored after the
 * last test. The set is a static buffer shared by the runs, so one run must end before another
 * begins.
 */
#include "scripting/procedures/unit_test_procedures.h"

#include <cstdlib>
#include <cstring>

#include "base/geometry.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/objects.h"
#include "world/projectiles.h"

namespace {

// Size of the set, of the identifier lists and of the enemy list; a team with more units is cut
// off after the first 400 in slot order.
constexpr int16_t maximum_tested_units = 400;
constexpr int32_t maximum_polygon_points = 64;
// Unit flags the tests read: the ignore mark, the player-ordered mark, and
// the death mark in the flags' last byte.
constexpr uint32_t ignore_mark = monster_flag_not_orderable;
constexpr uint32_t player_ordered_mark = monster_flag_player_controlled;
constexpr uint32_t death_mark = 0x40;

// The private state in '#glo', 8 bytes.
struct unit_test_state
{
    // Largest number of units chosen in a run so far, before the area filter. It divides the
    // averages, so it must not shrink when units are lost.
    int16_t largest_count;
    int16_t unused;
    // Average vitality in 1/65536 at the latest fresh run, the base from which 'devi' measures
    // change.
    int32_t remembered_vitality;
};
// The state is stored and read back as raw bytes, so a change of size or field order would misread
// blocks already stored.
static_assert(sizeof(unit_test_state) == 8);

struct unit_set
{
    int16_t count;
    int16_t units[maximum_tested_units];
};

const object_data* object_of_unit(int16_t unit)
{
    return get_object(get_monster_object(unit));
}

world_point2d position_of(const object_data* object)
{
    return {object->position.x, object->position.y};
}

// A 'team' parameter wins over the 'subj' list, which is then not read. Team members are taken
// without a look at whether they are alive; remove_inactive_monsters runs later, after their
// number has gone into largest_count.
void choose_units(int16_t action_index, unit_set* set)
{
    set->count = 0;
    int32_t team;
    if (get_map_action_parameter_long(action_index, 'team', map_action_parameter_integer, &team, 0)) {
        for (int16_t unit = 0; unit < get_monster_slot_count() && set->count < maximum_tested_units;
             unit++) {
            const monster_data* monster = get_monster(unit);
            if (monster && monster->team == team)
                set->units[set->count++] = unit;
        }
        return;
    }
    int16_t identifiers[maximum_tested_units];
    const int16_t count = int16_t(get_map_action_parameter_elements(
        action_index, 'subj', map_action_parameter_monster_identifier, identifiers,
        maximum_tested_units));
    set->count = monster_identifiers_to_indexes(identifiers, set->units, count);
}

// The area filters: the polygon and the radius, each kept inside unless
// inverted; units with the ignore mark are dropped by either.
void filter_by_area(int16_t action_index, unit_set* set)
{
    world_point2d polygon[maximum_polygon_points];
    const int32_t polygon_count = get_map_action_parameter_elements(
        action_index, 'poly', map_action_parameter_world_point2d, polygon, maximum_polygon_points);
    const bool closed = map_action_flag_present(action_index, 'clpo');

    // Room for three points lets a longer list be told from a pair: one point takes its radius
    // from 'crad', two are the centre and a point on the rim, and three set no radius.
    world_point2d centre[3];
    const int32_t centre_count = get_map_action_parameter_elements(
        action_index, 'radi', map_action_parameter_world_point2d, centre, 3);
    bool    use_radius = false;
    int32_t radius = 0;
    if (centre_count == 1) {
        use_radius = get_map_action_parameter_long(action_index, 'crad',
                                                   map_action_parameter_world_distance, &radius, 0);
        if (!use_radius)
            map_action_debug_warning("expected radius about centerpoint but didn't get it");
    } else if (centre_count == 2) {
        use_radius = true;
        radius = distance2d(&centre[0], &centre[1]);
    }
    // With no polygon and no radius the set stays whole, and 'igin' drops nobody here; it still
    // applies to the 'clos' test.
    if (polygon_count == 0 && !use_radius)
        return;
    const bool inverted = map_action_flag_present(action_index, 'repo');
    const bool ignores = map_action_flag_present(action_index, 'igin');

    // Compacts the list in place: kept never passes n, so a write cannot destroy a unit not yet
    // read, and the order is preserved.
    int16_t kept = 0;
    for (int16_t n = 0; n < set->count; n++) {
        const int16_t       unit = set->units[n];
        const object_data*  object = object_of_unit(unit);
        const monster_data* monster = get_monster(unit);
        if (!object || (ignores && (monster->flags & ignore_mark)))
            continue;
        const world_point2d position = position_of(object);
        // Equality with inverted drops the unit: normally one outside, with 'repo' one inside.
        // Inversion applies to each shape by itself, so with 'repo' and both shapes given, a unit
        // inside the polygon but outside the radius is still dropped.
        if (polygon_count > 0 &&
            point_in_convex_polygon(&position, polygon, polygon_count, closed) == inverted)
            continue;
        if (use_radius) {
            // The rim counts as outside: with a radius of 512, a distance of 511 is inside and 512
            // is not. An object without a shape counts as outside too, so 'repo' keeps it here.
            const bool inside = !(object->flags & object_flag_no_shape) &&
                                distance2d(&position, &centre[0]) < radius;
            if (inside == inverted)
                continue;
        }
        set->units[kept++] = unit;
    }
    set->count = kept;
}

int32_t strength_of(int16_t unit)
{
    const monster_definition* definition = get_monster_definition(get_monster_definition_index(unit));
    return definition ? definition->strength : 0;
}

// Vitality over the maximum, in 1/65536; a maximum of 0 counts as 0.
int64_t vitality_fraction(int16_t unit)
{
    const object_data* object = object_of_unit(unit);
    if (!object || object->maximum_vitality <= 0)
        return 0;
    // Widened before the multiplication, which could overflow 32 bits. A vitality of 30 out of 40
    // gives 30 * 65536 / 40 = 49152, three quarters.
    return int64_t(object->vitality) * 65536 / object->maximum_vitality;
}

// Compares the summed strength of team 0 with that of team 1, both drawn from the same set; units
// of other teams are left out. Strengths of 10 and 4 give 10 * 65536 / 4 = 163840, or 2.5, which
// meets an "at least" value of 2.0 (131072).
bool strength_ratio_passes(const unit_set* set, int32_t value, bool at_least)
{
    int32_t counts[2] = {0, 0};
    int64_t sums[2] = {0, 0};
    for (int16_t n = 0; n < set->count; n++) {
        const monster_data* monster = get_monster(set->units[n]);
        if (monster->team == 0 || monster->team == 1) {
            counts[monster->team]++;
            sums[monster->team] += strength_of(set->units[n]);
        }
    }
    // With no strength on team 1 the ratio becomes the largest 32-bit value, which meets every "at
    // least" value and fails an "at most" value below it, even when team 0 has no strength either.
    const int64_t ratio = sums[1] == 0 ? int64_t{0x7fffffff} : sums[0] * 65536 / sums[1];
    const bool    passed = at_least ? ratio >= value : ratio <= value;
    if (passed)
        map_action_debug_message("#%d/#%d ==> #%d/#%d == %3.2f", counts[0], counts[1],
                                 int32_t(sums[0]), int32_t(sums[1]), double(ratio) / 65536);
    return passed;
}

// Returns at the first pair that is close enough, so no random number is drawn after it. Distances
// up to minimum pass outright, distances from maximum on are skipped, and those between pass by
// chance.
bool units_close(const unit_set* set, const int16_t* others, int16_t other_count, bool listed,
                 bool ignores, int32_t minimum, int32_t maximum)
{
    for (int16_t n = 0; n < set->count; n++) {
        const monster_data* monster = get_monster(set->units[n]);
        const object_data*  object = object_of_unit(set->units[n]);
        if (!object || (ignores && (monster->flags & ignore_mark)))
            continue;
        const world_point2d position = position_of(object);
        for (int16_t m = 0; m < other_count; m++) {
            const object_data* other = object_of_unit(others[m]);
            // A list names its targets whatever their team. Without one, units of the measured
            // unit's own team are passed over, which also keeps a unit from being measured against
            // itself.
            if (!other || (!listed && get_monster(others[m])->team == monster->team))
                continue;
            const world_point2d other_position = position_of(other);
            const int32_t       distance = distance2d(&position, &other_position);
            if (distance >= maximum)
                continue;
            // The threshold falls towards 0 as the distance nears maximum: with limits of 100 and
            // 300, a distance of 150 gives 150 * 256 / 200 = 192, and the draw divided by 256 must
            // be below that. The first comparison also guards the division: the second is reached
            // only with minimum < distance < maximum, so the divisor is above 0.
            if (distance <= minimum ||
                int64_t(global_random() / 256) <
                    int64_t(maximum - distance) * 256 / (int64_t(maximum) - minimum))
                return true;
        }
    }
    return false;
}

// The units 'clos' measures against: the 'enem' list (listed set), else
// every living unit whose class is not the never-allied one (of another team
// than the unit measured).
int16_t choose_enemies(int16_t action_index, int16_t* enemies, bool* listed)
{
    int16_t identifiers[maximum_tested_units];
    int16_t count = int16_t(get_map_action_parameter_elements(
        action_index, 'enem', map_action_parameter_monster_identifier, identifiers,
        maximum_tested_units));
    *listed = count > 0;
    // A list that resolves to no unit still counts as listed: nothing is close then, and there is
    // no fallback to the other teams.
    if (count > 0)
        return monster_identifiers_to_indexes(identifiers, enemies, count);
    // count is 0 here and serves as the write index. Teams are not compared yet, since the
    // measured units may belong to several; units_close does that for each pair.
    for (int16_t unit = 0; unit < get_monster_slot_count() && count < maximum_tested_units; unit++) {
        const monster_data*       monster = get_monster(unit);
        const monster_definition* definition =
            monster ? get_monster_definition(get_monster_definition_index(unit)) : nullptr;
        if (monster && !(monster->flags & death_mark) && definition &&
            definition->monster_class != monster_class_never_allied)
            enemies[count++] = unit;
    }
    return count;
}

bool read_value(int16_t action_index, tag name, int16_t type, int32_t* value)
{
    return get_map_action_parameter_long(action_index, name, type, value, 0);
}

} // namespace

int16_t test_units_action_proc(int16_t action_index)
{
    unit_test_state state;
    if (!get_map_action_private_data(action_index, '#glo', sizeof state, &state))
        state = {};
    const bool fresh = get_map_action(action_index)->flags & map_action_flag_fresh_activation;

    static unit_set set;
    choose_units(action_index, &set);
    // Raised before the filters, so units that leave the area or are removed as inactive still
    // count in the divisor.
    if (set.count > state.largest_count)
        state.largest_count = set.count;
    filter_by_area(action_index, &set);
    set.count = remove_inactive_monsters(set.units, set.count);
    const int32_t n = set.count;

    int64_t vitality_sum = 0, strength_sum = 0;
    for (int32_t k = 0; k < n; k++) {
        vitality_sum += vitality_fraction(set.units[k]);
        strength_sum += strength_of(set.units[k]);
    }
    const int64_t largest = state.largest_count;
    // Divides by the largest count, not the present one, so lost units weigh in as 0. If four
    // units were seen and two remain at full vitality, the average is 2 * 65536 / 4 = 32768, one
    // half. The zero check covers a state that has yet to see a unit.
    const int64_t average_vitality = largest ? vitality_sum / largest : 0;
    const int64_t average_power = largest ? strength_sum * 65536 / largest : 0;
    const game_data* game = current_game_data;

    // Tests that demand something of each unit pass on an empty set; those that look for one
    // matching unit fail on it.
    bool    passed = true;
    int32_t value;
    world_point2d point;
    if (get_map_action_parameter_point2d(action_index, 'fwan', &point, 0))
        for (int32_t k = 0; k < n && passed; k++) {
            const monster_data* monster = get_monster(set.units[k]);
            // The cap of 4 keeps the index of the last waypoint at 3 or less. A unit with no
            // waypoints fails the test.
            const int32_t       waypoints = monster->waypoint_count < 4 ? monster->waypoint_count : 4;
            passed = waypoints > 0 && distance2d(&monster->waypoints[waypoints - 1], &point) < 0x601;
        }
    if (passed && read_value(action_index, 'por<', map_action_parameter_fixed, &value))
        passed = strength_ratio_passes(&set, value, false);
    if (passed && read_value(action_index, 'por>', map_action_parameter_fixed, &value))
        passed = strength_ratio_passes(&set, value, true);
    if (passed && read_value(action_index, '___>', map_action_parameter_integer, &value))
        passed = n > value;
    if (passed && read_value(action_index, '___<', map_action_parameter_integer, &value))
        passed = n < value;
    if (passed && read_value(action_index, '___=', map_action_parameter_integer, &value))
        passed = n == value;
    if (passed && read_value(action_index, 'ammo', map_action_parameter_integer, &value))
        for (int32_t k = 0; k < n && passed; k++)
            passed = get_monster(set.units[k])->ammunition > value;
    if (passed && read_value(action_index, 'mana', map_action_parameter_fixed, &value))
        for (int32_t k = 0; k < n && passed; k++) {
            const monster_data*       monster = get_monster(set.units[k]);
            const monster_definition* definition =
                get_monster_definition(get_monster_definition_index(set.units[k]));
            // A unit whose definition has no maximum power is passed over, which also avoids a
            // division by 0. A power of 30 out of 120 gives 16384, which must exceed the value.
            if (definition && definition->maximum_power > 0)
                passed = int64_t(monster->power) * 65536 / definition->maximum_power > value;
        }
    if (passed && map_action_flag_present(action_index, 'sele'))
        for (int32_t k = 0; k < n && passed; k++) {
            const object_data* object = object_of_unit(set.units[k]);
            passed = object && (object->flags & object_flag_bars_drawn);
        }
    if (passed && map_action_flag_present(action_index, 'taun')) {
        bool taunting = false;
        for (int32_t k = 0; k < n; k++)
            taunting = taunting || get_monster(set.units[k])->action == monster_action_taunting;
        passed = taunting;
    }
    if (passed && read_value(action_index, '>vit', map_action_parameter_fixed, &value))
        passed = average_vitality > value;
    if (passed && read_value(action_index, '<vit', map_action_parameter_fixed, &value))
        passed = average_vitality < value;
    // Stands outside the chain of tests, so the base is renewed even when an earlier test has
    // failed.
    if (fresh)
        state.remembered_vitality = int32_t(average_vitality);
    if (passed && read_value(action_index, 'devi', map_action_parameter_fixed, &value)) {
        // A fresh run has just set the base and cannot show a change, so it fails. Later, a base
        // of 65536 and an average of 40000 differ by 25536; gains and losses count alike.
        passed = !fresh && std::llabs(average_vitality - state.remembered_vitality) > value;
        if (passed)
            map_action_debug_message("vitality changed more than threshold");
    }
    if (passed && read_value(action_index, '>pow', map_action_parameter_fixed, &value))
        passed = average_power > value;
    if (passed && read_value(action_index, '<pow', map_action_parameter_fixed, &value))
        passed = average_power < value;
    if (passed && read_value(action_index, 'hold', map_action_parameter_field_name, &value)) {
        int32_t carrying = 0;
        for (int32_t k = 0; k < n; k++) {
            const object_data* held = get_object(get_monster(set.units[k])->held_object);
            if (held && get_definition_tag(&projectile_definition_group,
                                           get_object_projectile_definition(held)) == tag(value))
                carrying++;
        }
        map_action_debug_message("%d monsters carrying %s", carrying, tag_to_string(tag(value)));
        // With '_all' an empty set passes, as 0 carriers equal 0 units; without it, at least one
        // carrier is needed.
        passed = map_action_flag_present(action_index, '_all') ? carrying == n : carrying > 0;
    }
    if (passed && map_action_flag_present(action_index, 'user')) {
        bool ordered = false;
        for (int32_t k = 0; k < n; k++)
            ordered = ordered || (get_monster(set.units[k])->flags & player_ordered_mark);
        passed = ordered;
    }
    if (passed && read_value(action_index, '>dif', map_action_parameter_integer, &value))
        passed = game->difficulty >= value;
    if (passed && read_value(action_index, '<dif', map_action_parameter_integer, &value))
        passed = game->difficulty <= value;
    if (passed && read_value(action_index, '=dif', map_action_parameter_integer, &value))
        passed = game->difficulty == value;
    if (passed && read_value(action_index, 'diff', map_action_parameter_integer, &value))
        passed = game->difficulty >= value;
    int32_t close[2];
    const int32_t close_count = get_map_action_parameter_elements(
        action_index, 'clos', map_action_parameter_world_distance, close, 2);
    if (passed && close_count > 0) {
        static int16_t enemies[maximum_tested_units];
        bool           listed = false;
        const int16_t  enemy_count = choose_enemies(action_index, enemies, &listed);
        // One distance makes a hard limit: 500 alone gives a maximum of 501, so distances up to
        // 500 pass and the rest are skipped with no random draw. A second distance opens the range
        // in which chance decides.
        const int32_t  maximum = close_count > 1 ? close[1] : close[0] + 1;
        passed = units_close(&set, enemies, enemy_count, listed,
                             map_action_flag_present(action_index, 'igin'), close[0], maximum);
    }

    // Stored after a failed test too, because the largest count and the base must carry over to
    // the next run.
    set_map_action_parameter(action_index, '#glo', map_action_parameter_string, sizeof state, &state);
    map_action_debug_message(passed ? "test action successful" : "test action failed");
    return passed ? int16_t{map_action_status_succeeded} : int16_t{0};
}
