/*
 * Sorts the map's units into groups of near neighbours with the same team and type, then joins
 * touching groups of one team into supergroups. Both lists lie one after the other in a single
 * buffer, and a group_buffer carries the next free offset and the budget spent from the first pass
 * to the second. Groups must come first, because supergroups are found by walking their list and
 * marking each group taken. Each build starts again at the front of the buffer, so pointers into
 * an earlier build must not be kept. The search at the end only reads the group list.
 */
#include "scripting/spatial_groups.h"

#include <bitset>
#include <cstddef>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "game/players.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/markers.h"
#include "world/mesh.h"
#include "world/objects.h"

static constexpr const char* spatial_groups_source = "spatial_groups";

// The budget both lists share, and what one record costs of it.
static constexpr int32_t spatial_group_budget = 0x6000;
// These are charges against the budget, not the records' real sizes. A group of 3 units is charged
// 56 + 6 = 62, and 400 groups of one unit 23200, which leaves 1376, enough for 43 supergroups.
static constexpr int32_t spatial_group_record_cost = 56;
static constexpr int32_t spatial_supergroup_record_cost = 32;
// Room for a group of every unit on the map: a group is only started with
// that much left, so that the fill never checks the budget.
static constexpr int32_t spatial_group_reserve =
    spatial_group_record_cost + 2 * maximum_monsters_per_map;

// Tested before each member's surroundings are searched, not for each unit added, so a group can
// end with more than 30 members.
static constexpr int16_t group_fill_limit = 30;
// Counts the group that starts the supergroup, so at most 15 others add to its sums.
static constexpr int16_t supergroup_queue_size = 16;
// Measured between the edges of the two groups, that is, with both radii taken off the distance of
// the centres.
static constexpr int32_t supergroup_centre_gap = 2048;
static constexpr int32_t supergroup_unit_gap = 768;

// Marker flag of units that never join a group.
static constexpr uint32_t unit_marker_flag_ungrouped = 0x800;
// Tested on the unit that starts a group; neighbours are compared by team and unit type.
static constexpr int16_t  ungrouped_monster_class = 5;

// Supergroups follow groups in the same buffer, so each record is rounded up to the group's
// alignment, which has to suit both types.
static constexpr size_t record_alignment = alignof(spatial_group);
static_assert(alignof(spatial_supergroup) <= record_alignment);

static constexpr size_t align_record(size_t size)
{
    // Rounds up to a multiple of the alignment, which must be a power of two for the mask to work:
    // with 8, a size of 61 becomes 68 and is masked down to 64.
    return (size + record_alignment - 1) & ~(record_alignment - 1);
}

// The member list is the tail of the record and takes two bytes a unit, so the size is measured
// from where the list starts and not by sizeof.
static constexpr size_t real_group_size(int32_t members)
{
    return align_record(offsetof(spatial_group, members) + 2 * size_t(members));
}

// Every group has a member, every supergroup a group and every unit one
// group, so 400 of each with 400 members in all is the most the budget can
// ever let in, whatever the size of this machine's records (a record's
// alignment adds less than record_alignment to it).
static constexpr size_t real_buffer_size =
    maximum_monsters_per_map * (align_record(offsetof(spatial_group, members)) + record_alignment +
                                align_record(sizeof(spatial_supergroup))) +
    2 * size_t{maximum_monsters_per_map};
static_assert(real_buffer_size >= size_t(spatial_group_budget));

// Both lists point into the buffer and are replaced by each build.
spatial_group*      first_spatial_group = nullptr;
spatial_supergroup* first_spatial_supergroup = nullptr;

static uint8_t* buffer = nullptr;

void initialize_spatial_groups()
{
    if (buffer)
        return;
    buffer = static_cast<uint8_t*>(allocate_block(int64_t(real_buffer_size)));
    if (!buffer)
        report_error(error_out_of_memory, spatial_groups_source, __LINE__,
                     "couldn't allocate #%d bytes for spatial groups buffer",
                     int32_t(real_buffer_size));
}

// The old lists name units of the previous map, so they are dropped here; the buffer itself is
// kept for the next build.
void initialize_spatial_groups_for_new_map()
{
    first_spatial_group = nullptr;
    first_spatial_supergroup = nullptr;
}

// The buffer stays allocated, and initialize_spatial_groups returns at once while it exists.
void dispose_spatial_groups() {}

// ---- Building ----

typedef std::bitset<maximum_monsters_per_map> unit_set;

// Where the next record goes, and what the records so far cost of the
// budget.
struct group_buffer
{
    // The offset counts real bytes and the cost counts budget charges. They advance separately, so
    // that the amount of grouping allowed does not depend on this machine's record sizes.
    size_t  offset;
    int32_t cost;

    int32_t left() const { return spatial_group_budget - cost; }
};

// Units whose marker (the first that names them, as every marker lookup
// finds it) carries the flag that keeps them out of groups.
static void mark_ungrouped_units(unit_set* ungrouped)
{
    unit_set        seen;
    marker_iterator iterator;
    begin_marker_iteration(&iterator, marker_type_unit, -1, -1);
    while (const marker_data* marker = next_marker(&iterator)) {
        const int16_t unit = marker->created_index;
        if (unit < 0 || unit >= maximum_monsters_per_map || seen[size_t(unit)])
            continue;
        seen[size_t(unit)] = true;
        if (marker->flags & unit_marker_flag_ungrouped)
            (*ungrouped)[size_t(unit)] = true;
    }
}

// The unit, when it is in use, shown, and not kept out of groups.
static const monster_data* get_groupable_monster(int16_t unit, const unit_set& excluded,
                                                 const object_data** object)
{
    // The range test has to come first, since indexing a bitset does not check its bounds.
    if (unit < 0 || unit >= maximum_monsters_per_map || excluded[size_t(unit)])
        return nullptr;
    const monster_data* monster = get_monster(unit);
    *object = monster ? get_object(monster->object) : nullptr;
    if (!*object || ((*object)->flags & object_flag_no_shape))
        return nullptr;
    return monster;
}

// The first of three cells around a cell, kept inside the map; a map of
// fewer than three cells gives its whole width.
static int32_t get_block_start(int32_t cell, int32_t size)
{
    // On a map 10 cells wide, cell 9 gives 8, which is pulled back to 7, so cells 7 to 9 are
    // searched. Cell 0 gives -1, which becomes 0.
    int32_t start = cell - 1;
    if (start > size - 3)
        start = size - 3;
    return start < 0 ? 0 : start;
}

// Adds to the group every groupable unit of the seed's team and type in the
// 3 × 3 cells around the member.
static void take_neighbours(spatial_group* group, int16_t member, unit_set* excluded)
{
    const monster_data* member_monster = get_monster(member);
    const object_data*  member_object =
        member_monster ? get_object(member_monster->object) : nullptr;
    const int32_t width = get_mesh_width(), height = get_mesh_height_in_cells();
    if (!member_object || width <= 0 || height <= 0)
        return;
    const int32_t left = get_block_start(member_object->position.x >> mesh_cell_shift, width);
    const int32_t top = get_block_start(member_object->position.y >> mesh_cell_shift, height);
    // The second bound matters on a map of fewer than three cells, where the block would run past
    // the edge.
    for (int32_t y = top; y < top + 3 && y < height; y++) {
        for (int32_t x = left; x < left + 3 && x < width; x++) {
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1;) {
                const object_data* object = get_object(index);
                if (!object)
                    break;
                // Moved on before any of the tests below, since their continue statements would
                // otherwise visit the same object forever.
                index = object->next_object;
                if (object->owner_kind != object_owner_unit)
                    continue;
                const object_data*  unit_object = nullptr;
                const monster_data* monster =
                    get_groupable_monster(object->owner_index, *excluded, &unit_object);
                // A unit may own other objects, so only the one its monster record names is
                // accepted. That ties the unit to the cell where it really stands.
                if (!monster || unit_object != object || monster->team != group->team ||
                    monster->unit_definition != group->unit_type)
                    continue;
                (*excluded)[size_t(object->owner_index)] = true;
                // The unit was marked just before, so it enters one group only and the count can't
                // pass the number of units the reserve has room for. The caller is looping over
                // this same list and will search around the new member in turn.
                group->members[group->member_count++] = object->owner_index;
            }
        }
    }
}

// The direction of a vector whose parts may not fit 32 bits: both are halved
// until they do, which keeps the direction.
static angle get_wide_direction(int64_t x, int64_t y)
{
    // Both parts are halved together to keep their ratio: 2^31 and 2^30 take two rounds and become
    // 2^29 and 2^28.
    while (x > 0x3FFFFFFF || x < -0x3FFFFFFF || y > 0x3FFFFFFF || y < -0x3FFFFFFF) {
        x >>= 1;
        y >>= 1;
    }
    return arctangent(int32_t(x), int32_t(y));
}

// Needs at least one member, because the sums are divided by the count. Members have already
// passed get_groupable_monster, so their monster and object are looked up without a test.
static void compute_group_fields(spatial_group* group, const monster_definition* definition)
{
    int64_t sum_x = 0, sum_y = 0, sum_i = 0, sum_j = 0, sum_cosine = 0, sum_sine = 0;
    int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
    for (int16_t index = 0; index < group->member_count; index++) {
        const object_data*   object = get_object(get_monster(group->members[index])->object);
        const world_point3d& position = object->position;
        sum_x += position.x;
        sum_y += position.y;
        min_x = position.x < min_x ? position.x : min_x;
        max_x = position.x > max_x ? position.x : max_x;
        min_y = position.y < min_y ? position.y : min_y;
        max_y = position.y > max_y ? position.y : max_y;
        sum_i += object->velocity.i;
        sum_j += object->velocity.j;
        // Facings are averaged as vectors because angles wrap round: 350 and 10 degrees should
        // give 0, where a plain mean would give 180.
        sum_cosine += cosine_of(object->facing);
        sum_sine += sine_of(object->facing);
    }
    const int32_t count = group->member_count;
    group->centre = {int32_t(sum_x / count), int32_t(sum_y / count)};
    // The radius is the greatest extent along one axis, not a true distance. With x at 0, 0 and
    // 300 and equal y, the centre is at 100 and the radius 200. A unit lying diagonally can be
    // farther off than that.
    int64_t radius = int64_t{max_x} - group->centre.x;
    for (int64_t extent : {int64_t{group->centre.x} - min_x, int64_t{max_y} - group->centre.y,
                           int64_t{group->centre.y} - min_y})
        radius = extent > radius ? extent : radius;
    group->radius = clamp_wide_to_int16(radius);
    group->facing = get_wide_direction(sum_cosine, sum_sine);
    // All members are counted at the strength of the unit that started the group.
    group->strength = count * int32_t{definition->strength};
    group->reach = definition->threat_distance;
    group->velocity[0] = int16_t(sum_i / count);
    group->velocity[1] = int16_t(sum_j / count);
}

// Groups from the units in slot order; false when the buffer ran out.
static bool build_groups(group_buffer* space)
{
    unit_set grouped;
    // One set serves two purposes: it begins with the units kept out of groups and then collects
    // those already placed, so a single test skips both.
    mark_ungrouped_units(&grouped);
    // Points at the link to fill next, first the list head and then the last group's next, which
    // keeps the list in building order.
    spatial_group** tail = &first_spatial_group;
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
        const object_data*        object = nullptr;
        const monster_data*       monster = get_groupable_monster(unit, grouped, &object);
        const monster_definition* definition =
            monster ? get_monster_definition(monster->definition) : nullptr;
        if (!definition || definition->monster_class == ungrouped_monster_class)
            continue;
        // Groups finished so far stay linked and usable, but the false result keeps
        // build_supergroups from running.
        if (space->left() < spatial_group_reserve) {
            post_command_log_message("### spatial groups overflowed internal buffer");
            return false;
        }
        spatial_group* group = reinterpret_cast<spatial_group*>(buffer + space->offset);
        // Clears everything before the member list, so the count, flags, next and supergroup links
        // start at zero. The list itself is filled entry by entry.
        std::memset(group, 0, offsetof(spatial_group, members));
        group->team = monster->team;
        group->unit_type = monster->unit_definition;
        group->monster_definition = monster->definition;
        group->members[group->member_count++] = unit;
        grouped[size_t(unit)] = true;
        // Spreads outwards from the first unit: take_neighbours appends to the list this loop
        // walks, until no member brings in a new unit or the limit is reached.
        for (int16_t member = 0;
             member < group->member_count && group->member_count < group_fill_limit; member++)
            take_neighbours(group, group->members[member], &grouped);
        compute_group_fields(group, definition);
        // The offset moves only now, when the number of members is final. Until then the group
        // grows into the free end of the buffer, so no other record may be placed meanwhile.
        space->offset += real_group_size(group->member_count);
        space->cost += spatial_group_record_cost + 2 * group->member_count;
        *tail = group;
        tail = &group->next;
    }
    return true;
}

// Whether some unit of one group stands within the gap of some unit of the
// other, by the octagonal measure.
static bool are_groups_touching(const spatial_group* first, const spatial_group* second)
{
    for (int16_t a = 0; a < first->member_count; a++) {
        const monster_data* one = get_monster(first->members[a]);
        const object_data*  one_object = one ? get_object(one->object) : nullptr;
        if (!one_object)
            continue;
        for (int16_t b = 0; b < second->member_count; b++) {
            const monster_data* other = get_monster(second->members[b]);
            const object_data*  other_object = other ? get_object(other->object) : nullptr;
            if (!other_object)
                continue;
            int64_t dx = int64_t{one_object->position.x} - other_object->position.x;
            int64_t dy = int64_t{one_object->position.y} - other_object->position.y;
            dx = dx < 0 ? -dx : dx;
            dy = dy < 0 ? -dy : dy;
            // The longer side plus half the shorter stands in for the distance. Sides of 600 and
            // 300 give 750, which touches; 600 and 400 give 800, which does not.
            const int64_t measure = dx > dy ? dx + dy / 2 : dy + dx / 2;
            if (measure < supergroup_unit_gap)
                return true;
        }
    }
    return false;
}

static bool may_join_supergroup(const spatial_group* queued, const spatial_group* candidate)
{
    // Two groups of the same type never join directly, but both may join through a group of
    // another type, since the comparison is with the queued group and not with the first one.
    if ((candidate->flags & spatial_group_taken) || candidate->team != queued->team ||
        candidate->unit_type == queued->unit_type)
        return false;
    // This cheap test spares most distant groups the comparison of every pair of units. Centres
    // 3000 apart with radii of 500 and 600 leave 1900, under the limit of 2048.
    const int32_t gap =
        distance2d(&queued->centre, &candidate->centre) - queued->radius - candidate->radius;
    return gap < supergroup_centre_gap && are_groups_touching(queued, candidate);
}

// The strength-weighted sums of a supergroup's counted groups.
struct supergroup_sums
{
    int64_t strength, x, y, i, j, cosine, sine;
    int32_t units;
};

// Each value is weighted by strength, so a strong group pulls the result towards itself: strength
// 10 at x 100 and strength 30 at x 500 give 16000 / 40 = 400.
static void add_group_to_sums(supergroup_sums* sums, const spatial_group* group)
{
    const int64_t strength = group->strength;
    sums->strength += strength;
    sums->units += group->member_count;
    sums->x += strength * group->centre.x;
    sums->y += strength * group->centre.y;
    sums->i += strength * group->velocity[0];
    sums->j += strength * group->velocity[1];
    sums->cosine += strength * cosine_of(group->facing);
    sums->sine += strength * sine_of(group->facing);
}

static void finish_supergroup(spatial_supergroup* supergroup, const supergroup_sums& sums,
                              spatial_group* const* counted, int16_t count)
{
    supergroup->strength = clamp_wide_to_int32(sums.strength);
    supergroup->unit_count = clamp_wide_to_int16(sums.units);
    // Without strength there is nothing to divide by; centre, velocity, facing, radius and reach
    // keep the zeros the record was cleared to.
    if (sums.strength == 0)
        return;
    supergroup->centre = {clamp_wide_to_int32(sums.x / sums.strength),
                          clamp_wide_to_int32(sums.y / sums.strength)};
    supergroup->velocity[0] = clamp_wide_to_int16(sums.i / sums.strength);
    supergroup->velocity[1] = clamp_wide_to_int16(sums.j / sums.strength);
    supergroup->facing = get_wide_direction(sums.cosine, sums.sine);
    // The count is at least one, as the starting group is always in the queue, so these starting
    // values never reach the clamps. Radius and reach are each a maximum of their own and may come
    // from different groups.
    int64_t radius = INT64_MIN, reach = INT64_MIN;
    for (int16_t index = 0; index < count; index++) {
        const int64_t distance = distance2d(&supergroup->centre, &counted[index]->centre);
        radius =
            distance + counted[index]->radius > radius ? distance + counted[index]->radius : radius;
        reach = distance + counted[index]->reach > reach ? distance + counted[index]->reach : reach;
    }
    supergroup->radius = clamp_wide_to_int16(radius);
    supergroup->reach = clamp_wide_to_int16(reach);
}

static void build_supergroups(group_buffer* space)
{
    spatial_supergroup** tail = &first_spatial_supergroup;
    for (spatial_group* group = first_spatial_group; group; group = group->next) {
        if (group->flags & spatial_group_taken)
            continue;
        // Supergroups get only what the groups left of the budget. When it runs out, those already
        // built stay linked and the remaining groups keep a null supergroup.
        if (space->left() < spatial_supergroup_record_cost) {
            post_command_log_message("### spatial supergroups overflowed internal buffer");
            return;
        }
        spatial_supergroup* supergroup =
            reinterpret_cast<spatial_supergroup*>(buffer + space->offset);
        std::memset(supergroup, 0, sizeof *supergroup);
        space->offset += align_record(sizeof *supergroup);
        space->cost += spatial_supergroup_record_cost;
        supergroup->team = group->team;
        // The first member of the starting group is the unit that group was begun with.
        supergroup->first_unit = group->members[0];
        group->flags |= spatial_group_taken;
        group->supergroup = supergroup;

        spatial_group*  queue[supergroup_queue_size] = {group};
        int16_t         queued = 1;
        supergroup_sums sums = {};
        // The queue grows while it is walked, so groups touching a newly joined group are found as
        // well, not only those touching the first.
        for (int16_t index = 0; index < queued; index++) {
            add_group_to_sums(&sums, queue[index]);
            for (spatial_group* other = queue[index]->next; other; other = other->next) {
                if (!may_join_supergroup(queue[index], other))
                    continue;
                // Past the queue's end a touching group is still taken, so
                // that it starts no supergroup of its own, but counts nothing.
                other->flags |= spatial_group_taken;
                other->supergroup = supergroup;
                if (queued < supergroup_queue_size)
                    queue[queued++] = other;
            }
        }
        // Only queued groups are passed on, the same ones the sums were made from, so that centre,
        // radius and strength describe one set.
        finish_supergroup(supergroup, sums, queue, queued);
        *tail = supergroup;
        tail = &supergroup->next;
    }
}

void build_spatial_groups()
{
    // Cleared before the buffer test, so callers find empty lists rather than old ones when there
    // is no buffer.
    first_spatial_group = nullptr;
    first_spatial_supergroup = nullptr;
    if (!buffer)
        return;
    group_buffer space = {0, 0};
    if (build_groups(&space))
        build_supergroups(&space);
}

// ---- Searching ----

static int64_t get_squared_distance(const world_point2d* point, const world_point2d* other)
{
    // Worked in 64 bits because a difference of 50000 already squares to 2500000000, beyond a
    // signed 32-bit value.
    const int64_t dx = int64_t{point->x} - other->x, dy = int64_t{point->y} - other->y;
    return dx * dx + dy * dy;
}

static angle get_direction_to(const world_point2d* from, const world_point2d* to)
{
    return get_wide_direction(int64_t{to->x} - from->x, int64_t{to->y} - from->y);
}

// Returns the first group in list order that passes, not the nearest, and null when none does.
// Candidates share the reference's team, so nothing is found when that team is the given one or
// allied with it.
spatial_group* find_spatial_group_in_direction(const world_point2d* point,
                                               const spatial_group* reference, int16_t team)
{
    const int64_t reference_distance = get_squared_distance(point, &reference->centre);
    // Both directions run from a group's centre to the point, so their difference tells how far
    // apart the two groups appear as seen from there.
    const angle   reference_direction = get_direction_to(&reference->centre, point);
    for (spatial_group* group = first_spatial_group; group; group = group->next) {
        const monster_definition* definition = get_monster_definition(group->monster_definition);
        if (group == reference || !definition || definition->monster_class != 0 ||
            group->team != reference->team || group->team == team ||
            are_teams_allied(group->team, team))
            continue;
        if (get_squared_distance(point, &group->centre) - group->radius < reference_distance &&
            angle_difference(get_direction_to(&group->centre, point), reference_direction) <= 8191)
            return group;
    }
    return nullptr;
}
