// Damage and explosions: every hit is a damage_definition (what kind, how
// much, over what radius) and a damage_request (who, where, how fast, and
// what flows back). cause_damage applies it to the one object hit, at once to
// everything within a radius with a falloff, or as an explosion whose front
// spreads tick by tick and damages each listed object when it passes.
// damage_object hands each hit to the module that owns the object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/world_types.h"

// Damage flags.
enum : uint16_t
{
    damage_flag_scaled_by_speed = 0x0001,
    damage_flag_explosion = 0x0002,
    damage_flag_second_general_factor = 0x0008,
    damage_flag_spares_units = 0x0100,
    damage_flag_carries_power = 0x0400,
    damage_flag_area = 0x1000,
    damage_flag_spares_attacker = 0x2000
};

constexpr int16_t damage_type_none = -1;
constexpr int16_t damage_type_slow_contact = 4; // slow projectiles do not detonate by contact
constexpr int16_t damage_type_units_only = 10;

// 16 bytes stored big-endian inside projectile, attack and artifact records.
struct damage_definition
{
    int16_t  type; // -1 none
    uint16_t flags;
    int16_t  damage;
    int16_t  damage_random;
    int16_t  radius;
    int16_t  radius_random;
    int16_t  front_speed;    // world units per tick
    int16_t  impulse_factor; // impulse = damage × factor >> 12, at most 256
};
static_assert(sizeof(damage_definition) == 16);

enum : uint16_t
{
    damage_request_replaced_group = 0x1, // result: replacement_group is set
    damage_request_first_update = 0x2
};

// One hit on its way to the damage procedures.
struct damage_request
{
    int16_t       attacker_definition; // -1 none
    int16_t       attacker;            // unit index, -1 none
    int16_t       attacker_identifier;
    int16_t       replacement_group; // result, -1 none
    world_point3d point;
    vector3d      velocity;
    int16_t       scale; // 1/256
    int16_t       impulse;
    int16_t       damage;
    uint16_t      flags; // damage_request_...
    int16_t       attacker_power;
};
static_assert(sizeof(damage_request) == 36);

constexpr int16_t maximum_explosions = 16;
constexpr int16_t maximum_explosion_objects = 88;
constexpr int16_t explosion_object_damaged = 0x7FFF;
constexpr int32_t maximum_damage_radius = 4096;

struct explosion_object
{
    int16_t object;
    int16_t identifier;
    int16_t distance; // 0x7FFF once damaged
    int16_t pad;
};

// One spreading explosion.
struct explosion_data
{
    int16_t           identifier;
    int16_t           object_count;
    int16_t           front;
    int16_t           radius;
    damage_definition definition;
    damage_request    request;
    explosion_object  objects[maximum_explosion_objects];
};
static_assert(sizeof(explosion_data) == 8 + 16 + 36 + 88 * 8);

// Hooks.
void initialize_explosions();
void initialize_explosions_for_new_map();
void dispose_explosions_for_map();

// Applies a hit: area damage, an explosion, or the one object hit (-1 none).
void cause_damage(int16_t hit_object, const damage_definition* definition,
                  damage_request* request);

// One object's share: the damage and impulse into the request, then the
// owner's damage procedure.
void damage_object(int16_t object_index, const damage_definition* definition,
                   damage_request* request);

// Per tick: spreads the explosions' fronts.
void update_explosions();

// The explosion in a used slot, else null (the digest reads every field).
const explosion_data* get_explosion(int16_t index);
