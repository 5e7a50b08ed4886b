// Markers: the placed things of a map (camera start, scenery, units, sound
// sources, models, projectiles, effects). The mesh stores a palette (one
// entry per kind of thing, naming its definition tag) and a list of markers
// (one per placed thing, pointing into the palette by type and index). A
// fixed table of twelve marker types gives each type's definition group and
// the procedures its own module supplies to resolve a palette entry, create
// a marker's thing and delete it. The mesh hands the module its blocks at
// every load.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "base/world_types.h"

constexpr int16_t number_of_marker_types = 12;
constexpr int16_t first_marker_identifier = 1000;

enum : int16_t
{
    marker_type_observer = 0,
    marker_type_scenery = 1,
    marker_type_unit = 3,
    marker_type_sound_source = 5,
    marker_type_model = 6,
    marker_type_projectile = 9,
    marker_type_local_projectile_group = 10,
    marker_type_model_animation = 11
};

// One kind of placed thing, 32 bytes.
struct marker_palette_entry
{
    int16_t type;  // 0-11
    int16_t flags; // read by the type's procedures
    tag     definition;
    int16_t team;
    uint8_t raw0[2];
    int32_t game_type_mask; // bit n: placed in game type n
    uint8_t raw1[12];

    // Run time.
    int16_t count;            // things created from this entry
    int16_t definition_index; // found by the type's resolve procedure
};
static_assert(sizeof(marker_palette_entry) == 32);
static_assert(offsetof(marker_palette_entry, game_type_mask) == 12);
extern const byte_swap_definition marker_palette_entry_byte_swap;

// One placed thing, 64 bytes.
struct marker_data
{
    uint32_t      flags;         // by type
    int16_t       type;
    int16_t       palette_index; // the n-th palette entry of the same type
    int16_t       identifier;    // 0 in the file: none
    int16_t       minimum_difficulty;
    world_point3d position;
    int16_t       velocity[3];
    int16_t       height;
    angle         facing;
    angle         elevation;
    uint8_t       user_data[16]; // converted with its type's own codes
    uint8_t       raw[8];

    // Run time.
    int16_t created_index;      // the thing created, -1 none
    int16_t created_identifier; // its object's identifier, where the type keeps one
};
static_assert(sizeof(marker_data) == 64);
static_assert(offsetof(marker_data, position) == 12);
static_assert(offsetof(marker_data, user_data) == 36);
static_assert(offsetof(marker_data, created_index) == 60);
extern const byte_swap_definition marker_data_byte_swap;

// The procedures of a marker type; any may be missing.
typedef void (*marker_resolve_procedure)(marker_palette_entry* entry);
typedef int16_t (*marker_create_procedure)(marker_data* marker);
typedef void (*marker_delete_procedure)(int16_t created_index);

// Start-up: allocates the marker globals; progress (null: none) is stepped
// while a map's markers are placed.
typedef void (*marker_progress_procedure)();
void initialize_markers(marker_progress_procedure progress);

// The mesh hands over its palette and markers, in machine order, at every
// load (nulls and 0 when it goes).
void set_marker_list(marker_palette_entry* palette, int32_t palette_count, marker_data* markers,
                     int32_t marker_count);

// New map, once the mesh is loaded: palette counts 0 and definitions -1;
// markers with identifier 0 get 1000, 1001... in list order, per type.
void reset_markers();

// New map: resolves and creates everything, type 0 to 11 in order, stepping
// the progress 32 times.
void place_markers_for_new_map();

// The first marker of a type (-1: any) with that identifier, or with that
// created index; null when none.
marker_data* find_marker(int16_t type, int16_t identifier);
marker_data* find_marker_by_instance(int16_t type, int16_t instance);

// Markers in list order matching type, palette index and created index (-1
// any of them).
struct marker_iterator
{
    int16_t type, palette_index, instance;
    int32_t last; // index of the last match
};
void         begin_marker_iteration(marker_iterator* iterator, int16_t type, int16_t palette_index,
                                    int16_t instance);
marker_data* next_marker(marker_iterator* iterator);

// Palette entries matching type and definition tag (-1 any); counted counts
// the entries of the iterator's type passed so far.
struct marker_palette_iterator
{
    int16_t type;
    tag     definition;
    int32_t last;
    int32_t counted;
};
void begin_marker_palette_iteration(marker_palette_iterator* iterator, int16_t type,
                                    tag definition);
marker_palette_entry* next_marker_palette_entry(marker_palette_iterator* iterator);

// Whether a palette entry places things in this game: in a network game or a
// replay of one only when the game type's bit is set in its mask (a game
// type outside 0-31 matches no bit); always in other games.
bool is_marker_palette_entry_in_game_type(const marker_palette_entry* entry);

// The n-th palette entry of a type (from 0), or null.
marker_palette_entry* get_marker_palette_entry(int16_t type, int16_t n);

int32_t count_markers_of_type(int16_t type);
int32_t count_palette_entries_of_type(int16_t type);

// The marker list and the palette with their counts.
int32_t get_marker_list(marker_data** markers);
int32_t get_marker_palette(marker_palette_entry** palette);

// The type table: null or NONE_TAG for a type out of 0-11 or without one.
marker_resolve_procedure get_marker_type_resolve_procedure(int16_t type);
tag                      get_marker_type_group(int16_t type);
const char*              get_marker_type_name(int16_t type);

// Creates a marker's thing through its type's procedure; -1 without one.
int16_t create_marker_thing(marker_data* marker);

// Deletes a marker's thing when it has one (+60 not -1).
void delete_marker_thing(marker_data* marker);

// Conversion between stored and machine order. Reading converts each marker
// and then its user data by its now readable type; writing the reverse.
void byte_swap_marker_palette(marker_palette_entry* entries, int32_t count);
void byte_swap_markers_from_file(marker_data* markers, int32_t count);
void byte_swap_markers_to_file(marker_data* markers, int32_t count);

// Heap sort of the marker list by type, descending (before a save).
void sort_markers();
