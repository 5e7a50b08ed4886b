// Particle systems: the map's weather (rain, snow), at most one 'part'
// definition per map, named by the mesh. Its two states (light and heavy)
// alternate through eased transitions in the game tick, drawing from
// global_random, because the intensity puts out burning projectiles. The
// falling particles are presentation: they live in a square tile of N × N
// cells that repeats over the whole view, move once per frame with
// local_random, and are drawn by the renderer's scene-build callback. Rain
// splashes on water through a hand-fed local projectile group.
//
// The 'part' definition is 128 bytes big-endian; words 118-126 are run-time
// indexes rebuilt by each postprocess.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/data_arrays.h"
#include "base/string_functions.h"
#include "base/world_types.h"
#include "tags/definitions.h"

constexpr int16_t maximum_particles = 256;
constexpr int16_t maximum_particle_systems_per_map = 1;

// Definition flags.
enum : uint32_t
{
    particle_system_switched_only = 0x1,  // changes state only when a map action switches it
    particle_system_spares_projectiles = 0x2, // intensity 0 for putting out projectiles
    particle_system_fades_with_distance = 0x4
};

// One state of the weather, 12 bytes.
struct particle_state_record
{
    int16_t  duration; // ticks
    int16_t  duration_random;
    uint16_t intensity; // 65535 full
    uint16_t intensity_random;
    int16_t  transition; // ticks
    int16_t  transition_random;
};
static_assert(sizeof(particle_state_record) == 12);

// 128 bytes, 'part' "particle system".
struct particle_system_definition
{
    uint32_t              flags;
    tag                   collection_reference; // 'core', required
    int32_t               near_distance;
    int32_t               fade_start_distance;
    int32_t               far_distance;
    int16_t               sequence;
    int16_t               largest_count;
    int16_t               unused;
    int16_t               particle_size; // 1/256 of the bitmap
    int32_t               velocity[3];   // 16.16 per tick
    int32_t               velocity_random[3];
    int16_t               west_factor; // 1/256
    int16_t               east_factor;
    int16_t               north_factor;
    int16_t               south_factor;
    particle_state_record states[2];
    tag                   ambient_sound;        // 'amso', 0 or -1 none
    tag                   splash_group;         // 'lpgr', 0 or -1 none
    int16_t               tile_size;            // cells: 1, 2, 4, 8, 16 or 32
    int16_t               appearing_height;
    int16_t               ending_height;
    int16_t               splash_tries;
    int16_t               splash_interval; // ticks
    uint8_t               reserved[16];

    // Run time.
    int16_t collection_reference_index;
    int16_t collection_index;
    int16_t color_table;
    int16_t ambient_sound_index;
    int16_t splash_group_index;
};
static_assert(sizeof(particle_system_definition) == 128);
static_assert(offsetof(particle_system_definition, states) == 60);
static_assert(offsetof(particle_system_definition, ambient_sound) == 84);
static_assert(offsetof(particle_system_definition, tile_size) == 92);
static_assert(offsetof(particle_system_definition, collection_reference_index) == 118);
extern const byte_swap_definition particle_system_definition_byte_swap;
extern definition_group           particle_system_definition_group;

// An element of "particle data".
struct particle_data
{
    datum_identifier identifier;
    int16_t          permutation;
    int16_t          x; // within the tile
    int16_t          y;
    int16_t          height;
    int32_t          velocity[3]; // 16.16
    int16_t          next; // in the same tile cell, -1 last
};

// The array's globals block (36 bytes; the tile's cell lists live beside).
struct particle_system_globals
{
    int16_t  state; // 0 or 1
    int32_t  countdown;
    int32_t  in_transition;
    int16_t  transition_length;
    uint16_t start_intensity;
    uint16_t target_intensity;
    int16_t  multiplier; // 1/256
    int32_t  splash_group; // -1 none
    int32_t  splash_countdown;
    int32_t  tile_world_size; // N × 512
    uint32_t cell_lists_slot; // unused: the lists stay beside
};
static_assert(sizeof(particle_system_globals) == 36);

// Start-up: registers the group, allocates the array; no system.
void initialize_particle_systems();

// New map: the particle system the mesh names (NONE_TAG: none). A missing
// one reports "particle system missing." and leaves the map without weather.
void initialize_particle_systems_for_new_map(tag particle_system_id);
void dispose_particle_systems_for_map();

// Per tick: the state machine.
void update_particles();

// Per frame after its ticks ran: makes and moves the particles for the
// camera's place (the second form takes it from the caller).
void spawn_particles(int32_t ticks);
void spawn_particles_for_camera(int32_t ticks, const world_point2d* camera);

// Map action 'part': a transition begins at once; the multiplier (1/256).
void switch_particle_system_state();
void set_particle_system_multiplier(int16_t value);

// The weather's intensity at a point, 0 to 65535 (0 without a system or
// with flag 0x2).
uint16_t get_weather_intensity(const world_point3d* point);
// The same for the particles and splashes, whatever flag 0x2 says.
uint16_t get_particle_intensity(const world_point3d* point);

// The system's ambient sound ('amso' index) and the particles in use × 256
// / the largest number; false when it has none.
bool get_particle_system_sound(int16_t* ambient_definition, int16_t* volume);

// The current system (null: none), its globals and particles, the head of
// a tile cell's list (-1 empty) and how many particles exist.
const particle_system_definition* get_particle_system();
const particle_system_globals*    get_particle_system_globals();
particle_system_globals*          get_particle_system_globals_for_writing();
const particle_data*              get_particle(int16_t index);
int16_t                           get_particle_cell_list(int32_t column, int32_t row);
int16_t                           count_particles();
