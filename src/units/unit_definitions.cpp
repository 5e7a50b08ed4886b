/*
 * Pairs a monster definition with a collection reference and hands out copies of the pair in a
 * player's colours. Registration comes first, since the lookups go through the group;
 * postprocess_unit_definition then resolves the two tags of a loaded record into run-time indices,
 * or refuses the record. load_unit_definition starts from such a resolved shared record, changes
 * the copy's reference when colours are given, and puts the copy in a slot of its own in the same
 * group.
 */
#include "units/unit_definitions.h"

#include "base/errors.h"
#include "shapes/collection_references.h"
#include "units/monster_definitions.h"

// Two converted tags and 120 skipped bytes add up to the 128 of the record. The run-time fields
// lie in the skipped part, so the postprocess has to set them itself.
static const byte_swap_code unit_definition_codes[] = {
    _begin_bs_array, 1, _4byte, _4byte, 120, _end_bs_array};

const byte_swap_definition unit_definition_byte_swap = {
    "unit definition", sizeof(unit_definition), unit_definition_codes};

static const unit_definition default_unit_definition = {NONE_TAG, NONE_TAG, {}, -1, NONE_TAG, -1,
                                                        -1};

definition_group unit_definition_group = {.name = "unit",
                                          .group_code = 'unit',
                                          .version = 1,
                                          .maximum_count = maximum_unit_definitions_per_map,
                                          .definition_size = sizeof(unit_definition),
                                          .postprocess = postprocess_unit_definition,
                                          .default_definition = &default_unit_definition,
                                          .byte_swap = &unit_definition_byte_swap};

void register_unit_definitions()
{
    register_definition_group(&unit_definition_group);
}

unit_definition* get_unit_definition(int16_t index)
{
    if (!is_definition_ready(&unit_definition_group, index))
        return nullptr;
    return static_cast<unit_definition*>(get_definition(&unit_definition_group, index));
}

bool postprocess_unit_definition(definition_group* group, int16_t slot, int32_t, void* data)
{
    unit_definition* definition = static_cast<unit_definition*>(data);
    // Reset before anything can fail, so that a refused record holds -1 and NONE_TAG here instead
    // of whatever its stored bytes contained.
    definition->player = -1;
    definition->tag_id = NONE_TAG;
    definition->monster_definition_index = -1;
    definition->collection_reference_index = -1;

    int16_t monster = resolve_definition_index(&monster_definition_group, definition->monster_tag);
    int16_t reference = load_collection_reference(definition->collection_reference_tag);
    if (monster == -1 || reference == -1)
        return false;

    // The comparison is by collection tag, and the indices are stored only once the two agree, so
    // a set monster index implies a matching reference.
    tag monster_collection = get_monster_definition(monster)->collection_tag;
    tag reference_collection = get_collection_reference(reference)->collection_tag;
    if (monster_collection != reference_collection) {
        report_error(error_data_mismatch, "unit_definitions", __LINE__,
                     "%s unit definition has mismatched collection reference (%s) and monster (%s).",
                     get_definition_name(group, slot), tag_to_string(reference_collection),
                     tag_to_string(monster_collection));
        return false;
    }
    definition->monster_definition_index = monster;
    definition->collection_reference_index = reference;
    definition->tag_id = get_definition_tag(group, slot);
    return true;
}

int16_t load_unit_definition(tag tag_id, const rgb_color* primary, const rgb_color* secondary)
{
    int16_t shared = resolve_definition_index(&unit_definition_group, tag_id);
    if (shared == -1)
        return -1;
    // Taken by value: the changes below must not reach the shared record, from which later copies
    // start. The resolved monster index comes along, and so does player, still -1.
    unit_definition copy = *get_unit_definition(shared);
    if (primary && secondary) {
        int16_t instance =
            instantiate_collection_reference(copy.collection_reference_tag, primary, secondary, false);
        // A failed instance is not fatal: the copy then keeps the reference, and so the colours,
        // of the shared definition.
        if (instance != -1)
            copy.collection_reference_index = instance;
    }
    copy.tag_id = tag_id;
    int16_t slot = add_definition(&unit_definition_group, tag_id, &copy);
    if (slot == -1)
        return -1;
    // The copy belongs to one player: later requests for the tag find the
    // shared definition.
    detach_definition(&unit_definition_group, slot);
    mark_definition_ready(&unit_definition_group, slot);
    return slot;
}

void list_unit_dependencies(unit_definition* definition, definition_dependency_report report)
{
    report('core', definition->collection_reference_tag, &definition->collection_reference_index,
           2);
    report('mons', definition->monster_tag, &definition->monster_definition_index, 2);
}
