// Mesh effects ('meef'): shock waves through the ground. A ring-shaped bump
// (or dip) travels outward from a point, changing the ground and media
// heights of the vertices it passes and re-seating the objects resting on
// them; the camera may shake and a textured ring may show the front. The
// heights are simulation; projectile groups start the waves, the tick loop
// steps them after the units, and the renderer draws the rings from here.
//
// A vertex's change on a tick is the bump under the front now minus the bump
// of the tick before, so once the front has passed, only the last step's
// bump remains.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "base/world_types.h"
#include "tags/definitions.h"

constexpr int16_t maximum_mesh_effect_definitions_per_map = 32;
constexpr int16_t maximum_mesh_effects = 16;
constexpr int16_t maximum_mesh_effect_ring_segments = 47;

enum : uint32_t
{
    mesh_effect_lowers = 0x1,      // a dip instead of a bump
    mesh_effect_ring_visible = 0x2 // the ring is drawn and animates
};

// A 'meef' definition, 36 bytes stored big-endian.
struct mesh_effect_definition
{
    uint32_t flags; // mesh_effect_...
    int16_t  amplitude;   // world units
    int16_t  radius;      // world units; 0 or less ends the effect at once
    int16_t  sharpness;
    int16_t  speed;       // of the front, world units per tick
    int16_t  start_radius;
    int16_t  camera_shake; // kind, -1 none
    tag      collection_reference; // 'core', required
    int16_t  ring_sequence;
    int16_t  ring_segments; // 1 to 47
    int16_t  ring_width;
    int16_t  ring_height; // above the starting surface

    // Run time.
    int16_t collection_reference_index;
    int16_t collection_index;
    int16_t color_table;
    int16_t reserved;
};
static_assert(sizeof(mesh_effect_definition) == 36);
static_assert(offsetof(mesh_effect_definition, collection_reference) == 16);
static_assert(offsetof(mesh_effect_definition, collection_reference_index) == 28);
extern const byte_swap_definition mesh_effect_definition_byte_swap;

// The "mesh_effect" group ('meef', version 1, 32 per map).
extern definition_group mesh_effect_definition_group;

// A ready definition, else null.
const mesh_effect_definition* get_mesh_effect_definition(int16_t index);

// The "mesh_effect" definition of a 'meef' tag, or -1.
int16_t get_mesh_effect_definition_index(tag effect_tag);

// One wave, an element of the "mesh effect" array.
struct mesh_effect_data
{
    int16_t identifier;
    int16_t definition;
    int16_t centre_x; // vertex, in cells
    int16_t centre_y;
    int32_t surface_height; // at the starting point
    int32_t ticks;
    int16_t ring_frame;
    int16_t ring_tick;
};

struct mesh_effect_request
{
    int16_t       definition; // -1 nothing
    world_point2d point;
};

// Hooks: start-up allocates the array and registers the group; a new map
// empties the array and begins the group; dispose ends both.
void initialize_mesh_effects();
void initialize_mesh_effects_for_new_map();
void dispose_mesh_effects_for_map();

// Starts a wave; its index, or -1 for no definition or a full array. The
// mesh keeps full detail over the wave's box while it runs.
int16_t new_mesh_effect(const mesh_effect_request* request);

// Per tick: every wave's step, then its ring's animation.
void update_mesh_effects();

// The wave in a used slot, else null.
const mesh_effect_data* get_mesh_effect(int16_t index);

// The front's distance from the centre after the wave's ticks so far.
int32_t get_mesh_effect_front(const mesh_effect_data* effect, const mesh_effect_definition* definition);

// The camera shake a wave starts (kind, magnitude, duration: -1 the kind's
// defaults); tests hand in a recorder, null restores the camera's.
typedef void (*mesh_effect_shake_procedure)(int16_t kind, int32_t magnitude, int32_t duration);
void set_mesh_effect_shake_procedure_for_testing(mesh_effect_shake_procedure procedure);
