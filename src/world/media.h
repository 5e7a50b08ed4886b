// Media: the liquid surface of a map (water and the like). The mesh names one
// media definition; it says how the surface looks and waves, which projectile
// groups splash when something enters it and which ambient effects rise from
// it. The game shell registers, begins and ends the "media" group around
// every map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "tags/definitions.h"

constexpr int16_t number_of_media_contact_kinds = 16;

// A 'medi' definition, 256 bytes stored big-endian; the last 38 bytes are
// run-time indexes rebuilt on every load.
struct media_definition
{
    uint32_t flags;                  // 0x1 the media does not reflect
    tag      collection_reference;   // 'core'
    uint8_t  unused0[16];            // carried unchanged, not converted
    tag      projectile_groups[number_of_media_contact_kinds]; // 'prgr' by contact kind
    int16_t  tint_amount;
    uint16_t tint_color[3];          // red, green, blue
    int16_t  unused1;                // carried unchanged
    int16_t  ambient_effect_probability;
    tag      ambient_local_projectile_group; // 'lpgr'
    int16_t  wave_amplitudes[3];     // x, y, z
    int16_t  wave_frequencies[3];    // x, y, z
    int16_t  ambient_effect_attempts_per_cell;
    int16_t  ambient_effect_period;  // ticks
    uint16_t reflection_transparency;
    uint8_t  unused2[96];            // carried unchanged, not converted

    // Run time.
    int16_t ambient_local_projectile_group_index;
    int16_t ambient_local_projectile_group_definition_index;
    int16_t collection_reference_index;
    int16_t projectile_group_indexes[number_of_media_contact_kinds];
};
static_assert(sizeof(media_definition) == 256);
static_assert(offsetof(media_definition, projectile_groups) == 24);
static_assert(offsetof(media_definition, ambient_local_projectile_group) == 100);
static_assert(offsetof(media_definition, unused2) == 122);
static_assert(offsetof(media_definition, ambient_local_projectile_group_index) == 218);

extern const byte_swap_definition media_definition_byte_swap;

// The "media" group ('medi', version 1, two definitions per map).
extern definition_group media_definition_group;

// The group's postprocess: resolves the collection reference and the
// projectile groups a definition names; its run-time fields start as none.
bool postprocess_media_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                  void* definition);

// A ready media definition by its slot; null for -1 or a slot not ready.
media_definition* get_media_definition(int16_t index);

// The projectile group definition of the current map's media for a contact
// kind (0-15); -1 when none.
int16_t get_media_projectile_group(int16_t kind);
