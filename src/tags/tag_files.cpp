/*
 * Keeps one table of tag entries, gathered from open monolithic files and from loose files in the
 * groups' own folders, and answers lookups and queries from it. Entries that share a group and tag
 * id may sit in the table together; a flag hides each of them but one, and the rule that picks the
 * winner runs again after every single add or delete. A monolithic file passes the header check
 * first and is then registered, which enters its tags and keeps it open in a second table. An
 * entry's file index ties it to its row there. The tables are made by the start-up call, which
 * must come before anything is registered or scanned.
 */
#include "tags/tag_files.h"
#include "base/stand_ins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/crc.h"
#include "base/errors.h"
#include "base/memory_blocks.h"
#include "tags/local_tags.h"
#include "tags/tag_tables.h"

// The pointers are null until initialize_tag_files makes the arrays. A null tag_headers is what
// the code here tests for to tell that start-up has not happened.
struct tag_tables
{
    salted_array* tag_headers;
    salted_array* files;
    salted_array* plugins;
    salted_array* entry_points;
};

static tag_tables tables = {};

// Stand-ins until the interface exists: no dialog is shown.
static int32_t update_progress_dialog_stand_in(int16_t, const char*, int32_t)
{
    announce_stand_in_call("interface", "update_progress_dialog");
    return 0;
}

static void step_loading_progress_stand_in()
{
    announce_stand_in_call("interface", "step_loading_progress");
}

static progress_dialog_procedure  progress_dialog = update_progress_dialog_stand_in;
static loading_progress_procedure loading_progress = step_loading_progress_stand_in;

void set_tag_files_progress_procedures(progress_dialog_procedure dialog,
                                       loading_progress_procedure loading)
{
    progress_dialog = dialog ? dialog : update_progress_dialog_stand_in;
    loading_progress = loading ? loading : step_loading_progress_stand_in;
}

int32_t update_progress_dialog(int16_t operation, const char* text, int32_t value)
{
    return progress_dialog(operation, text, value);
}

void step_loading_progress()
{
    loading_progress();
}

// Returns null after reporting when the array cannot be had. The record size is narrowed to 16
// bits, so a record type must stay below 32,768 bytes.
static salted_array* create_table(const char* name, int16_t maximum_count, size_t record_size)
{
    salted_array* table = new_salted_array(name, maximum_count, static_cast<int16_t>(record_size));
    if (table)
        activate_salted_array(table);
    else
        report_error(error_out_of_memory, tag_files_source, __LINE__,
                     "couldn't allocate memory for tag file globals");
    return table;
}

// A folder that already exists counts as success. Failure is only reported, and start-up goes on
// without the folder.
static void create_tags_folder(const char* name)
{
    file_specification folder;
    initialize_file_specification(&folder, search_root_unchanged);
    if (append_folder_name(&folder, name) && (file_exists(&folder) || file_create(&folder)))
        return;
    report_error(error_file_create, tag_files_source, __LINE__, "couldn't create tags folder '%s'.",
                 name);
}

// May be called again: the arrays are then emptied and kept, not allocated anew.
void initialize_tag_files()
{
    create_tags_folder("local");
    create_tags_folder("plugins");
    reset_tag_file_opening();
    if (tables.tag_headers) {
        // This clears the tag and file tables itself, so only the plugin and entry point tables
        // are left to empty here.
        close_tag_files();
        clear_salted_array(tables.plugins);
        clear_salted_array(tables.entry_points);
        return;
    }
    tables.tag_headers = create_table("tag header", maximum_tag_count, sizeof(tag_header));
    tables.files = create_table("tag file", maximum_open_tag_files, sizeof(open_tag_file));
    tables.plugins = create_table("tag file plugin", maximum_plugin_rows, sizeof(plugin_row));
    tables.entry_points =
        create_table("tag file entry points", maximum_entry_point_rows, sizeof(entry_point_row));
    // Reached only when the tables were not there yet, so repeated start-ups do not pile up exit
    // handlers.
    std::atexit(close_tag_files);
}

salted_array* get_plugin_table()
{
    return tables.plugins;
}

salted_array* get_entry_point_table()
{
    return tables.entry_points;
}

tag_header* get_tag_entry(int32_t index)
{
    return static_cast<tag_header*>(get_salted_array_element(tables.tag_headers, index));
}

// The cast to unsigned keeps a slot from spreading its sign into the identifier half: slot -1
// becomes 0x0000FFFF, not 0xFFFFFFFF. Callers that walk the table test the result for null,
// because a slot may be free.
tag_header* get_tag_entry_at_slot(int16_t slot)
{
    return get_tag_entry(static_cast<uint16_t>(slot));
}

// The bound for slot loops, itself not included. It is 0 before start-up, so such loops do nothing
// then.
int16_t get_tag_table_end()
{
    return tables.tag_headers ? tables.tag_headers->slots.highest_index : 0;
}

// An index holds the entry's identifier in its upper 16 bits and the slot in its lower 16:
// identifier 0x8001 in slot 5 gives 0x80010005. The slot must be in use, as the entry is read
// without a null test.
int32_t get_tag_index_of_slot(int16_t slot)
{
    const tag_header* entry = get_tag_entry_at_slot(slot);
    return static_cast<int32_t>((uint32_t{entry->identifier} << 16) | static_cast<uint16_t>(slot));
}

bool is_tag_visible(const tag_header* entry)
{
    return !(entry->flags & tag_superseded_flag);
}

// A local tag has no row in the file table; its file index holds a reserved value instead of a
// slot.
bool is_local_tag(const tag_header* entry)
{
    return entry->file_index == local_tag_file_index;
}

// The entries as one array, for the scans that must stay quick.
static tag_header* get_tag_entries()
{
    // The raw array includes free slots, so each scan over it must skip records whose identifier
    // is 0.
    return static_cast<tag_header*>(tables.tag_headers->records);
}

// Hides every entry with this group and id, then shows the winner again, so at most one stays
// visible whatever the flags were before. With entries from file slots 2 and 5 the one from 5
// wins; add a local one and that wins. Among several local ones the last in slot order wins.
void apply_override_rule(tag group, tag tag_id)
{
    tag_header* entries = get_tag_entries();
    tag_header* candidate = nullptr;
    for (int16_t slot = 0; slot < get_tag_table_end(); slot++) {
        tag_header* entry = &entries[slot];
        if (!entry->identifier || entry->group != group || entry->tag_id != tag_id)
            continue;
        entry->flags |= tag_superseded_flag;
        // A local tag beats any monolithic one; of monolithic ones the file
        // opened into the higher slot wins.
        if (!candidate || is_local_tag(entry) ||
            (!is_local_tag(candidate) && candidate->file_index < entry->file_index))
            candidate = entry;
    }
    // There is no candidate when the last entry with this group and id has just been deleted.
    if (candidate)
        candidate->flags &= static_cast<uint8_t>(~tag_superseded_flag);
}

// Copies the header into a new slot and returns its index, or -1 after a report when the table is
// full. The new entry may be hidden at once, or may hide an older one.
int32_t add_tag_entry(const tag_header* header)
{
    int32_t index = new_salted_array_element(tables.tag_headers);
    if (index == -1) {
        report_error(error_array_full, tag_files_source, __LINE__,
                     "there are no more free tag_headers for '%s'", header->name);
        return -1;
    }
    tag_header* entry = get_tag_entry(index);
    // The array gave the new element its identifier. The struct copy overwrites that with whatever
    // the header held, so it is saved here and put back afterwards; otherwise the returned index
    // would not match the entry.
    uint16_t    identifier = entry->identifier;
    *entry = *header;
    entry->identifier = identifier;
    // Flags read from a file must not decide visibility; the override rule sets them from the
    // table's present state.
    entry->flags = 0;
    apply_override_rule(entry->group, entry->tag_id);
    return index;
}

void delete_tag_entry(int32_t index)
{
    const tag_header* entry = get_tag_entry(index);
    if (!entry)
        return;
    // Both values are copied out before the delete, since the entry must not be read once its slot
    // is free. The rule then uncovers a tag that this one had hidden.
    tag group = entry->group;
    tag tag_id = entry->tag_id;
    delete_salted_array_element(tables.tag_headers, index);
    apply_override_rule(group, tag_id);
}

// Counts hidden entries as well, unlike find_tag, so an id found free here cannot start an
// override.
bool is_tag_id_taken(tag group, tag tag_id)
{
    const tag_header* entries = get_tag_entries();
    for (int16_t slot = 0; slot < get_tag_table_end(); slot++)
        if (entries[slot].identifier && entries[slot].group == group &&
            entries[slot].tag_id == tag_id)
            return true;
    return false;
}

// Counts upward from the wanted id: with 100 and 101 taken, asking for 100 gives 102. The sum is
// unsigned so that the largest id wraps round instead of overflowing. The loop ends because the
// table holds far fewer entries than there are ids.
tag find_free_tag_id(tag group, tag tag_id)
{
    while (is_tag_id_taken(group, tag_id))
        tag_id = static_cast<tag>(static_cast<uint32_t>(tag_id) + 1);
    return tag_id;
}

// Finds only the visible entry, so the caller gets the override winner. Gives -1 when there is
// none or when start-up has not run.
int32_t find_tag(tag group, tag tag_id)
{
    if (!tables.tag_headers)
        return -1;
    const tag_header* entries = get_tag_entries();
    for (int16_t slot = 0; slot < get_tag_table_end(); slot++) {
        const tag_header& entry = entries[slot];
        if (entry.identifier && entry.group == group && entry.tag_id == tag_id &&
            is_tag_visible(&entry))
            return get_tag_index_of_slot(slot);
    }
    return -1;
}

// Visits visible entries in slot order. A maximum of -1 means no limit, and a null out only
// counts; a limit still caps that count.
int32_t query_tags_with(tag_predicate predicate, void* context, int32_t* out, int32_t maximum)
{
    int32_t count = 0;
    for (int16_t slot = 0; slot < get_tag_table_end(); slot++) {
        if (maximum != -1 && count >= maximum)
            break;
        const tag_header* entry = get_tag_entry_at_slot(slot);
        if (!entry || !is_tag_visible(entry) || !predicate(entry, context))
            continue;
        if (out)
            out[count] = get_tag_index_of_slot(slot);
        count++;
    }
    return count;
}

static bool matches_field(int32_t wanted, int32_t value)
{
    return wanted == -1 || wanted == value;
}

// An empty name matches any tag, and names compare without regard to case. The version is a
// minimum, not an exact match: a query for 3 also finds 4.
static bool matches_query(const tag_header* entry, void* context)
{
    const tag_info* query = static_cast<const tag_info*>(context);
    return (!query->name[0] || case_insensitive_compare(query->name, entry->name) == 0) &&
           matches_field(query->user_data, entry->user_data) &&
           (query->version == -1 || entry->version >= query->version) &&
           matches_field(query->kind, entry->kind) &&
           matches_field(query->file_type, entry->file_type) &&
           matches_field(query->size, entry->data_size) && matches_field(query->group, entry->group) &&
           matches_field(query->tag_id, entry->tag_id);
}

int32_t query_tags(const tag_info* query, int32_t* out, int32_t maximum)
{
    // The const is cast away only to pass through the untyped context; matches_query makes it
    // const again and does not write to it.
    return query_tags_with(matches_query, const_cast<tag_info*>(query), out, maximum);
}

// Sets every field to its wildcard, the zeroed name included, so an unchanged query matches each
// visible tag. Call it before filling in the fields to search by.
void initialize_tag_query(tag_info* query)
{
    std::memset(query, 0, sizeof *query);
    query->user_data = -1;
    query->version = -1;
    query->kind = -1;
    query->file_type = -1;
    query->size = -1;
    query->group = -1;
    query->tag_id = -1;
}

// The output is cleared first, so on failure it holds zeros and not old data. A hidden tag counts
// as a failure.
bool get_tag_info(int32_t index, tag_info* out)
{
    const tag_header* entry = get_tag_entry(index);
    std::memset(out, 0, sizeof *out);
    if (!entry || !is_tag_visible(entry))
        return false;
    copy_string(out->name, entry->name, sizeof out->name);
    out->user_data = entry->user_data;
    out->version = entry->version;
    out->kind = entry->kind;
    out->file_type = entry->file_type;
    out->size = entry->data_size;
    out->group = entry->group;
    out->tag_id = entry->tag_id;
    return true;
}

// Also answers for hidden tags. The pointer leads into the table, so copy the name if it must
// outlive the entry.
const char* get_tag_name(int32_t index)
{
    const tag_header* entry = get_tag_entry(index);
    return entry ? entry->name : "<unknown>";
}

// The visible entry of the index's slot, or null.
static const tag_header* get_visible_entry_at_slot(int32_t index)
{
    // Only the slot half of the index is used; the identifier half is not compared. An old index
    // therefore answers for whatever tag now occupies the slot.
    const tag_header* entry = get_tag_entry_at_slot(static_cast<int16_t>(index & 0xFFFF));
    return entry && is_tag_visible(entry) ? entry : nullptr;
}

tag get_tag_id(int32_t index)
{
    const tag_header* entry = get_visible_entry_at_slot(index);
    return entry ? entry->tag_id : NONE_TAG;
}

int32_t get_tag_kind(int32_t index)
{
    const tag_header* entry = get_visible_entry_at_slot(index);
    return entry ? entry->kind : -1;
}

// Unlike the id and kind lookups above, this answers for hidden tags too.
int32_t get_tag_data_offset(int32_t index)
{
    const tag_header* entry = get_tag_entry_at_slot(static_cast<int16_t>(index & 0xFFFF));
    return entry ? entry->data_offset : -1;
}

open_tag_file* get_open_tag_file(int16_t slot)
{
    return static_cast<open_tag_file*>(
        get_salted_array_element(tables.files, static_cast<uint16_t>(slot)));
}

// Name and data checksum must both agree, so a file of the same name with other contents is not
// taken for this one. Returns a bare slot, not a full index.
int16_t find_open_tag_file(const char* name, uint32_t data_checksum)
{
    for (int16_t slot = 0; slot < tables.files->slots.highest_index; slot++) {
        const open_tag_file* file = get_open_tag_file(slot);
        if (file && file->header.data_checksum == data_checksum &&
            case_insensitive_compare(file->header.name, name) == 0)
            return slot;
    }
    return -1;
}

void close_open_tag_file(int16_t slot)
{
    open_tag_file* file = get_open_tag_file(slot);
    if (!file)
        return;
    // The tags go one at a time so that each delete runs the override rule again and uncovers the
    // same tag from another file. The table's end is read afresh on each pass, since deletes may
    // move it.
    for (int16_t tag_slot = 0; tag_slot < get_tag_table_end(); tag_slot++) {
        const tag_header* entry = get_tag_entry_at_slot(tag_slot);
        if (entry && entry->file_index == slot)
            delete_tag_entry(get_tag_index_of_slot(tag_slot));
    }
    file_close(&file->file);
    delete_salted_array_element(tables.files, static_cast<uint16_t>(slot));
}

// Closes everything at once, without the override rule, since no entry remains to be uncovered.
// Also runs at program exit and on a repeated start-up, and does nothing before the first one.
void close_tag_files()
{
    if (!tables.tag_headers)
        return;
    // The rows hold the open files, so these must be closed before the table is cleared.
    for (int16_t slot = 0; slot < tables.files->slots.highest_index; slot++)
        if (open_tag_file* file = get_open_tag_file(slot))
            file_close(&file->file);
    clear_salted_array(tables.tag_headers);
    clear_salted_array(tables.files);
    close_local_tag_file();
    release_read_ahead_buffer();
    forget_opened_files();
}

// The buffer must have room for maximum_file_path_length + 1 characters. When no full path can be
// built, the path relative to its root is given instead.
void get_tag_file_path(const file_specification* file, char* path)
{
    if (!build_full_path(file->root, file->path, path))
        copy_string(path, file->path, maximum_file_path_length + 1);
}

// The header checksum is taken over the stored bytes with its own field 0.
static uint32_t compute_header_checksum(const void* stored_header)
{
    // The field is zeroed in a copy, because the caller still needs the stored checksum to compare
    // against.
    unsigned char bytes[sizeof(tag_file_header)];
    std::memcpy(bytes, stored_header, sizeof bytes);
    std::memset(bytes + offsetof(tag_file_header, header_checksum), 0, sizeof(uint32_t));
    uint32_t crc;
    crc32_start(&crc);
    crc32_update(&crc, bytes, sizeof bytes);
    return crc;
}

// The counts and sizes of a header come from outside: every region must lie
// inside the file the header describes, and that file must be this one.
static bool is_sound_header(const tag_file_header* header, uint32_t stored_checksum,
                            uint32_t computed_checksum, int64_t file_length)
{
    int64_t data_offset;
    int64_t data_size;
    get_tag_file_region(header, tag_file_data_region, &data_offset, &data_size);
    // The tag count is multiplied in 64 bits, so a large one cannot wrap to a small product.
    // Requiring the real length to equal the stated size turns away files that were cut short or
    // had bytes added.
    return computed_checksum == stored_checksum && header->tag_count >= 0 &&
           header->tag_count <= maximum_tags_per_file && header->entry_point_count >= 0 &&
           header->signature == tag_file_signature &&
           int64_t{header->tag_count} * int64_t{sizeof(tag_header)} < int64_t{header->file_size} &&
           file_length == int64_t{header->file_size} && data_size >= 0;
}

// Fills header_out in native byte order, with the name taken from the file system. A file that
// cannot be opened gives false without a report; the other failures are reported. After a failure
// header_out may be partly filled and must not be used.
bool check_monolithic_header(file_specification* file, tag_file_header* header_out)
{
    file_specification reading = *file;
    if (!file_open(&reading, file_open_read))
        return false;
    char path[maximum_file_path_length + 1];
    get_tag_file_path(file, path);
    unsigned char stored[sizeof(tag_file_header)];
    bool          read = file_read_from_position(&reading, 0, sizeof stored, stored);
    int64_t       file_length = file_get_length(&reading);
    file_close(&reading);
    if (!read) {
        report_error(error_data_corrupted, tag_files_source, __LINE__,
                     "the monolithic file '%s' has no header", path);
        return false;
    }

    // The stored bytes are kept as they were, because the checksum covers the file's byte order
    // and would not match after the swap.
    std::memcpy(header_out, stored, sizeof stored);
    byte_swap_data(tag_file_header_definition.name, header_out, sizeof *header_out, 1,
                   tag_file_header_definition.codes);
    // The file need not hold a terminator, so one is forced before the text is used as a string.
    header_out->url[sizeof header_out->url - 1] = '\0';
    // The file is found again by this name, so it must be the name as it is.
    char own_name[maximum_file_path_length + 1];
    get_file_name(file, file_name_with_extension, own_name);
    if (!is_exact_tag_name(own_name)) {
        report_error(error_data_corrupted, tag_files_source, __LINE__,
                     "the monolithic file '%s' has a bad name", path);
        return false;
    }
    // The name from the file is replaced by the one on disk, which is what find_open_tag_file
    // compares. Clearing first leaves no remains of a longer old name behind the new one.
    std::memset(header_out->name, 0, sizeof header_out->name);
    copy_string(header_out->name, own_name, sizeof header_out->name);

    if (!is_sound_header(header_out, read_big_endian_32(stored + offsetof(tag_file_header, header_checksum)),
                         compute_header_checksum(stored), file_length)) {
        report_error(error_data_corrupted, tag_files_source, __LINE__,
                     "the monolithic file '%s' had a bad header", path);
        return false;
    }
    return true;
}

// A tag's data lies in the data region and inside the file; 64-bit sums so
// that no offset wraps around.
static bool is_valid_file_tag(tag_header* entry, const tag_file_header* header)
{
    int64_t data_offset;
    int64_t data_size;
    get_tag_file_region(header, tag_file_data_region, &data_offset, &data_size);
    // With an offset of 2,147,483,000 and a size of 1,000 a 32-bit sum would overflow and could
    // pass the test; in 64 bits it is 2,147,484,000 and is compared correctly.
    return !sanitize_tag_name(entry->name) && entry->signature == tag_header_signature &&
           entry->data_size >= 0 && entry->data_size <= maximum_tag_data_size &&
           entry->data_offset >= data_offset &&
           int64_t{entry->data_offset} + entry->data_size <= int64_t{header->file_size};
}

// Enters the file's tags with their file index; a full table drops a tag.
static void enter_file_tags(tag_header* entries, const tag_file_header* header, int16_t slot)
{
    for (int32_t i = 0; i < header->tag_count; i++) {
        // What the file stored in these two fields is overwritten. The index must be the row's
        // slot, since closing the file finds its tags by it; it is kept in 8 bits, so slots must
        // stay below 256.
        entries[i].file_index = static_cast<uint8_t>(slot);
        entries[i].file_type = static_cast<uint8_t>(header->type);
        add_tag_entry(&entries[i]);
    }
}

// Takes a header that check_monolithic_header has accepted. One invalid tag rejects the whole
// file, and no tag is entered before all have been checked. With check_only set the same tests run
// but both tables stay as they were, and true means the file would pass them.
bool register_monolithic_file(file_specification* file, const tag_file_header* header,
                              bool check_only)
{
    salted_array* tag_headers = tables.tag_headers;
    // Room for all the tags is checked up front, so a file is not entered in part.
    if (tag_headers->maximum_count - tag_headers->slots.count < header->tag_count)
        return false;
    char path[maximum_file_path_length + 1];
    get_tag_file_path(file, path);
    file_specification reading = *file;
    int64_t            offset;
    int64_t            size;
    get_tag_file_region(header, tag_file_tag_header_region, &offset, &size);
    // A file without tags still asks for one byte, so a null result can only mean that memory ran
    // out.
    tag_header* entries = static_cast<tag_header*>(allocate_block(size > 0 ? size : 1));
    if (!entries) {
        report_error(error_out_of_memory, tag_files_source, __LINE__,
                     "couldn't allocate #%d bytes for tags of '%s'", static_cast<int>(size), path);
        return false;
    }
    if (!file_open(&reading, file_open_read) ||
        !file_read_from_position(&reading, offset, size, entries)) {
        report_error(error_data_corrupted, tag_files_source, __LINE__,
                     "couldn't read tags from the monolithic file '%s'", path);
        if (reading.descriptor > 0)
            file_close(&reading);
        free_block(entries);
        return false;
    }
    byte_swap_data(tag_header_definition.name, entries, sizeof(tag_header), header->tag_count,
                   tag_header_definition.codes);

    bool valid = true;
    // The loop goes on after a bad tag, so that each one is reported.
    for (int32_t i = 0; i < header->tag_count; i++)
        if (!is_valid_file_tag(&entries[i], header)) {
            report_error(error_data_corrupted, tag_files_source, __LINE__,
                         "found an invalid tag in the monolithic file '%s'", path);
            valid = false;
        }
    // The handle stays -1 for a bad file, for a check and for a full file table, so all three
    // share one clean-up. Of these only a check on a valid file returns true.
    int32_t handle = valid && !check_only ? new_salted_array_element(tables.files) : -1;
    if (handle == -1) {
        file_close(&reading);
        free_block(entries);
        return valid && check_only;
    }
    open_tag_file* row = static_cast<open_tag_file*>(get_salted_array_element(tables.files, handle));
    row->header = *header;
    // The row takes over the open file, so this path does not close it; close_open_tag_file or
    // close_tag_files does.
    row->file = reading;
    enter_file_tags(entries, header, static_cast<int16_t>(handle & 0xFFFF));
    free_block(entries);
    return true;
}

// Enters one file of a group's own folder when its header fits the folder.
static void enter_scanned_local_tag(const tag_group* row, file_specification* file)
{
    // A file that does not fit is skipped without a report, so stray files in the folder do no
    // harm to the scan.
    tag_header header;
    if (!file_open(file, file_open_read))
        return;
    bool    read = file_read_from_position(file, 0, sizeof header, &header);
    int64_t data_size = file_get_length(file) - int64_t{sizeof header};
    file_close(file);
    char name[maximum_file_path_length + 1];
    get_file_name(file, file_name_with_extension, name);
    if (!read || data_size > INT32_MAX || !is_exact_tag_name(name))
        return;
    byte_swap_data(tag_header_definition.name, &header, sizeof header, 1,
                   tag_header_definition.codes);
    std::memset(header.name, 0, sizeof header.name);
    copy_string(header.name, name, sizeof header.name);
    // The data must start straight after the header, and the kind must be one of the base files or
    // 255. The group must be the folder's own, so a file moved to another group's folder is
    // ignored.
    if (header.data_offset != int32_t{sizeof header} || header.file_index != local_tag_file_index ||
        (header.kind >= number_of_base_files && header.kind != 255) ||
        header.file_type != tag_file_type_local || header.group != row->group ||
        header.signature != tag_header_signature)
        return;
    // The size comes from the file's real length, not from the header: a file 500 bytes longer
    // than its header has 500 bytes of data.
    header.data_size = static_cast<int32_t>(data_size);
    // In these groups a taken id is moved to the next free one, so the tag stands beside the
    // others. In other groups it keeps its id and hides a monolithic tag with the same one.
    if (row->flags & tag_group_unique_ids_flag)
        header.tag_id = find_free_tag_id(header.group, header.tag_id);
    add_tag_entry(&header);
}

// Adds to the table without clearing it first, so a second scan would enter the same files again.
// A group whose folder cannot be searched is passed over.
void scan_local_tags()
{
    for (const tag_group* row = next_tag_group(nullptr); row; row = next_tag_group(row)) {
        if (!(row->flags & tag_group_own_folder_flag))
            continue;
        file_specification folder;
        initialize_file_specification(&folder, search_root_unchanged);
        file_specification file;
        if (!append_folder_name(&folder, row->folder_name) || !begin_find_files(&folder))
            continue;
        // The search keeps its place outside this loop, as the call takes no search handle;
        // nothing called from the loop may begin another search.
        while (find_files_next(&file))
            enter_scanned_local_tag(row, &file);
    }
}
