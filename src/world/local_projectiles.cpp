/*
 * Creates, moves, animates and frees the projectiles that local projectile groups own, and
 * converts the 'phys' definitions that decide how they move. start_local_projectile draws a
 * starting offset and motion into a request, new_local_projectile turns that request into a datum
 * at the head of the group's list, and update_local_projectile then moves, ages and animates it by
 * some ticks and deletes it when it dies. Offsets are relative to the group's position, which is
 * added where a world point is needed. The arrays must be allocated and the definition groups
 * registered once, then begun for each map, before anything is created.
 */
#include "world/local_projectiles.h"

#include <algorithm>

#include "base/errors.h"
#include "base/world_math.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "sound/sound_manager.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/mirror_groups.h"
#include "world/wind.h"

static const char local_projectiles_source[] = "local_projectiles.cpp";

// ---- 'phys' ----

// The group converts only the kind word; the rest depends on it.
static const byte_swap_code local_physics_codes[] = {_begin_bs_array, 1, _2byte, 62,
                                                     _end_bs_array};
// The codes convert 2 bytes and skip 62, covering all 64 bytes of the record.
const byte_swap_definition local_physics_definition_byte_swap = {
    "local physics", sizeof(local_physics_definition), local_physics_codes};

// Each kind's 60 bytes from offset 4.
static const byte_swap_code linear_physics_codes[] = {
    _begin_bs_array, 1, _4byte,                               // flags
    _4byte, _4byte, _4byte, _4byte, _4byte, _4byte,           // acceleration, velocity
    _4byte, _4byte, _4byte, _4byte, _4byte, _4byte, 8,        // randoms, jitter, reserved
    _end_bs_array};
// 24 converted bytes and 36 skipped make 60. Each kind's table must add up to the size given in
// local_physics_kind_byte_swaps.
static const byte_swap_code cylindrical_physics_codes[] = {
    _begin_bs_array, 1, _4byte,         // flags
    _2byte, _2byte, _2byte, _2byte,     // angular acceleration, speed, random, bob amplitude
    _4byte, _4byte, _4byte, 36,         // bob rate, radial speed, vertical acceleration
    _end_bs_array};
static const byte_swap_code spherical_spring_physics_codes[] = {
    _begin_bs_array, 1, _4byte, _2byte, _2byte, _4byte, 48, _end_bs_array};
static const byte_swap_code point_attractor_physics_codes[] = {
    _begin_bs_array, 1, _4byte, _4byte, _4byte, _4byte, _2byte, 42, _end_bs_array};
static const byte_swap_code converging_physics_codes[] = {
    _begin_bs_array, 1, _4byte, _2byte, _2byte, _2byte, _2byte, 48, _end_bs_array};

// Indexed directly by the kind stored in the record, so the order of the rows is part of the data
// format. A new kind needs a row here, a case in start_local_projectile and one in
// move_local_projectile.
const byte_swap_definition local_physics_kind_byte_swaps[number_of_local_physics_kinds] = {
    {"linear physics", 60, linear_physics_codes},
    {"cylindrical physics", 60, cylindrical_physics_codes},
    {"spherical spring physics", 60, spherical_spring_physics_codes},
    {"point attractor physics", 60, point_attractor_physics_codes},
    {"converging physics", 60, converging_physics_codes}};

// A kind outside 0 to 4 could be neither converted nor moved: refused.
static bool postprocess_local_physics(definition_group*, int16_t, int32_t, void* record)
{
    auto* physics = static_cast<local_physics_definition*>(record);
    const int16_t kind = physics->common.kind;
    // Kind is signed, so both ends are tested before it indexes the conversion table.
    if (kind < 0 || kind >= number_of_local_physics_kinds) {
        report_error(error_data_corrupted, local_projectiles_source, __LINE__,
                     "local physics of unknown kind %d", int(kind));
        return false;
    }
    const byte_swap_definition& swap = local_physics_kind_byte_swaps[kind];
    // Converts in place, starting past the first 4 bytes. A second pass over the same record would
    // put the bytes back in file order.
    byte_swap_data(swap.name, reinterpret_cast<uint8_t*>(record) + 4, swap.size, 1, swap.codes);
    return true;
}

// The two conversions depend on their order: byte_swap must put the kind word in native order
// before postprocess reads it to choose the table for the rest.
definition_group local_physics_definition_group = {
    .name = "local physics",
    .group_code = 'phys',
    .version = 1,
    .maximum_count = maximum_local_physics_definitions,
    .definition_size = sizeof(local_physics_definition),
    .postprocess = postprocess_local_physics,
    .byte_swap = &local_physics_definition_byte_swap};

// ---- 'lopr' ----

static const byte_swap_code local_projectile_definition_codes[] = {_begin_bs_array, 1, _4byte,
                                                                   _end_bs_array};
const byte_swap_definition local_projectile_definition_byte_swap = {
    "local projectile", sizeof(local_projectile_definition), local_projectile_definition_codes};

// Complete but unused: no module loads local projectile definitions, so the
// group is never registered.
definition_group local_projectile_definition_group = {
    .name = "local projectile",
    .group_code = 'lopr',
    .version = 1,
    .maximum_count = 128,
    .definition_size = sizeof(local_projectile_definition),
    .byte_swap = &local_projectile_definition_byte_swap};

// ---- The array and the hooks ----

static data_array local_projectile_array = {
    "local projs", maximum_local_projectiles, sizeof(local_projectile_data), 0, {}, nullptr,
    nullptr};

// The tests on elements keep a repeated call from allocating over an array that already has
// storage.
void initialize_local_projectiles()
{
    if (!local_projectile_array.elements)
        allocate_data_array(&local_projectile_array);
    if (!get_local_projectile_group_array()->elements)
        allocate_data_array(get_local_projectile_group_array());
    register_definition_group(&local_physics_definition_group);
    register_definition_group(&local_projectile_group_definition_group);
}

// Needs the arrays allocated and the definition groups registered by initialize_local_projectiles.
// Both arrays are emptied together because groups hold projectile indexes and projectiles hold
// group indexes.
void initialize_local_projectiles_for_new_map()
{
    initialize_data_array(&local_projectile_array);
    initialize_data_array(get_local_projectile_group_array());
    begin_definition_group(&local_physics_definition_group);
    begin_definition_group(&local_projectile_group_definition_group);
}

// Undoes initialize_local_projectiles_for_new_map: two arrays disposed of, two definition groups
// ended.
void dispose_local_projectiles_for_map()
{
    dispose_data_array(&local_projectile_array);
    dispose_data_array(get_local_projectile_group_array());
    end_definition_group(&local_physics_definition_group);
    end_definition_group(&local_projectile_group_definition_group);
}

data_array* get_local_projectile_array()
{
    return &local_projectile_array;
}

// Null for a slot not in use, which the list walk in delete_local_projectile relies on to stop.
local_projectile_data* get_local_projectile(int16_t index)
{
    return static_cast<local_projectile_data*>(get_datum_if_used(&local_projectile_array, index));
}

// Null for -1 or a definition that is not ready. Callers take null as "no physics": the projectile
// keeps its starting offset.
const local_physics_definition* get_local_physics_definition(int16_t index)
{
    return index != -1 && is_definition_ready(&local_physics_definition_group, index)
               ? static_cast<const local_physics_definition*>(
                     get_definition(&local_physics_definition_group, index))
               : nullptr;
}

// ---- Arithmetic ----

// base + random(n): n × r >> 16 from one local draw, made only when n > 0.
static int64_t add_local_random(int64_t base, int64_t n)
{
    // With n = 100, a draw of 32768 adds 50 and one of 65535 adds 99, so base + n itself is not
    // reached. With n at 0 or below the random sequence does not advance.
    return n > 0 ? base + ((n * local_random()) >> 16) : base;
}

static int32_t saturate(int64_t value)
{
    // Pins at the int32 limits instead of wrapping, so extreme definition values cannot flip the
    // sign of a position or speed.
    return clamp_wide_to_int32(value);
}

// (cos a, sin a) × length >> 14 and the height, in world units.
static world_point3d polar_point(angle a, int64_t length, int64_t z)
{
    // Sines and cosines are 1.14, 16384 standing for one: a length of 512 at angle 0 gives x = 512
    // × 16384 >> 14 = 512 and y = 0.
    return {saturate((cosine_of(a) * length) >> TRIG_SHIFT),
            saturate((sine_of(a) * length) >> TRIG_SHIFT), saturate(z)};
}

// The point of radius r at azimuth and elevation.
static world_point3d spherical_point(angle azimuth, angle elevation, int64_t r)
{
    // The elevation splits r into a horizontal length and a height. r may be negative, as it is
    // for half of the spring's swing; the point then lies on the opposite side of the centre.
    const int64_t horizontal = (cosine_of(elevation) * r) >> TRIG_SHIFT;
    return polar_point(azimuth, horizontal, (sine_of(elevation) * r) >> TRIG_SHIFT);
}

// (x, y) turned by facing, its length kept.
static void turn_by_facing(fixed* x, fixed* y, angle facing)
{
    const int64_t cosine = cosine_of(facing), sine = sine_of(facing);
    // Both sums are finished before either coordinate is written, since each needs the old x and
    // the old y. A quarter turn, 0x4000, takes (100, 0) to (0, 100).
    const int64_t turned_x = (*x * cosine - *y * sine) >> TRIG_SHIFT;
    const int64_t turned_y = (*x * sine + *y * cosine) >> TRIG_SHIFT;
    *x = saturate(turned_x);
    *y = saturate(turned_y);
}

// cos(time × rate) in 1.14, the product taken modulo a turn.
static int16_t cosine_of_phase(int32_t time, int32_t rate)
{
    // The unsigned product may wrap without harm because a turn is 65536: time 16 at rate 4096
    // gives 65536, the same angle as time 0.
    return cosine_of(static_cast<angle>(static_cast<uint32_t>(time) * static_cast<uint32_t>(rate)));
}

// 65536 / rate, a rate of 0 counting as 1 only where it divides a phase.
static int32_t cycle_of(int32_t rate)
{
    // The ticks one turn takes: a rate of 4096 gives 16. A rate above 65536 gives 0, which the
    // movers read as 1 before dividing by it.
    return rate == 0 ? 65536 : 65536 / rate;
}

static int32_t divide_by_rate(int32_t value, int32_t rate)
{
    // Turns a phase into the time that reaches it: phase 32768 at rate 4096 is tick 8, and
    // cosine_of_phase(8, 4096) is back at 32768.
    return rate == 0 ? value : static_cast<int32_t>(int64_t{value} / rate);
}

// ---- Creation ----

void start_local_projectile(int16_t group_index, int16_t i, int16_t n,
                            local_projectile_request* request)
{
    *request = {};
    const local_projectile_group_data*       group = get_local_projectile_group(group_index);
    const local_projectile_group_definition* definition =
        group ? get_local_projectile_group_definition(group->definition) : nullptr;
    // The request has been cleared by now, so nothing of an earlier use stays in it when there is
    // no group or no ready definition.
    if (!definition)
        return;
    // The identifier goes along with the index so that new_local_projectile can refuse the request
    // if the slot has passed to another group in between.
    request->group = group_index;
    request->group_identifier = group->identifier;
    const local_physics_definition* physics =
        get_local_physics_definition(definition->local_physics_index);
    // Despite the field's name, s serves as a distance in every case below: the radius or the
    // length of the starting offset. It is drawn even when the linear source branch ends up not
    // using it.
    const int64_t s = add_local_random(definition->speed, definition->speed_random);
    // Even angles place projectile i of n at i/n of a turn: i = 1 of n = 4 gives 16384, a quarter.
    // The test on n keeps the division from being by zero; with n at 0 the angle is random.
    const angle a = (definition->flags & local_group_even_angles) && n > 0
                        ? static_cast<angle>(i * 65536 / n)
                        : local_random();
    local_projectile_motion& motion = request->motion;
    // Without physics the projectile is put on a flat circle around the group and stays there,
    // since move_local_projectile does nothing for it.
    if (!physics) {
        request->offset = polar_point(a, s, 0);
        return;
    }
    switch (physics->common.kind) {
    case local_physics_linear: {
        const linear_physics& linear = physics->linear;
        // Velocities are 16.16 units per tick, drawn in steps of 256. An initial 65536 with a
        // random 65536 becomes 256 + 128 for a draw of 32768, and 384 × 256 = 98304 is 1.5 units
        // per tick.
        for (int c = 0; c < 3; c++)
            motion.velocity[c] = saturate(
                add_local_random(linear.initial_velocity[c] >> 8, linear.velocity_random[c] >> 8) *
                256);
        if (linear.flags & local_physics_flag_turned_by_facing)
            turn_by_facing(&motion.velocity[0], &motion.velocity[1], group->facing);
        // Taken after the turn, so that the projectile faces the way it really moves.
        request->facing = arctangent(motion.velocity[0], motion.velocity[1]);
        // Starts on the surface of an upright cylinder around the source, expressed relative to
        // the group. With the source at z 100, bottom 0, top 200 and the group at z 150, the
        // offset runs from -50 to 149, so the world height runs from 100 to 299.
        if ((linear.flags & local_physics_flag_1) && group->source_radius != -1) {
            const world_point3d around = polar_point(a, group->source_radius, 0);
            const int64_t       z = add_local_random(
                int64_t{group->source_position.z} + group->source_bottom - group->position.z,
                int64_t{group->source_top} - group->source_bottom);
            request->offset = {
                saturate(int64_t{group->source_position.x} - group->position.x + around.x),
                saturate(int64_t{group->source_position.y} - group->position.y + around.y),
                saturate(z)};
        } else {
            request->offset = polar_point(a, s, 0);
        }
        // The start point turns by the same facing as the velocity, including any distance between
        // source and group, so the whole pattern keeps its shape.
        if (linear.flags & local_physics_flag_turned_by_facing)
            turn_by_facing(&request->offset.x, &request->offset.y, group->facing);
        break;
    }
    case local_physics_cylindrical: {
        const cylindrical_physics& cylindrical = physics->cylindrical;
        motion.radius = saturate(s);
        motion.angle = static_cast<int16_t>(a);
        motion.angular_speed = static_cast<int16_t>(
            add_local_random(cylindrical.angular_speed, cylindrical.angular_speed_random));
        const int64_t amplitude = cylindrical.bob_amplitude;
        // An amplitude of 100 gives -100 to 99, a negative value starting the bob upside down. A
        // negative amplitude in the definition leaves nothing to draw and yields its plain
        // magnitude.
        motion.amplitude = saturate(add_local_random(-amplitude, 2 * amplitude));
        motion.cycle = cycle_of(cylindrical.bob_rate);
        const uint16_t phase = local_random();
        // Stored as a time rather than a phase because move_cylindrical recomputes the phase as
        // time × rate, and the bob must carry on from the height set here.
        motion.time = divide_by_rate(phase, cylindrical.bob_rate);
        motion.vertical_speed = 0;
        request->offset = polar_point(a, motion.radius,
                                      (int64_t{cosine_of(phase)} * motion.amplitude) >> TRIG_SHIFT);
        break;
    }
    case local_physics_spherical_spring: {
        const spherical_spring_physics& spring = physics->spherical_spring;
        motion.radius = saturate(s);
        motion.angle = static_cast<int16_t>(a);
        motion.angular_speed = static_cast<int16_t>(
            add_local_random(spring.azimuth_speed, spring.azimuth_speed_random));
        motion.elevation = static_cast<int16_t>(local_random());
        motion.cycle = cycle_of(spring.spring_rate);
        // Without the flag each projectile starts at time 0, where the cosine is one, so at the
        // full radius. With it a random phase scatters the starts along the swing.
        motion.time = divide_by_rate((spring.flags & local_physics_flag_1) ? local_random() : 0,
                                     spring.spring_rate);
        const int64_t r =
            (int64_t{cosine_of_phase(motion.time, spring.spring_rate)} * motion.radius) >>
            TRIG_SHIFT;
        request->offset = spherical_point(a, static_cast<angle>(motion.elevation), r);
        break;
    }
    // Starts at rest: the velocity keeps the zero of the cleared request and the pull in
    // move_point_attractor builds it up.
    case local_physics_point_attractor:
        request->offset = polar_point(a, s, 0);
        break;
    case local_physics_converging: {
        const converging_physics& converging = physics->converging;
        motion.radius = saturate(s);
        motion.angle = static_cast<int16_t>(a);
        motion.angular_speed = static_cast<int16_t>(
            add_local_random(converging.azimuth_speed, converging.azimuth_speed_random));
        motion.elevation = static_cast<int16_t>(
            add_local_random(converging.elevation, converging.elevation_random));
        motion.time = 0;
        // The duration of the approach, drawn from the definition's lifetime. new_local_projectile
        // makes a separate draw for the projectile's own lifetime, so with a random part the two
        // may differ.
        motion.cycle = saturate(add_local_random(definition->lifetime, definition->lifetime_random));
        request->offset = spherical_point(a, static_cast<angle>(motion.elevation), motion.radius);
        break;
    }
    }
}

// The low byte of the sequence picks it, so 0x103 means sequence 3. Null when there is no
// collection or the number is past its last sequence; callers then have nothing to animate.
static const sequence_data* get_group_sequence(const local_projectile_group_definition* definition)
{
    if (definition->collection_index == -1 ||
        (definition->sequence & 0xFF) >= get_collection_sequence_count(definition->collection_index))
        return nullptr;
    return get_sequence_data(definition->collection_index,
                             static_cast<int16_t>(definition->sequence & 0xFF));
}

// Returns the new index, or -1 when the group is gone, its slot has been reused since the request
// was filled, or the array is full.
int16_t new_local_projectile(const local_projectile_request* request)
{
    local_projectile_group_data*             group = get_local_projectile_group(request->group);
    const local_projectile_group_definition* definition =
        group ? get_local_projectile_group_definition(group->definition) : nullptr;
    if (!definition || group->identifier != request->group_identifier)
        return -1;
    // The last step that can fail. Everything that could refuse the request comes before it, so no
    // path has to give the slot back.
    const int16_t index = new_datum(&local_projectile_array);
    if (index == -1)
        return -1;
    local_projectile_data* projectile = get_local_projectile(index);
    projectile->flags = request->flags;
    projectile->group = request->group;
    projectile->group_identifier = request->group_identifier;
    projectile->offset = request->offset;
    projectile->facing = request->facing;
    projectile->sequence = static_cast<uint8_t>(definition->sequence & 0xFF);
    const sequence_data* sequence = get_group_sequence(definition);
    const int64_t        rate =
        add_local_random(definition->animation_rate, definition->animation_rate_random);
    // The rate is in 1/256: a rate of 512 on a sequence of 3 ticks per frame gives 6. The clamp
    // fits the value into its int8 field and keeps it at least 1, because it is a divisor just
    // below.
    const int64_t ticks = sequence ? (rate * sequence->ticks_per_frame) >> 8 : 1;
    projectile->ticks_per_frame = static_cast<int8_t>(std::clamp<int64_t>(ticks, 1, 127));
    // A random frame and tick keep projectiles born together from animating in step.
    if (!(definition->flags & local_group_no_random_phase) && sequence) {
        if (sequence->frame_count > 0)
            projectile->frame = static_cast<int8_t>(local_random() % sequence->frame_count);
        projectile->tick = static_cast<int8_t>(local_random() % projectile->ticks_per_frame);
    }
    projectile->scale =
        clamp_wide_to_int16(add_local_random(definition->scale, definition->scale_random));
    const collection_reference_definition* reference =
        get_collection_reference(definition->collection_reference_index);
    // Drawn even when there are no permutations to choose from, so the number of random draws does
    // not depend on the collection reference.
    const uint16_t draw = local_random();
    projectile->permutation = static_cast<int16_t>(
        reference && reference->permutation_count > 0 ? draw % reference->permutation_count : 0);
    projectile->motion = request->motion;
    if (definition->flags & local_group_has_lifetime)
        projectile->lifetime =
            saturate(add_local_random(definition->lifetime, definition->lifetime_random));
    // Linking at the head takes no walk and leaves the list newest first. The link and
    // current_count must change together, as delete_local_projectile undoes both.
    projectile->next = group->first_projectile;
    group->first_projectile = index;
    group->current_count++;
    // Done once the projectile is linked and counted. What is passed is the offset from the group,
    // not a world point.
    if (group->flags & local_group_request_stamps_decals)
        stamp_mirror_group_decals(request->group, &projectile->offset);
    return index;
}

// ---- Motion ----

static void move_linear(local_projectile_data* projectile, const local_projectile_group_data* group,
                        const local_projectile_group_definition* definition,
                        const linear_physics& linear, int16_t n)
{
    fixed acceleration[3];
    // One jitter is drawn per axis and call and holds for all n ticks. A jitter of 65536 gives a
    // base of -256 and a range of 512, so between -65536 and 65280 is added after scaling back.
    for (int c = 0; c < 3; c++) {
        const int64_t jitter = linear.acceleration_jitter[c];
        const int64_t added = add_local_random(-jitter >> 8, (2 * jitter) >> 8) * 256;
        acceleration[c] = saturate(linear.acceleration[c] + added);
    }
    // Uses the group's facing of this moment, while the velocity was turned once at creation. A
    // group that turns later therefore bends the paths of its projectiles but not the speed they
    // already have.
    if (linear.flags & local_physics_flag_turned_by_facing)
        turn_by_facing(&acceleration[0], &acceleration[1], group->facing);
    fixed*                velocity = projectile->motion.velocity;
    // The wind shifts the offset and is not added to the velocity, so it neither builds up from
    // frame to frame nor changes the facing.
    const fixed_vector3d* wind =
        (definition->flags & local_group_carried_by_wind) ? get_wind_vector() : nullptr;
    const fixed wind_components[3] = {wind ? wind->i : 0, wind ? wind->j : 0, wind ? wind->k : 0};
    int32_t* offset[3] = {&projectile->offset.x, &projectile->offset.y, &projectile->offset.z};
    for (int c = 0; c < 3; c++) {
        // The velocity is advanced first and the offset uses the new value, as a single step of n
        // ticks. From rest with an acceleration of 32768 and n = 2, the velocity becomes 65536 and
        // the offset grows by 2.
        velocity[c] = saturate(velocity[c] + int64_t{n} * acceleration[c]);
        *offset[c] = saturate(*offset[c] + ((int64_t{n} * velocity[c]) >> 16) +
                              ((int64_t{n} * wind_components[c]) >> 16));
    }
    projectile->facing = arctangent(velocity[0], velocity[1]);
}

static void move_cylindrical(local_projectile_data* projectile, const cylindrical_physics& physics,
                             int16_t n)
{
    local_projectile_motion& motion = projectile->motion;
    // Stands in for a cycle of 0, which the remainder below could not divide by.
    const int32_t            cycle = motion.cycle == 0 ? 1 : motion.cycle;
    motion.time = static_cast<int32_t>((int64_t{motion.time} + n) % cycle);
    // The speed changes before the angle uses it. Both casts to int16 wrap, which for the angle is
    // simply passing a full turn.
    motion.angular_speed = static_cast<int16_t>(motion.angular_speed + physics.angular_acceleration * n);
    motion.angle = static_cast<int16_t>(motion.angle + motion.angular_speed * n);
    // radial_speed is 16.16 units per tick: at 65536, 3 ticks widen the circle by 3.
    motion.radius = saturate(motion.radius + ((int64_t{n} * physics.radial_speed) >> 16));
    const angle turn = motion.angular_speed == 0 ? angle(motion.angle - 0x4000)
                                                 : angle(motion.angle + 0x4000);
    projectile->facing = static_cast<angle>(turn + arctangent(0, physics.radial_speed >> 16));
    const world_point3d around = polar_point(static_cast<angle>(motion.angle), motion.radius, 0);
    projectile->offset.x = around.x;
    projectile->offset.y = around.y;
    // The height has two exclusive sources. The bob is recomputed from the time, so no error
    // collects; a vertical acceleration instead adds to the previous z, starting from the bob
    // height given at creation.
    if (physics.vertical_acceleration == 0) {
        projectile->offset.z = static_cast<int32_t>(
            (int64_t{cosine_of_phase(motion.time, physics.bob_rate)} * motion.amplitude) >>
            TRIG_SHIFT);
    } else {
        motion.vertical_speed = saturate(int64_t{motion.vertical_speed} + physics.vertical_acceleration);
        projectile->offset.z =
            saturate(projectile->offset.z + ((int64_t{n} * motion.vertical_speed) >> 16));
    }
}

static void turn_spherical(local_projectile_motion* motion, int16_t n)
{
    // Wrapping at 16 bits keeps the direction: 32000 + 1000 becomes -32536, which is the same
    // angle.
    motion->angle = static_cast<int16_t>(motion->angle + motion->angular_speed * n);
    motion->elevation = static_cast<int16_t>(motion->elevation + motion->elevation_speed * n);
}

static void move_spherical_spring(local_projectile_data* projectile,
                                  const spherical_spring_physics& physics, int16_t n)
{
    local_projectile_motion& motion = projectile->motion;
    const int32_t            cycle = motion.cycle == 0 ? 1 : motion.cycle;
    motion.time = static_cast<int32_t>((int64_t{motion.time} + n) % cycle);
    // motion.radius is the amplitude of the swing and stays as drawn; the current distance is
    // derived anew from the time. It passes through 0 and goes negative, carrying the projectile
    // through the centre to the far side.
    const int64_t r =
        (int64_t{cosine_of_phase(motion.time, physics.spring_rate)} * motion.radius) >> TRIG_SHIFT;
    turn_spherical(&motion, n);
    projectile->offset =
        spherical_point(static_cast<angle>(motion.angle), static_cast<angle>(motion.elevation), r);
}

static void move_point_attractor(local_projectile_data* projectile,
                                 const local_projectile_group_data* group,
                                 const point_attractor_physics& physics, int16_t n)
{
    fixed*        velocity = projectile->motion.velocity;
    int32_t*      offset[2] = {&projectile->offset.x, &projectile->offset.y};
    // A negative limit counts by its magnitude, because std::clamp needs its lower bound not above
    // its upper one. Widening first lets the lowest int32 be negated.
    const int64_t limit = physics.speed_limit < 0 ? -int64_t{physics.speed_limit} : physics.speed_limit;
    for (int c = 0; c < 2; c++) {
        // The pull grows with the distance and points back to the centre: attraction 256 at offset
        // 100 gives -25600, about -0.39 units per tick per tick. Each axis is limited on its own,
        // so a diagonal speed can exceed the limit.
        const int64_t acceleration = saturate(-int64_t{physics.attraction} * *offset[c]);
        const int64_t speed = std::clamp<int64_t>(velocity[c] + n * acceleration, -limit, limit);
        velocity[c] = saturate(speed);
    }
    for (int c = 0; c < 2; c++)
        *offset[c] = saturate(*offset[c] + ((int64_t{n} * velocity[c]) >> 16));
    projectile->facing = arctangent(velocity[0], velocity[1]);
    // Under the flag the projectile follows the ground; otherwise its z stays unchanged, since the
    // pull acts on x and y alone.
    if (physics.flags & local_physics_flag_1) {
        const int64_t x = int64_t{group->position.x} + projectile->offset.x,
                      y = int64_t{group->position.y} + projectile->offset.y;
        // The mesh is asked only for points inside it; elsewhere the last height is kept. Shifting
        // by 9 turns world units into cells of 512.
        if (x >= 0 && y >= 0 && (x >> 9) < get_mesh_width() && (y >> 9) < get_mesh_height_in_cells()) {
            const world_point2d at = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
            // The group's z is taken off because offsets are relative: surface 300, height 20 and
            // a group at 250 give an offset of 70.
            projectile->offset.z = saturate(int64_t{get_mesh_height(&at, mesh_height_surface)} +
                                            physics.height_above_ground - group->position.z);
        }
    }
}

static void move_converging(local_projectile_data* projectile, const converging_physics& physics,
                            int16_t n)
{
    local_projectile_motion& motion = projectile->motion;
    // At least 1, since the drawn duration can be 0 and divides below.
    const int64_t            duration = motion.cycle <= 0 ? 1 : motion.cycle;
    // Clamped, not wrapped: once the duration is over the projectile waits at its end point until
    // something else ends it.
    motion.time = static_cast<int32_t>(std::clamp<int64_t>(int64_t{motion.time} + n, 0, duration));
    // The flag reverses the motion, from the centre outward. With radius 400, duration 20 and time
    // 5, r is 15 × 400 / 20 = 300 without the flag and 100 with it.
    const int64_t done = (physics.flags & local_physics_flag_1) ? motion.time : duration - motion.time;
    const int64_t r = done * motion.radius / duration;
    turn_spherical(&motion, n);
    projectile->offset =
        spherical_point(static_cast<angle>(motion.angle), static_cast<angle>(motion.elevation), r);
    projectile->facing = arctangent(projectile->offset.x, projectile->offset.y);
}

static void move_local_projectile(local_projectile_data* projectile,
                                  const local_projectile_group_data* group,
                                  const local_projectile_group_definition* definition, int16_t n)
{
    const local_physics_definition* physics =
        get_local_physics_definition(definition->local_physics_index);
    if (!physics)
        return;
    // No default is needed: postprocess_local_physics has already refused definitions of any other
    // kind.
    switch (physics->common.kind) {
    case local_physics_linear:
        move_linear(projectile, group, definition, physics->linear, n);
        break;
    case local_physics_cylindrical:
        move_cylindrical(projectile, physics->cylindrical, n);
        break;
    case local_physics_spherical_spring:
        move_spherical_spring(projectile, physics->spherical_spring, n);
        break;
    case local_physics_point_attractor:
        move_point_attractor(projectile, group, physics->point_attractor, n);
        break;
    case local_physics_converging:
        move_converging(projectile, physics->converging, n);
        break;
    }
}

// ---- Animation, death, opacity ----

// Plays a frame sound at the projectile's world point, itself the source.
static void play_frame_sound(int16_t index, local_projectile_data* projectile, int16_t sound,
                             const world_point3d* at)
{
    if (sound == -1)
        return;
    // The caller's point is a local of update_local_projectile, whereas this copy lives in the
    // projectile, so the address handed to play_sound outlasts the call.
    projectile->sound_location = *at;
    play_sound(sound, index, &projectile->sound_location, 256);
}

// Runs the animation tick by tick; true when it reached its end under
// flag 0x10 (the projectile then dies).
static bool animate_local_projectile(int16_t index, local_projectile_data* projectile,
                                     const local_projectile_group_definition* definition,
                                     const world_point3d* at, int16_t n)
{
    const sequence_data* sequence = get_group_sequence(definition);
    // With nothing to animate the end is not reached, so the flag for dying at the animation's end
    // cannot kill such a projectile.
    if (!sequence || sequence->frame_count <= 0 || sequence->view_count <= 0)
        return false;
    const bool backward = projectile->flags & local_projectile_animates_backward;
    for (int16_t tick = 0; tick < n; tick++) {
        // Tested before the tick advances, so the first sound plays once for each pass through
        // frame 0. A loop that returns to a later frame does not repeat it.
        if (projectile->frame == 0 && projectile->tick == 0)
            play_frame_sound(index, projectile, sequence->sound_indexes[0], at);
        if (++projectile->tick < projectile->ticks_per_frame)
            continue;
        projectile->tick = 0;
        bool ended = false;
        if (backward) {
            // Running backward ends at frame 0 and restarts from the last frame; loop_frame
            // matters only when running forward.
            ended = projectile->frame <= 0;
            projectile->frame = static_cast<int8_t>(ended ? sequence->frame_count - 1
                                                          : projectile->frame - 1);
        } else {
            ended = projectile->frame + 1 >= sequence->frame_count;
            // A loop frame outside the sequence falls back to 0, so the frame stays a valid index.
            const int16_t loop = sequence->loop_frame >= 0 && sequence->loop_frame < sequence->frame_count
                                     ? sequence->loop_frame
                                     : 0;
            projectile->frame = static_cast<int8_t>(ended ? loop : projectile->frame + 1);
        }
        if (ended) {
            // Comes before the return so that a projectile dying at its end still plays the end
            // sound.
            play_frame_sound(index, projectile, sequence->sound_indexes[2], at);
            if (definition->flags & local_group_dies_at_animation_end)
                return true;
        }
        // Reached only when the frame has just changed, so the key sound plays once per arrival
        // and not on each tick of that frame. A projectile created on the key frame is silent
        // until it comes round again.
        if (projectile->frame == sequence->key_frame)
            play_frame_sound(index, projectile, sequence->sound_indexes[1], at);
    }
    return false;
}

// Walks the list through a pointer to the current link, so the head and a later element are
// removed by the same assignment. Nothing happens for a slot not in use.
void delete_local_projectile(int16_t index, local_projectile_group_data* group)
{
    local_projectile_data* projectile = get_local_projectile(index);
    if (!projectile)
        return;
    for (int16_t* link = &group->first_projectile; *link != -1;) {
        local_projectile_data* linked = get_local_projectile(*link);
        // A link to a freed slot ends the walk; the count then stays, but the datum is still
        // deleted below.
        if (!linked)
            break;
        if (*link == index) {
            *link = linked->next;
            group->current_count--;
            break;
        }
        link = &linked->next;
    }
    // Freed after unlinking, since the walk has to reach this element through get_local_projectile
    // to read its next.
    delete_datum(&local_projectile_array, index);
}

// Cells are 512 units wide. Negative coordinates need their own test, since -1 >> 9 is -1 and
// would pass the comparison with the width.
static bool lies_off_the_map(const world_point3d* at)
{
    return at->x < 0 || at->y < 0 || (at->x >> 9) >= get_mesh_width() ||
           (at->y >> 9) >= get_mesh_height_in_cells();
}

// Advances one projectile by n ticks and returns true when it died. It is then already unlinked
// and freed, so a caller walking the list must have read its next index beforehand.
bool update_local_projectile(int16_t index, local_projectile_group_data* group, int16_t n)
{
    local_projectile_data*                   projectile = get_local_projectile(index);
    const local_projectile_group_definition* definition =
        get_local_projectile_group_definition(group->definition);
    if (!projectile || !definition)
        return false;
    // Moves first, so that the tests for death and the frame sounds use the new place.
    move_local_projectile(projectile, group, definition, n);
    const world_point3d at = {saturate(int64_t{group->position.x} + projectile->offset.x),
                              saturate(int64_t{group->position.y} + projectile->offset.y),
                              saturate(int64_t{group->position.z} + projectile->offset.z)};
    bool dies = lies_off_the_map(&at);
    // Only asked once the point is known to lie on the map, as the height query needs a cell.
    if (!dies && (definition->flags & local_group_dies_below_surface)) {
        const world_point2d flat = {at.x, at.y};
        dies = at.z < get_mesh_height(&flat, mesh_height_surface);
    }
    // Age advances only under these two flags, so a fade by age needs one of them to make
    // progress.
    if (!dies && (definition->flags & (local_group_has_lifetime | local_group_dies_at_animation_end)))
        projectile->age = saturate(int64_t{projectile->age} + n);
    // The comparison is strict: with a lifetime of 10 the projectile is still alive at age 10 and
    // dies at 11.
    if (!dies && (definition->flags & local_group_has_lifetime))
        dies = projectile->age > projectile->lifetime;
    if (!dies && !(definition->flags & local_group_does_not_animate))
        dies = animate_local_projectile(index, projectile, definition, &at, n);
    if (!dies)
        return false;
    // A finite group lowers its target with each death, so the lost projectile is not counted as
    // one to replace. The test leaves the -1 of a hand-fed group untouched.
    if ((definition->flags & local_group_finite) && group->wanted_count > 0)
        group->wanted_count--;
    delete_local_projectile(index, group);
    return true;
}

// Returns the ticks of one full pass and sets done to those played. For 8 frames of 3 ticks, at
// frame 2 and tick 1, that is 7 of 24 running forward and 5 × 3 + 1 = 16 running backward. Both
// are 0 when there is no sequence.
int32_t get_local_projectile_animation_length(const local_projectile_data* projectile,
                                              const local_projectile_group_definition* definition,
                                              int32_t* done)
{
    const sequence_data* sequence = get_group_sequence(definition);
    *done = 0;
    if (!sequence || sequence->frame_count <= 0)
        return 0;
    const int32_t frames_done = (projectile->flags & local_projectile_animates_backward)
                                    ? sequence->frame_count - 1 - projectile->frame
                                    : projectile->frame;
    *done = frames_done * projectile->ticks_per_frame + projectile->tick;
    return int32_t{sequence->frame_count} * projectile->ticks_per_frame;
}

// The fraction done of a span, 0 to 65535; at or after its end, or for an
// empty span, 65535.
static uint16_t fraction_done(int64_t done, int64_t total)
{
    // The test on total also guards the division. 5 of 20 gives 5 × 65535 / 20 = 16383.
    if (total <= 0 || done >= total)
        return 65535;
    return static_cast<uint16_t>(std::max<int64_t>(done, 0) * 65535 / total);
}

// Fading out is 65535 minus the same fraction that fades in. Since an empty span counts as
// finished, a fade by animation without a sequence gives full opacity when fading in and 0 when
// fading out.
uint16_t get_local_projectile_opacity(const local_projectile_data* projectile,
                                      const local_projectile_group_definition* definition)
{
    int32_t done = 0;
    switch (definition->fade_kind) {
    case local_fade_in_by_age:
        return fraction_done(projectile->age, projectile->lifetime);
    case local_fade_in_by_animation: {
        const int32_t total = get_local_projectile_animation_length(projectile, definition, &done);
        return fraction_done(done, total);
    }
    case local_fade_out_by_age:
        return static_cast<uint16_t>(65535 - fraction_done(projectile->age, projectile->lifetime));
    case local_fade_out_by_animation: {
        const int32_t total = get_local_projectile_animation_length(projectile, definition, &done);
        return static_cast<uint16_t>(65535 - fraction_done(done, total));
    }
    // Covers local_fade_none and any unknown kind: fully opaque.
    default:
        return 65535;
    }
}
