// Projectiles: everything that flies, falls, rolls or lies on the field as a
// thrown thing (arrows, bombs, sparks, debris, items units may pick up, and
// the short-lived carriers that fade an object in or out). Each is a record of
// the "projectile" array tied to one object of owner kind 3. This module owns
// the 'proj' definitions, the launch (new_projectile), the per-tick flight
// step, removal, settling into an item, the fade carriers and the projectile
// markers. The number and order of global_random draws is part of the
// behaviour: every machine makes the same ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/world_types.h"
#include "tags/definitions.h"
#include "world/explosions.h"
#include "world/markers.h"

constexpr int16_t maximum_projectiles = 1024;

// Projectile definition flags.
enum : uint32_t
{
    projectile_colors_from_source = 0x00000001,
    projectile_guided = 0x00000002,
    projectile_hidden_by_preference = 0x00000004,
    projectile_detonates_at_sequence_end = 0x00000008,
    projectile_detonates_at_fade_end = 0x00000010,
    projectile_detonates_at_rest = 0x00000020,
    projectile_carried_by_wind = 0x00000040,
    projectile_animates_at_rest = 0x00000080,
    projectile_becomes_item = 0x00000100,
    projectile_random_backwards = 0x00000200,
    projectile_contact_resets_contrail = 0x00000400,
    projectile_random_mirror = 0x00000800,
    projectile_removed_at_end_of_life = 0x00001000,
    projectile_strikes_at_launch = 0x00002000,
    projectile_moves_without_collisions = 0x00004000,
    projectile_scorches = 0x00008000,
    projectile_burning = 0x00010000,
    projectile_survives_detonation = 0x00020000,
    projectile_no_bounce = 0x00040000,
    projectile_floats = 0x00100000,
    projectile_at_media_surface = 0x00200000,
    projectile_detonates_repeatedly = 0x00800000,
    projectile_rides_lightning = 0x01000000,
    projectile_seeks_target = 0x02000000,
    projectile_detonates_first_update = 0x04000000,
    projectile_releases_owner = 0x08000000,
    projectile_sets_fire = 0x10000000,
    projectile_at_target_centre = 0x20000000,
    projectile_marks_target = 0x40000000,
    projectile_detonates_at_launch = 0x80000000
};

// A 'proj' definition, 256 bytes stored big-endian; the last 32 are run time.
struct projectile_definition
{
    uint32_t          flags;
    tag               collection;
    int16_t           flight_sequence;
    int16_t           detonation_mark_sequence;
    int16_t           rolling_mark_sequence;
    int16_t           media_contact_kind;
    tag               detonation_group;
    tag               contrail;
    int16_t           contrail_interval;
    int16_t           contrail_limit;
    tag               object_definition;
    int16_t           speed_scale;
    int16_t           speed_scale_random;
    int16_t           velocity_spread;
    int16_t           item_kind;
    int16_t           camera_priority;
    uint16_t          dud_chance;
    uint16_t          contact_detonation_chance;
    uint16_t          media_detonation_chance;
    int16_t           minimum_detonation_force;
    int16_t           class_;
    tag               lightning_system;
    uint8_t           reserved_56[4];
    tag               flight_sound;
    tag               contact_sound;
    uint32_t          unread_68;
    uint32_t          unread_72;
    int16_t           animation_rate;
    int16_t           animation_rate_random;
    int16_t           lifetime;
    int16_t           lifetime_random;
    uint16_t          contrail_chance;
    uint16_t          contrail_target_chance;
    uint16_t          contrail_chance_step;
    int16_t           turn_rate;
    tag               remains;
    tag               removal_group;
    uint8_t           reserved_100[4];
    damage_definition damage;
    tag               artifact;
    tag               projectile_group;
    tag               geometry;
    int16_t           launch_delay;
    int16_t           launch_delay_random;
    tag               local_projectile_group;
    int16_t           target_search_radius;
    uint8_t           reserved_142[82];

    // Run time.
    int16_t local_projectile_group_index;
    int16_t geometry_index;
    int16_t projectile_group_index;
    int16_t lightning_system_index;
    int16_t artifact_index;
    int16_t detonation_group_index;
    int16_t contrail_index;
    int16_t removal_group_index;
    int16_t remains_index;
    int16_t flight_sound_index;
    int16_t contact_sound_index;
    uint8_t reserved_246[4];
    int16_t collection_index;
    int16_t shading_table_index;
    int16_t object_definition_index;
};
static_assert(sizeof(projectile_definition) == 256);
static_assert(offsetof(projectile_definition, damage) == 104);
static_assert(offsetof(projectile_definition, target_search_radius) == 140);
static_assert(offsetof(projectile_definition, local_projectile_group_index) == 224);
static_assert(offsetof(projectile_definition, collection_index) == 250);
extern const byte_swap_definition projectile_definition_byte_swap;

// The "projectile" group ('proj', version 1, 172 per map).
extern definition_group projectile_definition_group;

// A ready definition, else null.
projectile_definition* get_projectile_definition(int16_t index);

// Projectile flags (the launch's, kept).
enum : uint16_t
{
    projectile_flag_detonate = 0x1,
    projectile_flag_harmless = 0x2,
    projectile_flag_shade_1 = 0x4,
    projectile_flag_shade_4 = 0x8,
    projectile_flag_target_point = 0x10
};

// One projectile.
struct projectile_data
{
    int16_t       identifier;
    uint16_t      flags; // projectile_flag_...
    int16_t       definition_index; // -1 a fade carrier
    int16_t       object_index;
    int16_t       target_unit;
    int16_t       owner_definition;
    int16_t       owner;
    int16_t       launch_scale;
    int16_t       contrail_timer;
    int16_t       contrails_made;
    int16_t       lifetime;
    uint16_t      contrail_chance;
    uint16_t      put_out_chance;
    int16_t       delay;
    world_point2d last_mark_point;
    int16_t       bolt;
    int16_t       bolt_identifier;
    world_point3d target_point;
    int16_t       delayed_group;
    int16_t       pad;
    int32_t       kept_speed;
    int32_t       closest_distance; // -1 none
};
static_assert(sizeof(projectile_data) == 64);

// The request to new_projectile.
struct projectile_launch
{
    int16_t       definition_index; // -1 fails
    uint16_t      flags;            // projectile_flag_...
    world_point3d origin;
    vector3d      velocity;
    int16_t       height_above_ground;
    angle         facing;
    angle         elevation;
    int16_t       launch_scale;
    int16_t       owner;
    int16_t       parent;
    int16_t       source_object;
    int16_t       target_unit;
    world_point3d target_point;
};

// The two forms of randomness of projectiles, groups and damage, both from
// global_random: a chance c succeeds when one draw r <= c (so 0 still
// succeeds on a draw of 0); base + random(n) adds n × r >> 16 from one draw,
// made only when n > 0.
bool    random_chance(uint16_t chance);
int32_t add_random(int32_t base, int32_t n);

// The slot of a definition another one names, when it is ready or still
// being read further up (a projectile may name itself as its contrail, a
// group may throw pieces that name it); -1 else.
int16_t resolve_definition_reference(definition_group* group, tag tag_id);
// The same for a definition a map may lack: looked up first, so that a
// missing one answers -1 and leaves no error pending.
int16_t resolve_definition_if_present(definition_group* group, tag tag_id);

// Hooks.
void initialize_projectiles();
void initialize_projectiles_for_new_map();
void dispose_projectiles_for_map();

// The projectile in a used slot, else null.
projectile_data* get_projectile(int16_t index);

// Launches; the projectile's index, or -1 when nothing flies.
int16_t new_projectile(projectile_launch* launch);

// Per tick.
void update_projectiles();

// Removal without detonation: the removal group, the remains, then gone.
void delete_projectile(int16_t index);
// The projectile becomes an item lying where it is.
void settle_projectile(int16_t index);
// Frees the slot and deletes the projectile's object.
void free_projectile(int16_t index);

// A carrier that fades an object in (mode 0) or out (mode 1); -1 when full.
int16_t new_object_fade(int16_t mode, int16_t object, int16_t delay, int16_t period);

// An item that must fly or detonate again gets a projectile; -1 none.
int16_t item_to_projectile(int16_t object, int16_t owner_definition);

void    release_projectile_owner(int16_t index);
void    projectile_monster_removed(int16_t unit);
int16_t find_projectile_target(const world_point3d* point, int16_t radius);

// Whether damage may never destroy the object of this projectile.
bool projectile_object_is_indestructible(int16_t projectile_index);

// The two substitute definitions of a map ('indc' and 'inst'), -1 when
// missing.
int16_t get_shade_1_substitute_definition();
int16_t get_shade_4_substitute_definition();

// The projectile marker type's procedures.
void    resolve_projectile_marker(marker_palette_entry* entry);
int16_t new_projectile_from_marker(marker_data* marker);

// Whether the local "hide projectiles" preference is on; the interface
// installs the query, and without one it is off. It only changes what is
// drawn and scorched, never the simulation's state.
typedef bool (*local_preference_query)();
void set_projectile_hiding_query(local_preference_query query);
bool projectiles_hidden_by_preference();
