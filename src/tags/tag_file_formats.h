// The stored formats of the tag file system: the tag header shared by every
// tag file and by the in-memory tag table, the monolithic file header and its
// entry points, the table of tag groups that says where local tags live, and
// the rules for tag names and ids. Used by the rest of src/tags/ and by the
// demo data builder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"

constexpr int32_t maximum_tag_name_length = 31;
constexpr int32_t maximum_tag_data_size = 0xC00000;
constexpr int32_t maximum_tags_per_file = 9999;
constexpr uint32_t tag_header_signature = 'vsk2';
constexpr uint32_t tag_file_signature = 'dng2';

// Tag header flags; the superseded bit is only meaningful at run time.
enum : uint8_t { tag_superseded_flag = 0x1 };

// Types of monolithic file (tag_file_header.type and tag_header.file_type).
enum : int16_t
{
    tag_file_type_local = 0,
    tag_file_type_plugin = 1,
    tag_file_type_patch = 2,
    tag_file_type_base_data = 3,
    tag_file_type_cache = 4
};

constexpr uint8_t local_tag_file_index = 255;
constexpr int32_t number_of_base_files = 5;

// 64 bytes: the header of every stored tag and the entry of the tag table.
struct tag_header
{
    uint16_t identifier; // run time: the table slot's identifier; written as 0
    uint8_t  flags;      // run time: tag_superseded_flag; written as 0
    uint8_t  file_type;  // tag_file_type_...; 0 in a local tag file
    char     name[32];
    tag      group;
    tag      tag_id;
    int32_t  data_offset; // from the start of the file; 64 in a local tag file
    int32_t  data_size;
    int32_t  user_data;
    int16_t  version;
    uint8_t  kind;       // which base file the tag belongs in (0-4), or 255
    uint8_t  file_index; // run time: slot in the open-file table, 255 local
    uint32_t signature;  // tag_header_signature
};
static_assert(sizeof(tag_header) == 64);
static_assert(offsetof(tag_header, group) == 36);
static_assert(offsetof(tag_header, version) == 56);
static_assert(offsetof(tag_header, signature) == 60);
extern const byte_swap_definition tag_header_definition;

// 128 bytes at the start of every monolithic tag file.
struct tag_file_header
{
    int16_t  type;   // tag_file_type_...
    int16_t  number; // patch number; 0 base data; -1 tag cache
    char     name[32];
    char     url[64];
    int16_t  entry_point_count;
    int16_t  tag_count;
    uint32_t data_checksum;   // running CRC-32 of the data region
    uint32_t flags;           // tag_file_game_changing_flag
    uint32_t file_size;
    uint32_t header_checksum; // running CRC-32 of the stored header with this field 0
    uint32_t reserved;
    uint32_t signature;       // tag_file_signature
};
static_assert(sizeof(tag_file_header) == 128);
static_assert(offsetof(tag_file_header, entry_point_count) == 100);
static_assert(offsetof(tag_file_header, header_checksum) == 116);
extern const byte_swap_definition tag_file_header_definition;

enum : uint32_t { tag_file_game_changing_flag = 0x1 };

// 112 bytes: one playable map ('mesh' tag) a monolithic file offers.
struct tag_file_entry_point
{
    tag     tag_id;
    uint8_t reserved[8];
    int32_t user_data; // the map's entry-point flags
    char    name[32];
    char    description[64];
};
static_assert(sizeof(tag_file_entry_point) == 112);
static_assert(offsetof(tag_file_entry_point, name) == 16);
extern const byte_swap_definition tag_file_entry_point_definition;

// The regions of a monolithic file, in file order.
enum : int16_t
{
    tag_file_header_region = 0,
    tag_file_entry_point_region = 1,
    tag_file_tag_header_region = 2,
    tag_file_data_region = 3
};

// Offset and size of a region of the file the header describes; the data
// region runs to the stored file size.
void get_tag_file_region(const tag_file_header* header, int16_t region, int64_t* offset_out,
                         int64_t* size_out);

// Tag group flags.
enum : uint32_t
{
    tag_group_game_changing_flag = 0x1, // a file holding such a tag changes the game
    tag_group_own_folder_flag = 0x2,    // local tags directly in the per-user directory
    tag_group_unique_ids_flag = 0x4     // scanned tags with a taken id get the next free one
};

struct tag_group
{
    const char* folder_name;
    uint32_t    flags;
    tag         group;
    int16_t     version;
    int16_t     kind; // the base file its tags are delivered in
};

// The row of a group code, or null when the table has none.
const tag_group* get_tag_group_definition(tag group);
// The first row for null, else the row after row; null after the last.
const tag_group* next_tag_group(const tag_group* row);
// The flags of a group's row; 0 for a group without a row.
uint32_t get_tag_group_flags(tag group);

// Makes the name (a buffer of at least 32 bytes, not necessarily terminated)
// a valid tag name in place: forbidden characters become "_" and the name is
// cut to 31 bytes (both count as a change), and "." and blanks at its end go
// (which does not). True when the name had to change.
bool sanitize_tag_name(char* name);

// True when name can be a tag name as it stands: it is not empty, fits in
// 31 bytes and sanitize_tag_name leaves every byte of it alone. Names of files
// that must be found again under their tag name are checked with it.
bool is_exact_tag_name(const char* name);

// The tag id proposed for a new local tag of that name: its words, lower-
// cased, at positions 0, 2 and 3, blanks where no word reaches.
tag make_tag_id_from_name(const char* name);
