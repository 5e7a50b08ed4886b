// Collections: the '.256' tags that hold all artwork. A collection's data
// block carries a colour table, hue changes, bitmaps and their instances
// (a bitmap placed with its registration and key points), sequences (frames
// seen from several views), shadow maps and the landscape's blend and remap
// tables. The whole block is read when the definition loads, checked and
// converted when the collection is first used, and then answers (collection,
// sequence, view, frame) → bitmap. A collection's index is its slot in the
// "collection" group; the addresses the stored record keeps in 4-byte slots
// live in a run-time record beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "shapes/bitmaps.h"
#include "shapes/colors.h"
#include "tags/definitions.h"

constexpr int16_t maximum_collections_per_map = 64;

enum : int16_t
{
    collection_section_color_tables = 0,
    collection_section_hue_changes = 1,
    collection_section_bitmaps = 2,
    collection_section_instances = 3,
    collection_section_sequences = 4,
    collection_section_shadow_maps = 5,
    collection_section_blend_table = 6,
    collection_section_remap_table = 7,
    number_of_collection_sections = 8
};

struct collection_section
{
    int32_t  count;
    int32_t  offset; // in the data block
    int32_t  size;
    uint32_t address_slot; // run time, 0: the address lives beside the definition
};
static_assert(sizeof(collection_section) == 16);

enum : uint32_t
{
    collection_flag_linked = 0x1,     // run_time_flags: linked and prepared
    collection_flag_landscape = 0x100 // flags: its bitmaps are terrain tiles
};

// The '.256' definition, 320 bytes stored big-endian.
struct collection_definition
{
    uint32_t           run_time_flags; // collection_flag_linked
    uint32_t           flags;          // collection_flag_landscape
    uint8_t            reserved_8[56];
    collection_section sections[number_of_collection_sections];
    int32_t            shading_table_count; // run time
    uint32_t           shading_tables_slot; // run time, 0
    uint8_t            reserved_200[48];
    int32_t            data_offset; // of the data block in the tag's data
    int32_t            data_size;
    int32_t            reserved_256;
    uint32_t           data_slot; // run time, 0
    uint8_t            reserved_264[56];
};
static_assert(sizeof(collection_definition) == 320);
static_assert(offsetof(collection_definition, sections) == 64);
static_assert(offsetof(collection_definition, shading_table_count) == 192);
static_assert(offsetof(collection_definition, data_offset) == 248);
extern const byte_swap_definition collection_definition_definition; // "collection definition"

// 128 bytes, "hue change".
struct hue_change
{
    uint8_t unused[64];
    int16_t hue_start;
    int16_t hue_end;
    uint8_t color_set[32]; // bit i (byte i >> 3, bit i & 7): colour i belongs
    int16_t minimum_saturation;
    int16_t reference_hue;
    int16_t flags; // hue_change_flag_...
    uint8_t reserved[22];
};
static_assert(sizeof(hue_change) == 128);
static_assert(offsetof(hue_change, minimum_saturation) == 100);
extern const byte_swap_definition hue_change_definition;

enum : int16_t
{
    hue_change_flag_primary = 0x1,  // takes the owner's primary colour
    hue_change_flag_secondary = 0x2 // takes the owner's secondary colour
};

// 128 bytes, "bitmap reference".
struct bitmap_reference
{
    char     name[64]; // lower-cased when linked
    int32_t  offset;   // of the bitmap in the data block
    int32_t  size;
    uint32_t bitmap_slot; // run time, 0
    int16_t  width;
    int16_t  height;
    uint8_t  run_time[32]; // not converted: texture mark, swap slot, first row (all unused here)
    uint8_t  reserved[16];
};
static_assert(sizeof(bitmap_reference) == 128);
static_assert(offsetof(bitmap_reference, width) == 76);
extern const byte_swap_definition bitmap_reference_definition;

enum : int32_t
{
    instance_flag_mirrored_horizontally = 0x1, // set on the copies of mirrored views
    instance_flag_mirrored_vertically = 0x2
};

// 64 bytes, "bitmap instance".
struct bitmap_instance
{
    int32_t flags; // instance_flag_..., 0x4 and 0x10 the renderer's
    int16_t values[3];
    int16_t reserved_10;
    int16_t registration_x;
    int16_t registration_y;
    int16_t top; // world units, computed when linked
    int16_t left;
    int16_t right;
    int16_t bottom;
    int16_t key_x;
    int16_t key_y;
    int16_t bitmap_index; // -1 none
    uint8_t reserved[34];
};
static_assert(sizeof(bitmap_instance) == 64);
static_assert(offsetof(bitmap_instance, bitmap_index) == 28);
extern const byte_swap_definition bitmap_instance_definition;

// 128 bytes, "sequence reference".
struct sequence_reference
{
    char     name[64]; // lower-cased when linked
    int32_t  offset;   // of the sequence data in the data block
    int32_t  size;
    uint32_t data_slot; // run time, 0
    uint8_t  reserved[52];
};
static_assert(sizeof(sequence_reference) == 128);
extern const byte_swap_definition sequence_reference_definition;

enum : uint32_t
{
    sequence_flag_mirrored_views = 0x1,
    sequence_flag_no_rotation = 0x4 // one fixed view
};

// The 64-byte header of a sequence's data ("sequence data"), followed by
// frame_count frames.
struct sequence_data
{
    uint32_t flags;
    int32_t  scale; // 16.16: world units per pixel × 1/10
    int16_t  view_count;
    int16_t  frame_count;
    int16_t  ticks_per_frame;
    int16_t  key_frame;
    int16_t  loop_frame;
    int16_t  sound_indexes[3]; // run time: first-frame, key-frame and wrap sounds, -1 none
    tag      sound_tags[3];    // -1 none
    int16_t  transfer_mode;
    int16_t  transfer_period;
    int32_t  radius; // 16.16 pixels
    int32_t  bottom;
    int32_t  top;
    int16_t  world_radius; // run time, world units
    int16_t  world_bottom;
    int16_t  world_top;
    uint8_t  reserved[6];
};
static_assert(sizeof(sequence_data) == 64);
static_assert(offsetof(sequence_data, sound_tags) == 24);
static_assert(offsetof(sequence_data, world_radius) == 52);
extern const byte_swap_definition sequence_data_definition;

// One frame ("sequence frame data"): 46 bytes then view_count bitmap-instance
// indexes ("bitmap instance indexes").
struct sequence_frame
{
    int16_t shadow_map_index; // -1 none
    int16_t key_reach;        // computed when linked: isqrt(m² − n²) of the key points
    int16_t key_offset_x;     // computed when linked: first view's key x − registration x
    int16_t key_offset_y;     // computed when linked: −(mean key y − registration y)
    uint8_t reserved[38];
};
static_assert(sizeof(sequence_frame) == 46);
extern const byte_swap_definition sequence_frame_definition;
extern const byte_swap_definition bitmap_instance_indexes_definition; // one int16

// The bytes of one frame of a sequence with view_count views.
int32_t sequence_frame_size(int16_t view_count);
// The frame's bitmap-instance index of a view (0 to view_count - 1).
int16_t get_frame_instance_index(const sequence_frame* frame, int16_t view);

enum : uint32_t
{
    shadow_map_flag_light = 0x1
};

// 32 bytes, "shadow map".
struct shadow_map
{
    uint32_t flags;          // shadow_map_flag_...
    int32_t  registration_x; // 16.16 shadow pixels
    int32_t  registration_y;
    int16_t  bitmap_index;
    uint8_t  reserved[18];
};
static_assert(sizeof(shadow_map) == 32);
static_assert(offsetof(shadow_map, bitmap_index) == 12);
extern const byte_swap_definition shadow_map_definition;

// Record sizes in a data block.
constexpr int32_t blend_table_size = 65536; // 256 × 256 colour indexes
constexpr int32_t remap_table_size = 256;

// Registers the "collection" group (start-up, from initialize_shapes) and
// gives it to the modules that need it.
void              register_collection_definitions();
definition_group* get_collection_group();

// The collection index, linked and prepared on first use, or -1 (after a
// report, or for a slot that is not ready).
int16_t load_collection(tag collection_tag);
// Releases its shading tables and data and removes the definition.
void unload_collection(int16_t collection);
// End of map: releases every loaded collection's tables and data.
void release_all_collections();

// Null or "" for collections that are not loaded.
const collection_definition* get_collection_definition(int16_t collection);
const char*                  get_collection_name(int16_t collection);
tag                          get_collection_tag(int16_t collection);
bool                         collection_is_landscape(int16_t collection);

// The bitmap after the transparency scan, or null.
bitmap_data*            get_collection_bitmap(int16_t collection, int16_t bitmap_index);
int32_t                 get_collection_bitmap_count(int16_t collection);
const bitmap_reference* get_bitmap_reference(int16_t collection, int16_t bitmap_index);

// The bitmap index of (sequence, view, frame), view -1 counting frames
// through all views; registration and key point (pairs of int16) go out when
// asked. -1 for none.
int16_t get_sequence_bitmap_index(int16_t collection, int16_t sequence, int16_t view, int16_t frame,
                                  int16_t* registration_out, int16_t* key_point_out);
bitmap_data* get_sequence_bitmap(int16_t collection, int16_t sequence, int16_t view, int16_t frame,
                                 int16_t* registration_out, int16_t* key_point_out);

enum : int16_t
{
    sequence_count_frames_times_views = 0,
    sequence_count_frames = 1,
    sequence_count_views = 2
};
int32_t get_sequence_counts(int16_t collection, int16_t sequence, int16_t selector);

// True for -1; false for collection -1; a sequence out of range is reported.
bool sequence_index_valid(int16_t collection, int16_t sequence);
// Reported when out of range; not called by the game.
bool bitmap_index_valid(int16_t collection, int16_t bitmap_index);

// Accessors; a sequence out of range answers sequence 0, a missing record null.
int16_t                   get_collection_sequence_count(int16_t collection);
const sequence_reference* get_sequence_reference(int16_t collection, int16_t sequence);
sequence_data*            get_sequence_data(int16_t collection, int16_t sequence);
sequence_frame*           get_sequence_frame(const sequence_data* sequence, int16_t frame);
bitmap_instance*          get_bitmap_instance(int16_t collection, int16_t instance);
// The instance a sequence's frame shows in its first view; null when the
// sequence (-1 included), the frame or the instance is missing.
bitmap_instance* get_sequence_frame_bitmap_instance(int16_t collection, int16_t sequence,
                                                    int16_t frame);
const shadow_map*         get_shadow_map(int16_t collection, int16_t shadow);
int16_t                   get_collection_shadow_map_count(int16_t collection);
const color_table*        get_collection_color_table(int16_t collection);
const hue_change*         get_collection_hue_change(int16_t collection, int16_t index);
int16_t                   get_collection_hue_change_count(int16_t collection);
const uint8_t*            get_collection_blend_table(int16_t collection); // null when none
const uint8_t*            get_collection_remap_table(int16_t collection); // null when none

// Lookups by lower-case name; -1 when absent. Not called by the game.
int16_t find_collection_bitmap_by_name(int16_t collection, const char* name);
int16_t find_collection_sequence_by_name(int16_t collection, const char* name);

// Copies radius, bottom and top (both forms) from one sequence to another.
void copy_sequence_parameters(int16_t collection, int16_t from, int16_t to);

// The table colour of pixel x of the first row of (sequence, view 0, frame
// 0)'s bitmap; white when x is outside the row or there is no bitmap.
rgb_color get_collection_color(int16_t collection, int16_t sequence, int16_t x);

// Make bitmaps ready with their transparency scan. Every bitmap is in memory
// from the load on, so read_out is always set false.
void preload_sequence_bitmaps(int16_t collection, int16_t sequence, bool* read_out);
void preload_collection_bitmap(int16_t collection, int16_t bitmap_index, bool* read_out);

// The colour set a hue change would compute from the table: colour i belongs
// when its saturation exceeds the minimum and its hue lies in the range
// (wrapping when start > end). Not called by the game, which uses the stored sets.
void compute_hue_change_color_set(const hue_change* change, const color_table* table,
                                  uint8_t color_set_out[32]);

// Checks and links a collection's data block in place (used by the group's
// loader, the fuzz target and the benchmark): validation, conversion,
// bitmap and sequence preparation. False after a kind-10 report naming name.
bool link_collection_data(collection_definition* definition, uint8_t* data, int32_t data_size,
                          const char* name);
