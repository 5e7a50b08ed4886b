// Local projectiles: presentation-only particles (sparks, dust, smoke,
// motes) of a local projectile group. Each keeps its place as an offset from
// its group's position and moves by one of five parametric "local physics"
// kinds ('phys'); they advance while the frame is built, draw only from
// local_random and never touch the world. This module owns the 'phys'
// definitions, the "local projs" array and one projectile's creation,
// motion, animation and opacity; its hooks also bring up the groups' array
// and definitions.
//
// 'phys' is 64 bytes big-endian: the kind word, 2 reserved bytes, then 60
// bytes laid out by the kind. The group swaps only the kind word; the
// postprocess swaps the rest by the kind's codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/data_arrays.h"
#include "base/world_types.h"
#include "tags/definitions.h"
#include "world/local_projectile_groups.h"

constexpr int16_t maximum_local_projectiles = 512;
constexpr int16_t maximum_local_physics_definitions = 128;

enum : int16_t
{
    local_physics_linear = 0,
    local_physics_cylindrical = 1,
    local_physics_spherical_spring = 2,
    local_physics_point_attractor = 3,
    local_physics_converging = 4,
    number_of_local_physics_kinds = 5
};

// Physics flags: 0x1 starts on the source object's surface (linear), gives
// a random spring phase (spherical spring), follows the ground (point
// attractor) or diverges (converging); 0x2 turns a linear start by the
// group's facing.
enum : uint32_t
{
    local_physics_flag_1 = 0x1,
    local_physics_flag_turned_by_facing = 0x2
};

struct linear_physics
{
    int16_t  kind;
    int16_t  reserved0;
    uint32_t flags;
    fixed    acceleration[3]; // per tick
    fixed    initial_velocity[3];
    fixed    velocity_random[3];
    fixed    acceleration_jitter[3];
    uint8_t  reserved[8];
};

struct cylindrical_physics
{
    int16_t  kind;
    int16_t  reserved0;
    uint32_t flags;
    int16_t  angular_acceleration;
    int16_t  angular_speed;
    uint16_t angular_speed_random;
    int16_t  bob_amplitude;
    int32_t  bob_rate; // angle units per tick
    fixed    radial_speed;
    fixed    vertical_acceleration; // 0: bob instead
    uint8_t  reserved[36];
};

struct spherical_spring_physics
{
    int16_t  kind;
    int16_t  reserved0;
    uint32_t flags;
    int16_t  azimuth_speed;
    uint16_t azimuth_speed_random;
    int32_t  spring_rate; // angle units per tick
    uint8_t  reserved[48];
};

struct point_attractor_physics
{
    int16_t  kind;
    int16_t  reserved0;
    uint32_t flags;
    fixed    speed_limit;
    int32_t  reserved1;
    int32_t  attraction;
    int16_t  height_above_ground;
    uint8_t  reserved[42];
};

struct converging_physics
{
    int16_t  kind;
    int16_t  reserved0;
    uint32_t flags;
    int16_t  azimuth_speed;
    uint16_t azimuth_speed_random;
    int16_t  elevation;
    uint16_t elevation_random;
    uint8_t  reserved[48];
};

// 64 bytes, 'phys' "local physics"; kind and flags lead every form.
union local_physics_definition
{
    struct
    {
        int16_t  kind;
        int16_t  reserved0;
        uint32_t flags;
        uint8_t  reserved[56];
    } common;
    linear_physics           linear;
    cylindrical_physics      cylindrical;
    spherical_spring_physics spherical_spring;
    point_attractor_physics  point_attractor;
    converging_physics       converging;
};
static_assert(sizeof(local_physics_definition) == 64);
static_assert(sizeof(linear_physics) == 64 && sizeof(cylindrical_physics) == 64 &&
              sizeof(spherical_spring_physics) == 64 && sizeof(point_attractor_physics) == 64 &&
              sizeof(converging_physics) == 64);
static_assert(offsetof(point_attractor_physics, height_above_ground) == 20);
static_assert(offsetof(converging_physics, elevation_random) == 14);
extern const byte_swap_definition local_physics_definition_byte_swap;
extern definition_group           local_physics_definition_group;
// The codes of the 60 bytes after the kind word's 4 bytes, by kind.
extern const byte_swap_definition local_physics_kind_byte_swaps[number_of_local_physics_kinds];

// The 'lopr' "local projectile" record: one word, never registered.
struct local_projectile_definition
{
    int32_t value;
};
static_assert(sizeof(local_projectile_definition) == 4);
extern const byte_swap_definition local_projectile_definition_byte_swap;
extern definition_group           local_projectile_definition_group;

// The motion state of every kind; each kind uses its own fields.
struct local_projectile_motion
{
    fixed   velocity[3];     // linear (x, y, z), point attractor (x, y)
    int16_t angle;           // cylindrical angle, spherical and converging azimuth
    int16_t angular_speed;   // or azimuth speed
    int16_t elevation;       // spherical, converging
    int16_t elevation_speed; // 0
    int32_t radius;
    int32_t amplitude;    // cylindrical bob
    int32_t cycle;        // cylindrical and spherical cycle, converging duration
    int32_t time;         // in the cycle, or converging time
    fixed   vertical_speed; // cylindrical
};

// Projectile flags.
enum : uint16_t
{
    local_projectile_mirrored_left_right = 0x1,
    local_projectile_mirrored_top_bottom = 0x2,
    local_projectile_animates_backward = 0x4
};

// An element of "local projs".
struct local_projectile_data
{
    datum_identifier        identifier;
    uint16_t                flags; // local_projectile_...
    int16_t                 group;
    datum_identifier        group_identifier;
    int16_t                 next; // of the same group, -1 last
    local_projectile_motion motion;
    world_point3d           offset; // from the group's position
    angle                   facing;
    int16_t                 scale; // 1/256
    uint8_t                 sequence;
    int8_t                  frame;
    int8_t                  tick;
    int8_t                  ticks_per_frame; // at least 1
    uint8_t                 fixed_view;
    int32_t                 age;
    int32_t                 lifetime;
    int16_t                 permutation;
    world_point3d           sound_location; // where the last frame sound played
};

struct local_projectile_request
{
    int16_t                 group;
    datum_identifier        group_identifier;
    uint16_t                flags;
    world_point3d           offset;
    angle                   facing;
    local_projectile_motion motion;
};

// Start-up: allocates "local projs" and "local proj grps" and registers the
// "local physics" and "local proj group" groups. New map: empties both
// arrays and begins both groups. Dispose: the arrays and the groups end.
void initialize_local_projectiles();
void initialize_local_projectiles_for_new_map();
void dispose_local_projectiles_for_map();

data_array*            get_local_projectile_array();
local_projectile_data* get_local_projectile(int16_t index); // null when free
// The ready physics of a slot, else null.
const local_physics_definition* get_local_physics_definition(int16_t index);

// A new projectile linked at the head of its group's list (the group's
// current count grows); -1 when the array is full.
int16_t new_local_projectile(const local_projectile_request* request);

// The start state of the i-th of n new projectiles of the group.
void start_local_projectile(int16_t group_index, int16_t i, int16_t n,
                            local_projectile_request* request);

// Advances one projectile by ticks; true when it died (it is then freed).
bool update_local_projectile(int16_t index, local_projectile_group_data* group, int16_t ticks);

// Unlinks one projectile from its group and frees it.
void delete_local_projectile(int16_t index, local_projectile_group_data* group);

// The projectile's opacity by its group's fade kind, 0 to 65535.
uint16_t get_local_projectile_opacity(const local_projectile_data* projectile,
                                      const local_projectile_group_definition* definition);

// The number of frames and ticks of its animation done and in all (0 when
// the sequence has no frames).
int32_t get_local_projectile_animation_length(const local_projectile_data* projectile,
                                              const local_projectile_group_definition* definition,
                                              int32_t* done);
