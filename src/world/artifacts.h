// Artifacts ('arti'): the magic items units carry. An item on the ground
// names its artifact; the unit that picks it up holds the artifact with its
// charges and may use its attack. The units' start-up registers the group;
// the units' code reads the definitions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "tags/definitions.h"
#include "units/monster_definitions.h"

constexpr int16_t maximum_artifact_definitions_per_map = 16;

enum : uint32_t
{
    artifact_attack_usable = 0x1,   // the holder may use its attack
    artifact_used_up_when_empty = 0x2
};

// An 'arti' definition, 168 bytes stored big-endian.
struct artifact_definition
{
    uint32_t       flags;       // artifact_...
    tag            monster_tag; // the kind that may take it; -1 any
    int16_t        unread_8;
    int16_t        charges; // 0: no limit
    int16_t        charges_random;
    uint8_t        reserved0[2];
    tag            icon_collection_tag;
    int16_t        icon_sequence;
    int16_t        unread_22[3];
    int32_t        unread_28[4];
    int32_t        unread_44[2];
    int16_t        damage_factors[16]; // replace the holder's
    monster_attack attack;             // converted with its own codes
    tag            name_list_tag;      // 0 or -1 none
    uint8_t        reserved1[4];

    // Run time.
    int16_t icon_collection_index;
    int16_t name_list;
    uint8_t reserved2[8];
};
static_assert(sizeof(artifact_definition) == 168);
static_assert(offsetof(artifact_definition, damage_factors) == 52);
static_assert(offsetof(artifact_definition, attack) == 84);
static_assert(offsetof(artifact_definition, name_list_tag) == 148);
static_assert(offsetof(artifact_definition, icon_collection_index) == 156);
extern const byte_swap_definition artifact_definition_byte_swap;

// The "artifact" group ('arti', version 1, 16 per map).
extern definition_group artifact_definition_group;

// Start-up: registers the group.
void register_artifact_definitions();

// The group's postprocess: the icon collection, the attack (converted and
// its projectile resolved) and the name list; false refuses it.
bool postprocess_artifact_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                     void* definition);

// The "artifact" definition of an 'arti' tag, or -1.
int16_t get_artifact_definition_index(tag artifact_tag);

// A ready definition, else null.
const artifact_definition* get_artifact_definition(int16_t index);
