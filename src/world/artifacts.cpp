/*
 * Loads artifact definitions and looks them up by tag or index. A record passes through two
 * conversions: the group's codes convert its own fields, then the postprocess converts the
 * embedded attack and resolves the tags for icon, projectile and name list into indices. A failure
 * in a needed part refuses the whole artifact, while an absent projectile or name list leaves -1
 * in its index.
 */
#include "world/artifacts.h"

#include "shapes/collections.h"
#include "tags/string_lists.h"
#include "world/projectiles.h"

// The attack stays as stored here: the postprocess converts it with its own
// codes. The run-time fields are not converted.
static const byte_swap_code artifact_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte,                                    // flags, monster
    _2byte, _2byte, _2byte, 2,                         // 8, charges, random
    _4byte,                                            // icon collection
    _2byte, _2byte, _2byte, _2byte,                    // icon sequence, 22-26
    _4byte, _4byte, _4byte, _4byte, _4byte, _4byte,    // 28-48
    _begin_bs_array, 16, _2byte, _end_bs_array,        // damage factors
    64,                                                // attack
    _4byte, 4, 4, 8,                                   // name list, run time
    _end_bs_array};

// The codes must cover the 168 bytes exactly: 52 before the damage factors, 32 for them, 64 for
// the attack at 84, then 20 from the name list tag at 148 to the end.
const byte_swap_definition artifact_definition_byte_swap = {
    "artifact definition", sizeof(artifact_definition), artifact_definition_codes};

definition_group artifact_definition_group = {.name = "artifact",
                                              .group_code = 'arti',
                                              .version = 1,
                                              .maximum_count = maximum_artifact_definitions_per_map,
                                              .definition_size = sizeof(artifact_definition),
                                              .postprocess = postprocess_artifact_definition,
                                              .byte_swap = &artifact_definition_byte_swap};

void register_artifact_definitions()
{
    register_definition_group(&artifact_definition_group);
}

bool postprocess_artifact_definition(definition_group*, int16_t, int32_t, void* data)
{
    auto* artifact = static_cast<artifact_definition*>(data);
    artifact->icon_collection_index = artifact->name_list = -1;
    // Set before the attack is converted, which does no harm: -1 has all bits set and reads the
    // same in either byte order.
    artifact->attack.projectile_index = -1;
    artifact->icon_collection_index = load_collection(artifact->icon_collection_tag);
    if (artifact->icon_collection_index == -1 ||
        !sequence_index_valid(artifact->icon_collection_index, artifact->icon_sequence))
        return false;
    // This has to come before projectile_tag is read below, and must run once per loaded record,
    // since a second swap would bring back the stored order.
    byte_swap_data(monster_attack_byte_swap.name, &artifact->attack, sizeof(monster_attack), 1,
                   monster_attack_byte_swap.codes);
    // A projectile may name the artifact that names it.
    if (artifact->attack.projectile_tag != NONE_TAG) {
        artifact->attack.projectile_index =
            resolve_definition_reference(&projectile_definition_group, artifact->attack.projectile_tag);
        if (artifact->attack.projectile_index == -1)
            return false;
    }
    // Both 0 and NONE_TAG mean no names, and name_list stays -1. For the projectile above,
    // NONE_TAG alone means none.
    tag names = artifact->name_list_tag;
    if (names != 0 && names != NONE_TAG) {
        artifact->name_list = load_string_list(names);
        if (artifact->name_list == -1)
            return false;
    }
    return true;
}

int16_t get_artifact_definition_index(tag artifact_tag)
{
    return resolve_definition_reference(&artifact_definition_group, artifact_tag);
}

const artifact_definition* get_artifact_definition(int16_t index)
{
    if (!is_definition_ready(&artifact_definition_group, index))
        return nullptr;
    return static_cast<const artifact_definition*>(get_definition(&artifact_definition_group, index));
}
