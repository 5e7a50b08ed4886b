// Scenery: the small furniture of a map (trees, rocks, fences, barrels, items
// lying about), one object each, placed by markers of type 1 from 'scen'
// definitions. Blocking scenery makes the cells around it impassable and
// gives them back when it goes; damage knocks scenery about, leaves rubble
// or removes it, sets off its hit and destroyed projectile groups and steps
// or drives the model it stands on. Some scenery animates on its own through
// the animated scenery table, which the renderer reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "base/world_types.h"
#include "tags/definitions.h"
#include "world/markers.h"

constexpr int16_t maximum_scenery_definitions_per_map = 32;
constexpr int16_t maximum_animated_scenery = 128;

// Definition flags.
enum : int32_t
{
    scenery_flag_solid = 0x1,               // object flag 0x400
    scenery_flag_random_facing = 0x2,       // and elevation
    scenery_flag_game_type_flag = 0x8,      // a flag of the game type at +16
    scenery_flag_object_flag_4000000 = 0x10,
    scenery_flag_steps_model_permutation = 0x20, // when destroyed
    scenery_flag_animated = 0x40,
    scenery_flag_blocks_cells = 0x80, // walkers never collide with it
    scenery_flag_drives_model_animation = 0x100,
    scenery_flag_starts_model_animation = 0x200 // when destroyed
};

// The 'scen' definition, 128 bytes stored big-endian.
struct scenery_definition
{
    int32_t flags; // scenery_...
    tag     collection_reference; // 'core'
    tag     object_definition;    // 'obje'
    tag     projectile;           // 'proj': set, the scenery is an item of it
    int16_t flag_game_type;
    int16_t flag_goal_bit;
    uint8_t raw0[4];
    tag     hit_group;       // 'prgr'
    tag     destroyed_group; // 'prgr'
    int32_t carried0[2];
    int16_t intact_sequence;
    int16_t destroyed_sequence; // -1: removed when destroyed
    int16_t carried1[4];
    int16_t permutation_step; // of the model under destroyed scenery
    uint8_t raw1[58];
    int16_t hit_group_index;       // run time
    int16_t destroyed_group_index; // run time
    uint8_t run_time0[4];
    int16_t collection_reference_index; // run time
    uint8_t run_time1[2];
    int16_t object_definition_index;     // run time
    int16_t projectile_definition_index; // run time, -1 none
};
static_assert(sizeof(scenery_definition) == 128);
static_assert(offsetof(scenery_definition, intact_sequence) == 40);
static_assert(offsetof(scenery_definition, permutation_step) == 52);
static_assert(offsetof(scenery_definition, hit_group_index) == 112);
static_assert(offsetof(scenery_definition, collection_reference_index) == 120);
static_assert(offsetof(scenery_definition, projectile_definition_index) == 126);
extern const byte_swap_definition scenery_definition_byte_swap;

// The "scenery" group ('scen', version 2, 32 definitions per map).
extern definition_group scenery_definition_group;

bool postprocess_scenery_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                    void* definition);

// Reports the object definition (the group itself never asks).
void report_scenery_dependencies(const scenery_definition* definition,
                                 definition_dependency_report report);

// A ready definition, or null for -1 or a slot not ready.
const scenery_definition* get_scenery_definition(int16_t index);

// The flags of the scenery definition of an object owned by scenery; 0 for
// any other object.
uint16_t get_scenery_object_flags(int16_t object);

enum : uint16_t
{
    animated_scenery_plays_backwards = 0x1
};

// An entry of the animated scenery table, 16 bytes.
struct animated_scenery_data
{
    int16_t  identifier;
    uint16_t flags; // animated_scenery_...
    int16_t  object_index;
    uint8_t  collection;
    uint8_t  sequence;
    uint8_t  frame;
    uint8_t  tick;
    uint8_t  ticks_per_frame;
    uint8_t  pad0;
    int16_t  age; // ticks since creation
    uint8_t  pad1[2];
};
static_assert(sizeof(animated_scenery_data) == 16);

// Start-up registers the group and allocates the animated scenery table; a
// new map begins both; dispose ends both.
void initialize_scenery();
void initialize_scenery_for_new_map();
void dispose_scenery();

// The scenery marker type's procedures: the palette entry's definition, and
// the object a marker places (-1 none).
void    resolve_scenery_marker(marker_palette_entry* entry);
int16_t place_scenery(marker_data* marker);

struct damage_definition;
struct damage_request;

// The damage step of an object owned by scenery (damage_object calls it).
void damage_scenery(const damage_definition* definition, damage_request* request, int16_t object);

// Per tick: steps every animated scenery entry.
void update_animated_scenery();

// The entry's sequence and frame for the renderer; false for -1, an entry
// past the table or one not in use (the object's own sequence then serves).
bool get_animated_scenery_frame(int16_t entry, int16_t* sequence, int16_t* frame);

// An entry in use, or null.
const animated_scenery_data* get_animated_scenery(int16_t entry);
