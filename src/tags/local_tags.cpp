/*
 * Serves reads of tag data by index and offset, and sends every write to a local tag file that
 * holds a header followed by the data. Reads of visible tags are checked against the tag's size,
 * then go to the file directly or through one shared read-ahead window. Writes first turn a
 * monolithic tag into a local copy, which can change the caller's index, then go through the
 * single open local file. That open file and the window are shared static state: code that renames
 * or deletes a local file must close it first, and the window buffer must be allocated before
 * read-ahead has any effect.
 */
#include "tags/local_tags.h"

#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "tags/tag_tables.h"

constexpr int32_t read_ahead_size = 16384;

struct open_local_tag_file
{
    int32_t            index; // -1 when none is open
    file_specification file;
};

// The bytes of one monolithic file from start on; the file is named by its
// slot and identifier, so a slot reused by another file is not mistaken.
struct read_ahead_window
{
    // Null until allocated and again after release; tag_file_read_ahead then reads directly
    // instead.
    char*   buffer;
    int32_t file_key; // -1 none
    int64_t start;
    // With -1 here a start and key may already be set, so the next buffered read loads from start.
    int64_t length;   // bytes loaded; -1 until loaded
};

static open_local_tag_file open_local = {-1, {}};
static read_ahead_window   window = {nullptr, -1, 0, -1};

bool allocate_read_ahead_buffer()
{
    // Resetting the key and length together with the buffer keeps bytes of an earlier buffer from
    // being taken as loaded.
    window = {static_cast<char*>(allocate_block(read_ahead_size)), -1, 0, -1};
    if (window.buffer)
        return true;
    report_error(error_out_of_memory, tag_files_source, __LINE__,
                 "couldn't allocate %d bytes for readahead buffer", read_ahead_size);
    return false;
}

void release_read_ahead_buffer()
{
    // The key is dropped with the buffer, so a later allocation can't match a file whose bytes are
    // gone.
    free_and_clear_block(&window.buffer);
    window.file_key = -1;
}

// The folder of a group's local tags: "local/<folder>", or "<folder>" for
// the groups with their own folder. False for a group without a row.
static bool build_group_folder(tag group, file_specification* folder)
{
    const tag_group* row = get_tag_group_definition(group);
    // Initialised before the row is looked up, so the caller gets a usable empty specification
    // even when the answer is false.
    initialize_file_specification(folder, search_root_unchanged);
    if (!row)
        return false;
    return ((row->flags & tag_group_own_folder_flag) || append_folder_name(folder, "local")) &&
           append_folder_name(folder, row->folder_name);
}

static bool build_local_tag_file(const tag_header* entry, file_specification* file)
{
    // The path follows entry->name, so the file on disk and the name in the entry have to change
    // together.
    return build_group_folder(entry->group, file) && set_file_name(file, entry->name);
}

void close_local_tag_file()
{
    if (open_local.index == -1)
        return;
    file_close(&open_local.file);
    open_local.index = -1;
}

static bool open_local_tag_file(int32_t index)
{
    // The index alone decides that the right file is open. Whoever renames or deletes a file must
    // therefore call close_local_tag_file, or later transfers would go to the old one.
    if (open_local.index == index)
        return true;
    // Closing before the attempt means a failed open leaves no file open, rather than the previous
    // tag's file under a wrong index.
    close_local_tag_file();
    const tag_header* entry = get_tag_entry(index);
    file_specification file;
    // The failure branch asks this specification for its name even when there is no entry, so it
    // has to be initialised here.
    initialize_file_specification(&file, search_root_unchanged);
    if (!entry || !build_local_tag_file(entry, &file) ||
        !file_open(&file, file_open_read | file_open_write | file_open_at_end)) {
        char name[maximum_file_path_length + 1];
        get_file_name(&file, file_name_base, name);
        report_error(error_file_open, tag_files_source, __LINE__,
                     "couldn't open local tag file '%s'.", entry && !name[0] ? entry->name : name);
        return false;
    }
    open_local = {index, file};
    return true;
}

enum local_transfer
{
    local_read,
    local_write
};

static bool report_local_transfer_failure(local_transfer transfer, int64_t position, int32_t size)
{
    char path[maximum_file_path_length + 1];
    get_tag_file_path(&open_local.file, path);
    if (transfer == local_write)
        report_error(error_file_write, tag_files_source, __LINE__,
                     "couldn't write #%d bytes to offset #%d in local tag '%s'", size,
                     static_cast<int>(position), path);
    else
        report_error(error_file_read, tag_files_source, __LINE__,
                     "couldn't read #%d bytes from offset #%d in local tag '%s'", size,
                     static_cast<int>(position), path);
    // The constant false lets the read and write wrappers chain this after || and return one
    // result.
    return false;
}

static bool read_local_tag_file(int64_t position, int32_t size, void* buffer)
{
    return file_read_from_position(&open_local.file, position, size, buffer) ||
           report_local_transfer_failure(local_read, position, size);
}

static bool write_local_tag_file(int64_t position, int32_t size, const void* data)
{
    return file_write_to_position(&open_local.file, position, size, data) ||
           report_local_transfer_failure(local_write, position, size);
}

// Writes the entry as the header of its open local file; the run-time fields
// go out as zero.
static bool rewrite_local_tag_header(int32_t index)
{
    // Works on a copy, since the byte swap would otherwise leave the table's entry in stored order
    // while the program goes on using it.
    tag_header stored = *get_tag_entry(index);
    stored.identifier = 0;
    stored.flags = 0;
    byte_swap_data(tag_header_definition.name, &stored, sizeof stored, 1,
                   tag_header_definition.codes);
    // The header sits at position 0 and the tag's data starts right behind it, so this write
    // leaves the data as it was.
    return open_local_tag_file(index) && write_local_tag_file(0, sizeof stored, &stored);
}

static int32_t get_local_tag_data_size()
{
    // The size comes from the file's length: 100 bytes written at offset 50 of an empty tag leave
    // 150 bytes behind the header, so the result is 150. The tag's file must be the open one.
    return static_cast<int32_t>(file_get_length(&open_local.file) - sizeof(tag_header));
}

// The visible entry of the index, or null.
static tag_header* get_visible_tag_entry(int32_t index)
{
    tag_header* entry = get_tag_entry(index);
    return entry && is_tag_visible(entry) ? entry : nullptr;
}

// Reads of a tag stay inside its data, whatever the file around it holds.
static bool is_inside_tag_data(const tag_header* entry, int32_t offset, int32_t size)
{
    // The sum is formed in 64 bits, so a large offset plus size can't wrap to a negative value and
    // pass. For a 100-byte tag, offset 90 with size 10 passes, while offset 91 with size 10 is
    // reported.
    if (offset >= 0 && size >= 0 && int64_t{offset} + size <= entry->data_size)
        return true;
    report_error(error_out_of_bounds, tag_files_source, __LINE__,
                 "couldn't read #%d bytes from offset #%d of the #%d-byte tag '%s'", size, offset,
                 entry->data_size, entry->name);
    return false;
}

// The direct path of both reads; caller names the read in the message.
static bool read_tag_directly(const tag_header* entry, int32_t index, int32_t offset,
                              int32_t size, void* buffer, const char* caller)
{
    // The same tag offset is counted from a different base: behind the header in a local file,
    // from the entry's data_offset in a monolithic one.
    if (is_local_tag(entry)) {
        if (open_local_tag_file(index) &&
            read_local_tag_file(int64_t{sizeof(tag_header)} + offset, size, buffer))
            return true;
        report_error(error_warning, tag_files_source, __LINE__, "single_file_read() failed in %s()",
                     caller);
        return false;
    }
    open_tag_file* file = get_open_tag_file(entry->file_index);
    if (file &&
        file_read_from_position(&file->file, int64_t{entry->data_offset} + offset, size, buffer))
        return true;
    report_error(error_warning, tag_files_source, __LINE__,
                 "file_read_from_position() failed in %s()", caller);
    return false;
}

bool tag_file_read(int32_t index, int32_t offset, int32_t size, void* buffer)
{
    const tag_header* entry = get_visible_tag_entry(index);
    return entry && is_inside_tag_data(entry, offset, size) &&
           read_tag_directly(entry, index, offset, size, buffer, "tag_file_read");
}

// Fills the window from start, cut at the end of the file: with a file size of 20000 and start
// 16384 it loads 3616 bytes. A failed read sets the length back to -1, so the buffer's contents
// aren't served.
static bool load_read_ahead_window(open_tag_file* file, int64_t start)
{
    int64_t remaining = int64_t{file->header.file_size} - start;
    window.start = start;
    window.length = remaining < read_ahead_size ? remaining : read_ahead_size;
    if (file_read_from_position(&file->file, start, window.length, window.buffer))
        return true;
    window.length = -1;
    return false;
}

// Serves size bytes at absolute position from the window, moving and
// reloading it as the reads advance through the file.
static bool read_through_window(open_tag_file* file, int32_t file_key, int64_t position,
                                int32_t size, char* out)
{
    int64_t remaining = int64_t{file->header.file_size} - position;
    int64_t usable = remaining < read_ahead_size ? remaining : read_ahead_size;
    // Another file or a step backwards restarts the window at this position. It is only marked
    // here; loading waits until a request is known to fit.
    if (window.file_key != file_key || position < window.start)
        window = {window.buffer, file_key, position, -1};
    // A request bigger than the window, or one running past the file's recorded size, goes
    // straight to the file. Beyond this point size is at most 16384 and ends inside the file,
    // which the two-part copy below relies on.
    if (size > usable)
        return file_read_from_position(&file->file, position, size, out);
    if (window.length < 0 && !load_read_ahead_window(file, window.start))
        return false;
    // A jump past the loaded bytes moves the window right to the position, leaving out the gap
    // between.
    if (position >= window.start + window.length && !load_read_ahead_window(file, position))
        return false;
    int64_t end = window.start + window.length;
    // The part the window already holds. With start 1000 and length 16384 the end is 17384, so
    // 1000 bytes at position 17000 take 384 from here and 616 from the next window.
    int64_t first = end - position < size ? end - position : size;
    std::memcpy(out, window.buffer + (position - window.start), static_cast<size_t>(first));
    if (first == size)
        return true;
    // This overwrites the buffer, so the first part must already be copied out. One reload is
    // enough, because the rest is shorter than a window and lies inside the file.
    if (!load_read_ahead_window(file, end))
        return false;
    std::memcpy(out + first, window.buffer, static_cast<size_t>(size - first));
    return true;
}

bool tag_file_read_ahead(int32_t index, int32_t offset, int32_t size, void* buffer)
{
    const tag_header* entry = get_visible_tag_entry(index);
    if (!entry || !is_inside_tag_data(entry, offset, size))
        return false;
    open_tag_file* file = get_open_tag_file(entry->file_index);
    // The window holds bytes of monolithic files only, so local tags are read directly, as is
    // everything while there is no buffer.
    if (is_local_tag(entry) || !file || !window.buffer)
        return read_tag_directly(entry, index, offset, size, buffer, "tag_file_read");
    // Identifier in the upper half, file slot in the lower: identifier 3 in slot 2 gives
    // 0x00030002.
    int32_t file_key = static_cast<int32_t>((uint32_t{file->identifier} << 16) | entry->file_index);
    if (read_through_window(file, file_key, int64_t{entry->data_offset} + offset, size,
                            static_cast<char*>(buffer)))
        return true;
    // After a failure the window matches no file, so the next buffered read starts a fresh one
    // instead of building on a half-moved state.
    window.file_key = -1;
    report_error(error_warning, tag_files_source, __LINE__,
                 "file_read_from_position() failed in tag_file_read_ahead()");
    return false;
}

// The order of the conditions matters: copy_tag_to_local_folder may change *index, and the open
// and the write must use the new value. For a tag that is already local the copy step returns at
// once.
bool tag_file_write(int32_t* index, int32_t offset, int32_t size, const void* data)
{
    // A negative offset would land in the tag's header.
    if (offset < 0 || size < 0 || !get_visible_tag_entry(*index) || !copy_tag_to_local_folder(index) ||
        !open_local_tag_file(*index) ||
        !write_local_tag_file(int64_t{sizeof(tag_header)} + offset, size, data))
        return false;
    // The entry is fetched again through *index, which may now name the local copy, and its size
    // is taken from the file after the write.
    get_tag_entry(*index)->data_size = get_local_tag_data_size();
    return true;
}

bool tag_file_write_byte_swapped(int32_t* index, int32_t offset, int32_t element_size,
                                 int32_t count, void* data, const byte_swap_code* codes)
{
    // Multiplied in 64 bits: 65536 elements of 32768 bytes make 2147483648, one more than
    // INT32_MAX, and are refused before data is touched.
    int64_t size = int64_t{element_size} * count;
    if (element_size < 0 || count < 0 || size > INT32_MAX)
        return false;
    byte_swap_data("tag data", data, element_size, count, codes);
    bool written = tag_file_write(index, offset, static_cast<int32_t>(size), data);
    // Swapping a second time with the same codes undoes the first swap, so it runs whether or not
    // the write succeeded.
    byte_swap_data("tag data", data, element_size, count, codes);
    return written;
}

// Copies name into out (32 bytes) made valid; a name with nothing left is
// refused, since it could name no file of its own.
bool make_local_tag_name(char* out, const char* name)
{
    // The whole array is cleared first because it can be a header's name field, which is written
    // to disk with all its bytes.
    std::memset(out, 0, maximum_tag_name_length + 1);
    copy_string(out, name ? name : "", maximum_tag_name_length + 1);
    sanitize_tag_name(out);
    return out[0] != '\0';
}

static bool clean_tag_name(char* out, const char* name)
{
    if (make_local_tag_name(out, name))
        return true;
    report_error(error_warning, tag_files_source, __LINE__, "'%s' can't be used as a tag name.",
                 name ? name : "");
    return false;
}

// Closes and deletes the local tag's file and removes its entry.
static void remove_local_tag(int32_t index)
{
    // An open file is closed whichever tag it belongs to; the next transfer reopens what it needs.
    close_local_tag_file();
    file_specification file;
    if (!build_local_tag_file(get_tag_entry(index), &file) || !file_delete(&file))
        report_error(error_file_create, tag_files_source, __LINE__,
                     "couldn't delete local tag file '%s'", get_tag_name(index));
    // The entry goes last, since its name and group are needed to find the file. It is removed
    // even when the file couldn't be deleted, which is only reported.
    delete_tag_entry(index);
}

bool delete_local_tag(int32_t index)
{
    const tag_header* entry = get_visible_tag_entry(index);
    if (!entry)
        return false;
    if (!is_local_tag(entry)) {
        report_error(error_warning, tag_files_source, __LINE__,
                     "can't delete '%s' because it is not a local tag.", entry->name);
        return false;
    }
    remove_local_tag(index);
    return true;
}

// Creates the folder and the ones it lies in when they are missing.
static bool create_group_folder(tag group, file_specification* folder)
{
    if (!build_group_folder(group, folder)) {
        report_error(error_file_create, tag_files_source, __LINE__,
                     "there is no folder for local tags of group '%s'", tag_to_string(group));
        return false;
    }
    file_specification level;
    initialize_file_specification(&level, search_root_unchanged);
    char path[maximum_file_path_length + 1];
    // strtok writes into the string it splits, so it works on a copy and folder->path stays whole
    // for the caller and the message.
    copy_string(path, folder->path, sizeof path);
    // Builds the path one level at a time: "local/x" first checks or creates "local", then
    // "local/x". strtok keeps its place in hidden state, so nothing called in this loop may use
    // strtok itself.
    for (char* component = std::strtok(path, "/"); component; component = std::strtok(nullptr, "/"))
        if (!append_folder_name(&level, component) || (!file_exists(&level) && !file_create(&level))) {
            report_error(error_file_create, tag_files_source, __LINE__,
                         "couldn't create tag subfolder '%s'", folder->path);
            return false;
        }
    return true;
}

// Removes the local tags of the group with this name (any case): the new tag
// takes the place of their file.
static void remove_local_tags_named(tag group, const char* name)
{
    for (int16_t slot = 0; slot < get_tag_table_end(); slot++) {
        const tag_header* entry = get_tag_entry_at_slot(slot);
        if (entry && entry->group == group && is_local_tag(entry) &&
            case_insensitive_compare(entry->name, name) == 0)
            remove_local_tag(get_tag_index_of_slot(slot));
    }
}

int32_t create_local_tag_with_id(tag group, const char* name, int16_t version, tag tag_id)
{
    tag_header header = {};
    file_specification file;
    if (!clean_tag_name(header.name, name) || !create_group_folder(group, &file))
        return -1;
    // The name is cleaned and the folder made before anything is removed, so a refused name or
    // group leaves existing tags alone. The comparison must use the cleaned name, as that is what
    // entries and files carry.
    remove_local_tags_named(group, header.name);
    if (!set_file_name(&file, header.name) || !file_create(&file)) {
        report_error(error_file_create, tag_files_source, __LINE__,
                     "couldn't create local tag file '%s'", header.name);
        return -1;
    }
    // Closed here because later access goes through open_local_tag_file, which keeps its own
    // record of the open file.
    file_close(&file);

    header.group = group;
    header.tag_id = tag_id;
    header.version = version;
    // create_group_folder has already refused a group without a row, so the lookup gives one here.
    header.kind = static_cast<uint8_t>(get_tag_group_definition(group)->kind);
    header.file_index = local_tag_file_index;
    header.file_type = tag_file_type_local;
    header.data_offset = sizeof(tag_header);
    header.signature = tag_header_signature;
    int32_t index = add_tag_entry(&header);
    if (index == -1)
        return -1;
    // From here on there is both an entry and a file, so a failure has to take both back.
    if (!rewrite_local_tag_header(index)) {
        remove_local_tag(index);
        return -1;
    }
    return index;
}

int32_t create_local_tag(tag group, const char* name, int16_t version)
{
    char cleaned[maximum_tag_name_length + 1];
    if (!name || !name[0] || !clean_tag_name(cleaned, name))
        return -1;
    // Any tag of that name gives its id (the last one found), so the new tag
    // hides a monolithic one and keeps the id of the local one it replaces.
    tag  tag_id = NONE_TAG;
    // A separate flag, so that any id, even one equal to NONE_TAG, is taken over from a tag that
    // was found. A fresh id is derived from the name only when no tag matched.
    bool found = false;
    for (int16_t slot = 0; slot < get_tag_table_end(); slot++) {
        const tag_header* entry = get_tag_entry_at_slot(slot);
        if (entry && entry->group == group && case_insensitive_compare(entry->name, cleaned) == 0) {
            found = true;
            tag_id = entry->tag_id;
        }
    }
    if (!found)
        tag_id = find_free_tag_id(group, make_tag_id_from_name(cleaned));
    return create_local_tag_with_id(group, cleaned, version, tag_id);
}

// True when a tag of the group other than except has the name (any case).
static bool is_tag_name_taken(tag group, const char* name, const tag_header* except,
                              bool local_only)
{
    for (int16_t slot = 0; slot < get_tag_table_end(); slot++) {
        const tag_header* entry = get_tag_entry_at_slot(slot);
        // The except entry is compared by address, so a tag that changes only the case of its own
        // name doesn't collide with itself.
        if (entry && entry != except && entry->group == group &&
            (!local_only || is_local_tag(entry)) && case_insensitive_compare(entry->name, name) == 0)
            return true;
    }
    return false;
}

bool update_local_tag(int32_t* index, const tag_info* info)
{
    char name[maximum_tag_name_length + 1];
    // *index may already name the new local copy when a later step fails, so the caller should go
    // on with the updated value.
    if (!get_visible_tag_entry(*index) || !copy_tag_to_local_folder(index) ||
        !clean_tag_name(name, info->name))
        return false;
    tag_header* entry = get_tag_entry(*index);
    // Compared exactly, so a change of case alone also renames the file.
    if (std::strcmp(name, entry->name) != 0) {
        // The open file is remembered under its old name; closing it makes the header rewrite
        // below open the renamed one.
        close_local_tag_file();
        file_specification file;
        if (is_tag_name_taken(entry->group, name, entry, false) ||
            !build_local_tag_file(entry, &file) || !file_rename(&file, name))
            return false;
        // The entry takes the new name after the file has it, because build_local_tag_file needs
        // the old name to find the file. Clearing the field first keeps remains of a longer name
        // out of the stored header.
        std::memset(entry->name, 0, sizeof entry->name);
        copy_string(entry->name, name, sizeof entry->name);
    }
    entry->user_data = info->user_data;
    entry->version = info->version;
    entry->kind = static_cast<uint8_t>(info->kind);
    return rewrite_local_tag_header(*index);
}

bool rename_local_tag(int32_t* index, const char* name)
{
    tag_info info;
    // Starting from the tag's present info keeps its user data, version and kind unchanged through
    // the update.
    if (!get_tag_info(*index, &info))
        return false;
    copy_string(info.name, name, sizeof info.name);
    return update_local_tag(index, &info);
}

bool copy_tag_to_local_folder(int32_t* index)
{
    const tag_header* entry = get_tag_entry(*index);
    if (!entry)
        return false;
    if (is_local_tag(entry))
        return true;
    // Copied by value, so the steps below don't depend on the entry pointer once entries are added
    // or removed.
    const tag_header original = *entry;
    // Without this check create_local_tag_with_id would delete the local tag of that name to make
    // room for the copy.
    if (is_tag_name_taken(original.group, original.name, entry, true)) {
        report_error(error_warning, tag_files_source, __LINE__,
                     "can't copy monolithic tag '%s' to local folder because a local tag already "
                     "has the same name.",
                     original.name);
        return false;
    }
    // An empty tag still asks for one byte, so a null result can be read as lack of memory.
    void* data = allocate_block(original.data_size > 0 ? original.data_size : 1);
    if (!data) {
        report_error(error_out_of_memory, tag_files_source, __LINE__,
                     "couldn't allocate #%d bytes to '%s' to local folder.", original.data_size,
                     original.name);
        return false;
    }
    // The copy keeps the monolithic tag's id, so it hides exactly that tag.
    int32_t copy = -1;
    // The data is read before the local tag is created, so a tag that is hidden or unreadable
    // fails without leaving a file behind.
    bool copied = tag_file_read(*index, 0, original.data_size, data) &&
                  (copy = create_local_tag_with_id(original.group, original.name, original.version,
                                                   original.tag_id)) != -1;
    if (copied) {
        tag_header* local = get_tag_entry(copy);
        // Creation set the kind from the group's row and left the user data zero; both are
        // restored from the original and the header is written again.
        local->kind = original.kind;
        local->user_data = original.user_data;
        // This calls back into tag_file_write, which calls this function again; it ends there
        // because the copy is already local.
        copied = rewrite_local_tag_header(copy) &&
                 tag_file_write(&copy, 0, original.data_size, data);
    }
    // From here the caller's index changes only on full success. Otherwise a partly made copy is
    // removed, so it can't hide the monolithic tag.
    free_block(data);
    if (copied)
        *index = copy;
    else if (copy != -1)
        remove_local_tag(copy);
    return copied;
}
