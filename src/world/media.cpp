/*
 * Describes the media definition to the tag system and links a loaded one to the shading tables
 * and projectile groups it names. When a definition loads, postprocess_media_definition sets its
 * run-time indexes to none, builds the tinted shading table and then fills in the indexes it can
 * resolve. Later queries read those indexes instead of looking tags up again. The current media is
 * reached through the mesh header, so get_media_projectile_group depends on a mesh being loaded.
 */
#include "world/media.h"

#include "shapes/collection_references.h"
#include "shapes/shading_tables.h"
#include "world/mesh.h"
#include "world/local_projectile_groups.h"
#include "world/projectile_groups.h"

// The widths must follow the struct exactly: 24 bytes precede the sixteen projectile group tags,
// and 218 precede the 38 run-time bytes, for 256 in total. A changed field needs the same change
// here.
static const byte_swap_code media_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte,                                   // flags, collection reference
    16,                                               // carried unchanged
    _begin_bs_array, number_of_media_contact_kinds, _4byte, _end_bs_array,
    _2byte, _2byte, _2byte, _2byte,                   // tint amount and colour
    _2byte, _2byte,                                   // carried unchanged, probability
    _4byte,                                           // ambient local projectile group
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte,   // wave amplitudes and frequencies
    _2byte, _2byte, _2byte,                           // attempts, period, transparency
    96,                                               // carried unchanged
    38,                                               // run time
    _end_bs_array};

const byte_swap_definition media_definition_byte_swap = {"media definition",
                                                         sizeof(media_definition),
                                                         media_definition_codes};

// No projectile groups, no ambient effect; one attempt per cell every second.
static constexpr media_definition default_media_definition = {
    .flags = 0,
    .collection_reference = 0,
    .unused0 = {},
    .projectile_groups = {NONE_TAG, NONE_TAG, NONE_TAG, NONE_TAG, NONE_TAG, NONE_TAG, NONE_TAG,
                          NONE_TAG, NONE_TAG, NONE_TAG, NONE_TAG, NONE_TAG, NONE_TAG, NONE_TAG,
                          NONE_TAG, NONE_TAG},
    .tint_amount = 0,
    .tint_color = {},
    .unused1 = 0,
    .ambient_effect_probability = 0,
    .ambient_local_projectile_group = NONE_TAG,
    .wave_amplitudes = {},
    .wave_frequencies = {},
    .ambient_effect_attempts_per_cell = 1,
    .ambient_effect_period = 30,
    .reflection_transparency = 0,
    .unused2 = {},
    .ambient_local_projectile_group_index = 0,
    .ambient_local_projectile_group_definition_index = 0,
    .collection_reference_index = 0,
    .projectile_group_indexes = {},
};

definition_group media_definition_group = {.name = "media",
                                           .group_code = 'medi',
                                           .version = 1,
                                           .maximum_count = 2,
                                           .definition_size = sizeof(media_definition),
                                           .postprocess = postprocess_media_definition,
                                           .default_definition = &default_media_definition,
                                           .byte_swap = &media_definition_byte_swap};

// The media's entry among the artwork's shading tints.
static constexpr int16_t media_shading_tint = 3;

// None is -1 because 0 is a valid index. Both stored bytes and the zeroes of the default
// definition would otherwise read as references to slot 0.
static void clear_media_run_time_fields(media_definition* media)
{
    media->ambient_local_projectile_group_index = -1;
    media->ambient_local_projectile_group_definition_index = -1;
    media->collection_reference_index = -1;
    for (int16_t& index : media->projectile_group_indexes)
        index = -1;
}

bool postprocess_media_definition(definition_group*, int16_t, int32_t, void* definition)
{
    auto* media = static_cast<media_definition*>(definition);
    // Done before anything can fail, so a definition that is turned down below still has no stale
    // indexes.
    clear_media_run_time_fields(media);
    int16_t   reference = load_collection_reference(media->collection_reference);
    rgb_color tint = {media->tint_color[0], media->tint_color[1], media->tint_color[2], 0};
    // The tint is set before the reference is checked, so it takes effect even when the collection
    // reference fails to load.
    set_shading_tint(media_shading_tint, 1, media->tint_amount, &tint);
    if (reference == -1)
        return false;
    // Without its shading table the definition fails, and collection_reference_index is still -1
    // at that point.
    if (add_shading_table(get_collection_reference(reference)->collection_index, nullptr,
                          shading_table_five_level, media->tint_amount, &tint) == -1)
        return false;
    media->collection_reference_index = reference;
    bool resolved = true;
    for (int16_t kind = 0; kind < number_of_media_contact_kinds; kind++) {
        tag group = media->projectile_groups[kind];
        // A contact kind with no group is normal: its index stays -1 and does not count as a
        // failure.
        if (group == NONE_TAG)
            continue;
        media->projectile_group_indexes[kind] = get_projectile_group_definition_index(group);
        // One missing group makes the final result false but does not stop the loop, so the
        // remaining kinds still get their indexes.
        resolved = resolved && media->projectile_group_indexes[kind] != -1;
    }
    if (media->ambient_local_projectile_group != NONE_TAG) {
        // This is the definition's index; ambient_local_projectile_group_index is a separate field
        // and stays at -1 here.
        media->ambient_local_projectile_group_definition_index =
            get_local_projectile_group_definition_index(media->ambient_local_projectile_group);
        resolved = resolved && media->ambient_local_projectile_group_definition_index != -1;
    }
    return resolved;
}

media_definition* get_media_definition(int16_t index)
{
    // The test for -1 comes first so that the group is not asked about a slot that means none.
    return index != -1 && is_definition_ready(&media_definition_group, index)
               ? static_cast<media_definition*>(get_definition(&media_definition_group, index))
               : nullptr;
}

int16_t get_media_projectile_group(int16_t kind)
{
    const mesh_header*      header = get_mesh_header();
    // There is no header while no mesh is loaded. That case, a missing media and a kind outside 0
    // to 15 all end in the same -1, so callers need a single test.
    const media_definition* media = header ? get_media_definition(header->media_index) : nullptr;
    if (!media || kind < 0 || kind >= number_of_media_contact_kinds)
        return -1;
    return media->projectile_group_indexes[kind];
}
