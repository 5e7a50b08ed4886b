/*
 * Carries commands out: the handlers decode a command, reduce its unit list to the units that may
 * obey, and write new orders into the monster records. The functions that set one unit's movement,
 * target or pick-up turn an order into flags, waypoints and targets; the group operations work out
 * who goes where or attacks whom and then call them. A command whose body cannot be read to its
 * end is dropped before it changes a unit or player. The last handlers order no units: they change
 * teams, alliances and formations, or pass content on to optional interface procedures.
 */
#include "units/command_execution.h"

#include "base/heap_sort.h"
#include "base/world_math.h"
#include "game/announcements.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/players.h"
#include "units/formations.h"
#include "units/monster_actions.h"
#include "units/monster_commands.h"
#include "units/monster_damage.h"
#include "units/monster_definitions.h"
#include "units/monster_initializers.h"
#include "units/monster_movement.h"
#include "units/monsters.h"
#include "world/mesh.h"
#include "world/objects.h"

#include <cstdlib>
#include <cstring>

// Tests may fix the pick-up test's answer; -1 asks the unit markers' own test.
static int32_t pick_up_flags_for_testing = -1;

void set_object_pick_up_flags_for_testing(int32_t flags)
{
    pick_up_flags_for_testing = flags;
}

static uint16_t find_object_pick_up_flags(int16_t unit, int16_t object_index, int16_t identifier)
{
    // 0 is a fixed answer too and makes set_monster_pick_up refuse the object; a negative value
    // returns to the real test.
    if (pick_up_flags_for_testing >= 0)
        return uint16_t(pick_up_flags_for_testing);
    return get_object_pick_up_flags(unit, object_index, identifier);
}

// Every order lets a unit held in place go.
static void release_monster_object(const monster_data* monster)
{
    if (object_data* object = get_object(monster->object))
        object->flags &= ~object_flag_held_in_place;
}

static void set_bit(uint32_t* flags, uint32_t bit, bool on)
{
    *flags = on ? *flags | bit : *flags & ~bit;
}

// The same for 16-bit fields. The bit arithmetic runs in int, so the result is narrowed back
// explicitly.
static void set_bit(uint16_t* flags, uint16_t bit, bool on)
{
    *flags = static_cast<uint16_t>(on ? *flags | bit : *flags & ~bit);
}

void set_monster_movement(int16_t unit, int16_t waypoint_count, const world_point2d* waypoints,
                          uint16_t movement_flags, angle final_facing)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    const object_data* object = get_object(monster->object);
    // A single waypoint at the unit's own position changes nothing at all, so whatever order the
    // unit had goes on.
    if (waypoint_count == 1 && object && waypoints[0].x == object->position.x &&
        waypoints[0].y == object->position.y)
        return;
    release_monster_object(monster);
    // Both masks drop the bits 0x200, 0x400 and 0x4000 of an earlier route or pick-up. Movement
    // flag 0x04 keeps 0x1D and 0x200000, which the attack functions below raise, so the marks of a
    // target survive the move; without it they are cleared too.
    if (movement_flags & 0x04) {
        monster->flags = (monster->flags & 0x7F27B17F) | 0x1022;
    } else {
        monster->flags = (monster->flags & 0x7F07B162) | 0x1022;
        monster->flags2 &= ~0x200;
    }
    // A negative count becomes 0 and one above 4 becomes 4, so of six waypoints the last two are
    // dropped.
    const int16_t count = waypoint_count < 0 ? 0 : waypoint_count > 4 ? 4 : waypoint_count;
    monster->current_waypoint = 0;
    monster->waypoint_count = static_cast<int8_t>(count);
    monster->final_facing = final_facing;
    for (int16_t n = 0; n < count; n++)
        monster->waypoints[n] = waypoints[n];
    // Either mask above has cleared 0x200 and 0x400, so they hold just what this order asks for.
    // Movement flag 0x01 counts with two or more waypoints, and 0x02 counts together with 0x01.
    if (count > 1 && (movement_flags & 0x01)) {
        monster->flags |= 0x200;
        if (movement_flags & 0x02)
            monster->flags |= 0x400;
    }
    // Written both ways, so the bit of an earlier move does not linger when this one lacks flag
    // 0x20.
    set_bit(&monster->flags2, 0x400, (movement_flags & 0x20) != 0);
}

// Gives the unit a target, or takes it away for -1, and drops its waypoints in both cases. A unit
// whose attack is under way ignores the order, and attack flag 0x04 also spares a unit that
// follows a script target.
void set_monster_attack_target(int16_t unit, uint16_t attack_flags, int16_t target_unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster || (monster->flags2 & monster_flag2_attack_under_way))
        return;
    const uint32_t old = monster->flags;
    if ((attack_flags & 0x04) && (old & monster_flag_target_is_unit) &&
        (old & monster_flag_script_target))
        return;
    release_monster_object(monster);
    monster->flags2 &= ~0x600;
    monster->flags = old & 0x7F07BF6F;
    if (target_unit == -1) {
        monster->flags &= ~monster_flag_target_is_unit;
    } else {
        // Naming the same unit again keeps the bits 0x20010100, which a new target clears, and
        // does not raise 0x8020. A repeated order thus leaves more of the attack's state in place
        // than a change of target.
        if (!(old & monster_flag_target_is_unit) || monster->target_unit != target_unit)
            monster->flags = (old & 0x5F06BE6F) | 0x8020;
        monster->flags |= 0x0F;
        // The masks above have cleared 0x200000, so after this it is set just when the present
        // order asks for it.
        if (attack_flags & 0x01)
            monster->flags |= 0x200000;
        set_bit(&monster->flags, monster_flag_special_ability, (attack_flags & 0x02) != 0);
    }
    monster->target_unit = target_unit;
    monster->waypoint_count = 0;
}

void set_monster_attack_location(int16_t unit, const world_point3d* point,
                                 uint16_t attack_location_flags)
{
    monster_data* monster = get_monster(unit);
    if (!monster || (monster->flags2 & monster_flag2_attack_under_way))
        return;
    const bool special = (attack_location_flags & 0x01) != 0;
    const bool skip_models = (attack_location_flags & 0x02) != 0;
    // The same point with the same two options is no new order and leaves the unit as it is, its
    // waypoints included. The height takes no part in the comparison.
    if ((monster->flags & monster_flag_has_target) && (monster->flags & monster_flag_target_is_point) &&
        monster->target_point.x == point->x && monster->target_point.y == point->y &&
        ((monster->flags & monster_flag_special_ability) != 0) == special &&
        ((monster->flags2 & monster_flag2_skips_models) != 0) == skip_models)
        return;
    monster->target_point = {point->x, point->y};
    monster->target_height = static_cast<int16_t>(point->z);
    release_monster_object(monster);
    // Clears bit 0x08 and raises 0x10, the reverse of what a unit target does, so the two kinds of
    // target replace each other.
    monster->flags = (monster->flags & 0x7F06BF77) | 0x8037;
    if (special)
        monster->flags |= monster_flag_special_ability;
    set_bit(&monster->flags2, monster_flag2_skips_models, skip_models);
    monster->flags2 &= ~0x400;
    monster->waypoint_count = 0;
}

void set_monster_pick_up(int16_t unit, int16_t object_index, int16_t object_identifier)
{
    monster_data* monster = get_monster(unit);
    // Tested before anything is written, so a unit that may not take the object keeps its present
    // order.
    if (!monster || !find_object_pick_up_flags(unit, object_index, object_identifier))
        return;
    release_monster_object(monster);
    monster->pick_up_object = object_index;
    monster->pick_up_identifier = object_identifier;
    monster->flags2 &= ~0x600;
    // Clears the target bits 0x1D, as a move without flag 0x04 does, and raises 0x4000, which the
    // movement and attack functions above clear again.
    monster->flags = (monster->flags & 0x7F07FF62) | 0x4022;
    monster->waypoint_count = 0;
}

void rename_monster(int16_t unit, const char* name)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    size_t length = 0;
    // Stops one short of the field's size, so a longer name is cut and still has room for its
    // terminator.
    while (length < sizeof monster->name - 1 && name[length])
        length++;
    std::memcpy(monster->name, name, length);
    monster->name[length] = '\0';
    monster->display_change_flags |= 0x01;
}

// Group operations.

static const object_data* get_monster_object_data(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    return monster ? get_object(monster->object) : nullptr;
}

// A unit without a record or an object counts as standing at 0, 0, so callers measure distances
// without a test of their own.
static world_point2d get_monster_position(int16_t unit)
{
    const object_data* object = get_monster_object_data(unit);
    return object ? world_point2d{object->position.x, object->position.y} : world_point2d{0, 0};
}

static int64_t squared_distance(const world_point2d& p, const world_point2d& q)
{
    // The squares need 64 bits: a difference of 60000 gives 3600000000, more than an int32_t
    // holds. No root is taken, since the results are just compared with each other.
    const int64_t dx = int64_t{p.x} - q.x, dy = int64_t{p.y} - q.y;
    return dx * dx + dy * dy;
}

// The element the group operations sort: a key and what it belongs to.
struct sort_key
{
    int64_t key;
    int16_t index;
};

int compare_keys_descending(const void* a, const void* b)
{
    // Compared rather than subtracted, because a 64-bit difference would not fit the int result.
    // Equal keys give 0, which leaves their order to heap_sort.
    const int64_t first = static_cast<const sort_key*>(a)->key;
    const int64_t second = static_cast<const sort_key*>(b)->key;
    return first > second ? -1 : first < second ? 1 : 0;
}

static world_point2d get_center(const int16_t* units, int16_t count)
{
    world_point2d center;
    get_monsters_center(count, units, &center);
    return center;
}

// The centre as one more waypoint; it takes the fourth's place when all four
// are used. Answers the new count.
static int16_t append_center_waypoint(world_point2d* waypoints, int16_t count,
                                      const world_point2d& center)
{
    // Two waypoints become three, with the centre at index 2. Four stay four, with the centre at
    // index 3 in place of the last waypoint.
    if (count >= maximum_command_waypoints)
        count = maximum_command_waypoints - 1;
    waypoints[count] = center;
    return static_cast<int16_t>(count + 1);
}

static angle direction_between(const world_point2d& from, const world_point2d& to)
{
    return arctangent(to.x - from.x, to.y - from.y);
}

static formation_layout_procedure layout_procedure = layout_formation;

void set_formation_layout_for_testing(formation_layout_procedure procedure)
{
    // Null restores the standard layout, so the pointer is never null and is called without a
    // test.
    layout_procedure = procedure ? procedure : layout_formation;
}

// Fills destinations with a row per waypoint and a column per slot, and with one facing per slot.
// waypoint_count may be at most maximum_command_waypoints, the size of the local copy, which is
// filled without a test for it; a negative count is taken as 0.
void compute_movement_destinations(const movement_command_data* data, int16_t player,
                                   const int16_t* units, int16_t count,
                                   const world_point2d* waypoints, int16_t waypoint_count,
                                   movement_destinations* destinations)
{
    world_point2d points[maximum_command_waypoints];
    int16_t       point_count = waypoint_count < 0 ? int16_t{0} : waypoint_count;
    std::memcpy(points, waypoints, sizeof(world_point2d) * size_t(point_count));
    const world_point2d center = get_center(units, count);
    if (data->flags & movement_flag_add_center)
        point_count = append_center_waypoint(points, point_count, center);
    // Leaves destinations unwritten. handle_movement_command turns away the commands that would
    // end here, so it does not read unset points.
    if (point_count == 0)
        return;
    const angle overall = (data->flags & movement_flag_final_facing)
                              ? data->facing
                              : direction_between(center, points[point_count - 1]);
    for (int16_t k = 0; k < point_count; k++) {
        world_point2d* row = destinations->points[k];
        if (data->flags & movement_flag_formation) {
            // On the way a formation faces the next waypoint, and at the last one it takes the
            // overall facing. In a loop the waypoints after the first face along the leg that
            // leads to them.
            angle facing = overall;
            if (point_count > 1 && (data->flags & movement_flag_loop))
                facing = k == 0 ? direction_between(points[0], points[point_count - 1])
                                : direction_between(points[k - 1], points[k]);
            else if (point_count > 1 && k < point_count - 1)
                facing = direction_between(points[k], points[k + 1]);
            // The one facings array is handed to the layout of each waypoint in turn, so what the
            // last layout writes there is what stays.
            layout_procedure(player, data->formation, &points[k], row, destinations->facings,
                             facing, count);
        } else {
            for (int16_t slot = 0; slot < count; slot++) {
                const world_point2d position = get_monster_position(units[slot]);
                // Outside a formation a unit keeps its offset from the centre: with the centre at
                // 1000, 1000 and a waypoint at 5000, 4000, a unit at 1200, 900 is sent to 5200,
                // 3900.
                row[slot] = {static_cast<world_distance>(points[k].x + (position.x - center.x)),
                             static_cast<world_distance>(points[k].y + (position.y - center.y))};
                destinations->facings[slot] = overall;
            }
        }
        // Done after the placing, because offsets and ranks can carry a slot past the bounds even
        // when the waypoint itself lies inside them.
        for (int16_t slot = 0; slot < count; slot++)
            clamp_command_point(&row[slot]);
    }
}

// True when the units already fill one formation of exactly this size and have not far to turn, so
// that they can stay in their slots. An empty list counts as kept.
bool formation_can_be_kept(const int16_t* units, int16_t count, const angle* facings)
{
    if (count <= 0)
        return true;
    const monster_data* first = get_monster(units[0]);
    if (!first)
        return false;
    bool    taken[maximum_command_units] = {};
    int32_t turned = 0;
    for (int16_t index = 0; index < count; index++) {
        // With one group, slots below count and no slot taken twice, the units fill the slots 0 to
        // count - 1 completely. The tests of slot and size stand before the look into taken and
        // keep that index inside the array.
        const monster_data* monster = get_monster(units[index]);
        // Two units in one slot (the group counter wrapped, or a unit named
        // twice) would leave another slot empty.
        if (!monster || monster->formation_group != first->formation_group ||
            monster->formation_slot < 0 || monster->formation_slot >= count ||
            count > maximum_command_units || taken[monster->formation_slot])
            return false;
        taken[monster->formation_slot] = true;
        // Each difference is divided before it is added, which makes the sum the mean turn: four
        // units that turn 0x5000 add 0x1400 apiece and pass the limit with the fourth.
        turned += angle_difference(monster->formation_facing, facings[index]) / count;
        if (turned > 0x4000)
            return false;
    }
    return true;
}

// A new formation: the slots farthest from the centre (nearest when the
// first rank takes everyone) choose first, each the nearest unit left.
static void assign_formation_slots(int16_t player, const movement_command_data* data,
                                   const int16_t* units, int16_t count,
                                   const movement_destinations* destinations,
                                   int16_t* slot_units)
{
    const bool          single = formation_fits(player, data->formation, count);
    // The new identifier, together with the slots and facings stored below, is what
    // formation_can_be_kept compares at the next move. A group mixed from this and an older
    // formation therefore gets new slots.
    const int16_t       group = new_formation_group_identifier();
    const world_point2d center = get_center(units, count);
    sort_key            slots[maximum_command_units];
    for (int16_t slot = 0; slot < count; slot++) {
        const int64_t distance = squared_distance(destinations->points[0][slot], center);
        // The sort is descending, so the sign turns the order round: distances 100, 400 and 900
        // come out as 900, 400, 100, and with negated keys as 100, 400, 900. The first waypoint's
        // row is the one measured.
        slots[slot] = {single ? -distance : distance, slot};
    }
    heap_sort(slots, count, sizeof(sort_key), compare_keys_descending);
    bool assigned[maximum_command_units] = {};
    for (int16_t order = 0; order < count; order++) {
        const int16_t slot = slots[order].index;
        int16_t       nearest = -1;
        int64_t       nearest_distance = 0;
        // There are as many slots as units and each slot takes one, so a free unit is left every
        // time and nearest is set before it is used as an index. Of equally near units the first
        // in the list wins.
        for (int16_t index = 0; index < count; index++) {
            if (assigned[index])
                continue;
            int64_t distance =
                squared_distance(get_monster_position(units[index]), destinations->points[0][slot]);
            if (nearest == -1 || distance < nearest_distance) {
                nearest = index;
                nearest_distance = distance;
            }
        }
        assigned[nearest] = true;
        slot_units[slot] = units[nearest];
        get_monster(units[nearest])->formation_slot = slot;
    }
    for (int16_t index = 0; index < count; index++) {
        monster_data* monster = get_monster(units[index]);
        monster->formation_group = group;
        monster->formation_facing = destinations->facings[index];
    }
}

void handle_movement_command(const command_header* command, int32_t issuer)
{
    command_reader        reader;
    movement_command_data data;
    command_unit_list     list;
    world_point2d         waypoints[maximum_command_waypoints];
    int16_t               waypoint_count = 0;
    // The parts share one reader and are read in the order they follow each other in the command;
    // the chain stops at the first read that fails.
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, movement_data_codes, &data) ||
        !read_command_unit_list(&reader, &list) ||
        !read_command_points(&reader, &waypoint_count, waypoints, maximum_command_waypoints))
        return;
    // Without a waypoint there would be no last one to face.
    if (waypoint_count == 0 && !(data.flags & movement_flag_add_center))
        return;
    // The first count places of list.units now hold the units that may obey. The code below uses
    // their records without testing for null.
    const int16_t count = take_orderable_monsters(command, &list, issuer, "movement");
    if (count == 0)
        return;
    const int16_t player = static_cast<int8_t>(command->player);
    if (data.flags & movement_flag_add_center)
        waypoint_count = append_center_waypoint(waypoints, waypoint_count,
                                                get_center(list.units, count));
    movement_destinations destinations;
    compute_movement_destinations(&data, player, list.units, count, waypoints, waypoint_count,
                                  &destinations);
    // slot_units[slot] is the unit sent to that slot's destinations. Without a formation the list
    // order serves, the same order in which compute_movement_destinations placed the units; in a
    // formation the slots decide.
    int16_t slot_units[maximum_command_units];
    if (!(data.flags & movement_flag_formation)) {
        std::memcpy(slot_units, list.units, sizeof(int16_t) * size_t(count));
    } else if (formation_can_be_kept(list.units, count, destinations.facings)) {
        // Fills every place below count, since formation_can_be_kept has just shown that the slots
        // differ and cover the whole range.
        for (int16_t index = 0; index < count; index++)
            slot_units[get_monster(list.units[index])->formation_slot] = list.units[index];
    } else {
        assign_formation_slots(player, &data, list.units, count, &destinations, slot_units);
    }
    // The destinations lie by waypoint and then by slot, so one unit's route is a column that has
    // to be gathered into an array first.
    for (int16_t slot = 0; slot < count; slot++) {
        world_point2d path[maximum_command_waypoints];
        for (int16_t k = 0; k < waypoint_count; k++)
            path[k] = destinations.points[k][slot];
        set_monster_movement(slot_units[slot], waypoint_count, path, data.flags,
                             destinations.facings[slot]);
    }
}

void handle_rotation_command(const command_header* command, int32_t issuer)
{
    command_reader        reader;
    rotation_command_data data;
    command_unit_list     list;
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, rotation_data_codes, &data) ||
        !read_command_unit_list(&reader, &list))
        return;
    clamp_command_point(&data.center);
    const int16_t count = take_orderable_monsters(command, &list, issuer, "rotation");
    for (int16_t index = 0; index < count; index++) {
        monster_data*      monster = get_monster(list.units[index]);
        const object_data* object = get_object(monster->object);
        if (!object)
            continue;
        // A unit on its way is turned by its current waypoint and final facing, a standing one by
        // its position and facing. Turning the goal lets several rotations add up, however far the
        // unit has come.
        const bool    has_waypoints = monster->waypoint_count > 0 &&
                                   monster->current_waypoint >= 0 && monster->current_waypoint < 4;
        const world_point2d position = {object->position.x, object->position.y};
        world_point2d reference =
            has_waypoints ? monster->waypoints[monster->current_waypoint] : position;
        const angle facing = static_cast<angle>(
            (has_waypoints ? monster->final_facing : object->facing) + data.rotation);
        // formation_can_be_kept measures the next turn from this facing, so a formation that has
        // been rotated can still keep its slots.
        monster->formation_facing = facing;
        // The turn is made in polar form: the distance to the centre stays and the direction gains
        // the rotation. With a distance of 1000 and a new direction whose cosine is TRIG_ONE, the
        // point lies at center.x + 1000.
        const int32_t distance = distance2d(&data.center, &reference);
        const angle   direction =
            static_cast<angle>(direction_between(data.center, reference) + data.rotation);
        const world_point2d point = {data.center.x + distance * cosine_of(direction) / TRIG_ONE,
                                     data.center.y + distance * sine_of(direction) / TRIG_ONE};
        // The single waypoint replaces the whole route, including waypoints the unit had still
        // ahead of it.
        set_monster_movement(list.units[index], 1, &point, data.flags, facing);
    }
}

// Attacks.

static void attack_single_target(uint16_t flags, const int16_t* attackers, int16_t attacker_count,
                                 const int16_t* targets, int16_t target_count)
{
    const world_point2d center = get_center(attackers, attacker_count);
    // Stays -1 when no target lies within the bounds tested below; the attackers ordered at the
    // end then lose their target and their waypoints.
    int16_t             target = -1;
    int64_t             nearest = 0;
    for (int16_t index = 0; index < target_count; index++) {
        const world_point2d position = get_monster_position(targets[index]);
        // A square that reaches 30720, or 60 cells of 512, to each side of the attackers' centre.
        // Exactly 30720 is already outside. The difference is taken in 64 bits so that it cannot
        // overflow.
        if (std::abs(int64_t{position.x} - center.x) >= 30720 ||
            std::abs(int64_t{position.y} - center.y) >= 30720)
            continue;
        const int64_t distance = squared_distance(position, center);
        if (target == -1 || distance < nearest) {
            target = targets[index];
            nearest = distance;
        }
    }
    for (int16_t index = 0; index < attacker_count; index++) {
        const monster_data* attacker = get_monster(attackers[index]);
        // Attackers that already have a unit or a point as their target are passed over and keep
        // both target and route.
        if ((flags & attack_flag_only_idle) &&
            (attacker->flags & (monster_flag_target_is_unit | monster_flag_target_is_point)))
            continue;
        set_monster_attack_target(attackers[index], flags, target);
    }
}

// Every target gets one attacker a round, the nearest targets first when
// attackers run short, until every attacker has a target.
static void distribute_attack_targets(uint16_t flags, const int16_t* attackers,
                                      int16_t attacker_count, const int16_t* targets,
                                      int16_t target_count)
{
    const world_point2d center = get_center(attackers, attacker_count);
    sort_key            order[maximum_command_units];
    for (int16_t index = 0; index < target_count; index++)
        order[index] = {squared_distance(get_monster_position(targets[index]), center), index};
    // Descending order puts the nearest targets last, which is where a round that cannot cover all
    // targets takes them from.
    heap_sort(order, target_count, sizeof(sort_key), compare_keys_descending);
    bool    used[maximum_command_units] = {};
    int16_t remaining = attacker_count;
    // Busy attackers count as used from the start. When all of them are busy, remaining is 0 and
    // no order is given.
    for (int16_t index = 0; index < attacker_count; index++)
        if ((flags & attack_flag_only_idle) &&
            (get_monster(attackers[index])->flags &
             (monster_flag_target_is_unit | monster_flag_target_is_point))) {
            used[index] = true;
            remaining--;
        }
    // With five attackers and three targets the first round covers all three; the second has round
    // = 2 and starts at n = 1, so the farthest target gets no second attacker. target_count must
    // be at least 1, or round would be 0 and the loop would not end; handle_attack_command passes
    // no empty list.
    while (remaining > 0) {
        const int16_t round = remaining < target_count ? remaining : target_count;
        for (int16_t n = static_cast<int16_t>(target_count - round); n < target_count; n++) {
            const int16_t       target = targets[order[n].index];
            const world_point2d position = get_monster_position(target);
            int16_t             nearest = -1;
            int64_t             nearest_distance = 0;
            // A round is no longer than the number of free attackers, so this search finds one
            // each time and nearest is a valid index afterwards.
            for (int16_t index = 0; index < attacker_count; index++) {
                if (used[index])
                    continue;
                const int64_t distance =
                    squared_distance(get_monster_position(attackers[index]), position);
                if (nearest == -1 || distance < nearest_distance) {
                    nearest = index;
                    nearest_distance = distance;
                }
            }
            used[nearest] = true;
            remaining--;
            set_monster_attack_target(attackers[nearest], flags, target);
        }
    }
}

void handle_attack_command(const command_header* command, int32_t issuer)
{
    command_reader      reader;
    attack_command_data data;
    command_unit_list   attackers, targets;
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, one_word_codes, &data) ||
        !read_command_unit_list(&reader, &attackers) || !read_command_unit_list(&reader, &targets))
        return;
    // The attackers are filtered by what the issuer may order. The targets go through a call that
    // is not given the issuer, so units of other players can be named. The counts tested next are
    // those left in the lists after both calls.
    take_orderable_monsters(command, &attackers, issuer, "attack");
    take_command_monsters(&targets);
    if (attackers.count == 0 || targets.count == 0)
        return;
    if (data.flags & attack_flag_single_target)
        attack_single_target(data.flags, attackers.units, attackers.count, targets.units,
                             targets.count);
    else
        distribute_attack_targets(data.flags, attackers.units, attackers.count, targets.units,
                                  targets.count);
}

// Handlers that give every unit of the list the same order.

// Reads a block and the unit list and hands each unit that may obey to order.
template <typename block, typename order_procedure>
static void order_each_monster(const command_header* command, int32_t issuer,
                               const byte_swap_code* codes, const char* name, order_procedure order)
{
    // The codes have to describe the layout of block, since the size of one and the codes of the
    // other go into the same read.
    command_reader    reader;
    block             data;
    command_unit_list list;
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, codes, &data) ||
        !read_command_unit_list(&reader, &list))
        return;
    const int16_t count = take_orderable_monsters(command, &list, issuer, name);
    for (int16_t index = 0; index < count; index++)
        order(list.units[index], data);
}

void handle_attack_location_command(const command_header* command, int32_t issuer)
{
    order_each_monster<attack_location_command_data>(
        command, issuer, attack_location_codes, "attack location",
        [](int16_t unit, attack_location_command_data& data) {
            // Clamps a copy of x and y and passes the height on as sent, so the block stays as it
            // was read for the next unit.
            world_point2d point = {data.point.x, data.point.y};
            clamp_command_point(&point);
            const world_point3d target = {point.x, point.y, data.point.z};
            set_monster_attack_location(unit, &target, data.flags);
        });
}

void handle_pick_up_command(const command_header* command, int32_t issuer)
{
    order_each_monster<pick_up_command_data>(
        command, issuer, skip_and_two_words_codes, "pick up",
        [](int16_t unit, const pick_up_command_data& data) {
            // The pick-up test is made unit by unit: those that may not take the object keep their
            // orders while the others go for it.
            set_monster_pick_up(unit, data.object_index, data.object_identifier);
        });
}

void handle_rename_command(const command_header* command, int32_t issuer)
{
    command_reader      reader;
    rename_command_data data;
    command_unit_list   list;
    // One byte more than the longest name, for the terminator. rename_monster cuts the text again
    // if the record's field is shorter.
    char                name[maximum_rename_length + 1];
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, one_word_codes, &data) ||
        !read_command_unit_list(&reader, &list) ||
        !read_command_string(&reader, maximum_rename_length, name))
        return;
    const int16_t count = take_orderable_monsters(command, &list, issuer, "rename");
    for (int16_t index = 0; index < count; index++)
        rename_monster(list.units[index], name);
}

void handle_detach_command(const command_header* command, int32_t issuer)
{
    command_reader      reader;
    detach_command_data data;
    command_unit_list   list;
    // The receiving player is looked up before a unit changes hands; when there is none, the whole
    // command is dropped.
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, two_words_codes, &data) ||
        !read_command_unit_list(&reader, &list) ||
        !get_player_data(data.receiving_player))
        return;
    const int16_t count = take_orderable_monsters(command, &list, issuer, "detach");
    for (int16_t index = 0; index < count; index++)
        change_monster_owner(list.units[index], data.receiving_player, 0);
}

// General orders.

static void set_monster_general_order(const int16_t* units, int16_t count, bool stop,
                                      bool stand_ground, bool special_ability)
{
    for (int16_t index = 0; index < count; index++) {
        monster_data* monster = get_monster(units[index]);
        // An order writes the bits of the other orders as well, so they replace each other: stop
        // clears the special ability, and stand ground clears holding. The cannot-walk bit changes
        // for class 0 alone and stays as it was on other units.
        monster->flags |= monster_flag_stop;
        set_bit(&monster->flags, monster_flag_holding, stop);
        const monster_definition* definition = get_monster_definition(monster->definition);
        if (definition && definition->monster_class == 0)
            set_bit(&monster->flags, monster_flag_cannot_walk, stand_ground);
        set_bit(&monster->flags, monster_flag_special_ability, special_ability);
    }
}

// Each unit runs 2048 straight away from the group's centre, to no farther
// than the corner of the map's last cell.
static void scatter_monsters(const int16_t* units, int16_t count)
{
    const world_point2d center = get_center(units, count);
    // The bounds lie one cell short of the full size: a mesh 128 cells wide gives 127 * 512 =
    // 65024.
    const int32_t       last_x = (get_mesh_width() - 1) * 512;
    const int32_t       last_y = (get_mesh_height_in_cells() - 1) * 512;
    for (int16_t index = 0; index < count; index++) {
        const world_point2d position = get_monster_position(units[index]);
        const angle         away = direction_between(center, position);
        world_point2d       destination = {position.x + (cosine_of(away) >> 3),
                                           position.y + (sine_of(away) >> 3)};
        destination.x = destination.x < 0 ? 0 : destination.x > last_x ? last_x : destination.x;
        destination.y = destination.y < 0 ? 0 : destination.y > last_y ? last_y : destination.y;
        // Movement flags of 0 make set_monster_movement clear the marks of a target along with the
        // old route.
        set_monster_movement(units[index], 1, &destination, 0, away);
    }
}

static void retreat_monsters(const int16_t* units, int16_t count)
{
    for (int16_t index = 0; index < count; index++) {
        world_point2d point;
        angle         facing;
        // A unit for which no direction is found keeps the order it has.
        if (find_monster_flee_direction(units[index], nullptr, &point, &facing))
            set_monster_movement(units[index], 1, &point, 0, facing);
    }
}

// Taunting and celebrating leave afflicted, stunned, wounded and knocked-down
// units alone.
static bool is_monster_reeling(int16_t unit)
{
    const int8_t action = get_monster(unit)->action;
    // A range test, which depends on the order of the action values: an action inserted between
    // these two bounds would count as reeling too.
    return action >= monster_action_afflicted && action <= monster_action_knocked_down;
}

static void taunt_monsters(const int16_t* units, int16_t count)
{
    for (int16_t index = 0; index < count; index++)
        if (!is_monster_reeling(units[index]))
            order_monster_taunt(units[index]);
}

static void celebrate_monsters(const int16_t* units, int16_t count)
{
    for (int16_t index = 0; index < count; index++)
        if (!is_monster_reeling(units[index]))
            order_monster_celebrate(units[index]);
}

// The debug log's names of the general orders.
static const char* const general_command_names[number_of_general_command_kinds] = {
    "stop", "scatter", "retreat", "special ability", "stand ground", "taunt", "celebrate"};

void handle_general_command(const command_header* command, int32_t issuer)
{
    command_reader       reader;
    general_command_data data;
    command_unit_list    list;
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, two_words_codes, &data) ||
        !read_command_unit_list(&reader, &list))
        return;
    // Guards the look-up in the names, which stand in the order of the kinds. An unknown kind
    // passes an empty name, and the switch then gives no order.
    const bool known = data.kind >= 0 && data.kind < number_of_general_command_kinds;
    const int16_t count = take_orderable_monsters(command, &list, issuer,
                                                  known ? general_command_names[data.kind] : "");
    const int16_t* units = list.units;
    switch (data.kind) {
    case general_command_stop: set_monster_general_order(units, count, true, false, false); break;
    case general_command_scatter: scatter_monsters(units, count); break;
    case general_command_retreat: retreat_monsters(units, count); break;
    case general_command_special_ability:
        set_monster_general_order(units, count, false, false, true);
        break;
    case general_command_stand_ground:
        set_monster_general_order(units, count, false, true, false);
        break;
    case general_command_taunt: taunt_monsters(units, count); break;
    case general_command_celebrate: celebrate_monsters(units, count); break;
    default: break;
    }
}

// Commands that order no units.

// The one who takes a leaving player's units: his team's captain, else the
// first team-mate still playing; -1 for none.
static int16_t find_heir(int16_t player, int16_t team)
{
    const int16_t captain = get_team_captain(team);
    if (captain != player && captain != -1)
        return captain;
    // Goes by player index. Players who left earlier are passed over, since the handler below
    // marks them as watching and takes them out of their team.
    for (int16_t other = 0; other < get_player_count(); other++) {
        const player_data* data = get_player_data(other);
        if (other != player && data && !(data->flags & player_flag_watching) && data->team == team)
            return other;
    }
    return -1;
}

void handle_player_left_command(const command_header* command, int32_t)
{
    const int16_t player = static_cast<int8_t>(command->player);
    player_data*  leaving = get_player_data(player);
    team_data*    team = leaving ? get_team_data(leaving->team) : nullptr;
    if (!team)
        return;
    const int16_t heir = find_heir(player, leaving->team);
    // Without an heir the units are not handed on here, and the team's captain and player count
    // stay as eliminate_team leaves them.
    if (heir == -1) {
        eliminate_team(leaving->team);
    } else {
        for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
            const monster_data* monster = get_monster(unit);
            if (monster && monster->player == player)
                change_monster_owner(unit, heir, 0);
        }
        if (team->captain == player)
            team->captain = heir;
        team->player_count--;
    }
    // Comes last, because the search for an heir and the elimination both work from leaving->team.
    leaving->team = -1;
    leaving->flags |= player_flag_watching;
}

// The sender's team; -1 for a sender that is no player.
static int16_t get_sender_team(const command_header* command)
{
    const player_data* sender = get_player_data(static_cast<int8_t>(command->player));
    return sender ? sender->team : int16_t{-1};
}

void handle_chat_message_command(const command_header* command, int32_t)
{
    command_reader            reader;
    chat_message_command_data data;
    char                      text[maximum_chat_message_length + 1];
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, one_word_codes, &data) ||
        !read_command_string(&reader, maximum_chat_message_length, text))
        return;
    const bool    team_only = data.flags & 0x01;
    const int16_t local_team = get_local_team_index();
    // A team message is dropped on machines of other teams. A machine without a team, where
    // local_team is -1, shows it like any other message.
    if (team_only && local_team != -1 && local_team != get_sender_team(command))
        return;
    // Interface procedures can be null, so the one needed is tested before the call and the rest
    // of the command still takes effect without it.
    const command_interface_procedures* services = get_command_interface_procedures();
    if (services->post_player_message)
        services->post_player_message(0, static_cast<int8_t>(command->player), text);
    // In a replay the text is posted as usual but no announcement is queued.
    if (current_game_data->game_mode != game_mode_replay)
        queue_announcement(team_only ? 22 : 21);
}

void handle_unit_trading_command(const command_header* command, int32_t)
{
    command_reader            reader;
    unit_trading_command_data data;
    // Static storage keeps the large array off the stack. It is shared by all calls, so its
    // content holds just until the next such command is read.
    static int16_t            values[maximum_command_values];
    int16_t                   count = 0;
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, one_word_codes, &data) ||
        !read_command_array(&reader, &count, sizeof(int16_t), one_word_codes, values,
                            maximum_command_values))
        return;
    const int16_t player = static_cast<int8_t>(command->player);
    const int16_t team = get_sender_team(command);
    // A trade counts when the team's captain sent it. The test for -1 stands first, so no captain
    // is looked up for a sender without a team.
    if (team != -1 && get_team_captain(team) == player)
        apply_unit_trading(team, count, values);
}

void handle_overhead_map_drawing_command(const command_header* command, int32_t)
{
    command_reader                    reader;
    overhead_map_drawing_command_data data;
    static overhead_map_point         points[maximum_command_values];
    int16_t                           count = 0;
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, one_word_codes, &data) ||
        !read_command_array(&reader, &count, sizeof(overhead_map_point), drawing_point_codes,
                            points, maximum_command_values))
        return;
    const int16_t sender = static_cast<int8_t>(command->player);
    const int16_t local_team = get_local_team_index();
    // Drops the local player's own drawings and, when this machine has a team, those of other
    // teams. Without a team the drawings of all other players are passed on.
    if (sender == get_local_player_index() ||
        (local_team != -1 && local_team != get_sender_team(command)))
        return;
    const command_interface_procedures* services = get_command_interface_procedures();
    if (services->add_overhead_map_drawing)
        services->add_overhead_map_drawing(sender, count, points);
    // The two flags work apart from the points: 0x01 presses the map button and 0x02 clears the
    // drawing, both after the points have been handed over.
    if ((data.flags & 0x01) && services->press_overhead_map_button)
        services->press_overhead_map_button(1);
    if ((data.flags & 0x02) && services->clear_overhead_map_drawing)
        services->clear_overhead_map_drawing(false);
}

static bool is_team_index(int16_t team)
{
    return team >= 0 && team < maximum_teams_per_game;
}

void handle_alliance_command(const command_header* command, int32_t)
{
    command_reader        reader;
    alliance_command_data data;
    // Both indexes come straight from the command, so they are held to the range of teams before
    // the alliance is looked up or changed.
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, skip_and_two_words_codes, &data) ||
        !is_team_index(data.team) || !is_team_index(data.other_team))
        return;
    // A toggle: the same command sent twice brings the former state back.
    set_team_alliance(data.team, data.other_team, !are_teams_allied(data.team, data.other_team));
}

void handle_unit_group_command(const command_header* command, int32_t)
{
    command_reader          reader;
    unit_group_command_data data;
    command_unit_list       list;
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, two_words_codes, &data) ||
        !read_command_unit_list(&reader, &list) || data.group < 0 || data.group > 15)
        return;
    const command_interface_procedures* services = get_command_interface_procedures();
    // Acts in a replay alone, and there on the local player's own commands; in other game modes
    // the command is read and has no effect here. Groups 0 to 15 are accepted.
    if (current_game_data->game_mode == game_mode_replay &&
        static_cast<int8_t>(command->player) == get_local_player_index() &&
        services->set_unit_group)
        services->set_unit_group(data.group, list.count, list.units);
}

void handle_formation_settings_command(const command_header* command, int32_t)
{
    command_reader       reader;
    formation_definition definition;
    // A definition that fails the check is not stored, so the player's earlier formation stays in
    // force.
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof definition, formation_definition_byte_swap.codes,
                           &definition) ||
        !is_formation_definition_valid(&definition))
        return;
    set_player_formation(static_cast<int8_t>(command->player), &definition);
}
