/*
 * Runs groups of local projectiles: creates them from a definition, keeps them at a point or on a
 * followed object, and fades, restocks and ends them. step_local_projectile_group is the per-frame
 * path: follow_object moves the group, fog may hide it, step_local_projectile_group_state advances
 * the fading-in, running and stopping states and decides the wanted count, and then projectiles
 * are spawned and advanced. Groups live in local_projectile_group_array and own a linked list of
 * projectiles starting at first_projectile. A group may be deleted inside its own step, so callers
 * must look at the step's ended flag before using the group again.
 */
#include "world/local_projectile_groups.h"

#include <algorithm>

#include "base/errors.h"
#include "base/world_math.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "units/monster_visibility.h"
#include "world/local_projectiles.h"
#include "world/mirror_groups.h"
#include "world/objects.h"

// ---- 'lpgr' ----

static const byte_swap_code local_projectile_group_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte, _4byte,                                 // flags, reference, physics
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // 12 to 26
    _4byte, _4byte, _4byte, _4byte,                         // speed, lifetime, randoms
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte,         // fade kind to fade-out random
    _4byte, _4byte,                                         // group lifetime, random
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // scales
    40, 8,                                                  // reserved, run time
    _end_bs_array};

// The codes run in the definition's field order and span 128 bytes: 12, 16, 16, 12, 8 and 16 for
// the fields, then 40 reserved and 8 of run time. A field added to or moved in the definition
// needs the same change in the codes.
const byte_swap_definition local_projectile_group_definition_byte_swap = {
    "local projectile group definition", sizeof(local_projectile_group_definition),
    local_projectile_group_definition_codes};

// With flags at 0 the timed fades and the group lifetime are off, so their ticks, randoms and
// scale pairs have no effect until a definition sets the matching flag. The height pair {256, 0}
// then shrinks from 256 to 0 over the fade-out.
static constexpr local_projectile_group_definition default_local_projectile_group_definition = {
    .flags = 0,
    .collection_reference = NONE_TAG,
    .local_physics = NONE_TAG,
    .sequence = 0,
    .decal_sequence = -1,
    .scale = 256,
    .scale_random = 0,
    .animation_rate = 256,
    .animation_rate_random = 0,
    .count = 1,
    .count_random = 0,
    .speed = 0,
    .speed_random = 512,
    .lifetime = 0,
    .lifetime_random = 0,
    .fade_kind = local_fade_none,
    .height = 0,
    .fade_in_ticks = 0,
    .fade_in_random = 0,
    .fade_out_ticks = 0,
    .fade_out_random = 0,
    .group_lifetime = 0,
    .group_lifetime_random = 256,
    .fade_in_width = {256, 256},
    .fade_in_height = {256, 256},
    .fade_out_width = {256, 256},
    .fade_out_height = {256, 0},
    .reserved = {},
    .collection_reference_index = 0,
    .collection_index = 0,
    .unused_run_time = 0,
    .local_physics_index = 0};

// The reference must load and the sequence exist in its collection; a
// physics that cannot be had only leaves the projectiles without motion.
static bool postprocess_local_projectile_group(definition_group*, int16_t, int32_t, void* record)
{
    auto* definition = static_cast<local_projectile_group_definition*>(record);
    // Cleared before anything can fail, so an early return leaves -1 in the indices instead of
    // whatever the tag's bytes held.
    definition->collection_reference_index = definition->collection_index = -1;
    definition->unused_run_time = -1;
    definition->local_physics_index = -1;
    const int16_t reference = load_collection_reference(definition->collection_reference);
    if (reference == -1)
        return false;
    definition->collection_reference_index = reference;
    if (definition->local_physics != NONE_TAG)
        definition->local_physics_index =
            resolve_definition_index(&local_physics_definition_group, definition->local_physics);
    definition->collection_index = get_collection_reference(reference)->collection_index;
    // Only the low byte of the sequence word is tested as the sequence number: a word of 0x0203
    // tests sequence 3.
    return definition->collection_index != -1 &&
           sequence_index_valid(definition->collection_index,
                                static_cast<int16_t>(definition->sequence & 0xFF));
}

definition_group local_projectile_group_definition_group = {
    .name = "local proj group",
    .group_code = 'lpgr',
    .version = 1,
    .maximum_count = maximum_local_projectile_group_definitions,
    .definition_size = sizeof(local_projectile_group_definition),
    .postprocess = postprocess_local_projectile_group,
    .default_definition = &default_local_projectile_group_definition,
    .byte_swap = &local_projectile_group_definition_byte_swap};

int16_t get_local_projectile_group_definition_index(tag group_tag)
{
    return resolve_definition_index(&local_projectile_group_definition_group, group_tag);
}

local_projectile_group_definition* get_local_projectile_group_definition(int16_t definition)
{
    return definition != -1 && is_definition_ready(&local_projectile_group_definition_group, definition)
               ? static_cast<local_projectile_group_definition*>(
                     get_definition(&local_projectile_group_definition_group, definition))
               : nullptr;
}

// ---- The array ----

static data_array local_projectile_group_array = {"local proj grps",
                                                  maximum_local_projectile_groups,
                                                  sizeof(local_projectile_group_data),
                                                  0,
                                                  {},
                                                  nullptr,
                                                  nullptr};

// Nothing in the functions below allocates or empties the array, so that must be done through this
// pointer before the first group is created.
data_array* get_local_projectile_group_array()
{
    return &local_projectile_group_array;
}

local_projectile_group_data* get_local_projectile_group(int16_t group_index)
{
    return static_cast<local_projectile_group_data*>(
        get_datum_if_used(&local_projectile_group_array, group_index));
}

// Index and identifier together name one particular group: after a slot has been freed and used
// again, the identifier no longer matches.
local_projectile_group_data* get_local_projectile_group_with_identifier(int16_t group_index,
                                                                         int16_t identifier)
{
    return static_cast<local_projectile_group_data*>(get_datum(
        &local_projectile_group_array, group_index, static_cast<datum_identifier>(identifier)));
}

int16_t get_local_projectile_group_identifier(int16_t group_index)
{
    const local_projectile_group_data* group = get_local_projectile_group(group_index);
    return group ? static_cast<int16_t>(group->identifier) : int16_t{-1};
}

// ---- Creation and the operations by index ----

static int64_t add_local_random(int64_t base, int64_t n)
{
    // For a draw r below 65536 the result lies in base to base + n - 1: base 10, n 4 and r 32768
    // give 12. An n of 0 or less returns base and makes no draw. The sum is 64 bits wide, and
    // callers clamp it to their field.
    return n > 0 ? base + ((n * local_random()) >> 16) : base;
}

// Creates the missing projectiles up to wanted; a full array spawns fewer
// and the group tries again on a later frame.
static void spawn_local_projectiles(int16_t group_index, int16_t wanted)
{
    local_projectile_group_data* group = get_local_projectile_group(group_index);
    // A negative wanted count always stops here, which is how add_local_projectile_at turns off
    // restocking. A wanted count below the current one removes nothing.
    if (!group || group->current_count >= wanted)
        return;
    // Fixed before the loop, because start_local_projectile is told the size of the whole batch
    // along with the place of each projectile in it. With 5 wanted and 3 present it gets i = 0 and
    // 1 out of 2.
    const int16_t missing = static_cast<int16_t>(wanted - group->current_count);
    for (int16_t i = 0; i < missing; i++) {
        local_projectile_request request;
        start_local_projectile(group_index, i, missing, &request);
        if (new_local_projectile(&request) == -1)
            break;
    }
}

int16_t new_local_projectile_group(const local_projectile_group_request* request)
{
    const local_projectile_group_definition* definition =
        get_local_projectile_group_definition(request->definition);
    if (!definition)
        return -1;
    const int16_t index = new_datum(&local_projectile_group_array);
    if (index == -1)
        return -1;
    local_projectile_group_data* group = get_local_projectile_group(index);
    group->flags = request->flags;
    group->definition = request->definition;
    // The stored position already includes the definition's height. Code that moves the group must
    // pass the unraised point, as move_local_projectile_group adds the height again.
    group->position = {request->point.x, request->point.y,
                       clamp_wide_to_int32(int64_t{request->point.z} + definition->height)};
    group->followed_object = request->followed_object;
    group->followed_object_identifier = request->followed_object_identifier;
    group->color_table = request->color_table;
    group->opacity = request->opacity;
    group->facing = static_cast<angle>(request->facing);
    // Stays -1 when the request names no live source object; the other source fields are filled
    // only together with a real radius. The source is copied once here and not followed
    // afterwards.
    group->source_radius = -1;
    if (const object_data* source =
            get_object_with_identifier(request->source_object, request->source_object_identifier)) {
        group->source_position = source->position;
        group->source_radius = source->radius;
        group->source_bottom = source->bottom;
        group->source_top = source->top;
    }
    group->wanted_count =
        clamp_wide_to_int16(add_local_random(definition->count, definition->count_random));
    // The list must be empty before the first spawn, since -1 is what ends every walk along it.
    group->first_projectile = -1;
    // The fade ticks and the lifetime are drawn only under their flags. The state step tests the
    // same flag before it reads each of them.
    if (definition->flags & local_group_timed_fade_in)
        group->fade_in_ticks = clamp_wide_to_int16(
            add_local_random(definition->fade_in_ticks, definition->fade_in_random));
    if (definition->flags & local_group_has_group_lifetime)
        group->lifetime_left = clamp_wide_to_int32(
            add_local_random(definition->group_lifetime, definition->group_lifetime_random));
    if (definition->flags & local_group_timed_fade_out)
        group->fade_out_ticks = clamp_wide_to_int16(
            add_local_random(definition->fade_out_ticks, definition->fade_out_random));
    // Every group starts in the fading-in state; one without a timed fade-in moves on to running
    // in its first state step.
    group->state = local_group_fading_in;
    group->state_ticks = 0;
    // Without a timed fade-in the full count appears at once. With one, spawning waits for the
    // first step, where the count may be scaled by the progress of the fade.
    if (!(definition->flags & local_group_timed_fade_in))
        spawn_local_projectiles(index, group->wanted_count);
    return index;
}

void delete_local_projectile_group(int16_t group_index)
{
    local_projectile_group_data* group = get_local_projectile_group(group_index);
    if (!group)
        return;
    // Relies on delete_local_projectile moving first_projectile on to the next one. The second
    // test ends the loop if the list leads to a slot that is not in use.
    while (group->first_projectile != -1 && get_local_projectile(group->first_projectile))
        delete_local_projectile(group->first_projectile, group);
    // Mirror groups are found by this group's index, so they go before the slot is freed;
    // otherwise a new group in the same slot could inherit them. The slot itself goes last because
    // the loop above still uses the group.
    delete_mirror_groups_of(group_index);
    delete_datum(&local_projectile_group_array, group_index);
}

void stop_local_projectile_group(int16_t group_index)
{
    local_projectile_group_data* group = get_local_projectile_group(group_index);
    // Only begins the stopping state; the group is deleted by a later state step. Stopping a group
    // twice does not restart its fade-out, because state_ticks is reset only on the change.
    if (group && group->state != local_group_stopping) {
        group->state = local_group_stopping;
        group->state_ticks = 0;
    }
}

void set_local_projectile_group_opacity(int16_t group_index, uint16_t opacity)
{
    if (local_projectile_group_data* group = get_local_projectile_group(group_index))
        group->opacity = opacity;
}

void set_local_projectile_group_wanted_count(int16_t group_index, int16_t count)
{
    if (local_projectile_group_data* group = get_local_projectile_group(group_index))
        group->wanted_count = count;
}

void add_local_projectile_at(int16_t group_index, const world_point3d* point)
{
    local_projectile_group_data* group = get_local_projectile_group(group_index);
    if (!group)
        return;
    // From here on the group holds only what is added to it by hand: with -1 wanted,
    // spawn_local_projectiles returns before creating anything.
    group->wanted_count = -1;
    local_projectile_request request = {};
    request.group = group_index;
    request.group_identifier = group->identifier;
    // Projectile positions are kept relative to the group, so the world point is turned into an
    // offset from the group's stored, already raised position.
    request.offset = {clamp_wide_to_int32(int64_t{point->x} - group->position.x),
                      clamp_wide_to_int32(int64_t{point->y} - group->position.y),
                      clamp_wide_to_int32(int64_t{point->z} - group->position.z)};
    request.facing = local_random();
    new_local_projectile(&request);
}

int16_t local_projectile_group_identifiers_to_indexes(const int16_t* identifiers,
                                                      int16_t* indexes, int16_t count)
{
    // Identifiers without a live group are left out and the results close up, so indexes does not
    // run parallel to identifiers: if the second of three is missing, two indexes are written and
    // 2 is returned. The array indexes needs room for count entries.
    int16_t found = 0;
    for (int16_t n = 0; n < count; n++)
        for (int16_t index = 0; index < maximum_local_projectile_groups; index++) {
            const local_projectile_group_data* group = get_local_projectile_group(index);
            if (group && group->identifier == static_cast<datum_identifier>(identifiers[n])) {
                indexes[found++] = index;
                break;
            }
        }
    return found;
}

// ---- Following ----

// Moves the group to point raised by its definition's height; unless the
// group carries its projectiles they keep their place in the world.
static void move_local_projectile_group(local_projectile_group_data*             group,
                                        const local_projectile_group_definition* definition,
                                        const world_point3d*                     point)
{
    const world_point3d target = {point->x, point->y,
                                  clamp_wide_to_int32(int64_t{point->z} + definition->height)};
    // Offsets absorb the group's move in reverse. A projectile at offset 20 from a group at x =
    // 100 stands at 120; when the group moves to 150 the offset becomes -30 and the projectile
    // still stands at 120.
    if (!(definition->flags & local_group_carries_projectiles)) {
        for (int16_t index = group->first_projectile; index != -1;) {
            local_projectile_data* projectile = get_local_projectile(index);
            if (!projectile)
                break;
            projectile->offset.x =
                clamp_wide_to_int32(int64_t{projectile->offset.x} + group->position.x - target.x);
            projectile->offset.y =
                clamp_wide_to_int32(int64_t{projectile->offset.y} + group->position.y - target.y);
            projectile->offset.z =
                clamp_wide_to_int32(int64_t{projectile->offset.z} + group->position.z - target.z);
            index = projectile->next;
        }
    }
    // Assigned after the loop, which needs the old position to correct the offsets.
    group->position = target;
}

// The followed object, or null; a group whose object is gone stops.
static const object_data* follow_object(int16_t group_index)
{
    local_projectile_group_data*             group = get_local_projectile_group(group_index);
    const local_projectile_group_definition* definition =
        group ? get_local_projectile_group_definition(group->definition) : nullptr;
    if (!definition || group->followed_object == -1)
        return nullptr;
    const object_data* object =
        get_object_with_identifier(group->followed_object, group->followed_object_identifier);
    if (!object) {
        // Clearing the link makes later calls return early, so the group stays at the object's
        // last position while it stops.
        group->followed_object = -1;
        stop_local_projectile_group(group_index);
        return nullptr;
    }
    move_local_projectile_group(group, definition, &object->position);
    return object;
}

void place_local_projectile_group(int16_t group_index, const world_point3d* point)
{
    local_projectile_group_data*             group = get_local_projectile_group(group_index);
    const local_projectile_group_definition* definition =
        group ? get_local_projectile_group_definition(group->definition) : nullptr;
    if (definition)
        move_local_projectile_group(group, definition, point);
}

void set_local_projectile_group_followed_object(int16_t group_index, int16_t object,
                                                int16_t identifier)
{
    local_projectile_group_data* group = get_local_projectile_group(group_index);
    if (!group)
        return;
    if (group->flags & local_group_request_invisible) {
        print_warning("Tried to set the central object of invisible projectile group %d",
                      int(group_index));
        return;
    }
    // Only the link is stored; the group moves to the object when follow_object next runs.
    group->followed_object = object;
    group->followed_object_identifier = identifier;
}

void set_local_projectile_group_center(int16_t group_index, const world_point3d* point)
{
    local_projectile_group_data* group = get_local_projectile_group(group_index);
    if (!group)
        return;
    if (group->flags & local_group_request_invisible) {
        print_warning("Tried to set the center of invisible projectile group %d", int(group_index));
        return;
    }
    // The link has to be cut, or the next step would pull the group back to its followed object.
    group->followed_object = -1;
    place_local_projectile_group(group_index, point);
}

// ---- The state step ----

// An object the fog of war may hide: its cell's visibility decides.
static constexpr uint32_t object_flag_hidden_by_fog = 0x4000000;

// Fog from the followed object's cell: 0 hidden, 32768 at the edge of
// sight, 65535 seen.
static uint16_t fog_opacity(const object_data* object)
{
    const uint32_t* front = get_front_visibility_buffer();
    // Without a visibility buffer nothing is hidden.
    if (!front)
        return 65535;
    // Shifting by 9 turns world units into cells of 512: x = 1300 lies in cell 2.
    const int16_t value =
        get_visibility_value(front, object->position.x >> 9, object->position.y >> 9);
    // Bit 0 decides first: values 0 and 2 give 0, value 1 gives 32768 and value 3 gives 65535.
    return !(value & 0x1) ? 0 : !(value & 0x2) ? 32768 : 65535;
}

static int16_t interpolate_scale(const int16_t* ends, int32_t p)
{
    // p runs from 0 to 65536 over the fade. Ends of 256 and 0 at p = 32768 give 256 - 128 = 128.
    return static_cast<int16_t>(ends[0] + ((int64_t{ends[1]} - ends[0]) * p >> 16));
}

// Advances the group's state by n ticks and gives what the frame draws with;
// an ended group is deleted.
static void step_local_projectile_group_state(int16_t group_index, int16_t n,
                                              local_projectile_group_step* step)
{
    // The group and its definition are used without a null test, so both must have been checked by
    // the caller, as step_local_projectile_group and prewarm_local_projectile_groups do.
    local_projectile_group_data*             group = get_local_projectile_group(group_index);
    const local_projectile_group_definition* definition =
        get_local_projectile_group_definition(group->definition);
    const uint32_t flags = definition->flags;
    uint32_t       opacity = 65536; // the drawn factor, 65536 full
    step->ended = false;
    step->wanted_count = group->wanted_count;
    // A scale stays -1 unless a fade in progress sets it under its own flag.
    step->width_scale = step->height_scale = -1;
    if (group->state == local_group_running) {
        // The lifetime is counted down inside the condition and must fall below 0: with 10 left
        // and steps of 5 it goes to 5, 0 and -5, so the third step stops the group. The stopping
        // branch below then runs in this same step with state_ticks at 0.
        if ((flags & local_group_has_group_lifetime) &&
            (group->lifetime_left = clamp_wide_to_int32(int64_t{group->lifetime_left} - n)) < 0) {
            group->state = local_group_stopping;
            group->state_ticks = 0;
        }
    } else {
        group->state_ticks = clamp_wide_to_int32(int64_t{group->state_ticks} + n);
    }
    if (group->state == local_group_fading_in) {
        if (!(flags & local_group_timed_fade_in) || group->state_ticks >= group->fade_in_ticks) {
            group->state = local_group_running;
            group->state_ticks = 0;
        } else {
            // state_ticks counts up from 0 and is below fade_in_ticks here, so the divisor is at
            // least 1. At 5 of 20 ticks p is 16384, and a wanted count of 8 is cut to 2.
            const int32_t p = static_cast<int32_t>(int64_t{group->state_ticks} * 65536 /
                                                   group->fade_in_ticks);
            if (flags & local_group_fade_in_opacity)
                opacity = static_cast<uint32_t>(p);
            if (flags & local_group_fade_in_count)
                step->wanted_count = static_cast<int16_t>((int64_t{group->wanted_count} * p) >> 16);
            if (flags & local_group_fade_in_width)
                step->width_scale = interpolate_scale(definition->fade_in_width, p);
            if (flags & local_group_fade_in_height)
                step->height_scale = interpolate_scale(definition->fade_in_height, p);
        }
    } else if (group->state == local_group_stopping) {
        // A group without a timed fade-out ends in the step that finds it stopping. With the flag
        // set but 0 fade-out ticks, time never ends it: it ends here only when it is empty and
        // local_group_stop_ends_when_empty is set.
        if (!(flags & local_group_timed_fade_out) ||
            ((flags & local_group_stop_ends_when_empty) && group->current_count == 0) ||
            (group->fade_out_ticks != 0 && group->state_ticks >= group->fade_out_ticks)) {
            step->ended = true;
        } else {
            // With 0 fade-out ticks the progress stays at 0, which avoids the division and holds
            // the opacity and scales at their starting values.
            const int32_t p = group->fade_out_ticks == 0
                                  ? 0
                                  : static_cast<int32_t>(int64_t{group->state_ticks} * 65536 /
                                                         group->fade_out_ticks);
            if (flags & local_group_fade_out_opacity)
                opacity = static_cast<uint32_t>(65536 - p);
            // Nothing new is spawned, and the projectiles already there keep advancing.
            if (flags & local_group_stop_clears_count)
                step->wanted_count = 0;
            else if (flags & local_group_fade_out_count)
                step->wanted_count = static_cast<int16_t>((int64_t{group->wanted_count} * p) >> 16);
            if (flags & local_group_fade_out_width)
                step->width_scale = interpolate_scale(definition->fade_out_width, p);
            if (flags & local_group_fade_out_height)
                step->height_scale = interpolate_scale(definition->fade_out_height, p);
        }
    }
    // The fade's factor times the group's own opacity: 65536 leaves the group's value unchanged,
    // and 32768 turns 65535 into 32767.
    step->opacity = static_cast<uint16_t>(std::min<uint64_t>((uint64_t{opacity} * group->opacity) >> 16, 65535));
    // Comes last, since everything above still uses the group; after this the pointer must not be
    // used.
    if (step->ended)
        delete_local_projectile_group(group_index);
}

static void advance_local_projectiles(int16_t group_index, int16_t n)
{
    local_projectile_group_data* group = get_local_projectile_group(group_index);
    for (int16_t index = group->first_projectile; index != -1;) {
        const local_projectile_data* projectile = get_local_projectile(index);
        if (!projectile)
            break;
        // Read before the update, which may delete the projectile and its link with it.
        const int16_t next = projectile->next;
        update_local_projectile(index, group, n);
        index = next;
    }
}

// The state step, then (unless it ended) spawning and advancing, in one
// step or tick by tick.
static void run_local_projectile_group(int16_t group_index, int16_t n,
                                       local_projectile_group_step* step)
{
    step_local_projectile_group_state(group_index, n, step);
    if (step->ended)
        return;
    const local_projectile_group_data*       group = get_local_projectile_group(group_index);
    const local_projectile_group_definition* definition =
        get_local_projectile_group_definition(group->definition);
    // For n = 3, tick by tick means three rounds of spawning and advancing by 1, so losses are
    // refilled between ticks; otherwise there is one spawn and one advance by 3. The state was
    // already advanced by all n ticks, so the same wanted count serves each round.
    if (definition->flags & local_group_tick_by_tick) {
        for (int16_t tick = 0; tick < n; tick++) {
            spawn_local_projectiles(group_index, step->wanted_count);
            advance_local_projectiles(group_index, 1);
        }
    } else {
        spawn_local_projectiles(group_index, step->wanted_count);
        advance_local_projectiles(group_index, n);
    }
}

// The step starts out as ended, so a missing group or definition is reported like one that has
// just finished.
void step_local_projectile_group(int16_t group_index, int16_t ticks,
                                 local_projectile_group_step* step, bool* hidden)
{
    *step = {true, 0, 0, -1, -1};
    *hidden = false;
    // Runs before the group is looked at, since it may move the group or set it stopping, and the
    // state step below must see that.
    const object_data* followed = follow_object(group_index);
    local_projectile_group_data* group = get_local_projectile_group(group_index);
    const local_projectile_group_definition* definition =
        group ? get_local_projectile_group_definition(group->definition) : nullptr;
    if (!definition)
        return;
    // Fog replaces the group's opacity on each frame while the followed object carries this flag.
    // At the edge of sight the group is still drawn, at half opacity; only an opacity of 0 counts
    // as hidden.
    if (followed && (followed->flags & object_flag_hidden_by_fog)) {
        group->opacity = fog_opacity(followed);
        *hidden = group->opacity == 0;
    }
    // A hidden group that does not advance is frozen: its lifetime, fades and projectiles resume
    // from the same point once it is seen again. It is reported as not ended, with opacity 0.
    if (*hidden && !(definition->flags & local_group_advances_when_hidden)) {
        *step = {false, 0, group->wanted_count, -1, -1};
        return;
    }
    run_local_projectile_group(group_index, ticks, step);
}

void prewarm_local_projectile_groups(int32_t ticks)
{
    const int16_t n = static_cast<int16_t>(std::clamp<int32_t>(ticks, 0, maximum_local_projectile_group_ticks));
    for (int16_t index = 0; index < maximum_local_projectile_groups; index++) {
        // Done for every slot before the filter below, so groups that are not advanced here still
        // move to their followed object; an empty slot just gives null.
        follow_object(index);
        const local_projectile_group_data*       group = get_local_projectile_group(index);
        const local_projectile_group_definition* definition =
            group ? get_local_projectile_group_definition(group->definition) : nullptr;
        if (!definition || !(definition->flags & local_group_advances_when_hidden))
            continue;
        // A group with a limited lifetime is deleted outright instead of being run ahead.
        if (definition->flags & local_group_has_group_lifetime) {
            delete_local_projectile_group(index);
            continue;
        }
        local_projectile_group_step step;
        // The result is not needed: if the group ends in this run, the loop simply goes on to the
        // next index.
        run_local_projectile_group(index, n, &step);
    }
}

// ---- Marker type 10 ----

void resolve_local_projectile_group_marker(marker_palette_entry* entry)
{
    // An index of -1 here makes new_local_projectile_group_from_marker create nothing for this
    // entry.
    entry->definition_index = get_local_projectile_group_definition_index(entry->definition);
}

int16_t new_local_projectile_group_from_marker(marker_data* marker)
{
    const marker_palette_entry* entry =
        get_marker_palette_entry(marker->type, marker->palette_index);
    if ((marker->flags & 0x1) || !entry || entry->definition_index == -1)
        return -1;
    local_projectile_group_request request = {};
    request.definition = entry->definition_index;
    // The marker's own height is added here, and new_local_projectile_group adds the definition's
    // height on top: a marker at z 100 with height 20 and a definition height of 5 gives 125.
    request.point = {marker->position.x, marker->position.y,
                     clamp_wide_to_int32(int64_t{marker->position.z} + marker->height)};
    // Zeroed fields would name object 0, so the group's lack of a followed object and of a source
    // must be written as -1.
    request.followed_object = request.followed_object_identifier = -1;
    request.source_object = request.source_object_identifier = -1;
    request.opacity = 0xFFFF;
    request.facing = static_cast<int16_t>(marker->facing);
    request.color_table = -1;
    const int16_t index = new_local_projectile_group(&request);
    if (index == -1)
        return -1;
    // The group takes over the marker's identifier, so
    // local_projectile_group_identifiers_to_indexes can find it by that number.
    set_datum_identifier(&local_projectile_group_array, index,
                         static_cast<datum_identifier>(marker->identifier));
    // The marker keeps both the index and the identifier, read back after the change above, so a
    // later look-up can tell this group from another one in the same slot.
    marker->created_index = index;
    marker->created_identifier =
        static_cast<int16_t>(get_local_projectile_group(index)->identifier);
    return index;
}
