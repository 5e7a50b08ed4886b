/*
 * Keeps the current map's preload list in memory and writes a new one from the definitions in use.
 * On loading, the group's single slot holds the header while the entries go into a block of their
 * own, and both getters answer by whether loaded_entries is set. On saving, loaded definitions are
 * gathered as candidates, sorted by where their data lies, reduced to group and id and written
 * behind a new header. The installed bitmap writer runs last, because it extends the tag just
 * written.
 */
#include "tags/preload_list.h"

#include "base/errors.h"
#include "base/heap_sort.h"
#include "base/memory_blocks.h"
#include "tags/definitions.h"
#include "tags/local_tags.h"
#include "tags/tag_tables.h"

static constexpr const char* preload_list_source = "preload_list";

static const byte_swap_code preload_header_codes[] = {_begin_bs_array, 1,      _4byte,       _4byte,
                                                      _4byte,          _4byte, _4byte,       _4byte,
                                                      _4byte,          _4byte, _end_bs_array};
const byte_swap_definition  preload_header_definition = {"preload_header", sizeof(preload_header),
                                                         preload_header_codes};

// Both kinds of entry are two 32-bit values.
static const byte_swap_code preload_entry_codes[] = {_begin_bs_array, 1, _4byte, _4byte,
                                                     _end_bs_array};
const byte_swap_definition  preload_data_definition = {"preload_data", sizeof(preload_data),
                                                       preload_entry_codes};
const byte_swap_definition  bitmap_preload_data_definition = {
     "bitmap_preload_data", sizeof(bitmap_preload_data), preload_entry_codes};

// One slot is enough because one map's list is held at a time; get_map_preload_data relies on this
// when it asks for slot 0.
static definition_group preload_group = {.name = "preload",
                                         .group_code = 'prel',
                                         .version = 1,
                                         .maximum_count = 1,
                                         .definition_size = sizeof(preload_header),
                                         .byte_swap = &preload_header_definition};

// The entries of the current map's list; they stay beside the header, whose
// 4-byte field cannot hold their address. Null when the map has no list.
static preload_data* loaded_entries = nullptr;

void register_preload_definitions()
{
    register_definition_group(&preload_group);
}

// The entries must lie inside the tag and agree with their count before any
// memory is taken for them.
static bool preload_entries_fit(const preload_header* header, int32_t tag_size)
{
    // Multiplied in 64 bits so that a huge count cannot wrap into a plausible size: 0x20000001
    // entries need 0x100000008 bytes, which 32 bits would cut to 8.
    int64_t size = int64_t{header->definition_count} * int64_t{sizeof(preload_data)};
    // A negative count is refused by itself, since a negative definition_size could match it.
    // Three entries at offset 32 take 24 bytes and need a tag of at least 56; a larger tag passes
    // too, as bitmaps may follow.
    return header->definition_count >= 0 && header->definition_size == size &&
           header->definition_offset >= 0 && header->definition_offset + size <= tag_size;
}

// Reads the entries of the list whose header is in slot; false after a report.
static bool read_preload_entries(int16_t slot, int32_t tag_index, tag map_id)
{
    if (!is_definition_ready(&preload_group, slot))
        return false;
    const auto* header = static_cast<const preload_header*>(get_definition(&preload_group, slot));
    tag_info    info;
    if (!get_tag_info(tag_index, &info) || !preload_entries_fit(header, info.size)) {
        report_error(error_data_corrupted, preload_list_source, __LINE__,
                     "preload data for map %s doesn't fit its tag", tag_to_string(map_id));
        return false;
    }
    loaded_entries = static_cast<preload_data*>(allocate_block(header->definition_size));
    if (!loaded_entries) {
        report_error(error_out_of_memory, preload_list_source, __LINE__,
                     "couldn't allocate #%d bytes for preloading data",
                     static_cast<int>(header->definition_size));
        return false;
    }
    if (!tag_file_read(tag_index, header->definition_offset, header->definition_size,
                       loaded_entries)) {
        report_error(error_file_read, preload_list_source, __LINE__,
                     "couldn't write read preload data for map %s", tag_to_string(map_id));
        // A set loaded_entries means a usable list, so the block must go when its contents could
        // not be read, or the getters would hand it out.
        free_and_clear_block(&loaded_entries);
        return false;
    }
    // The read delivers the entries in stored byte order, so they are swapped before a caller can
    // look at groups or ids.
    byte_swap_data(preload_data_definition.name, loaded_entries, sizeof(preload_data),
                   header->definition_count, preload_data_definition.codes);
    return true;
}

// The previous map's entries are dropped before the new tag is looked for, so an early return
// leaves the map with no list rather than an old one. When the entries fail, the header's slot is
// removed too, so that no header stays behind without them.
void load_map_preload_list(tag map_id)
{
    begin_definition_group(&preload_group);
    free_and_clear_block(&loaded_entries);
    int32_t tag_index = find_tag('prel', map_id);
    if (tag_index == -1)
        return;
    int16_t slot = get_definition_index(&preload_group, map_id);
    if (slot != -1 && !read_preload_entries(slot, tag_index, map_id))
        remove_definition(&preload_group, slot);
}

const preload_header* get_map_preload_data()
{
    return loaded_entries ? static_cast<const preload_header*>(get_definition(&preload_group, 0))
                          : nullptr;
}

const preload_data* get_map_preload_entries()
{
    return loaded_entries;
}

void load_preloaded_definitions()
{
    // The preloading facility names no definitions in this system.
}

void dispose_preload_definitions()
{
    free_and_clear_block(&loaded_entries);
    end_definition_group(&preload_group);
}

// A definition a map load used, with where its data lies.
struct preload_candidate
{
    int32_t kind;
    int32_t data_offset;
    tag     group;
    tag     tag_id;
};

// Kind outranks offset: kind 0 at offset 900 comes before kind 1 at offset 100. The values are
// compared, not subtracted, because a difference of two int32_t can overflow. Candidates equal in
// both are left in whatever order heap_sort gives them.
static int compare_preload_candidates(const void* a, const void* b)
{
    const auto* first = static_cast<const preload_candidate*>(a);
    const auto* second = static_cast<const preload_candidate*>(b);
    if (first->kind != second->kind)
        return first->kind < second->kind ? -1 : 1;
    if (first->data_offset != second->data_offset)
        return first->data_offset < second->data_offset ? -1 : 1;
    return 0;
}

// The interface's own collections are always loaded and never preloaded.
static bool is_interface_collection(tag group, tag tag_id)
{
    static const tag interface_collections[] = {'isb1', 'isb6', 'isb8', 'icb1', 'icb6', 'icb8'};
    if (group != '.256')
        return false;
    for (tag collection : interface_collections)
        if (collection == tag_id)
            return true;
    return false;
}

// Every loaded definition of the registered groups, in table and slot order,
// whose tag is found; at most maximum_preload_entries. Returns the count.
static int32_t collect_preload_candidates(preload_candidate* candidates)
{
    int32_t count = 0;
    for (int16_t index = 0; index < get_definition_group_count(); index++) {
        const definition_group* group = get_registered_definition_group(index);
        // The limit is tested before each store, so a full array just ends the remaining scans.
        // What is left out then depends on table and slot order, not on data offset, since sorting
        // comes later.
        for (int16_t slot = 0; slot < group->loaded_count && count < maximum_preload_entries;
             slot++) {
            tag     tag_id = get_definition_tag(group, slot);
            int32_t tag_index = get_definition_tag_index(group, slot);
            // The index is tested first because the kind and the offset are looked up through it.
            if (tag_index != -1 && !is_interface_collection(group->group_code, tag_id))
                candidates[count++] = {get_tag_kind(tag_index), get_tag_data_offset(tag_index),
                                       group->group_code, tag_id};
        }
    }
    return count;
}

static bool is_map_loaded()
{
    for (int16_t index = 0; index < get_definition_group_count(); index++) {
        const definition_group* group = get_registered_definition_group(index);
        // A map counts as loaded when the 'mesh' group is in use; if no such group is registered,
        // the answer is false.
        if (group->group_code == 'mesh' && is_definition_group_in_use(group))
            return true;
    }
    return false;
}

// The collections, above us, install the writer of the bitmaps the map used.
static bitmap_preload_writer save_bitmap_preload_data = nullptr;

void set_bitmap_preload_writer(bitmap_preload_writer writer) { save_bitmap_preload_data = writer; }

// Creates the map's 'prel' tag and writes the header and the entries; the
// new tag's id, or -1 when it could not be created.
static tag write_preload_tag(tag map_id, preload_data* entries, int32_t count)
{
    // The tag takes the map's own id, because load_map_preload_list looks it up by 'prel' and that
    // id.
    int32_t tag_index = create_local_tag_with_id('prel', tag_to_string(map_id), 1, map_id);
    if (tag_index == -1)
        return NONE_TAG;
    // The entries start right behind the 32-byte header: 10 of them give count 10, offset 32 and
    // size 80. The bitmap fields start at 0, so the header also holds when no bitmap writer is
    // installed.
    preload_header header = {
        count, sizeof(preload_header), count * int32_t{sizeof(preload_data)}, 0, 0, 0, 0, 0};
    if (!tag_file_write_byte_swapped(&tag_index, 0, sizeof header, 1, &header,
                                     preload_header_definition.codes))
        report_error(error_file_write, preload_list_source, __LINE__,
                     "couldn't write header for preload data for map %s", tag_to_string(map_id));
    else if (!tag_file_write_byte_swapped(&tag_index, sizeof header, sizeof(preload_data), count,
                                          entries, preload_data_definition.codes))
        report_error(error_file_write, preload_list_source, __LINE__,
                     "couldn't write preload data for map %s", tag_to_string(map_id));
    return map_id;
}

void save_preload_data(tag map_id)
{
    // Static to keep 1024 candidates of 16 bytes, 16 KB in all, off the stack; the function must
    // therefore not be entered again while it runs.
    static preload_candidate candidates[maximum_preload_entries];
    if (!is_map_loaded())
        return;
    int32_t count = collect_preload_candidates(candidates);
    heap_sort(candidates, count, sizeof candidates[0], compare_preload_candidates);

    int32_t size = count * int32_t{sizeof(preload_data)};
    auto*   entries = static_cast<preload_data*>(allocate_block(size));
    if (!entries) {
        report_error(error_out_of_memory, preload_list_source, __LINE__,
                     "couldn't allocate #%d bytes for preloading data to save", size);
        return;
    }
    // Kind and offset have served their purpose in the sort; the stored list keeps them only as
    // its order.
    for (int32_t index = 0; index < count; index++)
        entries[index] = {candidates[index].group, candidates[index].tag_id};
    tag preload_tag_id = write_preload_tag(map_id, entries, count);
    free_block(entries);
    // Called after the definitions are written, as the bitmaps go behind them, and only when the
    // tag was created.
    if (save_bitmap_preload_data && preload_tag_id != NONE_TAG)
        save_bitmap_preload_data(map_id);
}
