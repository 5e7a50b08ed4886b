// Collection references ('core'): a collection and up to five colour
// permutations of it, each a set of target colours for the collection's hue
// changes. Loading one adds a five-level shading table per permutation;
// instantiating one for a unit picks a permutation from the synchronised
// random stream (every machine picks the same) and recolours it with the
// owner's colours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "shapes/colors.h"
#include "tags/definitions.h"

constexpr int16_t maximum_collection_references_per_map = 320;
constexpr int16_t maximum_collection_permutations = 5;
constexpr int16_t colors_per_permutation = 8; // one per hue change 0 to 7

// The 'core' definition, 384 bytes stored big-endian.
struct collection_reference_definition
{
    tag       collection_tag;    // '.256'
    int16_t   permutation_count; // 1 to 5
    int16_t   tint_amount;
    rgb_color permutations[maximum_collection_permutations][colors_per_permutation];
    rgb_color tint_color; // color_flag_map_tint: the map's collection tint instead
    uint8_t   reserved[36];
    int16_t   collection_index;                                // run time
    int16_t   shading_tables[maximum_collection_permutations]; // run time
};
static_assert(sizeof(collection_reference_definition) == 384);
static_assert(offsetof(collection_reference_definition, tint_color) == 328);
static_assert(offsetof(collection_reference_definition, collection_index) == 372);
extern const byte_swap_definition collection_reference_definition_definition;

// Start-up (from initialize_shapes).
void              register_collection_reference_definitions();
definition_group* get_collection_reference_group();

// The slot of the reference, loaded on first use; -1 when it is missing or
// not ready.
int16_t                                load_collection_reference(tag tag_id);
const collection_reference_definition* get_collection_reference(int16_t slot);

// Loads the reference an effect definition names and gives its slot, its
// collection and its first colour table (each -1 when it fails); false when
// it cannot be had.
bool load_effect_collection_reference(tag tag_id, int16_t* reference, int16_t* collection,
                                      int16_t* color_table);

// A new slot holding a copy recoloured with the owner's colours, one
// permutation drawn from global_random; -1 (no draw) when the reference or
// a colour is missing.
int16_t instantiate_collection_reference(tag tag_id, const rgb_color* primary,
                                         const rgb_color* secondary, bool with_tint);

// The position of table_index among the reference's permutation tables; 0
// when it is not there.
int16_t find_collection_reference_permutation(int16_t slot, int16_t table_index);
