// Objects: the physical, visible bodies of units, projectiles, scenery, items
// and flags. Each lives in the "object" array, sits in the object list of the
// mesh cell under its base point (headed by the cell's first-object field,
// chained through next_object; an attached object is in no list), carries an
// artwork sequence it animates, and moves one physics step at a time with
// gravity, bounces, media and collisions. Object definitions ('obje') give
// the physics and damage constants. Every random value here comes from
// global_random: creation, shapes and damage are simulation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/world_types.h"
#include "tags/definitions.h"

constexpr int16_t maximum_objects = 4096;
constexpr int16_t number_of_damage_multipliers = 16;

// Owner kinds.
enum : uint8_t
{
    object_owner_none = 0,
    object_owner_scenery = 1,
    object_owner_unit = 2,
    object_owner_projectile = 3,
    object_owner_item = 4,
    object_owner_fading = 5,
    object_owner_flag = 6
};

// Object flags.
enum : uint32_t
{
    object_event_new_frame = 0x1,
    object_event_key_frame = 0x2,
    object_event_sequence_wrapped = 0x4,
    object_event_transfer_ended = 0x8,
    object_events = 0xF,
    object_flag_at_rest = 0x10,
    object_flag_floating_at_rest = 0x20,
    object_flag_in_media = 0x40,
    object_flag_submerged = 0x80,
    object_flag_came_to_rest = 0x100,
    object_flag_no_shape = 0x200,
    object_flag_solid = 0x400,
    object_flag_floats = 0x1000,
    object_flag_no_bounce = 0x2000,
    object_flag_reflection_only = 0x4000,
    object_flag_no_collisions = 0x8000,
    object_flag_bars_drawn = 0x10000,
    object_flag_mirrored = 0x20000,
    object_flag_mirrored_vertically = 0x40000,
    object_flag_plays_backwards = 0x80000,
    object_flag_held = 0x100000,
    object_flag_attached = 0x200000,
    object_flag_explosion_precedence = 0x400000,
    object_flag_held_in_place = 0x800000,
    object_flag_projectile_target = 0x2000000,
    object_flag_local_team_mark = 0x10000000,
    object_flag_not_drawn = 0x20000000,
    object_flag_selection_drawn = 0x40000000,
    object_flag_faint_bars = 0x80000000
};

// Object definition flags.
enum : int16_t
{
    object_definition_selection_box = 0x1,
    object_definition_health_bar = 0x2,
    object_definition_hovers = 0x4,
    object_definition_never_collides = 0x8
};

// Results of update_object_physics; bits 16-31 the index of the object hit.
enum : uint32_t
{
    physics_ground_contact = 0x1,
    physics_ceiling_contact = 0x2,
    physics_object_hit = 0x4,
    physics_second_object_hit = 0x8,
    physics_map_edge = 0x20,
    physics_no_bounce = 0x40,
    physics_changed_cell = 0x80,
    physics_entered_media = 0x100,
    physics_left_media = 0x200
};

// An 'obje' definition, 64 bytes, every field a 16-bit value but the raw tail.
struct object_definition
{
    int16_t flags; // object_definition_...
    int16_t gravity;
    int16_t elasticity;        // 1/256, after a bounce
    int16_t terminal_velocity; // gravity applies while vz is above it (always when 0)
    int16_t vitality;
    int16_t vitality_random;
    int16_t scale; // scenery, 256 = 1
    int16_t scale_random;
    int16_t damage_multipliers[number_of_damage_multipliers]; // 1/256
    int16_t damage_threshold;
    uint8_t raw[14];
};
static_assert(sizeof(object_definition) == 64);
static_assert(offsetof(object_definition, damage_threshold) == 48);
extern const byte_swap_definition object_definition_byte_swap;

// The "object" group ('obje', version 1, 64 per map).
extern definition_group object_definition_group;

// A ready object definition, or the built-in default for -1 and slots that
// are not ready.
const object_definition* get_object_definition(int16_t index);

// One object, 72 bytes.
struct object_data
{
    int16_t       identifier; // the negated datum identifier, unless its creator gave another
    int16_t       scale;      // 256 = 1
    uint32_t      flags;      // object_flag_..., object_event_...
    world_point3d position;   // the base point
    vector3d      velocity;   // per step
    int16_t       height_above_surface;
    angle         facing;
    angle         elevation;
    int16_t       radius; // scaled, like bottom and top (relative to the base point)
    int16_t       bottom;
    int16_t       top;
    int16_t       owner_index;
    uint8_t       owner_kind; // object_owner_...
    uint8_t       collection; // 0xFF none
    uint8_t       sequence;   // 0xFF none yet
    uint8_t       color_byte; // permutation × 8 | shade
    uint8_t       frame;
    uint8_t       tick;
    uint8_t       ticks_per_frame;
    uint8_t       view;
    uint8_t       camera_priority;
    uint8_t       transfer_mode; // 5, 6, 7 fades; others carried
    uint8_t       transfer_phase;
    uint8_t       transfer_period;
    int16_t       next_object; // in the same cell, -1 end
    int16_t       attached_object;
    int16_t       pass_through_object; // not collided with, -1 none
    int8_t        geometry;
    int8_t        definition_index;
    int8_t        animated_scenery;
    uint8_t       pad0;
    int16_t       vitality;
    int16_t       maximum_vitality;
    int16_t       hover_height;
    uint16_t      keep_hidden; // bit 0: a new sequence leaves flag 0x200 set
    int16_t       charges;     // of the artifact an item gives; -1 not given yet
};
static_assert(sizeof(object_data) == 72);
static_assert(offsetof(object_data, next_object) == 52);
static_assert(offsetof(object_data, vitality) == 62);

enum : uint16_t
{
    placement_at_rest = 0x1
};

// The request to create_object.
struct object_placement
{
    uint16_t      flags; // placement_...
    int16_t       definition_index;
    uint8_t       owner_kind;
    int16_t       owner_index;
    uint8_t       camera_priority;
    int16_t       scale;
    world_point3d position;
    vector3d      velocity;
    int16_t       ignored;
    angle         facing;
    angle         elevation;
    int16_t       collection; // -1: an object without shape
    uint8_t       permutation;
};

// Options of set_object_shape.
enum : uint16_t
{
    shape_random_frame = 0x1,
    shape_random_tick = 0x2,
    shape_random_transfer_phase = 0x4,
    shape_random_view = 0x8,
    shape_loop_frame = 0x10,
    shape_always_restart = 0x20
};

// Hooks: start-up allocates the array and registers the group; a new map
// empties the array and begins the group; dispose ends both.
void initialize_objects();
void initialize_objects_for_new_map();
void dispose_objects();

// The object in a used slot, else null.
object_data* get_object(int16_t index);
// The object in a used slot carrying that identifier, else null.
object_data* get_object_with_identifier(int16_t index, int16_t identifier);

// Gives the object an identifier of its creator's (a marker's); one that
// another object carries is replaced by a fresh one.
void set_object_identifier(int16_t index, int16_t identifier);

// Creates an object from the placement (its position is clamped into the
// map and written back); its index or -1 when the array is full.
int16_t create_object(object_placement* placement);

// Removes the object from its cell (or its holder), detaches its sounds,
// deletes its attached object and frees its slot.
void delete_object(int16_t index);

// Sequence -1 only hides the object. Otherwise sets the sequence (options
// shape_...), ticks per frame scaled by tick_scale/256, the sizes, and the
// transfer (mode 0: the sequence's own).
void set_object_shape(int16_t index, int16_t sequence, int16_t tick_scale, int16_t transfer_mode,
                      int16_t transfer_period, uint16_t options);

// One physics step; physics_... bits with the index of an object hit in bits
// 16-31.
uint32_t update_object_physics(int16_t index);

// Report bits of apply_object_damage.
enum : uint8_t
{
    damage_report_knock_down = 0x1,
    damage_report_nothing_applied = 0x2,
    damage_report_timed_effect = 0x4,
    damage_report_stagger = 0x8,
    damage_report_conversion = 0x10
};

struct damage_definition;

// The damage multipliers (1/256) the object takes damage by: those of the
// artifact a unit holds, else its definition's.
const int16_t* get_object_damage_multipliers(const object_data* object);

// Applies an amount of damage of the definition's type to the object; true
// when that destroyed it. report and applied_amount may be null.
bool apply_object_damage(int16_t index, const damage_definition* definition, int32_t amount,
                         uint16_t dud_chance, uint8_t* report, int16_t* applied_amount);

// One animation tick: frame, tick and transfer step, event bits in flags.
void animate_object(int16_t index);

// 0 with zero set, else the ticks until the sequence's key frame.
int16_t get_object_key_frame_ticks(int16_t index, bool zero);

// Kind 0: the base point; 1: the centre.
enum : int16_t
{
    object_position_base = 0,
    object_position_centre = 1
};
void get_object_position(int16_t kind, int16_t index, world_point3d* point);

// The key point of a sequence frame (-1: its key frame) for a facing:
// forward, side and up offsets scaled, the side mirrored with flag 0x20000,
// turned by the facing and added to the base point.
void get_object_key_point(int16_t index, int16_t sequence, int16_t frame, angle facing,
                          world_point3d* point);

// Plays a sound at the object with the object as its source, pitch 256.
void play_object_sound(int16_t index, int16_t sound_index);

// For each identifier, the first used object without flag 0x200 carrying it;
// identifiers without one are skipped. Returns the number written.
int16_t object_identifiers_to_indexes(const int16_t* identifiers, int16_t* indexes, int16_t count);

// The cell lists.
void remove_object_from_cell(int16_t index);
void add_object_to_cell(int16_t index);
void rebuild_cell_object_lists();

// a takes over b's state (keeping its own identifier and charges) and b is
// deleted.
void replace_object(int16_t a, int16_t b);

// A copy of the object linked right after it; -1 when the array is full.
int16_t duplicate_object(int16_t index);

// The holder carries the object, which leaves its cell.
void attach_object(int16_t holder, int16_t index);

// Whether the cell of a world point is visible to the local player; every
// cell is until the visibility buffers exist.
bool object_cell_visible(const world_point3d* point);
