/*
 * Matches units with enemies in two steps: a unit first goes to the spatial group with the best
 * score, then to the member of that group with the best value. The update walks the added groups
 * from the newest and raises a spatial group's assigned ratio with each unit sent there, so
 * earlier choices lower the score that later units see. Groups and assignment nodes are carved in
 * turn from one buffer, which the clear gives back as a whole. Orders go out once the assignments
 * of the pass are complete.
 */
#include "units/attack_ai.h"

#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "game/players.h"
#include "scripting/map_actions.h"
#include "scripting/spatial_groups.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/objects.h"

static constexpr const char* attack_ai_source = "attack_ai";

// The budget of a pass, and what each record costs of it.
static constexpr int32_t attack_ai_budget = 8192;
// One group of 816 units costs 28 + 2 * 816 = 1660 and leaves room for 816 assignments at 8 each,
// 8188 in all. With 817 units the last assignment would no longer fit.
static constexpr int32_t attack_ai_group_cost = 28;
static constexpr int32_t attack_ai_node_cost = 8;

static constexpr int16_t maximum_preference_definitions = 32;
static constexpr int16_t attack_batch_size = 30;
static constexpr int32_t nearness_bonus = 10240;
// 1.5 in 16.16 fixed point, the form in which assigned_ratio is kept. An unassigned group scores
// 0x18000 >> 4 = 6144, as much as 12 cells of nearness at 512 to a cell.
static constexpr fixed   balanced_ratio = 0x18000;
// Definition flags that make one kind prefer the other.
static constexpr uint32_t monster_flag_prefers_engaging = 0x40;
static constexpr uint32_t monster_flag_always_engaged = 0x80;
static constexpr uint16_t attack_ai_command_flags = 0x04;
static constexpr int32_t  attack_ai_issuer = -2;

struct attack_ai_group
{
    int16_t          unit_count;
    attack_area      area;
    attack_ai_group* next;
    int16_t          units[];
};

struct attack_ai_assignment_node
{
    int16_t                    unit;
    attack_ai_assignment_node* next;
};

static constexpr size_t record_alignment = alignof(attack_ai_group);
static_assert(alignof(attack_ai_assignment_node) <= record_alignment);

// Rounds up to a multiple of the alignment, which has to be a power of two for the mask to work:
// with 8, a size of 30 gives 37 & ~7 = 32.
static constexpr size_t align_record(size_t size)
{
    return (size + record_alignment - 1) & ~(record_alignment - 1);
}

// No record here is more than twice its cost (a group of n units costs 28 +
// 2n, its header and alignment take less than 56), so a buffer of twice the
// budget holds whatever the budget lets in.
static constexpr size_t real_buffer_size = 2 * size_t{attack_ai_budget};
static_assert(align_record(offsetof(attack_ai_group, units)) + record_alignment <=
              2 * size_t{attack_ai_group_cost});
static_assert(align_record(sizeof(attack_ai_assignment_node)) <= 2 * size_t{attack_ai_node_cost});

struct attack_ai_globals
{
    attack_ai_group* first_group; // the newest
    int32_t          bytes_used;  // of the budget
    // Offset of the next record in buffer. It is kept apart from bytes_used, which decides whether
    // a record fits, because the real sizes depend on the machine's pointers.
    size_t           real_bytes_used;
    bool             preferences_wanted;
    int32_t          preferences[maximum_preference_definitions][maximum_preference_definitions];
    alignas(record_alignment) uint8_t buffer[real_buffer_size];
};

// Null until the start-up allocation succeeds. The public functions test it before they use it,
// and the static helpers rely on that test.
static attack_ai_globals*        globals = nullptr;
static attack_ai_order_procedure order_procedure = nullptr;

void initialize_attack_ai()
{
    if (globals)
        return;
    globals = static_cast<attack_ai_globals*>(allocate_block(sizeof(attack_ai_globals)));
    if (!globals) {
        report_error(error_out_of_memory, attack_ai_source, __LINE__,
                     "couldn't allocate #%d bytes for attack ai globals",
                     int32_t{sizeof(attack_ai_globals)});
        return;
    }
    std::memset(globals, 0, sizeof *globals);
}

void initialize_attack_ai_for_new_map()
{
    if (!globals)
        return;
    clear_attack_ai_groups();
    // Just a mark: the table is filled by the next update, so the new map's monster definitions
    // have to be in place by then.
    globals->preferences_wanted = true;
}

void dispose_attack_ai() {}

void clear_attack_ai_groups()
{
    if (!globals)
        return;
    // Resetting the list and the counters is enough, as take_buffer_space zeroes a record's bytes
    // when it hands them out.
    globals->first_group = nullptr;
    globals->bytes_used = 0;
    globals->real_bytes_used = 0;
}

// Room for a record of that cost and real size, or null after the message.
static void* take_buffer_space(int32_t cost, size_t size)
{
    if (globals->bytes_used + cost > attack_ai_budget) {
        post_command_log_message("### overwrote attack ai buffer");
        return nullptr;
    }
    void* record = globals->buffer + globals->real_bytes_used;
    std::memset(record, 0, size);
    globals->bytes_used += cost;
    globals->real_bytes_used += align_record(size);
    return record;
}

void add_attack_ai_group(const int16_t* unit_indexes, int16_t count, const attack_area* area)
{
    if (!globals || count < 1)
        return;
    auto* group = static_cast<attack_ai_group*>(take_buffer_space(
        attack_ai_group_cost + 2 * count, offsetof(attack_ai_group, units) + 2 * size_t(count)));
    if (!group)
        return;
    group->unit_count = count;
    group->area = *area;
    std::memcpy(group->units, unit_indexes, 2 * size_t(count));
    // Pushed at the front, so the newest group's units choose first. When the budget runs short,
    // it is the units of the oldest groups that go without an assignment.
    group->next = globals->first_group;
    globals->first_group = group;
}

void add_player_units_to_attack_ai(int16_t team)
{
    int16_t units[maximum_monsters_per_map];
    int16_t count = 0;
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
        const monster_data* monster = get_monster(unit);
        if (monster && !(monster->flags & monster_flag_out_of_play) &&
            (team == -1 || monster->team == team))
            units[count++] = unit;
    }
    attack_area area;
    initialize_attack_area(&area);
    add_attack_ai_group(units, count, &area);
}

void initialize_attack_area(attack_area* area)
{
    *area = {attack_area_unlimited, {0, 0}, 0};
}

void initialize_attack_area_from_action(attack_area* area, int16_t action_index)
{
    initialize_attack_area(area);
    map_action_parameter_reference radius;
    // Each early return leaves the area unlimited: no action, no such parameter, or one that does
    // not hold exactly two elements.
    if (action_index == -1 ||
        !find_map_action_parameter(&radius, action_index, 0, 'radi',
                                   map_action_parameter_world_distance) ||
        radius.count != 2)
        return;
    const auto* elements = static_cast<const uint8_t*>(get_map_action_parameter_data(&radius));
    if (!elements)
        return;
    std::memcpy(&area->radius, elements + sizeof(int32_t), sizeof(int32_t));
    area->flags &= ~attack_area_unlimited;
}

// ---- Preferences ----

static void compute_attack_preferences()
{
    std::memset(globals->preferences, 0, sizeof globals->preferences);
    for (int16_t attacker = 0; attacker < maximum_preference_definitions; attacker++) {
        const monster_definition* first = get_monster_definition(attacker);
        for (int16_t target = 0; first && target < maximum_preference_definitions; target++) {
            const monster_definition* second = get_monster_definition(target);
            if (!second)
                continue;
            // A slower target is preferred: a lead of 4 in walking speed gives 512, worth one cell
            // of nearness, and a faster target gives a negative value. The bonus of 1024 below
            // equals a lead of 8, or two cells.
            int32_t preference = (int32_t{first->walking_speed} - second->walking_speed) * 128;
            if ((first->flags & monster_flag_prefers_engaging) &&
                (second->flags & monster_flag_always_engaged))
                preference += 1024;
            globals->preferences[attacker][target] = preference;
        }
    }
}

int32_t get_attack_preference(int16_t attacker_definition, int16_t target_definition)
{
    if (!globals || attacker_definition < 0 ||
        attacker_definition >= maximum_preference_definitions || target_definition < 0 ||
        target_definition >= maximum_preference_definitions)
        return 0;
    return globals->preferences[attacker_definition][target_definition];
}

// ---- Choosing targets ----

static world_point2d get_object_point(const object_data* object)
{
    return {object->position.x, object->position.y};
}

// How much nearer than the bonus distance something is; never below 0.
static int32_t get_nearness(world_distance distance)
{
    // A negative distance, from inside a group's radius, goes above the bonus: -512 gives 10752,
    // while 2048 gives 8192.
    return distance < nearness_bonus ? nearness_bonus - distance : 0;
}

static void assign_attack_ai_target_group(const attack_ai_group* group, int16_t unit)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* definition =
        monster ? get_monster_definition(monster->definition) : nullptr;
    const object_data* object = monster ? get_object(monster->object) : nullptr;
    if (!definition || !object)
        return;
    // Units of class 0 that carry both flags keep their target: they take no assignment and add no
    // strength to a group.
    const uint32_t near_target = monster_flag_has_target | monster_flag_target_near;
    if (definition->monster_class == 0 && (monster->flags & near_target) == near_target)
        return;
    const world_point2d position = get_object_point(object);
    spatial_group*      best = nullptr;
    int64_t             best_score = -1;
    for (spatial_group* candidate = first_spatial_group; candidate; candidate = candidate->next) {
        if (candidate->team == monster->team || are_teams_allied(monster->team, candidate->team))
            continue;
        if (!(group->area.flags & attack_area_unlimited) &&
            distance2d(&group->area.centre, &candidate->centre) - candidate->radius >
                group->area.radius)
            continue;
        // Before nearness is added, an unassigned group has 6144, one at ratio 1.0 has 2048 and
        // one at 2.0 has -2048, so scores can be negative. Nearness is taken to the group's edge,
        // not its centre.
        const int64_t score =
            ((int64_t{balanced_ratio} - candidate->assigned_ratio) >> 4) +
            get_nearness(distance2d(&position, &candidate->centre) - candidate->radius);
        // The first candidate always replaces the starting -1, and so does the
        // next one whenever the best so far scored exactly -1.
        if (best_score == -1 || score > best_score) {
            best = candidate;
            best_score = score;
        }
    }
    if (!best)
        return;
    best->assigned_strength += definition->strength;
    // Brought up to date after each unit, because the next unit's score reads it. Strength 30 sent
    // against 60 gives 0x8000 and lowers the first part of the score from 6144 to 4096. A group
    // without strength gets the largest ratio, which also avoids a division by zero.
    best->assigned_ratio =
        best->strength == 0
            ? fixed{0x7FFFFFFF}
            : clamp_wide_to_int32((int64_t{best->assigned_strength} * 65536) / best->strength);
    auto* node = static_cast<attack_ai_assignment_node*>(
        take_buffer_space(attack_ai_node_cost, sizeof(attack_ai_assignment_node)));
    if (!node)
        return;
    node->unit = unit;
    node->next = best->assigned_units;
    best->assigned_units = node;
}

// Members whose units are gone leave the group, the others keep their order.
static void drop_lost_members(spatial_group* group)
{
    // Compacts the array in place; kept never passes index, so no member is overwritten before it
    // is read. choose_attack_ai_target relies on this having run, since it uses a member's record
    // without testing it for null.
    int16_t kept = 0;
    for (int16_t index = 0; index < group->member_count; index++) {
        if (get_monster(group->members[index]))
            group->members[kept++] = group->members[index];
    }
    group->member_count = kept;
}

// The member (its position in the group) the unit prefers; -1 for none.
static int16_t choose_attack_ai_target(int16_t unit, const spatial_group* group)
{
    const monster_data* monster = get_monster(unit);
    const object_data*  object = monster ? get_object(monster->object) : nullptr;
    if (!object)
        return -1;
    const world_point2d position = get_object_point(object);
    int16_t             best = -1;
    int64_t             best_value = -1;
    for (int16_t index = 0; index < group->member_count; index++) {
        const monster_data* member = get_monster(group->members[index]);
        const object_data*  member_object = get_object(member->object);
        if (!member_object)
            continue;
        const world_point2d member_position = get_object_point(member_object);
        // Preference and distance share one scale: a member 4 cells off gives 8192, while one 2
        // cells off with a preference of -1536 gives 9216 - 1536 = 7680 and loses.
        const int64_t       value =
            int64_t{get_attack_preference(monster->definition, member->definition)} +
            get_nearness(distance2d(&position, &member_position));
        if (best_value == -1 || value > best_value) {
            best = index;
            best_value = value;
        }
    }
    return best;
}

static void issue_attack_ai_orders(const int16_t* units, int16_t count, spatial_group* group)
{
    drop_lost_members(group);
    if (group->member_count == 0)
        return;
    int16_t targets[maximum_monsters_per_map];
    for (int16_t index = 0; index < count; index++)
        targets[index] = choose_attack_ai_target(units[index], group);
    // In set_monster_attack_target the flag 0x04 spares units that already follow a script target.
    const attack_command_data data = {attack_ai_command_flags};
    // A command names one member and at most 30 attackers: 65 units that chose the same member go
    // out as 30, 30 and 5. The extra round at index == count sends the remainder and reads no
    // unit.
    for (int16_t member = 0; member < group->member_count; member++) {
        int16_t batch[attack_batch_size];
        int16_t batch_count = 0;
        for (int16_t index = 0; index <= count; index++) {
            // A full batch, or the last one at the end, goes out.
            if (batch_count == attack_batch_size || (index == count && batch_count > 0)) {
                (order_procedure ? order_procedure : issue_attack_command)(
                    attack_ai_issuer, &data, batch_count, batch, 1, &group->members[member]);
                batch_count = 0;
            }
            if (index < count && targets[index] == member)
                batch[batch_count++] = units[index];
        }
    }
}

void update_attack_ai()
{
    if (!globals)
        return;
    if (globals->preferences_wanted) {
        compute_attack_preferences();
        globals->preferences_wanted = false;
    }
    // The old lists lead to nodes whose room may already hold new groups, so they are dropped
    // before the first assignment is made.
    for (spatial_group* group = first_spatial_group; group; group = group->next) {
        group->assigned_strength = 0;
        group->assigned_ratio = 0;
        group->assigned_units = nullptr;
    }
    for (const attack_ai_group* group = globals->first_group; group; group = group->next) {
        for (int16_t index = 0; index < group->unit_count; index++)
            assign_attack_ai_target_group(group, group->units[index]);
    }
    for (spatial_group* group = first_spatial_group; group; group = group->next) {
        int16_t units[maximum_monsters_per_map];
        int16_t count = 0;
        // A unit handed in through two groups has two nodes, so a list can be longer than the
        // number of units. The bound keeps the copy inside the array.
        for (const attack_ai_assignment_node* node = group->assigned_units;
             node && count < maximum_monsters_per_map; node = node->next)
            units[count++] = node->unit;
        if (count > 0)
            issue_attack_ai_orders(units, count, group);
    }
}

void describe_attack_ai_groups(char* text, size_t size)
{
    if (size == 0)
        return;
    text[0] = '\0';
    size_t length = 0;
    for (const attack_ai_group* group = globals ? globals->first_group : nullptr;
         group && length + 1 < size; group = group->next) {
        const int written = std::snprintf(
            text + length, size - length, "#%d units @(%3.2f,%3.2f) r==%3.2f\r", group->unit_count,
            group->area.centre.x / 512.0, group->area.centre.y / 512.0, group->area.radius / 512.0);
        if (written < 0)
            break;
        // snprintf returns the length the whole line would have had. With size 64, length 40 and
        // 30 written, 70 lies past the end, so length becomes 63 and the loop stops.
        length = length + size_t(written) < size ? length + size_t(written) : size - 1;
    }
}

void set_attack_ai_order_procedure_for_testing(attack_ai_order_procedure procedure)
{
    order_procedure = procedure;
}
