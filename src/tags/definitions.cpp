#include "tags/definitions.h"

#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

static constexpr const char* definitions_source = "definitions";
// '????', spelt out: four question marks in quotes would make a trigraph.
static constexpr tag detached_tag_id = 0x3F3F3F3F;

static definition_group* group_table[maximum_definition_groups];
static int16_t           group_count = 0;

void clear_definition_groups()
{
    group_count = 0;
}

// One block of the group's storage; a failure ends the program.
static void* allocate_group_storage(int32_t size, const char* format, const char* group_name)
{
    void* block = allocate_block(size);
    if (!block)
        report_error(error_out_of_memory, definitions_source, __LINE__, format, size, group_name);
    return block;
}

int16_t register_definition_group(definition_group* group)
{
    if (group_count == maximum_definition_groups) {
        report_error(error_assertion_failure, definitions_source, __LINE__,
                     "no room for #%d definition groups; couldn't register %s definitions.",
                     maximum_definition_groups + 1, group->name);
        return -1;
    }
    // A descriptor registered again after clear_definition_groups gets new
    // storage; the old storage is nobody's any more.
    free_and_clear_block(&group->slot_tags);
    free_and_clear_block(&group->definitions);
    free_and_clear_block(&group->slot_flags);
    free_and_clear_block(&group->stack);

    int32_t maximum = group->maximum_count;
    group->slot_tags = static_cast<tag*>(allocate_group_storage(
        maximum * int32_t{sizeof(tag)},
        "couldn't allocate %d bytes for subgroup_tags for %s definitions.", group->name));
    group->definitions = static_cast<char*>(allocate_group_storage(
        maximum * group->definition_size,
        "couldn't allocate %d bytes for definitions for %s definitions.", group->name));
    group->slot_flags = static_cast<uint16_t*>(allocate_group_storage(
        maximum * int32_t{sizeof(uint16_t)},
        "couldn't allocate %d bytes for definition flags for %s definitions.", group->name));
    group->stack = static_cast<tag*>(allocate_group_storage(
        definition_stack_size * int32_t{sizeof(tag)},
        "couldn't allocate %d bytes for stack for %s definitions.", group->name));
    group->loaded_count = -1;
    group->stack_depth = 0;
    group_table[group_count] = group;
    return group_count++;
}

int16_t get_definition_group_count()
{
    return group_count;
}

definition_group* get_registered_definition_group(int16_t index)
{
    return index >= 0 && index < group_count ? group_table[index] : nullptr;
}

void begin_definition_group(definition_group* group)
{
    if (!group->definitions || is_definition_group_in_use(group))
        return;
    group->loaded_count = 0;
    group->stack_depth = 0;
    std::memset(group->slot_flags, 0, size_t(group->maximum_count) * sizeof(uint16_t));
}

void end_definition_group(definition_group* group)
{
    group->loaded_count = -1;
}

static bool is_loaded_slot(const definition_group* group, int16_t slot)
{
    return is_definition_group_in_use(group) && slot >= 0 && slot < group->loaded_count;
}

static char* get_slot_storage(const definition_group* group, int16_t slot)
{
    return group->definitions + int32_t{slot} * group->definition_size;
}

// The name of the group's tag with this id, "<unknown>" when there is none.
static const char* get_group_tag_name(const definition_group* group, tag tag_id)
{
    return get_tag_name(tag_id == NONE_TAG ? -1 : find_tag(group->group_code, tag_id));
}

// A definition may only go into a group that is in use for a map.
static bool check_group_in_use(const definition_group* group, tag tag_id)
{
    if (is_definition_group_in_use(group))
        return true;
    report_error(error_out_of_bounds, definitions_source, __LINE__,
                 "%s definitions are not in use; couldn't load '%s'.", group->name,
                 tag_to_string(tag_id));
    return false;
}

// The next slot for a definition, its flags cleared (a removed slot may have
// left them set); -1 after a report when the group is full.
static int16_t claim_definition_slot(definition_group* group, tag tag_id, const char* tag_name)
{
    if (group->loaded_count >= group->maximum_count) {
        report_error(error_array_full, definitions_source, __LINE__,
                     "there are no more free %s definitions for '%s'.", group->name, tag_name);
        return -1;
    }
    int16_t slot = group->loaded_count++;
    group->slot_tags[slot] = tag_id;
    group->slot_flags[slot] = 0;
    return slot;
}

int16_t add_definition(definition_group* group, tag tag_id, const void* definition)
{
    if (!check_group_in_use(group, tag_id))
        return -1;
    int16_t slot = claim_definition_slot(group, tag_id, get_group_tag_name(group, tag_id));
    if (slot != -1)
        std::memcpy(get_slot_storage(group, slot), definition, size_t(group->definition_size));
    return slot;
}

void mark_definition_ready(definition_group* group, int16_t slot)
{
    if (is_loaded_slot(group, slot))
        group->slot_flags[slot] = definition_ready_flag;
}

bool remove_definition(definition_group* group, int16_t slot)
{
    if (!is_loaded_slot(group, slot))
        return false;
    if (slot == group->loaded_count - 1) {
        group->loaded_count--;
        return true;
    }
    group->slot_tags[slot] = NONE_TAG;
    return false;
}

int16_t find_definition_index(const definition_group* group, tag tag_id)
{
    if (!is_definition_group_in_use(group))
        return -1;
    for (int16_t slot = group->loaded_count - 1; slot >= 0; slot--)
        if (group->slot_tags[slot] == tag_id)
            return slot;
    return -1;
}

tag get_definition_tag(const definition_group* group, int16_t slot)
{
    return is_loaded_slot(group, slot) ? group->slot_tags[slot] : NONE_TAG;
}

int32_t get_definition_tag_index(const definition_group* group, int16_t slot)
{
    tag tag_id = get_definition_tag(group, slot);
    return tag_id == NONE_TAG ? -1 : find_tag(group->group_code, tag_id);
}

const char* get_definition_name(const definition_group* group, int16_t slot)
{
    return get_tag_name(get_definition_tag_index(group, slot));
}

void detach_definition(definition_group* group, int16_t slot)
{
    if (is_loaded_slot(group, slot))
        group->slot_tags[slot] = detached_tag_id;
}

const void* get_default_definition(const definition_group* group)
{
    return group->default_definition;
}

// The slot a tag id on the load stack will occupy once the reads above it
// have finished; -1 when it is not on the stack.
static int16_t find_pending_slot(const definition_group* group, tag tag_id)
{
    for (int16_t position = 0; position < group->stack_depth; position++)
        if (group->stack[position] == tag_id)
            return static_cast<int16_t>(group->loaded_count + group->stack_depth - 1 - position);
    return -1;
}

// Reads the definition size from offset 0 of the tag into buffer and converts
// it to machine order. A tag shorter than a definition is refused rather than
// read past.
static bool read_definition(const definition_group* group, tag tag_id, int32_t tag_index,
                            void* buffer)
{
    const char* tag_name = get_tag_name(tag_index);
    tag_info    info;
    if (get_tag_info(tag_index, &info) && info.size < group->definition_size) {
        report_error(error_data_corrupted, definitions_source, __LINE__,
                     "%s definition for '%s' is too short (#%d<#%d bytes).", group->name, tag_name,
                     static_cast<int>(info.size), static_cast<int>(group->definition_size));
        return false;
    }
    std::memset(buffer, 0, size_t(group->definition_size));
    if (!tag_file_read(tag_index, 0, group->definition_size, buffer)) {
        report_error(error_file_read, definitions_source, __LINE__,
                     "couldn't read %s definition for '%s' (%s).", group->name, tag_name,
                     tag_to_string(tag_id));
        return false;
    }
    if (group->byte_swap)
        byte_swap_data(group->byte_swap->name, buffer, group->definition_size, 1,
                       group->byte_swap->codes);
    return true;
}

// Reads a definition not loaded yet into the next slot; -1 after a report.
static int16_t load_definition(definition_group* group, tag tag_id, int32_t tag_index)
{
    const char* tag_name = get_tag_name(tag_index);
    if (group->stack_depth == definition_stack_size) {
        report_error(error_array_full, definitions_source, __LINE__,
                     "%s definition stack overflow, couldn't load '%s'", group->name, tag_name);
        return -1;
    }
    group->stack[group->stack_depth++] = tag_id;
    int16_t slot = -1;
    void*   buffer = allocate_block(group->definition_size);
    if (!buffer)
        report_error(error_out_of_memory, definitions_source, __LINE__,
                     "couldn't allocate #%d bytes for new %s definition '%s'.",
                     static_cast<int>(group->definition_size), group->name, tag_name);
    else if (read_definition(group, tag_id, tag_index, buffer))
        slot = claim_definition_slot(group, tag_id, tag_name);
    if (slot != -1)
        std::memcpy(get_slot_storage(group, slot), buffer, size_t(group->definition_size));
    if (buffer)
        free_block(buffer);
    group->stack_depth--;
    return slot;
}

// Brings a definition of an older stored version to the group's through the
// group's convert procedure; true when that worked.
static bool convert_definition(definition_group* group, int32_t tag_index, int16_t stored_version,
                               void* definition)
{
    const char* tag_name = get_tag_name(tag_index);
    void*       old_definition = allocate_block(group->definition_size);
    if (!old_definition) {
        report_error(error_out_of_memory, definitions_source, __LINE__,
                     "couldn't allocate #%d bytes to convert '%s' definition '%s'.",
                     static_cast<int>(group->definition_size), group->name, tag_name);
        return false;
    }
    std::memcpy(old_definition, definition, size_t(group->definition_size));
    bool converted = group->convert &&
                     group->convert(group, tag_index, stored_version, old_definition, definition);
    free_block(old_definition);
    if (!converted)
        report_error(error_version_mismatch, definitions_source, __LINE__,
                     "%s definition for '%s' is too old (#%d<#%d).", group->name, tag_name,
                     static_cast<int>(stored_version), static_cast<int>(group->version));
    return converted;
}

// True when the slot's stored version is the group's, or was converted to it.
static bool check_definition_version(definition_group* group, int16_t slot, int32_t tag_index)
{
    tag_info info;
    if (!get_tag_info(tag_index, &info)) {
        report_error(error_file_open, definitions_source, __LINE__,
                     "couldn't read header for %s definition '%s'.", group->name,
                     tag_to_string(group->slot_tags[slot]));
        return false;
    }
    if (info.version == group->version)
        return true;
    if (info.version > group->version) {
        report_error(error_version_mismatch, definitions_source, __LINE__,
                     "%s definition for '%s' is too new (#%d>#%d).", group->name, info.name,
                     static_cast<int>(info.version), static_cast<int>(group->version));
        return false;
    }
    return convert_definition(group, tag_index, info.version, get_slot_storage(group, slot));
}

int16_t get_definition_index(definition_group* group, tag tag_id)
{
    if (tag_id == NONE_TAG) {
        report_error(error_data_corrupted, definitions_source, __LINE__,
                     "tried to read non-existant (i.e., NONE) %s definition", group->name);
        return -1;
    }
    if (!check_group_in_use(group, tag_id))
        return -1;
    int16_t slot = find_definition_index(group, tag_id);
    if (slot == -1) {
        int32_t tag_index = find_tag(group->group_code, tag_id);
        if (tag_index == -1) {
            report_error(error_file_open, definitions_source, __LINE__,
                         "couldn't read header for %s definition '%s'.", group->name,
                         tag_to_string(tag_id));
            return -1;
        }
        slot = find_pending_slot(group, tag_id);
        if (slot != -1)
            return slot;
        slot = load_definition(group, tag_id, tag_index);
        if (slot == -1)
            return -1;
    }
    if (group->slot_flags[slot] & definition_ready_flag)
        return slot;

    int32_t tag_index = find_tag(group->group_code, tag_id);
    if (!check_definition_version(group, slot, tag_index))
        return slot;
    // Ready before the postprocess runs, so that a postprocess that comes back
    // to this definition finds it and the postprocess runs once.
    group->slot_flags[slot] |= definition_ready_flag;
    if (group->postprocess &&
        !group->postprocess(group, slot, tag_index, get_slot_storage(group, slot))) {
        group->slot_flags[slot] |= definition_failed_flag;
        report_error(error_unknown, definitions_source, __LINE__,
                     "%s definition postprocess failed on '%s'.", group->name,
                     get_tag_name(tag_index));
    }
    return slot;
}

int16_t resolve_definition_index(definition_group* group, tag tag_id)
{
    int16_t slot = get_definition_index(group, tag_id);
    return slot != -1 && is_definition_ready(group, slot) ? slot : -1;
}
