// Local projectile groups: presentation-only emitters that keep a population
// of local projectiles around a point, optionally following an object, with
// a fade-in, running and stopping life. Groups come from launches,
// detonations, units, markers and the media's edges; the renderer steps and
// draws them once per frame (render_local_projectile_groups), by the ticks
// elapsed, at most 6. Everything here draws from local_random only.
//
// The 'lpgr' definition is 128 bytes big-endian; words 120-126 are run-time
// indexes rebuilt by each postprocess.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/data_arrays.h"
#include "base/world_types.h"
#include "tags/definitions.h"
#include "world/markers.h"

constexpr int16_t maximum_local_projectile_groups = 96;
constexpr int16_t maximum_local_projectile_group_definitions = 64;
// The most ticks one frame advances a group by.
constexpr int16_t maximum_local_projectile_group_ticks = 6;

// Group definition flags.
enum : uint32_t
{
    local_group_finite = 0x1,
    local_group_carried_by_wind = 0x2,
    local_group_dies_below_surface = 0x4,
    local_group_has_lifetime = 0x8,
    local_group_dies_at_animation_end = 0x10,
    local_group_does_not_animate = 0x20,
    local_group_timed_fade_in = 0x40,
    local_group_has_group_lifetime = 0x80,
    local_group_timed_fade_out = 0x100,
    local_group_fade_in_opacity = 0x200,
    local_group_fade_in_count = 0x400,
    local_group_advances_when_hidden = 0x800,
    local_group_carries_projectiles = 0x1000,
    local_group_fade_out_opacity = 0x2000,
    local_group_fade_out_count = 0x4000,
    local_group_stop_clears_count = 0x8000,
    local_group_stop_ends_when_empty = 0x10000,
    local_group_fade_in_width = 0x20000,
    local_group_fade_in_height = 0x40000,
    local_group_fade_out_width = 0x80000,
    local_group_fade_out_height = 0x100000,
    local_group_even_angles = 0x200000,
    local_group_no_ground_test = 0x400000,
    local_group_no_random_phase = 0x800000,
    local_group_also_mirrored = 0x1000000,
    local_group_on_media_surface = 0x2000000,
    local_group_tick_by_tick = 0x4000000,
    local_group_uses_color_table = 0x8000000
};

// The fade kinds of each projectile.
enum : int16_t
{
    local_fade_none = 0,
    local_fade_in_by_age = 1,
    local_fade_in_by_animation = 2,
    local_fade_out_by_age = 3,
    local_fade_out_by_animation = 4
};

// 128 bytes, 'lpgr' "local proj group".
struct local_projectile_group_definition
{
    uint32_t flags;
    tag      collection_reference; // 'core', required
    tag      local_physics;        // 'phys', -1 none
    int16_t  sequence;             // low byte used
    int16_t  decal_sequence;       // stamped by mirror groups, -1 none
    int16_t  scale;                // 1/256
    int16_t  scale_random;
    int16_t  animation_rate;
    int16_t  animation_rate_random;
    int16_t  count;
    int16_t  count_random;
    int32_t  speed; // start distance, or start speed
    int32_t  speed_random;
    int32_t  lifetime; // ticks; also the converging duration
    int32_t  lifetime_random;
    int16_t  fade_kind; // local_fade_...
    int16_t  height;
    int16_t  fade_in_ticks;
    int16_t  fade_in_random;
    int16_t  fade_out_ticks;
    int16_t  fade_out_random;
    int32_t  group_lifetime;
    int32_t  group_lifetime_random;
    int16_t  fade_in_width[2];  // scale at the start and the end
    int16_t  fade_in_height[2];
    int16_t  fade_out_width[2];
    int16_t  fade_out_height[2];
    uint8_t  reserved[40];

    // Run time.
    int16_t collection_reference_index;
    int16_t collection_index;
    int16_t unused_run_time; // -1
    int16_t local_physics_index;
};
static_assert(sizeof(local_projectile_group_definition) == 128);
static_assert(offsetof(local_projectile_group_definition, fade_kind) == 44);
static_assert(offsetof(local_projectile_group_definition, fade_in_width) == 64);
static_assert(offsetof(local_projectile_group_definition, collection_reference_index) == 120);
extern const byte_swap_definition local_projectile_group_definition_byte_swap;
extern definition_group           local_projectile_group_definition_group;

// Group flags from the request.
enum : uint16_t
{
    local_group_request_invisible = 0x1, // simulated, drawn only through mirror groups
    local_group_request_stamps_decals = 0x2
};

// The states of a group.
enum : int16_t
{
    local_group_fading_in = 0,
    local_group_running = 1,
    local_group_stopping = 2
};

// An element of "local proj grps".
struct local_projectile_group_data
{
    datum_identifier identifier;
    uint16_t         flags; // local_group_request_...
    int16_t          definition;
    int16_t          wanted_count; // -1: fed by hand
    int16_t          current_count;
    int16_t          first_projectile; // -1 none
    world_point3d    position;         // z includes the definition's height
    int32_t          lifetime_left;
    int16_t          fade_in_ticks;
    int16_t          fade_out_ticks;
    int16_t          followed_object; // -1 none
    int16_t          followed_object_identifier;
    int16_t          source_radius; // -1 without a source
    int16_t          source_bottom;
    int16_t          source_top;
    world_point3d    source_position;
    uint16_t         opacity; // 65535 full
    angle            facing;
    int16_t          color_table; // -1 none
    int16_t          state;       // local_group_...
    int32_t          state_ticks;
};

// What starts a group: the definition (-1: nothing is created), flags, the
// point, the object followed and the source object (each with its
// identifier, -1 none), opacity, facing and colour table (-1 none).
struct local_projectile_group_request
{
    int16_t       definition;
    uint16_t      flags;
    world_point3d point;
    int16_t       followed_object;
    int16_t       followed_object_identifier;
    int16_t       source_object;
    int16_t       source_object_identifier;
    uint16_t      opacity;
    int16_t       facing;
    int16_t       color_table;
};

// The array, allocated and emptied by the local projectiles' hooks.
data_array* get_local_projectile_group_array();

// The group in a used slot, else null (index -1, out of range or freed).
local_projectile_group_data* get_local_projectile_group(int16_t group_index);
// The group when its slot is in use and still carries identifier, else null:
// holders of a group keep both, since slots are freed and reused at times
// that depend on the frame rate.
local_projectile_group_data* get_local_projectile_group_with_identifier(int16_t group_index,
                                                                         int16_t identifier);
// The identifier of the group in a used slot, else -1.
int16_t get_local_projectile_group_identifier(int16_t group_index);
// The ready definition of a slot, else null.
local_projectile_group_definition* get_local_projectile_group_definition(int16_t definition);

// A new group; its index, or -1 (no definition, or the array is full).
int16_t new_local_projectile_group(const local_projectile_group_request* request);
// Frees its projectiles and its mirror groups, then the group. Nothing for a
// slot not in use.
void delete_local_projectile_group(int16_t group_index);
// Stopping, with 0 ticks, unless already stopping.
void stop_local_projectile_group(int16_t group_index);
void set_local_projectile_group_opacity(int16_t group_index, uint16_t opacity);
// How many projectiles the group keeps alive; -1: fed by hand.
void set_local_projectile_group_wanted_count(int16_t group_index, int16_t count);

// Adds one projectile at a world point (random facing, no motion) and makes
// the group hand-fed.
void add_local_projectile_at(int16_t group_index, const world_point3d* point);

// The indexes of the groups in use carrying the identifiers; identifiers not
// found are dropped. Returns how many were found.
int16_t local_projectile_group_identifiers_to_indexes(const int16_t* identifiers,
                                                      int16_t* indexes, int16_t count);

// Setters the game does not call: the followed object (with its
// identifier), the centre (dropping the followed object) and a new place
// as following does, without touching the followed object.
void set_local_projectile_group_followed_object(int16_t group_index, int16_t object,
                                                int16_t identifier);
void set_local_projectile_group_center(int16_t group_index, const world_point3d* point);
void place_local_projectile_group(int16_t group_index, const world_point3d* point);

// The "local proj group" definition of an 'lpgr' tag, or -1.
int16_t get_local_projectile_group_definition_index(tag group_tag);

// What one state step yields for drawing.
struct local_projectile_group_step
{
    bool     ended; // the group was deleted
    uint16_t opacity;
    int16_t  wanted_count;
    int16_t  width_scale; // -1: the projectile's own
    int16_t  height_scale;
};

// One frame's world step of a group (following, fog, state, spawning and
// advancing) over ticks (already clamped to 0..6); hidden is set when fog
// hides it. The renderer calls it for each group before drawing it.
void step_local_projectile_group(int16_t group_index, int16_t ticks,
                                 local_projectile_group_step* step, bool* hidden);

// Advances every group by ticks after the world was fast-forwarded.
void prewarm_local_projectile_groups(int32_t ticks);

// The local projectile group marker type's procedures.
void    resolve_local_projectile_group_marker(marker_palette_entry* entry);
int16_t new_local_projectile_group_from_marker(marker_data* marker);
