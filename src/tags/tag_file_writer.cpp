/*
 * Writes monolithic tag files from tags in the tag table, and builds the cache, a copy of tags
 * that lie on the CD-ROM, in the same way. A write gathers its blocks in a job, creates the file,
 * reserves the front with blank headers and copies the tag data behind them. Offsets, checksum,
 * flags and size are known only after that copy, so the real headers go over the blank ones at the
 * end. Map titles come from a reader installed from outside, which has to be set before a write if
 * they are to differ from the tag names.
 */
#include "tags/tag_file_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/crc.h"
#include "base/errors.h"
#include "base/heap_sort.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"
#include "tags/tag_tables.h"

constexpr int32_t copy_buffer_size = 524288;
constexpr int32_t cache_progress_steps = 40;
// Buffers that receive a title need 64 bytes, one more than this for the terminator.
constexpr int32_t maximum_title_length = 63;

// The mesh module, above the tag files, installs its header reader at
// start-up; without it (tests of the tag files, tools) a title is the tag's
// name.
static mesh_title_reader read_map_strings = nullptr;

void set_mesh_title_reader(mesh_title_reader reader)
{
    read_map_strings = reader;
}

// The result tells whether the mesh header could be read, not whether a title was found. When the
// string list is missing or unreadable the result is true and name_out keeps what the caller had
// put there.
bool read_mesh_name(tag mesh_id, char* name_out)
{
    tag string_list;
    if (!read_map_strings || !read_map_strings(mesh_id, &string_list))
        return false;
    tag_info list;
    char     text[maximum_title_length + 1] = {};
    int32_t  list_index = find_tag('stli', string_list);
    if (list_index == -1 || !get_tag_info(list_index, &list))
        return true;
    // The first 63 bytes are enough, since a longer title would be cut anyway. The buffer was
    // zeroed, so the text is terminated at full length too.
    int32_t size = list.size < maximum_title_length ? list.size : maximum_title_length;
    if (size < 0 || !tag_file_read(list_index, 0, size, text))
        return true;
    // Only the first line is the title: "Old Keep\r\nNorth" gives "Old Keep".
    text[std::strcspn(text, "\r\n")] = '\0';
    copy_string(name_out, text, maximum_title_length + 1);
    return true;
}

bool get_mesh_title(int32_t index, char* title_out)
{
    const tag_header* entry = get_tag_entry(index);
    if (!entry || entry->group != 'mesh')
        return false;
    // The tag's name goes in first as the fallback; read_mesh_name replaces it only when it gets a
    // text, which is why its result can be ignored.
    copy_string(title_out, entry->name, maximum_title_length + 1);
    read_mesh_name(entry->tag_id, title_out);
    return true;
}

bool build_entry_point_records(const int32_t* tag_indexes, int32_t count,
                               tag_file_entry_point** records_out, int32_t* count_out)
{
    *records_out = nullptr;
    *count_out = 0;
    // The meshes are counted first to size the block, so the test here and the one in the filling
    // loop have to stay the same; a looser one below would write past the end.
    int32_t mesh_count = 0;
    for (int32_t i = 0; i < count; i++) {
        const tag_header* entry = get_tag_entry(tag_indexes[i]);
        mesh_count += entry && entry->group == 'mesh';
    }
    // No maps is a success with a null block and a count of 0. False is left for a failed
    // allocation.
    if (mesh_count == 0)
        return true;
    int64_t size = int64_t{mesh_count} * sizeof(tag_file_entry_point);
    tag_file_entry_point* records = static_cast<tag_file_entry_point*>(allocate_block(size));
    if (!records)
        return false;
    // The records go into the file as whole structs, so the bytes behind short strings have to be
    // zero and not old memory.
    std::memset(records, 0, static_cast<size_t>(size));
    for (int32_t i = 0; i < count; i++) {
        const tag_header* entry = get_tag_entry(tag_indexes[i]);
        if (!entry || entry->group != 'mesh')
            continue;
        // The fields are still in the machine's byte order here; prepare_job converts them. The
        // block passes to the caller, who frees it.
        tag_file_entry_point& record = records[(*count_out)++];
        record.tag_id = entry->tag_id;
        record.user_data = entry->user_data;
        copy_string(record.name, entry->name, sizeof record.name);
        get_mesh_title(tag_indexes[i], record.description);
    }
    *records_out = records;
    return true;
}

// Makes the file anew: whatever had its name (an old file, or a link planted
// in its place) is removed, and the new one is created only if nothing took
// the name meanwhile, so a write never follows a link.
static bool create_new_tag_file(file_specification* file)
{
    char path[maximum_file_path_length + 1];
    if (!build_full_path(file->root, file->path, path))
        return false;
    // Finding no file of that name is the usual case and not an error.
    if (unlink(path) != 0 && errno != ENOENT) {
        print_system_error("create_new_tag_file: unlink");
        return false;
    }
    int descriptor = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        print_system_error("create_new_tag_file: open");
        return false;
    }
    // The descriptor goes into the job's copy of the specification, so the file has to be closed
    // through that copy.
    file->descriptor = descriptor;
    return true;
}

// What one write keeps: the list without the tags of own-folder groups, the
// copy buffer, the tag headers as they go into the file, the entry points.
struct monolithic_file_job
{
    file_specification    file;
    char                  name[maximum_file_path_length + 1];
    int32_t*              tags;
    // Can be smaller than the count the caller gave, since tags of own-folder groups are left out.
    int32_t               tag_count;
    char*                 buffer;
    tag_header*           headers;
    tag_file_entry_point* entry_points;
    int32_t               entry_point_count;
    // Covers the tag data only; the headers and entry points are not part of it.
    uint32_t              data_checksum;
    uint32_t              flags;
    // Where the next tag's data goes. After the last tag it is the size of the file.
    int64_t               position;
};

// Also called when prepare_job stopped partway, so a job has to start out zeroed for the blocks
// not yet allocated to be null.
static void release_job(monolithic_file_job* job)
{
    free_and_clear_block(&job->tags);
    free_and_clear_block(&job->buffer);
    free_and_clear_block(&job->headers);
    free_and_clear_block(&job->entry_points);
}

static bool prepare_job(monolithic_file_job* job, const int32_t* tag_indexes, int32_t count)
{
    // Room for at least one tag is asked for, so an empty list does not request a block of no
    // bytes and null can only mean a lack of memory.
    job->tags = static_cast<int32_t*>(allocate_block(int64_t{count > 0 ? count : 1} * 4));
    if (!job->tags)
        return false;
    for (int32_t i = 0; i < count; i++) {
        // An index without an entry stays in the list on purpose: copy_tags then fails on it,
        // whereas dropping it here would give a file that silently lacks a tag.
        const tag_header* entry = get_tag_entry(tag_indexes[i]);
        if (!entry || !(get_tag_group_flags(entry->group) & tag_group_own_folder_flag))
            job->tags[job->tag_count++] = tag_indexes[i];
    }
    int64_t headers_size = int64_t{job->tag_count > 0 ? job->tag_count : 1} * sizeof(tag_header);
    job->buffer = static_cast<char*>(allocate_block(copy_buffer_size));
    job->headers = static_cast<tag_header*>(allocate_block(headers_size));
    if (!job->buffer || !job->headers ||
        !build_entry_point_records(job->tags, job->tag_count, &job->entry_points,
                                   &job->entry_point_count))
        return false;
    std::memset(job->headers, 0, static_cast<size_t>(headers_size));
    // The entry points are final now and are written once, so they are converted at once. The tag
    // headers are filled in during the copy and are converted after it.
    byte_swap_data(tag_file_entry_point_definition.name, job->entry_points,
                   sizeof(tag_file_entry_point), job->entry_point_count,
                   tag_file_entry_point_definition.codes);
    return true;
}

// The header of tag j as it goes into the file: placed at the current
// position, run-time fields zero, no bytes behind the name.
static void place_tag_header(monolithic_file_job* job, int32_t j, const tag_header* entry,
                             int16_t type)
{
    tag_header& header = job->headers[j];
    header = *entry;
    header.identifier = 0;
    header.flags = 0;
    header.file_index = 0;
    header.file_type = static_cast<uint8_t>(type);
    // Fits in 32 bits because copy_tags has already refused a tag whose data would end beyond
    // INT32_MAX.
    header.data_offset = static_cast<int32_t>(job->position);
    std::memset(header.name, 0, sizeof header.name);
    copy_string(header.name, entry->name, sizeof header.name);
}

static bool copy_tag_data(monolithic_file_job* job, int32_t index, int32_t size)
{
    for (int32_t offset = 0; offset < size;) {
        // A tag of 1,200,000 bytes goes in pieces of 524,288, 524,288 and 151,424. An empty tag
        // skips the loop and succeeds.
        int32_t piece = size - offset < copy_buffer_size ? size - offset : copy_buffer_size;
        if (!tag_file_read(index, offset, piece, job->buffer))
            return false;
        // The sum runs on from tag to tag, so the order of the tags is part of it: the same tags
        // in another order give another checksum.
        crc32_update(&job->data_checksum, job->buffer, piece);
        if (!file_write_to_position(&job->file, job->position, piece, job->buffer)) {
            report_error(error_file_write, tag_files_source, __LINE__,
                         "failed to write to new monolithic file");
            return false;
        }
        job->position += piece;
        offset += piece;
    }
    return true;
}

static bool copy_tags(monolithic_file_job* job, int16_t type)
{
    crc32_start(&job->data_checksum);
    int32_t progress = 0;
    for (int32_t j = 0; j < job->tag_count; j++) {
        const tag_header* entry = get_tag_entry(job->tags[j]);
        // A tag that is gone or hidden ends the whole write, since the headers would otherwise
        // describe data that was never copied.
        if (!entry || !is_tag_visible(entry))
            return false;
        // Offsets are 32-bit in the file.
        if (job->position + entry->data_size > INT32_MAX) {
            report_error(error_file_write, tag_files_source, __LINE__,
                         "failed to write to new monolithic file");
            return false;
        }
        place_tag_header(job, j, entry, type);
        // One such tag marks the whole file. add_plugin_row reads the flag back when it lists the
        // plug-in.
        if (get_tag_group_flags(entry->group) & tag_group_game_changing_flag)
            job->flags |= tag_file_game_changing_flag;
        // Steps only when the value changes. With 100 tags the first step comes at j = 3, where 3
        // * 40 / 100 is 1, and the last value is 39; with 10 tags each tag after the first gives
        // one step.
        if (type == tag_file_type_cache && j * cache_progress_steps / job->tag_count != progress) {
            progress = j * cache_progress_steps / job->tag_count;
            step_loading_progress();
        }
        if (!copy_tag_data(job, job->tags[j], entry->data_size))
            return false;
    }
    return true;
}

static void build_file_header(const monolithic_file_job* job, const char* url, int16_t type,
                              int16_t number, tag_file_header* header)
{
    std::memset(header, 0, sizeof *header);
    header->type = type;
    header->number = number;
    copy_string(header->name, job->name, sizeof header->name);
    sanitize_tag_name(header->name);
    copy_string(header->url, url ? url : "", sizeof header->url);
    // The 16-bit counts rely on the maximum_tags_per_file check in write_monolithic_file. Entry
    // points come from the same list, so they can't outnumber the tags.
    header->entry_point_count = static_cast<int16_t>(job->entry_point_count);
    header->tag_count = static_cast<int16_t>(job->tag_count);
    header->data_checksum = job->data_checksum;
    header->flags = job->flags;
    header->file_size = static_cast<uint32_t>(job->position);
    header->signature = tag_file_signature;
    // The conversion has to come before the checksum, which is taken over the bytes as they stand
    // in the file.
    byte_swap_data(tag_file_header_definition.name, header, sizeof *header, 1,
                   tag_file_header_definition.codes);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(header);
    uint32_t       crc;
    crc32_start(&crc);
    // The checksum field is still zero while the sum is taken, so a reader has to treat it as zero
    // to get the same value.
    crc32_update(&crc, bytes, sizeof *header);
    // Written as big-endian bytes directly, because the header has been converted already and
    // won't be again.
    write_big_endian_32(bytes + offsetof(tag_file_header, header_checksum), crc);
}

static bool write_job(monolithic_file_job* job, const char* url, int16_t type, int16_t number)
{
    // The layout is file header, entry points, tag headers, tag data. Both header blocks have a
    // fixed size once the counts are known, so their space can be reserved before the copy.
    int64_t headers_offset = sizeof(tag_file_header) +
                             int64_t{job->entry_point_count} * sizeof(tag_file_entry_point);
    int64_t headers_size = int64_t{job->tag_count} * sizeof(tag_header);
    tag_file_header header = {};
    // The file header and tag headers are still zero here and only hold their places; the entry
    // points are written in their final form. The second and third writes continue where the one
    // before ended.
    if (!file_write_to_position(&job->file, 0, sizeof header, &header) ||
        !file_write(&job->file, headers_offset - int64_t{sizeof header}, job->entry_points) ||
        !file_write(&job->file, headers_size, job->headers)) {
        report_error(error_file_write, tag_files_source, __LINE__,
                     "couldn't write default header for new monolithic file '%s'", job->name);
        return false;
    }
    job->position = headers_offset + headers_size;
    if (!copy_tags(job, type))
        return false;
    // Has to follow copy_tags, which sets the checksum, the flags and the final position that
    // become part of the header.
    build_file_header(job, url, type, number, &header);
    // place_tag_header fills these in the machine's byte order, so they are converted only when
    // all are complete.
    byte_swap_data(tag_header_definition.name, job->headers, sizeof(tag_header), job->tag_count,
                   tag_header_definition.codes);
    if (!file_write_to_position(&job->file, 0, sizeof header, &header) ||
        !file_write_to_position(&job->file, headers_offset, headers_size, job->headers)) {
        report_error(error_file_write, tag_files_source, __LINE__,
                     "couldn't rewrite headers for new monolithic file '%s'", job->name);
        return false;
    }
    return true;
}

bool write_monolithic_file(file_specification* file, const char* url, int16_t type,
                           int16_t number, const int32_t* tag_indexes, int32_t count)
{
    monolithic_file_job job = {};
    // The work is done on a copy, so the caller's specification does not get the descriptor.
    job.file = *file;
    get_file_name(file, file_name_with_extension, job.name);
    if (!prepare_job(&job, tag_indexes, count)) {
        release_job(&job);
        report_error(error_out_of_memory, tag_files_source, __LINE__,
                     "couldn't allocate memory for new monolithic file '%s'", job.name);
        return false;
    }
    if (job.tag_count > maximum_tags_per_file) {
        release_job(&job);
        report_error(error_array_full, tag_files_source, __LINE__,
                     "there are too many tags (#%d) for new monolithic file '%s'", count, job.name);
        return false;
    }
    // An old file of that name is removed only at this step, so it survives when memory runs out
    // or there are too many tags.
    if (!create_new_tag_file(&job.file)) {
        release_job(&job);
        report_error(error_file_write, tag_files_source, __LINE__,
                     "couldn't create and open new monolithic file '%s'", job.name);
        return false;
    }
    bool written = write_job(&job, url, type, number);
    file_close(&job.file);
    // A partly written file is not left behind. The old one is gone by then, so after a failure
    // here no file of that name remains.
    if (!written)
        file_delete(&job.file);
    release_job(&job);
    return written;
}

static void build_cache_file(file_specification* file)
{
    char name[maximum_file_path_length + 1];
    // The name holds the login name, so each user has a separate cache. Writing and opening both
    // come through here and so agree on it.
    format_path(name, sizeof name, "cache.%s", get_login_name());
    initialize_file_specification(file, search_root_unchanged);
    set_file_name(file, name);
}

// File slot and offset are copied from the tag header so that the sort can compare without looking
// tags up.
struct cached_tag
{
    int32_t index;
    int32_t file_slot;
    int32_t data_offset;
};

// The CD-ROM is read front to back: by file, then by position in it.
static int compare_cached_tags(const void* a, const void* b)
{
    const cached_tag* first = static_cast<const cached_tag*>(a);
    const cached_tag* second = static_cast<const cached_tag*>(b);
    if (first->file_slot != second->file_slot)
        return first->file_slot < second->file_slot ? -1 : 1;
    // The second comparison yields 1 or 0, so equal offsets compare as equal. Comparing instead of
    // subtracting avoids overflow.
    return first->data_offset < second->data_offset ? -1 : first->data_offset > second->data_offset;
}

bool write_cache_tag_file(const tag* pairs, int32_t pair_count)
{
    int64_t     size = int64_t{pair_count > 0 ? pair_count : 1} * sizeof(cached_tag);
    cached_tag* kept = static_cast<cached_tag*>(allocate_block(size));
    int32_t*    indexes = static_cast<int32_t*>(allocate_block(size));
    if (!kept || !indexes) {
        if (kept)
            free_block(kept);
        if (indexes)
            free_block(indexes);
        report_error(error_out_of_memory, tag_files_source, __LINE__,
                     "couldn't allocate #%d bytes for the tag cache", static_cast<int>(size));
        return false;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < pair_count; i++) {
        // The list alternates the two values of a pair, so pair i lies at 2 * i and 2 * i + 1, and
        // pair_count is half the number of elements.
        int32_t             index = find_tag(pairs[2 * i], pairs[2 * i + 1]);
        const tag_header*   entry = index == -1 ? nullptr : get_tag_entry(index);
        const open_tag_file* file = entry ? get_open_tag_file(entry->file_index) : nullptr;
        // Only tags whose open file lies on the CD-ROM are kept; local tags, tags not found and
        // those from other roots are passed over.
        if (entry && !is_local_tag(entry) && file && file->file.root == search_root_cdrom)
            kept[count++] = {index, entry->file_index, entry->data_offset};
    }
    // write_monolithic_file copies in list order, so sorting here decides both the order of
    // reading and the layout of the cache.
    heap_sort(kept, count, sizeof(cached_tag), compare_cached_tags);
    for (int32_t i = 0; i < count; i++)
        indexes[i] = kept[i].index;
    file_specification file;
    build_cache_file(&file);
    bool written = write_monolithic_file(&file, "", tag_file_type_cache, -1, indexes, count);
    free_block(kept);
    free_block(indexes);
    return written;
}

bool open_cache_tag_file()
{
    file_specification file;
    tag_file_header    header;
    build_cache_file(&file);
    // The type is tested before registering, so a file of another kind under the cache's name is
    // not taken in.
    return check_monolithic_header(&file, &header) && header.type == tag_file_type_cache &&
           register_monolithic_file(&file, &header, false);
}

void close_cache_tag_files()
{
    // open_cache_tag_file does not hand out the slot it got, so the cache is found again by its
    // type, and every slot is looked at.
    for (int16_t slot = 0; slot < maximum_open_tag_files; slot++) {
        const open_tag_file* file = get_open_tag_file(slot);
        if (file && file->header.type == tag_file_type_cache)
            close_open_tag_file(slot);
    }
}
