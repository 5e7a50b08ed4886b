// Reading tags and writing local tags. Every module reads its content here by
// tag index (tag_files.h) and byte offset into the tag's data. Writing always
// goes to a local tag file in the per-user directory: a tag of a monolithic
// file is first copied to a local tag of the same group, name and id, which
// from then on hides it. One local tag file is open at a time.
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"
#include "tags/tag_files.h"

// Size bytes from offset of the tag's data into buffer. False for a hidden
// tag (silently) and for bytes outside the tag's data (reported).
bool tag_file_read(int32_t index, int32_t offset, int32_t size, void* buffer);

// The same through a 16 KB read-ahead window over monolithic files, so that
// loading tags in the order of their data offsets reads each file once.
bool tag_file_read_ahead(int32_t index, int32_t offset, int32_t size, void* buffer);

// Writes size bytes at offset of the tag's data, copying a monolithic tag to
// a local one first (*index then names the local tag). The tag's size grows
// to cover what was written and never shrinks.
bool tag_file_write(int32_t* index, int32_t offset, int32_t size, const void* data);

// Writes count elements converted to stored order with codes (null: as they
// are); data is back in machine order afterwards whatever the result.
bool tag_file_write_byte_swapped(int32_t* index, int32_t offset, int32_t element_size,
                                 int32_t count, void* data, const byte_swap_code* codes);

// A new empty local tag of the group with the cleaned name: it replaces a
// local tag of that name and takes the id of any tag of that name, so it
// hides a monolithic tag of the same name. The tag index, or -1.
int32_t create_local_tag(tag group, const char* name, int16_t version);

// The same with the tag id given (the demo data builder names its tags); it
// too replaces a local tag of that name.
int32_t create_local_tag_with_id(tag group, const char* name, int16_t version, tag tag_id);
// The name create_local_tag gives a tag named name, into out (32 bytes);
// false when nothing is left of it.
bool make_local_tag_name(char* out, const char* name);

// Renames the tag to info's name when it differs (refused when another tag
// of the group has that name) and stores info's user data, version and kind.
bool update_local_tag(int32_t* index, const tag_info* info);
bool rename_local_tag(int32_t* index, const char* name);

// Deletes a visible local tag's file and entry; a tag it hid becomes visible.
bool delete_local_tag(int32_t index);

// Makes *index a local tag, copying a monolithic one with its data.
bool copy_tag_to_local_folder(int32_t* index);

void close_local_tag_file();
