// Writing monolithic tag files: the writer that the demo data builder makes
// the base files with, the entry points derived from 'mesh' tags, and the
// tag cache, which keeps the current map's tags that lie on the CD-ROM in the
// per-user directory. The new-map order drives the cache.
#pragma once

#include <cstdint>

#include "base/files.h"
#include "tags/tag_file_formats.h"

// Writes the listed tags, in list order, into a new monolithic file (an old
// file of that name is replaced); the tags of groups with their own folder
// are left out. Leaves no partial file behind on failure.
bool write_monolithic_file(file_specification* file, const char* url, int16_t type,
                           int16_t number, const int32_t* tag_indexes, int32_t count);

// The title (at most 63 characters) of a 'mesh' tag's map: the first line of
// its string list, or the tag's name. False for a tag of another group.
bool get_mesh_title(int32_t index, char* title_out);

// The first line (at most 63 characters) of the name list of the 'mesh' tag
// with that id, into name_out; false when the map's header cannot be read,
// true leaving name_out as it was when the header names no readable list.
bool read_mesh_name(tag mesh_id, char* name_out);

// Reads the map string list tag of the 'mesh' tag with that id; false when
// the header cannot be read. The mesh module installs it at start-up.
typedef bool (*mesh_title_reader)(tag mesh_id, tag* map_strings);
void set_mesh_title_reader(mesh_title_reader reader);

// One entry point (machine order) per 'mesh' tag of the list, in list order,
// in a new block for the caller to free (null when there are none). False
// only when the block cannot be had.
bool build_entry_point_records(const int32_t* tag_indexes, int32_t count,
                               tag_file_entry_point** records_out, int32_t* count_out);

// The tag cache for a map's preload list of (group, tag id) pairs: the tags
// that lie on the CD-ROM, sorted by file and data offset, are written to
// "cache.<login name>" in the per-user directory.
bool write_cache_tag_file(const tag* pairs, int32_t pair_count);
// Enters the cache file's tags, which hide the CD-ROM's; closing removes them.
bool open_cache_tag_file();
void close_cache_tag_files();
