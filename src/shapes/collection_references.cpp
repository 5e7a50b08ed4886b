/*
 * Turns a stored reference into a collection slot plus one shading table per permutation, and
 * hands these out by slot. Resolving a tag through the definition group brings the record to the
 * postprocess procedure, which loads the collection, checks the permutation count and fills the
 * run-time indexes. Instantiating copies a loaded record into a slot of its own and, when a
 * recoloured table can be made, puts it in place of the copied ones. The lookups rely on that
 * first pass, since they use the count and the tables as it left them.
 */
#include "shapes/collection_references.h"

#include <cstring>

#include "base/errors.h"
#include "base/world_math.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "tags/tag_files.h"

static constexpr const char* references_source = "shapes";

// clang-format off
static const byte_swap_code collection_reference_codes[] = {
    _begin_bs_array, 1,
    _4byte, _2byte, _2byte,                  // collection, permutation count, tint amount
    _begin_bs_array, maximum_collection_permutations * colors_per_permutation + 1,
    _2byte, _2byte, _2byte, _2byte,          // the permutations' colours, then the tint colour
    _end_bs_array,
    36,                                      // reserved
    _2byte,                                  // collection index (run time)
    _2byte, _2byte, _2byte, _2byte, _2byte,  // shading tables (run time)
    _end_bs_array};
// clang-format on

const byte_swap_definition collection_reference_definition_definition = {
    "collection reference", sizeof(collection_reference_definition), collection_reference_codes};

static bool postprocess_collection_reference(definition_group* group, int16_t slot,
                                             int32_t tag_index, void* definition);

// The run-time indexes begin at -1 because 0 is a valid slot; a zero-filled record would seem to
// own collection 0 and table 0.
static const collection_reference_definition default_collection_reference = {
    .collection_tag = NONE_TAG,
    .permutation_count = 0,
    .tint_amount = 0,
    .permutations = {},
    .tint_color = {},
    .reserved = {},
    .collection_index = -1,
    .shading_tables = {-1, -1, -1, -1, -1}};

static definition_group collection_reference_group = {
    .name = "collection reference",
    .group_code = 'core',
    .version = 1,
    .maximum_count = maximum_collection_references_per_map,
    .definition_size = sizeof(collection_reference_definition),
    .postprocess = postprocess_collection_reference,
    .default_definition = &default_collection_reference,
    .byte_swap = &collection_reference_definition_definition};

void register_collection_reference_definitions()
{
    register_definition_group(&collection_reference_group);
}

definition_group* get_collection_reference_group()
{
    return &collection_reference_group;
}

static bool postprocess_collection_reference(definition_group*, int16_t, int32_t tag_index,
                                             void* stored)
{
    auto* definition = static_cast<collection_reference_definition*>(stored);
    // Reset before anything can fail, so that a record refused below does not keep indexes that
    // came with its stored bytes.
    definition->collection_index = -1;
    for (int16_t& table : definition->shading_tables)
        table = -1;
    int16_t collection = load_collection(definition->collection_tag);
    if (collection == -1)
        return false;
    // At least one permutation is needed later: instantiate_collection_reference divides by this
    // count, and load_effect_collection_reference reads table 0 without looking at it.
    if (definition->permutation_count < 1) {
        report_error(error_data_corrupted, references_source, __LINE__,
                     "collection reference %s has no permutations.", get_tag_name(tag_index));
        return false;
    }
    // The record holds five permutations; more would be read past it.
    if (definition->permutation_count > maximum_collection_permutations) {
        report_error(error_data_corrupted, references_source, __LINE__,
                     "collection reference %s has too many permutations (#%d>#%d).",
                     get_tag_name(tag_index), static_cast<int>(definition->permutation_count),
                     static_cast<int>(maximum_collection_permutations));
        return false;
    }
    // The tint is chosen in locals so that the map's colour does not overwrite the record's own.
    // Colour and amount are replaced together.
    rgb_color tint_color = definition->tint_color;
    int32_t   tint_amount = definition->tint_amount;
    if (tint_color.flags & color_flag_map_tint) {
        tint_color = *get_collection_tint_color();
        tint_amount = get_collection_tint_amount();
    }
    definition->collection_index = collection;
    bool made = true;
    // A failed table does not end the loop. The remaining permutations are still made, and a
    // single -1 among them makes the result false. Entries from permutation_count upwards stay -1.
    for (int16_t index = 0; index < definition->permutation_count; index++) {
        definition->shading_tables[index] =
            add_shading_table(collection, definition->permutations[index], shading_table_five_level,
                              tint_amount, &tint_color);
        made = made && definition->shading_tables[index] != -1;
    }
    return made;
}

int16_t load_collection_reference(tag tag_id)
{
    if (tag_id == NONE_TAG)
        return -1;
    return resolve_definition_index(&collection_reference_group, tag_id);
}

const collection_reference_definition* get_collection_reference(int16_t slot)
{
    if (!is_definition_ready(&collection_reference_group, slot))
        return nullptr;
    return static_cast<const collection_reference_definition*>(
        get_definition(&collection_reference_group, slot));
}

int16_t instantiate_collection_reference(tag tag_id, const rgb_color* primary,
                                         const rgb_color* secondary, bool with_tint)
{
    int16_t slot = load_collection_reference(tag_id);
    if (slot == -1 || !primary || !secondary)
        return -1;
    // Copied by value before the group is changed. The collection index and tables come along, so
    // the new slot starts out complete and can be marked ready directly.
    collection_reference_definition copy = *get_collection_reference(slot);
    int16_t copy_slot = add_definition(&collection_reference_group, tag_id, &copy);
    if (copy_slot == -1)
        return -1;
    // The copy belongs to one unit: later requests for the tag find the original.
    detach_definition(&collection_reference_group, copy_slot);
    mark_definition_ready(&collection_reference_group, copy_slot);
    // The draw comes after the early returns, so a refused request leaves the random stream where
    // it was. With 3 permutations, a random value of 7 picks 7 % 3 = 1.
    int16_t permutation = static_cast<int16_t>(global_random() % copy.permutation_count);
    int16_t table =
        add_hue_changed_shading_table(copy.collection_index, copy.permutations[permutation],
                                      primary, secondary, shading_table_five_level, with_tint);
    if (table != -1) {
        // The local copy no longer matters here; changes have to reach the record in the group.
        // With the count at 1, entry 0 is the whole list, whichever permutation was drawn. If no
        // table could be made, the slot keeps the original's count and tables.
        auto* stored = static_cast<collection_reference_definition*>(
            get_definition(&collection_reference_group, copy_slot));
        stored->permutation_count = 1;
        stored->shading_tables[0] = table;
    }
    return copy_slot;
}

int16_t find_collection_reference_permutation(int16_t slot, int16_t table_index)
{
    // The result 0 means either the first permutation or no match, and a caller cannot tell which.
    // With tables 12, 15 and 19, looking for 15 gives 1 and looking for 40 gives 0.
    const collection_reference_definition* definition = get_collection_reference(slot);
    if (!definition)
        return 0;
    for (int16_t index = 0;
         index < definition->permutation_count && index < maximum_collection_permutations; index++)
        if (definition->shading_tables[index] == table_index)
            return index;
    return 0;
}

bool load_effect_collection_reference(tag tag_id, int16_t* reference, int16_t* collection,
                                      int16_t* color_table)
{
    *reference = *collection = *color_table = -1;
    const int16_t                          slot = load_collection_reference(tag_id);
    const collection_reference_definition* loaded = get_collection_reference(slot);
    if (!loaded)
        return false;
    *reference = slot;
    *collection = loaded->collection_index;
    *color_table = loaded->shading_tables[0];
    return true;
}
