/*
 * Loads, saves and frees a module's settings record, which survives between runs in a local 'pref'
 * tag. Loading fills a new block from the tag or, failing that, from the owner's defaults, and
 * leaves it in the definition's data field. Saving writes that same block, so it needs a load
 * first, and disposing frees it.
 */
#include "game/preferences.h"

#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "tags/local_tags.h"

static constexpr const char* preferences_source = "preferences";

// Reads the stored record into record (machine order); true only when its
// tag has the definition's version and size and the owner accepts it.
static bool read_stored_preferences(const preferences_definition* definition, void* record)
{
    tag_info info;
    int32_t  tag_index = find_tag('pref', string_to_tag(definition->name));
    // The size is compared before the read because record has room for exactly definition->size
    // bytes; a tag of another size is refused unread.
    if (tag_index == -1 || !get_tag_info(tag_index, &info) || info.version != definition->version ||
        info.size != definition->size || !tag_file_read(tag_index, 0, definition->size, record))
        return false;
    byte_swap_data(definition->byte_swap->name, record, definition->size, 1,
                   definition->byte_swap->codes);
    return !definition->validate || definition->validate(record);
}

void* load_preferences(preferences_definition* definition)
{
    void* record = allocate_block(definition->size);
    if (!record) {
        report_error(error_out_of_memory, preferences_source, __LINE__,
                     "couldn't allocate #%d bytes for %s preferences",
                     static_cast<int>(definition->size), definition->name);
        return nullptr;
    }
    if (!read_stored_preferences(definition, record)) {
        // A refused record may be partly read or already converted, so it is cleared before the
        // defaults go in. Without set_defaults it stays all zero.
        std::memset(record, 0, size_t(definition->size));
        if (definition->set_defaults)
            definition->set_defaults(record);
    }
    // Dispose of a loaded record before loading it again: this replaces the pointer without
    // freeing the old block.
    definition->data = record;
    return record;
}

bool save_preferences(preferences_definition* definition)
{
    if (!definition->data)
        return false;
    // The id is given so that the next load finds the tag by its name's code.
    int32_t tag_index = create_local_tag_with_id('pref', definition->name, definition->version,
                                                 string_to_tag(definition->name));
    if (tag_index != -1 &&
        tag_file_write_byte_swapped(&tag_index, 0, definition->size, 1, definition->data,
                                    definition->byte_swap->codes))
        return true;
    report_error(error_file_write, preferences_source, __LINE__, "couldn't write %s preferences",
                 definition->name);
    return false;
}

void dispose_preferences(preferences_definition* definition)
{
    free_and_clear_block(&definition->data);
}
