// Fuzz target: one input is a collection reference ('core', its first 384
// bytes, naming whatever collection) followed by the collection's tag data.
// Both become local tags; the reference is loaded for a map (its collection
// loaded, linked and given its permutation tables) and instantiated twice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/world_math.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "shapes/shapes.h"
#include "tags/definitions.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

#include "scratch_folder.h"

// The artwork groups are registered once, in the scratch folder.
static bool start_once()
{
    if (!enter_scratch_folder())
        return false;
    initialize_tag_files();
    clear_definition_groups();
    initialize_shapes();
    return true;
}

static int32_t make_tag(tag group, tag tag_id, int16_t version, const uint8_t* data, size_t size)
{
    int32_t index = create_local_tag_with_id(group, tag_to_string(tag_id), version, tag_id);
    if (index == -1 || !tag_file_write(&index, 0, static_cast<int32_t>(size), data))
        std::abort();
    return index;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = start_once();
    if (!ready)
        std::abort();
    if (size < sizeof(collection_reference_definition) || size > (1 << 24))
        return 0;
    uint8_t reference[sizeof(collection_reference_definition)];
    std::memcpy(reference, data, sizeof reference);
    std::memcpy(reference, "fuzz", 4); // the reference names the fuzzed collection
    int32_t collection_tag =
        make_tag('.256', 'fuzz', 4, data + sizeof reference, size - sizeof reference);
    int32_t reference_tag = make_tag('core', 'core', 1, reference, sizeof reference);

    set_shapes_screen_format(2);
    initialize_shapes_for_new_map(false);
    set_random_seed(1);
    const rgb_color primary = {0xFFFF, 0, 0, 0}, secondary = {0, 0, 0xFFFF, 0};
    for (int run = 0; run < 2; run++) {
        int16_t slot = instantiate_collection_reference('core', &primary, &secondary, run == 1);
        const collection_reference_definition* made = get_collection_reference(slot);
        if (made)
            get_shading_table(made->collection_index, made->shading_tables[0], 4);
    }
    dispose_shapes_for_map();
    delete_local_tag(reference_tag);
    delete_local_tag(collection_tag);
    return 0;
}
