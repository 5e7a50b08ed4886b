/*
 * Keeps a fixed array of groups that each show a template group at a position of their own, and
 * runs their fades. update_mirror_groups walks the slots once a tick: a group rises to full
 * opacity, stays there until its life runs out or stop_mirror_group is called, then sinks and is
 * freed. mirror_groups_ready guards it all: it is set once a new map has emptied the array and
 * cleared on dispose, and while it is false get_mirror_group finds nothing, so the loops over the
 * slots do nothing.
 */
#include "world/mirror_groups.h"

#include "base/world_math.h"
#include "world/fire.h"
#include "world/local_projectile_groups.h"
#include "world/mesh_queries.h"

static data_array mirror_group_array = {"mirror groups", maximum_mirror_groups,
                                        sizeof(mirror_group_data), 0, {}, nullptr, nullptr};
static bool mirror_groups_ready = false;

void initialize_mirror_groups()
{
    if (!mirror_group_array.elements)
        allocate_data_array(&mirror_group_array);
}

void initialize_mirror_groups_for_new_map()
{
    initialize_data_array(&mirror_group_array);
    mirror_groups_ready = true;
}

void dispose_mirror_groups()
{
    if (!mirror_groups_ready)
        return;
    dispose_data_array(&mirror_group_array);
    mirror_groups_ready = false;
}

mirror_group_data* get_mirror_group(int16_t index)
{
    if (!mirror_groups_ready || index < 0 || index >= maximum_mirror_groups)
        return nullptr;
    return static_cast<mirror_group_data*>(get_datum_if_used(&mirror_group_array, index));
}

mirror_group_data* get_mirror_group_with_identifier(int16_t index, int16_t identifier)
{
    // A used slot is not enough here: the group must also carry the identifier, so an index kept
    // by a caller does not match a different group in the same slot.
    mirror_group_data* group = get_mirror_group(index);
    return group && group->identifier == datum_identifier(identifier) ? group : nullptr;
}

int16_t new_mirror_group(const mirror_group_request* request)
{
    if (!mirror_groups_ready)
        return -1;
    const int16_t index = new_datum(&mirror_group_array);
    // A failed new_datum needs no test of its own, since get_mirror_group returns null for index
    // -1.
    mirror_group_data* group = get_mirror_group(index);
    if (!group)
        return -1;
    group->template_group = request->template_group;
    group->position = request->position;
    group->life = request->life;
    group->fade_in_ticks = request->fade_in_ticks;
    group->fade_out_ticks = request->fade_out_ticks;
    group->decals_left = mirror_group_decals;
    group->opacity = 0;
    group->state = mirror_group_fading_in;
    group->state_ticks = 0;
    return index;
}

static void set_mirror_group_state(mirror_group_data* group, int16_t state)
{
    group->state = state;
    group->state_ticks = 0;
}

// The fraction of a fade gone by, 0 to 65535 (ticks lies below fade).
static uint32_t fade_fraction(int16_t ticks, int16_t fade)
{
    // With ticks below fade the quotient stays under 65536: tick 3 of 12 gives 196608 / 12 =
    // 16384.
    return static_cast<uint32_t>(int32_t{ticks} * 65536 / fade);
}

// This comes to 65534, not 65535, the same scaling by 65535 / 65536 that the fades apply.
constexpr uint16_t mirror_group_full_opacity = (0xFFFFu * 0xFFFFu) >> 16;

// One tick of a group; false when it ended and must be freed.
static bool update_mirror_group(mirror_group_data* group)
{
    switch (group->state) {
    case mirror_group_alive:
        // The test is for below 0, so a life of 2 counts 1, 0, -1 and the fade-out begins on the
        // third tick alive. That tick still shows full opacity.
        if (group->life != -1 && --group->life < 0)
            set_mirror_group_state(group, mirror_group_fading_out);
        group->opacity = mirror_group_full_opacity;
        return true;
    case mirror_group_fading_in:
        group->state_ticks++;
        // The tick is counted before the test, so a fade of 0 or 1 ticks goes straight to alive
        // and fade_fraction never divides by 0.
        if (group->state_ticks < group->fade_in_ticks) {
            group->opacity = static_cast<uint16_t>(
                (fade_fraction(group->state_ticks, group->fade_in_ticks) * 65535u) >> 16);
        } else {
            set_mirror_group_state(group, mirror_group_alive);
            group->opacity = mirror_group_full_opacity;
        }
        return true;
    default:
        group->state_ticks++;
        // Tick 3 of 12 gives (65535 - 16384) * 65535 >> 16 = 49150. Reaching fade_out_ticks
        // returns false, and the caller frees the group.
        if (group->state_ticks < group->fade_out_ticks) {
            group->opacity = static_cast<uint16_t>(
                ((65535u - fade_fraction(group->state_ticks, group->fade_out_ticks)) * 65535u) >>
                16);
            return true;
        }
        return false;
    }
}

void update_mirror_groups()
{
    if (!mirror_groups_ready)
        return;
    for (int16_t index = 0; index < maximum_mirror_groups; index++) {
        mirror_group_data* group = get_mirror_group(index);
        if (!group || update_mirror_group(group))
            continue;
        const local_projectile_group_data* shown = get_local_projectile_group(group->template_group);
        // Done before delete_datum because it reads the group's position. A cell is 512 units
        // wide, so x 1300 lies in cell 2.
        if (shown && (shown->flags & local_group_request_stamps_decals))
            extinguish_fire_cell(static_cast<int16_t>(group->position.x >> 9),
                                 static_cast<int16_t>(group->position.y >> 9));
        delete_datum(&mirror_group_array, index);
    }
}

void stop_mirror_group(int16_t index)
{
    mirror_group_data* group = get_mirror_group(index);
    // Setting the state again would reset state_ticks and start a running fade-out over.
    if (group && group->state != mirror_group_fading_out)
        set_mirror_group_state(group, mirror_group_fading_out);
}

void stamp_mirror_group_decals(int16_t template_group, const world_point3d* offset)
{
    const local_projectile_group_data*       shown = get_local_projectile_group(template_group);
    const local_projectile_group_definition* definition =
        shown ? get_local_projectile_group_definition(shown->definition) : nullptr;
    if (!definition || definition->decal_sequence == -1)
        return;
    for (int16_t index = 0; index < maximum_mirror_groups; index++) {
        mirror_group_data* group = get_mirror_group(index);
        if (!group || group->template_group != template_group || group->decals_left <= 0)
            continue;
        // The sum is made in 64 bits and clamped, so a group near the edge of the int32 range
        // cannot wrap round.
        const world_point2d point = {
            clamp_wide_to_int32(int64_t{group->position.x} + offset->x),
            clamp_wide_to_int32(int64_t{group->position.y} + offset->y)};
        stamp_cosmetic_decal(definition->collection_index, definition->decal_sequence, &point);
        group->decals_left--;
    }
}

void delete_mirror_groups_of(int16_t template_group)
{
    for (int16_t index = 0; index < maximum_mirror_groups; index++) {
        const mirror_group_data* group = get_mirror_group(index);
        // Freeing inside the loop is fine because it walks fixed slot numbers, not a list of used
        // ones.
        if (group && group->template_group == template_group)
            delete_datum(&mirror_group_array, index);
    }
}
