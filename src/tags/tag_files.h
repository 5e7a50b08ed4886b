// The tag table: every tag that the open tag files offer, found by group and
// id, with the rule that decides which of several tags of the same group and
// id is visible. Every module that loads content looks its tags up here and
// reads them with local_tags.h; opening the files is tag_file_opening.h.
//
// A tag index names a table entry: its slot in the low 16 bits and the slot's
// identifier in the high 16 bits; -1 names no tag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/files.h"
#include "tags/tag_file_formats.h"

constexpr int32_t maximum_tag_count = 10000;
constexpr int32_t maximum_open_tag_files = 32;

// A copy of a tag's description, and the form of a query: -1 in a number
// and an empty name match anything; a query's version is the least accepted.
struct tag_info
{
    char    name[32];
    int32_t user_data;
    int16_t version;
    int16_t kind;
    int16_t file_type;
    int16_t unused;
    int32_t size;
    tag     group;
    tag     tag_id;
};
static_assert(sizeof(tag_info) == 56);
static_assert(offsetof(tag_info, size) == 44);

// Start-up, once: creates "local" and "plugins" in the per-user directory and
// the tables (failure to allocate them is fatal), and closes the tag files
// when the program exits.
void initialize_tag_files();

// The visible tag of this group and id, or -1.
int32_t find_tag(tag group, tag tag_id);

// The indexes of the visible tags matching query, in table order, into out
// (null: only counts); at most maximum unless it is -1. Returns the count.
int32_t query_tags(const tag_info* query, int32_t* out, int32_t maximum);

// The same with a predicate over the table entries instead of a query.
typedef bool (*tag_predicate)(const tag_header* header, void* context);
int32_t query_tags_with(tag_predicate predicate, void* context, int32_t* out, int32_t maximum);

// Sets every field of the query to "any".
void initialize_tag_query(tag_info* query);

// Fills out (cleared first); false for a tag that is not visible.
bool get_tag_info(int32_t index, tag_info* out);

// The tag's name; "<unknown>" when the slot is free or holds another tag.
const char* get_tag_name(int32_t index);

// Fields by slot (the low 16 bits); -1 for a tag that is not visible. The
// data offset is given for superseded tags too.
tag     get_tag_id(int32_t index);
int32_t get_tag_kind(int32_t index);
int32_t get_tag_data_offset(int32_t index);

// Reads and checks the header of a monolithic file into header_out (machine
// order, name replaced by the file's own name). Reports and answers false
// when the header is not sound; a file that cannot be opened is no error.
bool check_monolithic_header(file_specification* file, tag_file_header* header_out);

// Reads and checks the tag headers of a checked file; unless check_only,
// keeps the file open in the open-file table and enters its tags.
bool register_monolithic_file(file_specification* file, const tag_file_header* header,
                              bool check_only);

// Enters the local tags of the groups that keep them in their own folder
// (preferences, recordings, saved games).
void scan_local_tags();

// The slot of the open monolithic file with this name (any case) and data
// checksum, or -1.
int16_t find_open_tag_file(const char* name, uint32_t data_checksum);

// Removes a table entry; a tag it had hidden becomes visible again.
void delete_tag_entry(int32_t index);

// Closes every open tag file and empties the tag and open-file tables; the
// plug-in and entry-point rows stay.
void close_tag_files();

// The progress dialog the plug-in scan drives and the loading bar the tag
// cache writer steps. They come with the interface; until then stand-ins
// answer. Tests hand in their own; nulls put the stand-ins back.
typedef int32_t (*progress_dialog_procedure)(int16_t operation, const char* text, int32_t value);
typedef void (*loading_progress_procedure)();
void set_tag_files_progress_procedures(progress_dialog_procedure dialog,
                                       loading_progress_procedure loading);
