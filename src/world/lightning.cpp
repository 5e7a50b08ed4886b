/*
 * Moves lightning bolts along curved paths tick by tick and strikes the ground they cover.
 * new_lightning takes a slot in lightning_array, settles the end and the control points and starts
 * the travel. update_lightning then walks the slots, and update_bolt pulls the end along with its
 * target, advances the state, places the head on the curve and hands it to sweep_lightning.
 * lightning_active gates the array between initialize_lightning_for_new_map and
 * dispose_lightning_for_map; initialize_lightning must run before both, since it registers the
 * definition group and allocates the array.
 */
#include "world/lightning.h"

#include <algorithm>
#include <cstring>

#include "base/data_arrays.h"
#include "base/world_math.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "world/mesh_queries.h"
#include "world/objects.h"
#include "world/projectiles.h"

// The codes follow the definition's field order and must add up to its 64 bytes: five 4-byte
// fields make 20, nineteen 2-byte fields bring that to 58, and the last 6 are the run-time
// indices.
static const byte_swap_code lightning_system_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte, _4byte, _4byte, _4byte,          // flags, reference, times, length
    _begin_bs_array, 19, _2byte, _end_bs_array,      // sequences to strands, damage
    6,                                               // run time
    _end_bs_array};

const byte_swap_definition lightning_system_definition_byte_swap = {
    "lightning system", sizeof(lightning_system_definition), lightning_system_codes};

static bool postprocess_lightning_system(definition_group*, int16_t, int32_t, void* data);

definition_group lightning_system_definition_group = {
    .name = "lightning systems",
    .group_code = 'ligh',
    .version = 1,
    .maximum_count = maximum_lightning_systems_per_map,
    .definition_size = sizeof(lightning_system_definition),
    .postprocess = postprocess_lightning_system,
    .byte_swap = &lightning_system_definition_byte_swap};

// The 4-byte globals block is kept for the array's layout and zeroed per map.
static data_array lightning_array = {"lightning data", maximum_lightning_bolts,
                                     sizeof(lightning_data), 4, {}, nullptr, nullptr};
static bool lightning_active = false;

static bool postprocess_lightning_system(definition_group*, int16_t, int32_t, void* data)
{
    auto* system = static_cast<lightning_system_definition*>(data);
    // Fills the three run-time indices. The sequence tests below need collection_index, so the
    // reference has to load first; sweep_lightning later stamps ground_mark_sequence without
    // testing it again.
    if (!load_effect_collection_reference(system->collection_reference,
                                          &system->collection_reference_index,
                                          &system->collection_index, &system->color_table))
        return false;
    return sequence_index_valid(system->collection_index, system->branch_sequence) &&
           sequence_index_valid(system->collection_index, system->bolt_sequence) &&
           sequence_index_valid(system->collection_index, system->ground_mark_sequence);
}

const lightning_system_definition* get_lightning_system_definition(int16_t index)
{
    if (!is_definition_ready(&lightning_system_definition_group, index))
        return nullptr;
    return static_cast<const lightning_system_definition*>(
        get_definition(&lightning_system_definition_group, index));
}

int16_t get_lightning_definition_index(tag lightning_tag)
{
    return resolve_definition_reference(&lightning_system_definition_group, lightning_tag);
}

void initialize_lightning()
{
    register_definition_group(&lightning_system_definition_group);
    // The array is allocated once; a repeated call finds its elements and keeps them.
    if (!lightning_array.elements)
        allocate_data_array(&lightning_array);
    lightning_active = false;
}

void initialize_lightning_for_new_map()
{
    initialize_data_array(&lightning_array);
    begin_definition_group(&lightning_system_definition_group);
    if (void* globals = get_data_array_globals(&lightning_array))
        std::memset(globals, 0, 4);
    lightning_active = true;
}

void dispose_lightning_for_map()
{
    // A second call, or one before the first map, does nothing, so the array and the group are
    // ended once per map.
    if (!lightning_active)
        return;
    dispose_data_array(&lightning_array);
    end_definition_group(&lightning_system_definition_group);
    lightning_active = false;
}

lightning_data* get_lightning(int16_t index)
{
    if (!lightning_active || index < 0 || index >= maximum_lightning_bolts)
        return nullptr;
    return static_cast<lightning_data*>(get_datum_if_used(&lightning_array, index));
}

lightning_data* get_lightning_with_identifier(int16_t index, int16_t identifier)
{
    lightning_data* bolt = get_lightning(index);
    return bolt && bolt->identifier == identifier ? bolt : nullptr;
}

// The travel ticks and segments of the current start and end. A system
// that does not move counts as arrived at once.
static void measure_lightning_path(lightning_data* bolt, const lightning_system_definition* system)
{
    // Whole divisions: a path of 1000 units at speed 300 gives 3 travel ticks and 1000 / 128 = 7
    // segments. A speed of 0 or less, or a missing definition, gives 0 ticks and avoids the
    // division.
    int32_t d = distance3d(&bolt->start, &bolt->end);
    bolt->travel_ticks = system && system->speed > 0 ? d / system->speed : 0;
    bolt->segments = clamp_wide_to_int16(d / lightning_sweep_step);
}

void set_lightning_state(int16_t index, int16_t state)
{
    lightning_data* bolt = get_lightning(index);
    // Setting the state a bolt already has must not restart its count: refresh_lightning asks for
    // the ending state again on every tick once an object is gone, and a restart would keep the
    // bolt from ever reaching its ending time.
    if (!bolt || bolt->state == state)
        return;
    bolt->state = state;
    bolt->state_ticks = 0;
}

int16_t get_lightning_state(int16_t index)
{
    const lightning_data* bolt = get_lightning(index);
    return bolt ? bolt->state : int16_t{-1};
}

void end_lightning(int16_t index)
{
    set_lightning_state(index, lightning_ending);
}

// A source or target gone ends the bolt where its end last was; a live
// target pulls the end along.
static void refresh_lightning(int16_t index, lightning_data* bolt,
                              const lightning_system_definition* system)
{
    // A lost source does not return early, so the end still follows a live target while the bolt
    // fades. The start is not moved here; retarget_lightning is the way to move it.
    if (bolt->source_object != -1 &&
        !get_object_with_identifier(bolt->source_object, bolt->source_identifier))
        set_lightning_state(index, lightning_ending);
    if (bolt->target_object == -1)
        return;
    if (!get_object_with_identifier(bolt->target_object, bolt->target_identifier)) {
        set_lightning_state(index, lightning_ending);
        return;
    }
    get_object_position(object_position_centre, bolt->target_object, &bolt->end);
    // The end may have moved, so the travel ticks and segments are measured again. The control
    // points stay where place_control_points put them.
    measure_lightning_path(bolt, system);
}

void retarget_lightning(int16_t index, const world_point3d* start, const world_point3d* end)
{
    lightning_data* bolt = get_lightning(index);
    if (!bolt)
        return;
    if (start)
        bolt->start = *start;
    if (end)
        bolt->end = *end;
    measure_lightning_path(bolt, get_lightning_system_definition(bolt->system));
}

// n × r >> 16 of one global draw, made only for a range above 0.
static int32_t random_within(int32_t range)
{
    // For a draw r below 65536 the result lies in 0 to range - 1. Short paths have ranges of 0 and
    // so use up fewer draws.
    return range > 0 ? int32_t((int64_t{range} * global_random()) >> 16) : 0;
}

// The control points bend the path sideways by up to a quarter of its
// length and lift it by up to a quarter.
static void place_control_points(lightning_data* bolt)
{
    // For a path of 1000 units h is 500 and q is 250, so x and y shift by -250 to 249 and z rises
    // by 0 to 249. The unshifted points lie a quarter of the way in from either end. The order of
    // the draws is part of the simulation: reordering them changes the path produced by the same
    // random sequence.
    const int32_t d = distance3d(&bolt->start, &bolt->end);
    const int32_t h = d / 2, q = d / 4;
    const world_point3d v = {(bolt->end.x - bolt->start.x) / 4, (bolt->end.y - bolt->start.y) / 4,
                             (bolt->end.z - bolt->start.z) / 4};
    world_point3d* first = &bolt->first_control;
    world_point3d* second = &bolt->second_control;
    *first = {bolt->start.x + v.x, bolt->start.y + v.y, bolt->start.z + v.z};
    first->x += -q + random_within(h);
    first->y += -q + random_within(h);
    first->z += random_within(q);
    *second = {bolt->end.x - v.x, bolt->end.y - v.y, bolt->end.z - v.z};
    second->x += -q + random_within(h);
    second->y += -q + random_within(h);
    second->z += random_within(q);
}

int16_t new_lightning(const lightning_request* request)
{
    if (!lightning_active)
        return -1;
    const lightning_system_definition* system = get_lightning_system_definition(request->system);
    if (!system)
        return -1;
    int16_t index = new_datum(&lightning_array);
    if (index == -1)
        return -1;
    lightning_data* bolt = get_lightning(index);
    // Clearing the whole slot would also wipe the identifier that new_datum gave it, so it is
    // saved and put back.
    const int16_t   identifier = bolt->identifier;
    *bolt = {};
    bolt->identifier = identifier;
    bolt->system = request->system;
    bolt->color_table = system->color_table;
    bolt->source_object = request->source_object;
    bolt->target_object = request->target_object;
    const object_data* source = get_object(request->source_object);
    const object_data* target = get_object(request->target_object);
    bolt->source_identifier = source ? source->identifier : int16_t{0};
    bolt->target_identifier = target ? target->identifier : int16_t{0};
    bolt->start = bolt->head = bolt->swept_head = request->start;
    bolt->end = request->end;
    // Needs the objects' identifiers set above. With a live target it replaces the requested end
    // by the target's centre, which is why the control points are placed only afterwards.
    refresh_lightning(index, bolt, system);
    place_control_points(bolt);
    measure_lightning_path(bolt, system);
    bolt->age = 0;
    // Set after refresh_lightning, so a bolt starts out travelling even when that call found an
    // object gone; the next update finds it gone again and starts the ending.
    bolt->state = lightning_travelling;
    bolt->state_ticks = 0;
    return index;
}

// One coordinate of the curve; the products go through 64 bits because
// coordinates times f may pass 32.
static int32_t curve_coordinate(int64_t p0, int64_t p1, int64_t p2, int64_t p3, int64_t f)
{
    // The cubic is evaluated from its highest power down, dropping the 8 fraction bits of f after
    // each product. With p0 = p1 = 0, p2 = p3 = 256 and f = 128 the steps give -256, 256 and 128,
    // the middle of the curve. At f = 256 the shifts lose nothing and the result is exactly p3.
    int64_t value = ((p3 - 3 * p2 + 3 * p1 - p0) * f) >> 8;
    value = ((value + 3 * (p0 - 2 * p1 + p2)) * f) >> 8;
    value = ((value + 3 * (p1 - p0)) * f) >> 8;
    return int32_t(value + p0);
}

void get_lightning_curve_point(const lightning_data* bolt, int32_t f, world_point3d* point)
{
    const world_point3d &p0 = bolt->start, &p1 = bolt->first_control,
                        &p2 = bolt->second_control, &p3 = bolt->end;
    point->x = curve_coordinate(p0.x, p1.x, p2.x, p3.x, f);
    point->y = curve_coordinate(p0.y, p1.y, p2.y, p3.y, f);
    point->z = curve_coordinate(p0.z, p1.z, p2.z, p3.z, f);
}

// Strikes the path from the swept head towards to in whole steps of 128;
// the part short of a step waits for a later tick.
static void sweep_lightning(lightning_data* bolt, const lightning_system_definition* system,
                            const world_point3d* to)
{
    const world_point3d from = bolt->swept_head;
    const int32_t       d = distance3d(&from, to);
    const int32_t       n = d / lightning_sweep_step;
    // Also covers a distance of 0, which point_at could not divide by.
    if (n == 0)
        return;
    const int64_t dx = int64_t{to->x} - from.x, dy = int64_t{to->y} - from.y,
                  dz = int64_t{to->z} - from.z;
    // Each point is computed from the fixed start of the sweep rather than from the previous
    // point, so rounding does not add up over the steps.
    auto point_at = [&](int32_t i) {
        const int64_t along = int64_t{lightning_sweep_step} * i;
        return world_point3d{int32_t(from.x + dx * along / d), int32_t(from.y + dy * along / d),
                             int32_t(from.z + dz * along / d)};
    };
    // Strikes points 0 to n - 1; point n becomes the new swept head and is the first one struck
    // next time, so consecutive sweeps neither repeat nor skip a step. For 300 units n is 2:
    // strikes at 0 and 128, swept head at 256, and 44 units left waiting.
    for (int32_t i = 0; i < n; i++) {
        const world_point3d point = point_at(i);
        if (system->flags & lightning_damages) {
            damage_request request = {};
            request.attacker_definition = request.attacker = request.replacement_group = -1;
            request.point = point;
            cause_damage(-1, &system->damage, &request);
        }
        if (system->flags & lightning_marks_ground) {
            const world_point2d ground = {point.x, point.y};
            stamp_decal(system->collection_index, system->ground_mark_sequence, &ground);
        }
    }
    bolt->swept_head = point_at(n);
}

// The head's parameter along the curve in 1/256: the Part's 32-bit
// product, wrapped explicitly; -1 when that wrapped value is negative.
static int32_t lightning_head_parameter(int32_t speed, int32_t age, int32_t d)
{
    // A path without length or a system without speed puts the head at the end at once. Otherwise
    // speed 300, age 2 and distance 1000 give 153600 / 1000 = 153, while age 4 gives 307, past the
    // end.
    if (d == 0 || speed <= 0)
        return 256;
    const int32_t product = int32_t(uint32_t(uint64_t(int64_t{speed} * age * 256)));
    const int32_t f = product / d;
    return f < 0 ? -1 : f;
}

static void update_bolt(int16_t index, lightning_data* bolt)
{
    const lightning_system_definition* system = get_lightning_system_definition(bolt->system);
    if (!system) {
        delete_datum(&lightning_array, index);
        return;
    }
    // The age before this tick's increment, so the first update has a = 0 and leaves the head at
    // the start. The distance is likewise taken before refresh_lightning can move the end.
    const int32_t a = bolt->age;
    const int32_t d = distance3d(&bolt->start, &bolt->end);
    refresh_lightning(index, bolt, system);
    bolt->age++;
    bolt->state_ticks++;
    // With distance 1000, length 500 and speed 300 the tail has passed at a = 6, since 1500 <
    // 1800; at a = 5 the two sides are equal and the bolt stays.
    const bool tail_passed = (system->flags & lightning_has_length) &&
                             int64_t{d} + system->length < int64_t{system->speed} * a;
    if (tail_passed || (bolt->state == lightning_ending && bolt->state_ticks > system->ending_ticks)) {
        delete_datum(&lightning_array, index);
        return;
    }
    // Tested as one chain, so a bolt makes at most one of these two changes per update. Each
    // change restarts state_ticks.
    if (bolt->state == lightning_arrived && bolt->state_ticks > system->arrived_ticks)
        set_lightning_state(index, lightning_ending);
    else if (bolt->state == lightning_travelling && bolt->state_ticks > bolt->travel_ticks)
        set_lightning_state(index, lightning_arrived);

    const int32_t f = lightning_head_parameter(system->speed, a, d);
    // A negative parameter leaves the head and the swept head where they are for this tick.
    if (f < 0)
        return;
    if (f < 256)
        get_lightning_curve_point(bolt, f, &bolt->head);
    else
        bolt->head = bolt->end;
    const world_point3d& swept = bolt->swept_head;
    if (swept.x != bolt->end.x || swept.y != bolt->end.y || swept.z != bolt->end.z)
        sweep_lightning(bolt, system, &bolt->head);
}

void update_lightning()
{
    if (!lightning_active)
        return;
    // update_bolt may free the slot it is given; walking by index means the loop does not depend
    // on the removed bolt.
    for (int16_t index = 0; index < maximum_lightning_bolts; index++)
        if (lightning_data* bolt = get_lightning(index))
            update_bolt(index, bolt);
}
