// Lightning: bolts whose head runs along a curve from a start point (or a
// source object) to an end point (or a target object) at the speed of their
// lightning system ('ligh'), damaging and marking the ground every 128 units
// it covers, and carrying the projectiles that ride them. The path and its
// strikes are simulation (global_random); the renderer draws the strands,
// reading the bolts here. The tick loop runs update_lightning first.
//
// A bolt's life: state 0 travelling, 1 arrived (after its travel ticks), 2
// ending (after the state-1 time, or when its source or target object goes),
// removed after the state-2 time, or as soon as the tail of a bolt with a
// length has passed its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "base/world_types.h"
#include "tags/definitions.h"
#include "world/explosions.h"

constexpr int16_t maximum_lightning_systems_per_map = 4;
constexpr int16_t maximum_lightning_bolts = 32;
// The head strikes the ground once per this much of its travel.
constexpr int32_t lightning_sweep_step = 128;

enum : uint32_t
{
    lightning_has_length = 0x1,    // the tail follows the head
    lightning_marks_ground = 0x2,  // ground marks along the path
    lightning_damages = 0x4,       // area damage along the path
    lightning_passes_ground = 0x8  // riding projectiles pass through the ground
};

// A 'ligh' definition, 64 bytes stored big-endian.
struct lightning_system_definition
{
    uint32_t          flags; // lightning_...
    tag               collection_reference; // 'core', required
    int32_t           arrived_ticks; // in state 1 before the bolt fades
    int32_t           ending_ticks;  // in state 2 before it goes
    int32_t           length;        // with lightning_has_length
    int16_t           branch_sequence;
    int16_t           bolt_sequence;
    int16_t           ground_mark_sequence;
    int16_t           speed; // world units per tick
    int16_t           unused;
    int16_t           branch_segments;
    int16_t           branch_segments_random;
    int16_t           branch_width;
    int16_t           bolt_width;
    uint16_t          branch_spread; // angle
    damage_definition damage;        // along the path, with lightning_damages
    int16_t           strands;

    // Run time.
    int16_t collection_reference_index;
    int16_t collection_index;
    int16_t color_table;
};
static_assert(sizeof(lightning_system_definition) == 64);
static_assert(offsetof(lightning_system_definition, damage) == 40);
static_assert(offsetof(lightning_system_definition, collection_reference_index) == 58);
extern const byte_swap_definition lightning_system_definition_byte_swap;

// The "lightning systems" group ('ligh', version 1, 4 per map).
extern definition_group lightning_system_definition_group;

// A ready definition, else null.
const lightning_system_definition* get_lightning_system_definition(int16_t index);

enum : int16_t
{
    lightning_travelling = 0,
    lightning_arrived = 1,
    lightning_ending = 2
};

// One bolt, an element of the "lightning data" array.
struct lightning_data
{
    int16_t       identifier;
    int16_t       system;
    int16_t       color_table;
    int16_t       source_object; // -1 none
    int16_t       source_identifier;
    int16_t       target_object; // -1 none
    int16_t       target_identifier;
    int16_t       pad;
    world_point3d start;
    world_point3d end;
    world_point3d first_control;
    world_point3d second_control;
    world_point3d swept_head; // the path is struck up to here
    int32_t       age;
    int32_t       state_ticks;
    int32_t       travel_ticks;
    int16_t       segments; // path length / 128
    int16_t       state;    // lightning_travelling...
    world_point3d head;
};

// The request to new_lightning.
struct lightning_request
{
    int16_t       system;
    int16_t       source_object; // -1 none
    int16_t       target_object; // -1 none: the bolt ends at end
    int16_t       pad;
    world_point3d start;
    world_point3d end;
};
static_assert(sizeof(lightning_request) == 32);

// Hooks: start-up registers the group and allocates the array (the module
// is inactive); a new map empties it and begins the group (active); dispose
// ends both (inactive).
void initialize_lightning();
void initialize_lightning_for_new_map();
void dispose_lightning_for_map();

// The "lightning systems" definition of a 'ligh' tag, or -1.
int16_t get_lightning_definition_index(tag lightning_tag);

// Starts a bolt; its index, or -1 while the module is inactive, for a
// system that is not ready or when the array is full. Its control points
// draw from global_random.
int16_t new_lightning(const lightning_request* request);

// Per tick: ages, moves and strikes every bolt, and removes the spent ones.
void update_lightning();

// The bolt in a used slot, else null; with an identifier, only when it
// still carries it.
lightning_data* get_lightning(int16_t index);
lightning_data* get_lightning_with_identifier(int16_t index, int16_t identifier);

// Replaces the start and the end (null keeps them) and recomputes the
// travel ticks and segments.
void retarget_lightning(int16_t index, const world_point3d* start, const world_point3d* end);

// The bolt's state (-1 for no bolt); a change of state restarts its count.
int16_t get_lightning_state(int16_t index);
void    set_lightning_state(int16_t index, int16_t state);
// Lets the bolt fade: state 2.
void end_lightning(int16_t index);

// The point of the bolt's curve at f / 256 of its parameter (f in 0..256):
// start, the two control points and the end as a cubic Bézier curve.
void get_lightning_curve_point(const lightning_data* bolt, int32_t f, world_point3d* point);
