// Projectile groups and detonation: a projectile group ('prgr') is the recipe
// of what happens at a place (a terrain effect, a sound, presentation-only
// particles, and pieces thrown with a chance and a count per part). This
// module carries groups out, detonates projectiles into their effects, throws
// the single pieces, and is the damage step of projectile and item objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "base/world_types.h"
#include "tags/definitions.h"

struct damage_definition;
struct damage_request;

constexpr int16_t maximum_projectile_group_parts = 15;

enum : uint32_t
{
    group_part_at_place_object = 0x1,
    group_part_on_ground = 0x2
};

// One part, 32 bytes.
struct projectile_group_part
{
    tag      projectile;
    uint32_t flags; // group_part_...
    int16_t  count;
    int16_t  count_random;
    int16_t  height_fraction; // 1/256 of the place object's height
    int16_t  height_fraction_random;
    uint8_t  reserved_16[4];
    uint16_t chance;
    uint8_t  reserved_22[8];
    int16_t  projectile_index; // run time
};
static_assert(sizeof(projectile_group_part) == 32);

// A 'prgr' definition, 512 bytes stored big-endian.
struct projectile_group_definition
{
    uint32_t              flags; // not read
    int16_t               part_count;
    uint8_t               reserved_6[2];
    tag                   mesh_effect;
    tag                   sound;
    tag                   local_projectile_group;
    uint8_t               reserved_20[6];
    int16_t               local_projectile_group_index; // run time
    int16_t               mesh_effect_index;            // run time
    int16_t               sound_index;                  // run time
    projectile_group_part parts[maximum_projectile_group_parts];
};
static_assert(sizeof(projectile_group_definition) == 512);
static_assert(offsetof(projectile_group_definition, parts) == 32);
extern const byte_swap_definition projectile_group_definition_byte_swap;

// The "projectile group" group ('prgr', version 1, 100 per map).
extern definition_group projectile_group_definition_group;

// A ready definition, else null.
const projectile_group_definition* get_projectile_group_definition(int16_t index);

// The "projectile group" definition of a 'prgr' tag, or -1.
int16_t get_projectile_group_definition_index(tag group_tag);

// Request flags.
enum : uint32_t
{
    detonation_velocity_given = 0x001,
    detonation_point_given = 0x002,
    detonation_shade_1 = 0x004,
    detonation_shade_4 = 0x008,
    detonation_harmless = 0x010,
    detonation_class_pieces_detonate = 0x020,
    detonation_random_delay = 0x080,
    detonation_skip_scorching_pieces = 0x100
};

// What carries out a group at a place.
struct projectile_group_detonation
{
    uint32_t      flags; // detonation_...
    int16_t       group;
    int16_t       source_object;
    int16_t       place_object;
    int16_t       owner;
    world_point3d point;
    int32_t       force;
    vector3d      velocity;
};

// A projectile's detonation at a point (null: its object's centre) with a
// force, on the object hit (-1 none); with keep the projectile goes on.
void detonate_projectile(const world_point3d* point, int32_t force, int16_t projectile,
                         int16_t hit_object, bool keep);

// Carries out a group.
void detonate_projectile_group(const projectile_group_detonation* request);

// Throws one piece; its projectile index or -1.
int16_t new_detonation_projectile(const projectile_group_detonation* request,
                                  int16_t height_fraction, int16_t height_fraction_random,
                                  int16_t definition, uint32_t part_flags, bool skip);

// The damage step of objects of owner kinds 3 and 4.
void damage_projectile_object(const damage_definition* definition, damage_request* request,
                              int16_t object);

// The group's postprocess.
bool postprocess_projectile_group_definition(definition_group* group, int16_t slot,
                                             int32_t tag_index, void* definition);
