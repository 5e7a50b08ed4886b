/*
 * Ties the artwork library to program start-up and to the life of each map. Start-up registers the
 * definitions, builds the transparency tables and hands over save_bitmap_preload_data as the
 * preload writer. Starting a map begins two definition groups and sets active; disposal releases
 * what the map used, ends the groups and clears the flag, so a second disposal does nothing.
 */
#include "shapes/shapes.h"

#include "base/errors.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "shapes/media_coverage.h"
#include "shapes/shading_tables.h"
#include "tags/local_tags.h"
#include "tags/preload_list.h"
#include "tags/tag_files.h"

static constexpr const char* shapes_source = "shapes";

static bool active = false;

// Every bitmap is read with its collection, so the map's bitmap list is
// empty: the header still gets its bitmap fields, with a count of 0.
static void save_bitmap_preload_data(tag map_id)
{
    int32_t        tag_index = find_tag('prel', map_id);
    preload_header header;
    if (tag_index == -1 || !tag_file_read(tag_index, 0, sizeof header, &header)) {
        report_error(error_file_read, shapes_source, __LINE__,
                     "couldn't read header for preload data for map %s", tag_to_string(map_id));
        return;
    }
    // The header arrives in file byte order, so it is swapped before its fields enter the sum
    // below; the write swaps it back with the same codes.
    byte_swap_data(preload_header_definition.name, &header, sizeof header, 1,
                   preload_header_definition.codes);
    header.bitmap_count = 0;
    // The empty list sits just past the definitions: offset 64 and size 1000 give 1064.
    header.bitmap_offset = header.definition_offset + header.definition_size;
    header.bitmap_size = 0;
    if (!tag_file_write_byte_swapped(&tag_index, 0, sizeof header, 1, &header,
                                     preload_header_definition.codes))
        report_error(error_file_write, shapes_source, __LINE__,
                     "couldn't write preload definition for map %s", tag_to_string(map_id));
}

void initialize_shapes()
{
    register_collection_definitions();
    register_collection_reference_definitions();
    initialize_shading_tables();
    set_bitmap_preload_writer(save_bitmap_preload_data);
}

void initialize_shapes_for_new_map(bool)
{
    // The flag is ignored, so the groups begin for the empty map too and disposal can always end
    // them.
    begin_definition_group(get_collection_group());
    begin_definition_group(get_collection_reference_group());
    active = true;
}

void dispose_shapes_for_map()
{
    if (!active)
        return;
    dispose_media_coverage();
    release_all_collections();
    end_definition_group(get_collection_group());
    end_definition_group(get_collection_reference_group());
    reset_shading_state();
    set_landscape_textures_changed(false);
    active = false;
}

bool shapes_active()
{
    return active;
}
