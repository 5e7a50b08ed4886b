// What the files of the tag file system share among themselves and no other
// module calls: the records of the open-file, plug-in and entry-point tables,
// direct access to the table entries, and the hooks each file offers the
// others when the tag files close.
#pragma once

#include <cstdint>

#include "base/files.h"
#include "base/salted_arrays.h"
#include "tags/tag_file_formats.h"

// Module name for the error reporter.
constexpr const char* tag_files_source = "tag_files";

// The full path of a file for messages (256 bytes); the relative one when the
// root has no directory.
void get_tag_file_path(const file_specification* file, char* path);


// A row of "tag file": one open monolithic file.
struct open_tag_file
{
    uint16_t           identifier;
    int16_t            unused;
    tag_file_header    header; // machine order
    file_specification file;   // open for reading while the row lives
};

// A row of "tag file plugin": one plug-in or patch file found by the scan.
struct plugin_row
{
    uint16_t identifier;
    int16_t  number;
    char     name[32];
    char     url[64];
    uint32_t data_checksum;
    int32_t  game_changing;
    int32_t  is_patch;
    int32_t  has_entry_points;
    int16_t  search_root;
};

// A row of "tag file entry points": one playable map.
struct entry_point_row
{
    uint16_t identifier;
    int16_t  plugin_index; // -1 for base data
    int16_t  order;        // base 0, patch its number, plug-in -1
    tag      tag_id;
    int32_t  user_data;
    char     name[32];
    char     description[64];
};

constexpr int16_t maximum_plugin_rows = 512;
constexpr int16_t maximum_entry_point_rows = 512;

// The table entry of a tag index (identifier checked), or null.
tag_header* get_tag_entry(int32_t index);
// The entry of a slot whatever its identifier, or null when the slot is free.
tag_header* get_tag_entry_at_slot(int16_t slot);
// One past the highest slot in use.
int16_t get_tag_table_end();
// The tag index of a used slot.
int32_t get_tag_index_of_slot(int16_t slot);
// True when the entry is not hidden by another.
bool is_tag_visible(const tag_header* entry);
bool is_local_tag(const tag_header* entry);

// Claims a slot for a copy of header (keeping the slot's identifier), applies
// the override rule, and returns the new tag index; -1 with a kind 13 report
// when the table is full.
int32_t add_tag_entry(const tag_header* header);
// Decides again which entry of the group and id is visible.
void apply_override_rule(tag group, tag tag_id);
// True when any entry of the group has the id; the first free id from id on.
bool is_tag_id_taken(tag group, tag tag_id);
tag  find_free_tag_id(tag group, tag tag_id);

// The open file of a slot, or null.
open_tag_file* get_open_tag_file(int16_t slot);
// Removes every entry of the file, closes it and frees its slot.
void close_open_tag_file(int16_t slot);

salted_array* get_plugin_table();
salted_array* get_entry_point_table();

// The interface's progress dialog and map-loading bar (see tag_files.h);
// only the poll (operation 4) answers anything but 0.
int32_t update_progress_dialog(int16_t operation, const char* text, int32_t value);
void step_loading_progress();

// The read-ahead window's buffer (local_tags.cpp): opening allocates it
// (reporting a failure), closing frees it.
bool allocate_read_ahead_buffer();
void release_read_ahead_buffer();
// Run by close_tag_files: forgets the open game plug-in, whose file slot is
// gone (tag_file_opening.cpp).
void forget_opened_files();
// Run by initialize_tag_files: the state of a new run (tag_file_opening.cpp).
void reset_tag_file_opening();
