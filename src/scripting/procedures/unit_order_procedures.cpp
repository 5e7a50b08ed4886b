/*
 * Map actions that order units about or relocate them: a procedure takes an action index, reads
 * the action's parameters by four-letter tag, turns monster identifiers into indexes and returns a
 * status. The general, move and attack procedures translate those parameters into commands. The
 * follow procedure is a small state machine that loads its state from the action's '!glb'
 * parameter and stores it again at the end, so that it can tell a new condition from a continuing
 * one. The teleport procedure issues no commands; it edits markers, objects and monsters directly,
 * taking an object out of its cell before changing its position and putting it back afterwards.
 */
#include "scripting/procedures/unit_order_procedures.h"

#include "base/geometry.h"
#include "base/world_math.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "scripting/spatial_groups.h"
#include "units/attack_ai.h"
#include "units/monster_commands.h"
#include "units/monsters.h"
#include "units/pathfinding.h"
#include "world/markers.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t maximum_subjects = 400;
constexpr int16_t maximum_polygon_vertices = 64;

// Orders count units in commands of at most 30 each.
template <typename Issue>
void in_batches(const int16_t* units, int16_t count, Issue issue)
{
    // With a limit of 30, 70 units go out as 30, 30 and 10. A count of zero never calls issue.
    // Each call gets a pointer into the caller's array, not a copy.
    for (int16_t first = 0; first < count; first += maximum_command_units)
        issue(units + first, std::min<int16_t>(maximum_command_units, int16_t(count - first)));
}

world_point2d unit_position(int16_t unit)
{
    const world_point3d& position = get_object(get_monster(unit)->object)->position;
    return {position.x, position.y};
}

// The centre of the rectangle around the units' positions.
world_point2d get_monsters_bounding_box_center(const int16_t* units, int16_t count)
{
    // Reads units[0] before the loop, so count must be at least 1; the callers test for an empty
    // list first.
    world_point2d low = unit_position(units[0]), high = low;
    for (int16_t n = 1; n < count; n++) {
        const world_point2d position = unit_position(units[n]);
        low = {std::min(low.x, position.x), std::min(low.y, position.y)};
        high = {std::max(high.x, position.x), std::max(high.y, position.y)};
    }
    // The sum is made in 64 bits because two large coordinates can overflow 32. Only the extremes
    // matter: units at x 0, 0 and 900 give 450, not their mean of 300.
    return {int32_t((int64_t{low.x} + high.x) / 2), int32_t((int64_t{low.y} + high.y) / 2)};
}

} // namespace

// The one buffer holds the identifiers first and then, converted in place, the indexes. Callers
// must go by the returned count, which is the conversion's and not the parameter's.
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
    // Without units or without a 'type' parameter nothing is issued; the initial zero in kind is
    // never used as an order.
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

// Builds a single movement command. The subject array is only as long as one command allows, so no
// batching is needed here.
int16_t move_action_proc(int16_t action_index)
{
    int16_t units[maximum_command_units];
    int16_t count = get_map_action_units(action_index, 'subj', units, maximum_command_units);
    // Dropping the units under user control can empty the list, so count is tested only after this
    // step.
    count = remove_user_controlled_monsters(units, count);
    // One more than a command takes, to tell a list that is too long.
    world_point2d waypoints[maximum_command_waypoints + 1];
    const int32_t waypoint_count = get_map_action_parameter_elements(
        action_index, 'wayp', map_action_parameter_world_point2d, waypoints,
        maximum_command_waypoints + 1);
    if (count == 0 || waypoint_count > maximum_command_waypoints)
        return 0;
    movement_command_data data = {};
    // 'cycl' takes precedence over 'back' when both are present. 'back' sets the loop flag as well
    // as its own.
    if (map_action_flag_present(action_index, 'cycl'))
        data.flags |= movement_flag_loop;
    else if (map_action_flag_present(action_index, 'back'))
        data.flags |= movement_flag_loop | movement_flag_back_and_forth;
    if (map_action_flag_present(action_index, 'prta'))
        data.flags |= movement_flag_keep_target;
    int32_t formation = 0;
    // The flag records that a formation was given, so formation 0 stays distinct from no formation
    // at all. The final facing below works the same way.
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
    // Comes after 'fifa' so that facing a group of units overrides a fixed angle.
    if (faced_count > 0) {
        // The facing is worked out once, from where both groups stand now and not from the last
        // waypoint. With ours at (0, 0) and theirs at (1024, 0), the direction is that of the
        // vector (1024, 0).
        const world_point2d ours = get_monsters_bounding_box_center(units, count);
        const world_point2d theirs = get_monsters_bounding_box_center(faced, faced_count);
        data.flags |= movement_flag_final_facing;
        data.facing = arctangent(theirs.x - ours.x, theirs.y - ours.y);
    }
    issue_movement_command(get_map_action_issuer(action_index), &data, count, units,
                           int16_t(waypoint_count), waypoints);
    return 0;
}

// Tries three forms of attack in order: '_all' hands the units to the attack AI, 'wayp' attacks a
// place, and otherwise the units in 'obje' are attacked. The first form present wins and the
// parameters of the later ones are ignored.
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
    // The search flag lets a 'wayp' without points count as found, so an empty list ends the
    // action's work here instead of falling through to the attack on units.
    if (find_map_action_parameter(&places, action_index, map_action_search_includes_empty, 'wayp',
                                  map_action_parameter_world_point2d)) {
        world_point2d point;
        // The test for zero must come first, since the count is the divisor that picks a random
        // point. With 3 points and a random value of 10, the point at index 1 is used.
        if (places.count == 0 ||
            !get_map_action_parameter_point2d(action_index, 'wayp', &point,
                                              int16_t(global_random() % places.count)))
            return 0;
        // Aims at the higher of surface and media where the point has its media bit set: a surface
        // at 100 under media at 300 gives 300.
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
    // The polygon narrows the targets in place. kept never runs ahead of n, so no target is
    // overwritten before it is read. Without a polygon the whole filter is skipped, the test for
    // marked units included.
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
            // 'repo' inverts the choice: without it a unit inside passes (true != false), with it
            // only a unit outside does (false != true).
            if (point_in_convex_polygon(&position, polygon, vertex_count, closed) != outside)
                targets[kept++] = targets[n];
        }
        target_count = kept;
    }
    // Reached both when no target was named and when the polygon removed them all. The result is
    // 0, unlike the done status given when no subjects are left.
    if (target_count == 0)
        return 0;
    const bool          near = map_action_flag_present(action_index, 'near');
    attack_command_data data = {0};
    // 'near' cancels 'spec': with both present only the single target flag is set.
    if (special && !near)
        data.flags |= attack_flag_special_ability;
    if (map_action_flag_present(action_index, 'dore'))
        data.flags |= attack_flag_only_idle;
    if (near)
        data.flags |= attack_flag_single_target;
    // The index rather than the identifier: no unit credits the action.
    in_batches(units, count, [&](const int16_t* batch, int16_t batch_count) {
        // The attackers are split into batches, but each batch is given the full target list.
        issue_attack_command(action_index, &data, batch_count, batch, target_count, targets);
    });
    return map_action_status_succeeded;
}

namespace {

// 'foll''s own state, kept across triggers in its '!glb' parameter.
enum : int32_t
{
    // The escorting and stop bits are worked out anew on each trigger. The far and retreating bits
    // carry the last result over, so that their linked actions fire on a change only.
    follow_flag_ordered = 0x01,
    follow_flag_far = 0x02,
    follow_flag_retreating = 0x04,
    follow_flag_escorting = 0x08,
    follow_flag_stop = 0x10
};

// Loaded and stored as raw bytes, so the order and size of the fields are the stored form itself.
struct follow_state
{
    int32_t        reserved;
    int32_t        flags; // follow_flag_...
    int16_t        action;
    int16_t        pad;
    world_distance radius;
    world_distance distance;
    world_point2d  centre;
    world_point2d  destination;
};
static_assert(sizeof(follow_state) == 36);

constexpr int16_t        maximum_followers = 16;
constexpr int16_t        maximum_escorted = 12;
// A new move order is issued only once the wanted destination lies more than this from the last
// one ordered.
constexpr world_distance follow_reorder_distance = 512;
// The two limits keep the far state from flickering: it begins above 2560 and ends only at 1536 or
// less. At a distance of 2000 the units are far if they were far before, and not otherwise.
constexpr world_distance follow_far_distance = 2560;
constexpr world_distance follow_still_far_distance = 1536;
constexpr world_distance follow_stronger_margin = 1024;

world_distance parameter_distance(int16_t action_index, tag name, world_distance otherwise)
{
    // Starts as the default and keeps it unless the getter writes a value, which is why the
    // getter's result is not tested.
    int32_t value = otherwise;
    get_map_action_parameter_long(action_index, name, map_action_parameter_world_distance, &value,
                                  0);
    return value;
}

// The threat from enemy supergroups near the centre (zero without one) and
// the friendly supergroup to stay behind (null without one).
const spatial_supergroup* weigh_supergroups(const follow_state& state, int16_t team,
                                            world_point2d* threat, bool* threatened)
{
    int64_t                   sum_x = 0, sum_y = 0, total_strength = 0;
    const spatial_supergroup* anchor = nullptr;
    world_distance            anchor_gap = 0;
    *threatened = false;
    for (const spatial_supergroup* group = first_spatial_supergroup; group; group = group->next) {
        const world_distance distance = distance2d(&state.centre, &group->centre);
        // Measured to the group's edge, and negative when the centre lies inside it. With a search
        // radius of 7680, a group of radius 1000 at distance 8000 has a gap of 7000 and still
        // counts.
        const world_distance gap = distance - group->radius;
        if (gap >= state.radius)
            continue;
        if (group->team != team) {
            // A group centred exactly on the subjects gives no direction and would divide by zero,
            // so it does not count as a threat either.
            if (distance == 0)
                continue;
            // Strengths times map distances overflow 32 bits.
            sum_x += int64_t{group->strength} * (state.centre.x - group->centre.x) / distance;
            sum_y += int64_t{group->strength} * (state.centre.y - group->centre.y) / distance;
            total_strength += group->strength;
            *threatened = true;
        } else if (group->centre.x != state.centre.x || group->centre.y != state.centre.y) {
            // Takes the group with the nearer edge, or a stronger one up to 1024 farther off. With
            // an anchor of strength 10 at gap 1000, a group of strength 20 at gap 1800 replaces
            // it, since 1800 - 1024 = 776 is below 1000. Each group is compared only with the
            // current anchor, so the list's order can affect the outcome.
            if (!anchor || gap < anchor_gap ||
                (group->strength > anchor->strength && gap - follow_stronger_margin < anchor_gap)) {
                anchor = group;
                anchor_gap = gap;
            }
        }
    }
    *threat = {0, 0};
    // The result is the average direction away from the enemies, weighted by strength and scaled
    // by 65536. One enemy of strength 50 lying 300 to the left adds 50 * 300 / 300 = 50 to sum_x,
    // which gives 50 * 65536 / 50 = 65536. The test for zero strength protects the division.
    if (*threatened && total_strength != 0) {
        threat->x = int32_t(std::clamp<int64_t>(sum_x * 65536 / total_strength, INT32_MIN,
                                                INT32_MAX));
        threat->y = int32_t(std::clamp<int64_t>(sum_y * 65536 / total_strength, INT32_MIN,
                                                INT32_MAX));
    }
    return anchor;
}

// The escort to stay with: the first one ahead against the threat, else the
// nearest; -1 without escorts.
int16_t choose_escort(const follow_state& state, const int16_t* escorts, int16_t count,
                      const world_point2d& threat, bool threatened)
{
    int16_t        nearest = -1;
    world_distance nearest_distance = 0;
    for (int16_t n = 0; n < count; n++) {
        const world_point2d position = unit_position(escorts[n]);
        // Since the threat vector points away from the enemy, a negative product means that the
        // subjects stand between the enemy and this escort. With the enemy at x -300, the subjects
        // at 0 and an escort at 100, the product is -100 * 65536, and that escort is chosen at
        // once.
        const int64_t       dot = int64_t{state.centre.x - position.x} * threat.x +
                            int64_t{state.centre.y - position.y} * threat.y;
        if (threatened && dot < 0)
            return escorts[n];
        const world_distance distance = distance2d(&state.centre, &position);
        // The test for -1 accepts the first escort whatever its distance; of equally near ones the
        // earlier stays.
        if (nearest == -1 || distance < nearest_distance) {
            nearest = escorts[n];
            nearest_distance = distance;
        }
    }
    return nearest;
}

} // namespace

// Keeps the subjects behind an escort or a friendly supergroup, on the side away from the enemy.
// Each trigger recomputes the centre, the threat and the anchor, then issues an order only where
// needed, fires the linked actions for a change of condition and saves the state.
int16_t follow_action_proc(int16_t action_index)
{
    follow_state state;
    // Fails while no state has been stored. Only then are 'radi' and 'fora' read, so changing them
    // after the state is saved has no effect.
    if (!get_map_action_private_data(action_index, '!glb', sizeof state, &state)) {
        state = {};
        state.action = action_index;
        state.radius = parameter_distance(action_index, 'radi', 7680);
        state.distance = parameter_distance(action_index, 'fora', 256);
    }
    // Last trigger's flags, taken before any are changed; the checks for newly far or newly
    // retreating compare against them.
    const int32_t was = state.flags;
    state.flags &= ~(follow_flag_escorting | follow_flag_stop);
    if (map_action_flag_present(action_index, 'stop'))
        state.flags |= follow_flag_stop;
    int16_t subjects[maximum_followers], escorts[maximum_escorted];
    const int16_t subject_count = get_map_action_units(action_index, 'subj', subjects,
                                                       maximum_followers);
    int16_t escort_count = get_map_action_units(action_index, 'obje', escorts, maximum_escorted);
    escort_count = remove_wounded_monsters(escorts, escort_count);
    // Asks whether escorts were named at all. An empty list of indexes can't tell an action that
    // never had escorts from one whose escorts have all gone, and only the latter should end.
    map_action_parameter_reference escort_list;
    if (find_map_action_parameter(&escort_list, action_index, 0, 'obje',
                                  map_action_parameter_monster_identifier))
        state.flags |= follow_flag_escorting;
    // Tested before the escorts, so if both lists are empty 'erel' fires and 'edel' does not.
    // Neither early exit saves the state.
    if (subject_count == 0) {
        for_each_map_action_in_parameter(activate_map_action, action_index, 'erel');
        return map_action_status_done;
    }
    if ((state.flags & follow_flag_escorting) && escort_count == 0) {
        for_each_map_action_in_parameter(activate_map_action, action_index, 'edel');
        return map_action_status_done;
    }
    // Must precede the weighing of supergroups and the choice of an escort, as both measure from
    // this centre.
    get_monsters_center(subject_count, subjects, &state.centre);
    const int16_t team = get_monster(subjects[0])->team;

    world_point2d             threat;
    bool                      threatened;
    // Needed with escorts too, since the threat steers the choice of escort and the side to stand
    // on; the friendly group is then ignored.
    const spatial_supergroup* friends = weigh_supergroups(state, team, &threat, &threatened);
    bool                      has_anchor = false;
    world_point2d             anchor = {0, 0};
    world_distance            anchor_radius = 0;
    if (state.flags & follow_flag_escorting) {
        const int16_t escort = choose_escort(state, escorts, escort_count, threat, threatened);
        has_anchor = escort != -1;
        if (has_anchor)
            anchor = unit_position(escort);
    } else if (friends) {
        has_anchor = true;
        anchor = friends->centre;
        anchor_radius = friends->radius;
    }

    // far stays true without an anchor, so a retreat is saved as far too. Finding an anchor later
    // does not fire 'acfa' until the units have first come near.
    bool far = true, retreating = false;
    if (has_anchor) {
        // Under threat the units go to the anchor's side away from the enemy. Otherwise they keep
        // to the side they are already on.
        const angle direction = threatened ? arctangent(threat.x, threat.y)
                                           : arctangent(state.centre.x - anchor.x,
                                                        state.centre.y - anchor.y);
        // An anchor radius of 1000 and a distance of 256 make a reach of 1256. The shift by 14
        // removes the scale of the sine and cosine, and 64 bits hold the product before it.
        const int64_t reach = int64_t{anchor_radius} + state.distance;
        const world_point2d destination = {
            int32_t(anchor.x + ((reach * cosine_of(direction)) >> 14)),
            int32_t(anchor.y + ((reach * sine_of(direction)) >> 14))};
        // Compares with the last destination ordered, not the last one computed, so slow drift
        // adds up: two shifts of 300 the same way make 600, which exceeds 512 and brings a new
        // order. Smaller moves leave the current order undisturbed.
        if (!(state.flags & follow_flag_ordered) ||
            distance2d(&destination, &state.destination) > follow_reorder_distance) {
            // Adding 0x8000 turns the direction by half a circle, so the units arrive facing back
            // past the anchor, towards any threat.
            const movement_command_data data = {movement_flag_final_facing, 0,
                                                angle(direction + 0x8000), 0};
            issue_movement_command(command_issuer_script, &data, subject_count, subjects, 1,
                                   &destination);
            state.destination = destination;
        } else if (state.flags & follow_flag_stop) {
            // Holding is set only on a trigger that issued no new move, so it does not meet a
            // fresh order.
            for (int16_t n = 0; n < subject_count; n++)
                get_monster(subjects[n])->flags |= monster_flag_holding;
        }
        far = distance2d(&state.centre, &state.destination) >
              ((was & follow_flag_far) ? follow_still_far_distance : follow_far_distance);
    } else {
        // The retreat is ordered again on every trigger without an anchor, while 'acab' fires only
        // on the first of them.
        const general_command_data data = {0, general_command_retreat};
        issue_general_command(command_issuer_script, &data, subject_count, subjects);
        retreating = true;
    }
    if (retreating && !(was & follow_flag_retreating))
        for_each_map_action_in_parameter(activate_map_action, action_index, 'acab');
    else if (far && !(was & follow_flag_far))
        for_each_map_action_in_parameter(activate_map_action, action_index, 'acfa');
    state.flags &= ~(follow_flag_far | follow_flag_retreating);
    state.flags |= follow_flag_ordered | (far ? follow_flag_far : 0) |
                   (retreating ? follow_flag_retreating : 0);
    // The only place where the state is stored; a return added above it would lose the new flags
    // and destination.
    set_map_action_parameter(action_index, '!glb', map_action_parameter_string, sizeof state,
                             &state);
    return 0;
}

namespace {

// Rings 0 to 19 cover a square of at most 39 by 39 cells.
constexpr int16_t maximum_free_cell_ring = 19;

// A cell without a model or a shown solid object.
bool is_cell_free(int32_t x, int32_t y)
{
    const mesh_cell* cell = get_mesh_cell(x, y);
    if (cell->model_index != -1)
        return false;
    // Walks the cell's linked objects until get_object returns null. Only an object that is solid
    // and has a shape blocks the cell; one with both flags set does not.
    for (const object_data* object = get_object(cell->first_object); object;
         object = get_object(object->next_object))
        if ((object->flags & (object_flag_no_shape | object_flag_solid)) == object_flag_solid)
            return false;
    return true;
}

// The centre of the first free cell in square rings around the point's cell,
// each ring's left and right columns top to bottom, then its top and bottom
// rows left to right; false when no ring within reach has one.
bool find_free_cell_near(const world_point2d& around, world_point2d* found)
{
    const int32_t width = get_mesh_width(), height = get_mesh_height_in_cells();
    // A point outside the map starts the search from the nearest edge cell.
    const int32_t centre_x = std::clamp(around.x >> mesh_cell_shift, 0, width - 1);
    const int32_t centre_y = std::clamp(around.y >> mesh_cell_shift, 0, height - 1);
    // Writes found only on success, so a caller can preset it with a fallback.
    const auto    take = [&](int32_t x, int32_t y) {
        if (!is_cell_free(x, y))
            return false;
        *found = {x * mesh_cell_world_size + mesh_cell_world_size / 2,
                  y * mesh_cell_world_size + mesh_cell_world_size / 2};
        return true;
    };
    for (int32_t half = 0; half <= maximum_free_cell_ring; half++) {
        // Clamping keeps every lookup inside the mesh. Near an edge it repeats cells already tried
        // but skips none: around column 2, ring 5 runs from column 0 to 7.
        const int32_t left = std::max(centre_x - half, 0), right = std::min(centre_x + half, width - 1);
        const int32_t top = std::max(centre_y - half, 0), bottom = std::min(centre_y + half, height - 1);
        for (int32_t y = top; y <= bottom; y++)
            if (take(left, y) || take(right, y))
                return true;
        for (int32_t x = left; x <= right; x++)
            if (take(x, top) || take(x, bottom))
                return true;
    }
    return false;
}

// Mode 1: the subjects' unit markers go to a free cell beside the team's
// largest supergroup, facing it, so that units made from them later start
// there.
void move_markers_beside_team(int16_t action_index, int32_t team)
{
    const spatial_supergroup* largest = nullptr;
    // Size is the number of units, not strength. The strict comparison keeps the earlier group on
    // a tie.
    for (const spatial_supergroup* group = first_spatial_supergroup; group; group = group->next)
        if (group->team == team && (!largest || group->unit_count > largest->unit_count))
            largest = group;
    if (!largest)
        return;
    // The fallback when no free cell is found, which is why the search's result is not tested.
    world_point2d point = largest->centre;
    find_free_cell_near(largest->centre, &point);
    const int16_t height = get_mesh_height(&largest->centre, mesh_height_ground);
    const angle   facing = arctangent(largest->centre.x - point.x, largest->centre.y - point.y);
    // These stay identifiers, since markers are looked up by them; subjects therefore need no
    // monster to exist yet. Those without a unit marker are skipped.
    int16_t       identifiers[maximum_subjects];
    const int32_t count = get_map_action_parameter_elements(
        action_index, 'subj', map_action_parameter_monster_identifier, identifiers,
        maximum_subjects);
    for (int32_t n = 0; n < count; n++) {
        marker_data* marker = find_marker(marker_type_unit, identifiers[n]);
        if (!marker)
            continue;
        marker->position = {point.x, point.y, height};
        marker->facing = facing;
    }
}

void remove_from_selection(int16_t unit)
{
    // The interface may supply no such procedure, in which case there is nothing to do.
    if (void (*remove)(int16_t) = get_command_interface_procedures()->remove_unit_from_selection)
        remove(unit);
}

// Mode 2: the units keep their places relative to each other, each clamped
// into the map so that a cell always lies under it.
void shift_units_to(int16_t action_index, const world_point2d& destination)
{
    int16_t       units[maximum_subjects];
    const int16_t count = get_map_action_units(action_index, 'subj', units, maximum_subjects);
    if (count == 0)
        return;
    // One offset serves all the units. With units at x 1000 and 3000 the centre is 2000, so a
    // destination of 10000 shifts them by 8000, to 9000 and 11000.
    const world_point2d centre = get_monsters_bounding_box_center(units, count);
    const int64_t       dx = int64_t{destination.x} - centre.x;
    const int64_t       dy = int64_t{destination.y} - centre.y;
    const int64_t       limit = int64_t{INT32_MAX};
    for (int16_t n = 0; n < count; n++) {
        remove_from_selection(units[n]);
        const int16_t object_index = get_monster(units[n])->object;
        object_data*  object = get_object(object_index);
        // Done while the object still has its old position, and undone once the new one is set, so
        // that the cell's list and the position agree.
        remove_object_from_cell(object_index);
        // The sum is clamped in 64 bits before it is narrowed, because clamp_into_map only sees
        // the 32-bit result.
        world_point2d moved = {int32_t(std::clamp(object->position.x + dx, -limit, limit)),
                               int32_t(std::clamp(object->position.y + dy, -limit, limit))};
        clamp_into_map(&moved);
        object->position = {moved.x, moved.y, get_mesh_height(&moved, mesh_height_ground)};
        add_object_to_cell(object_index);
    }
}

// Mode 3: subject i takes target i's place, body and standing; the target
// keeps its place but loses its first standing byte and its experience.
void take_places_of_targets(int16_t action_index)
{
    int16_t       subjects[maximum_subjects], targets[maximum_subjects];
    const int16_t subject_count = get_map_action_units(action_index, 'subj', subjects,
                                                       maximum_subjects);
    const int16_t target_count = get_map_action_units(action_index, 'targ', targets,
                                                      maximum_subjects);
    // Pairs go by position in the two lists and stop at the shorter: 5 subjects and 3 targets move
    // the first 3 subjects only.
    for (int16_t n = 0; n < std::min(subject_count, target_count); n++) {
        monster_data*       subject = get_monster(subjects[n]);
        monster_data*       target = get_monster(targets[n]);
        object_data*        body = get_object(subject->object);
        const object_data*  place = get_object(target->object);
        remove_from_selection(subjects[n]);
        remove_object_from_cell(subject->object);
        body->position = place->position;
        body->velocity = place->velocity;
        body->facing = place->facing;
        body->elevation = place->elevation;
        add_object_to_cell(subject->object);
        // Fields are copied singly, not as a whole object, so the subject keeps its own flags and
        // its own next_object link in the cell's list.
        body->scale = place->scale;
        body->radius = place->radius;
        body->bottom = place->bottom;
        body->top = place->top;
        body->collection = place->collection;
        body->sequence = place->sequence;
        body->frame = place->frame;
        body->tick = place->tick;
        body->ticks_per_frame = place->ticks_per_frame;
        body->view = place->view;
        body->transfer_mode = place->transfer_mode;
        body->transfer_phase = place->transfer_phase;
        body->transfer_period = place->transfer_period;
        body->vitality = place->vitality;
        body->maximum_vitality = place->maximum_vitality;
        subject->battles_survived = target->battles_survived;
        subject->name_index = target->name_index;
        subject->direction_mask = target->direction_mask;
        subject->ammunition = target->ammunition;
        subject->experience = target->experience;
        std::memcpy(subject->name, target->name, sizeof subject->name);
        // Cleared only after the subject has its copies; done earlier, the subject would receive
        // zeros.
        target->battles_survived = 0;
        target->experience = 0;
    }
}

} // namespace

int16_t teleport_monsters_action_proc(int16_t action_index)
{
    int32_t       team = 0;
    world_point2d destination;
    // The mode follows from which parameter is present, 'team' before 'dest'. Presence is tested
    // and not the value, so team 0 works too. The status is success even when nothing was moved.
    if (get_map_action_parameter_long(action_index, 'team', map_action_parameter_integer, &team, 0))
        move_markers_beside_team(action_index, team);
    else if (get_map_action_parameter_point2d(action_index, 'dest', &destination, 0))
        shift_units_to(action_index, destination);
    else
        take_places_of_targets(action_index);
    return map_action_status_succeeded;
}
