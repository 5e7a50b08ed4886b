// Unit definitions ('unit'): a monster definition paired with a collection
// reference, the colour variants of its artwork. Unit marker palette entries
// name them, players own them: every player of a marker's team gets a copy
// whose reference carries the player's colours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "shapes/colors.h"
#include "tags/definitions.h"

constexpr int16_t maximum_unit_definitions_per_map = 512;

// A 'unit' definition, 128 bytes stored big-endian.
struct unit_definition
{
    tag     monster_tag;              // 'mons'
    tag     collection_reference_tag; // 'core'
    uint8_t reserved[110];

    // Run time.
    int16_t player; // the copy's player, -1 the shared definition
    tag     tag_id; // the definition's own tag
    int16_t monster_definition_index;
    int16_t collection_reference_index;
};
static_assert(sizeof(unit_definition) == 128);
static_assert(offsetof(unit_definition, player) == 118);
static_assert(offsetof(unit_definition, tag_id) == 120);
extern const byte_swap_definition unit_definition_byte_swap;

// The "unit" group ('unit', version 1, 512 per map).
extern definition_group unit_definition_group;

// Start-up: registers the group.
void register_unit_definitions();

// The group's postprocess: the monster definition and the collection
// reference must load and use the same collection.
bool postprocess_unit_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                 void* definition);

// A ready definition, else null.
unit_definition* get_unit_definition(int16_t index);

// A copy of the tag's shared definition in a new slot for one player; with
// colours given, its collection reference is a new instance in them (one
// permutation drawn from global_random), else it keeps the shared one. The
// copy's slot, or -1 when the tag does not load or the group is full.
int16_t load_unit_definition(tag tag_id, const rgb_color* primary, const rgb_color* secondary);

// The group's dependency procedure (nothing calls it while loading): the
// collection reference and the monster definition, each with flags 2.
void list_unit_dependencies(unit_definition* definition, definition_dependency_report report);
