// A map's preload list: the local 'prel' tag whose id is the map's, naming
// every definition the map loaded the last time it was played in the order
// their data lies in the tag files, so that the tag cache can copy them in
// one sequential pass; the collections code appends the bitmaps it used. The
// new-map order reads it early and hands it to the tag cache; a developer aid
// at the end of a map load writes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"

constexpr int32_t maximum_preload_entries = 1024;

// 32 bytes at the start of the tag's data.
struct preload_header
{
    int32_t definition_count;
    int32_t definition_offset; // from the start of the tag's data
    int32_t definition_size;   // definition_count × 8
    int32_t reserved_entries;  // written as 0; the entries stay beside the record
    int32_t bitmap_count;
    int32_t bitmap_offset; // definition_offset + definition_size
    int32_t bitmap_size;   // bitmap_count × 8
    int32_t reserved;
};
static_assert(sizeof(preload_header) == 32);
static_assert(offsetof(preload_header, bitmap_count) == 16);
extern const byte_swap_definition preload_header_definition;

// One definition of the list; the entries are consecutive (group, tag id)
// pairs.
struct preload_data
{
    tag group;
    tag tag_id;
};
static_assert(sizeof(preload_data) == 8);
extern const byte_swap_definition preload_data_definition;

// One bitmap of the list, behind the definitions; the collections code
// writes and reads them.
struct bitmap_preload_data
{
    tag     collection;
    int32_t bitmap_index;
};
static_assert(sizeof(bitmap_preload_data) == 8);
extern const byte_swap_definition bitmap_preload_data_definition;

// Start-up: registers the "preload" group.
void register_preload_definitions();

// New map: begins the group and reads the map's list when it has one (a list
// that cannot be read or whose counts do not fit its tag is reported, and
// the map then has none).
void load_map_preload_list(tag map_id);

// The current map's list in machine order: its header, or null when the map
// has none, and its header's definition_count entries.
const preload_header* get_map_preload_data();
const preload_data*   get_map_preload_entries();

// New map, after load_map_preload_list: loads what the preloading facility
// names (nothing: the facility is not used).
void load_preloaded_definitions();

// End of map: drops the list and ends the group.
void dispose_preload_definitions();

// Appends the bitmaps the map used behind the definitions of the map's
// freshly written 'prel' tag; the collections install it at start-up.
typedef void (*bitmap_preload_writer)(tag map_id);
void set_bitmap_preload_writer(bitmap_preload_writer writer);

// Developer aid at the end of a map load: writes the map's list from every
// definition the registered groups hold (the interface collections left
// out), at most 1024 of them, sorted by base file and data offset.
void save_preload_data(tag map_id);
