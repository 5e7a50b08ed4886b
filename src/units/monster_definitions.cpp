/*
 * Converts stored unit definitions to the host's byte order and makes them ready for play: the
 * postprocess turns their tags into indexes of loaded artwork, objects, projectiles, groups,
 * sounds and string lists. The group is registered first, the postprocess then works on each
 * record, and lookups by slot answer only for records that are ready. Tag and index are kept in
 * the same record, with -1 as the index for none. A single tag that the postprocess looks up and
 * cannot load makes it refuse the whole definition.
 */
#include "units/monster_definitions.h"

#include <algorithm>
#include <initializer_list>

#include "base/errors.h"
#include "shapes/collections.h"
#include "sound/sound_definitions.h"
#include "tags/string_lists.h"
#include "world/local_projectile_groups.h"
#include "world/objects.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"

static constexpr const char* monster_definitions_source = "monster_definitions";

// A plain number skips that many bytes unswapped, and an array code is followed by its repeat
// count. The fields before the sequences take 12 bytes, the four sequences 8 each (three words and
// 2 skipped bytes), and the rest 16 and 4: 64 in all. Four such attacks fill the 256 bytes that
// the definition's own codes skip.
static const byte_swap_code monster_attack_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, _4byte, _2byte, _2byte, // flags, skip threshold, projectile, ranges
    _begin_bs_array, 4, _2byte, _2byte, _2byte, 2, _end_bs_array, // sequences
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // burst to power cost
    _2byte, _2byte, // second flags, projectile index
    _end_bs_array};

const byte_swap_definition monster_attack_byte_swap = {"monster attack", sizeof(monster_attack),
                                                       monster_attack_codes};

// The attacks stay as stored here: the postprocess converts them with their
// own codes.
static const byte_swap_code monster_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte,                                         // flags, collection
    _begin_bs_array, 32, _2byte, _end_bs_array,             // sequences
    16,                                                     // passability
    _2byte, _2byte,                                         // terrain mask, passing radius
    16,                                                     // speed factors
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // armour to vision
    2,
    _2byte, _2byte, _2byte, _2byte,                         // turning to collision layer
    _4byte, _2byte, _2byte,                                 // object, attack count, held kind
    256,                                                    // attacks
    _4byte, _2byte, _2byte, _4byte,                         // ambient life, 400, 402, violent death
    2,
    _2byte, _2byte, _2byte,                                 // ammunition, thresholds
    _4byte, _4byte, _4byte, _4byte, _4byte,                 // hit, death, three lists
    2,
    _2byte, _2byte, _2byte,                                 // class, interface value, experience
    _begin_bs_array, 10, _4byte, _end_bs_array,             // sounds
    _4byte, _4byte, _4byte,                                 // dodge, special hit, ammunition
    _2byte, _2byte, _2byte, _2byte,                         // stamp, strength, threat, cost
    10, 2,                                                  // responses
    _4byte, _4byte, _4byte, _4byte,                         // arrival to departure
    _2byte, _2byte, _2byte, _2byte,                         // power, regeneration, panic
    432,
    _begin_bs_array, 26, _2byte, _end_bs_array,             // run time
    _end_bs_array};

// The codes walk 1024 bytes, the last 52 of them the 26 run-time words. They must add up to the
// size given here, so a field that is added, moved or resized needs the matching change in the
// codes, or every later field is swapped at the wrong offset.
const byte_swap_definition monster_definition_byte_swap = {
    "monster definition", sizeof(monster_definition), monster_definition_codes};

// Static because the group keeps its address; it holds zeros until register_monster_definitions
// fills it.
static monster_definition default_monster_definition;

definition_group monster_definition_group = {.name = "monster",
                                             .group_code = 'mons',
                                             .version = 1,
                                             .maximum_count = maximum_monster_definitions_per_map,
                                             .definition_size = sizeof(monster_definition),
                                             .postprocess = postprocess_monster_definition,
                                             .default_definition = &default_monster_definition,
                                             .byte_swap = &monster_definition_byte_swap};

// Clears the whole record, then sets only the fields whose default is not 0. Sequences and tags
// need an explicit -1 or NONE_TAG, since 0 is itself a sequence index. Run-time indexes stay 0
// here; it is the postprocess that sets them to -1. With no object tag, a definition left at these
// defaults does not pass the postprocess.
void build_default_monster_definition(monster_definition* definition)
{
    *definition = {};
    definition->collection_tag = NONE_TAG;
    for (int16_t& sequence : definition->sequences)
        sequence = -1;
    for (uint8_t& factor : definition->speed_factors)
        factor = 255;
    definition->passing_radius = 51;
    definition->alert_radius = 1024;
    definition->preference_distance = 6144;
    definition->restoration_level = 204;
    definition->vision_range = 2048;
    definition->turning_speed = 546;
    definition->walking_speed = 25;
    definition->mirroring_probability = 0x8000;
    definition->collision_layer = 1;
    definition->object_tag = NONE_TAG;
    // Every attack slot gets its defaults although attack_count stays 0, so raising the count
    // later exposes an entry with usable ranges and no projectile rather than one full of zeros.
    for (monster_attack& attack : definition->attacks) {
        attack.projectile_tag = NONE_TAG;
        attack.minimum_range = 512;
        attack.maximum_range = 512;
        for (monster_attack_sequence& sequence : attack.sequences) {
            sequence.elevation_mask = 1;
            sequence.sequence = -1;
        }
        attack.burst_count = 1;
        attack.launch_speed = 25;
        attack.recovery_ticks = 30;
        attack.recovery_reduction = 3;
    }
    definition->ambient_life_kind = NONE_TAG;
    definition->value_400 = 30;
    definition->violent_death_threshold = 0x8000;
    definition->stagger_threshold = 0x1999;
    // Only the arrival, departure, creation and special ability tags are also read as none when 0.
    // A 0 in one of the others would be looked up as a real tag, so all of them are set to
    // NONE_TAG here.
    for (tag* field : {&definition->violent_death_group_tag, &definition->hit_group_tag,
                       &definition->death_group_tag, &definition->type_name_list_tag,
                       &definition->unit_name_list_tag, &definition->third_list_tag,
                       &definition->dodge_group_tag, &definition->special_hit_group_tag,
                       &definition->ammunition_projectile_tag, &definition->arrival_group_tag,
                       &definition->creation_local_group_tag,
                       &definition->special_ability_list_tag, &definition->departure_group_tag})
        *field = NONE_TAG;
    for (tag& sound : definition->sound_tags)
        sound = NONE_TAG;
    definition->experience_value = 1;
    definition->cost = 1;
    // 0 would select the first of the three visibility stamps, so none has to be written out as
    // -1.
    definition->visibility_stamp = -1;
}

// The default is built first, so that it is complete by the time the group is known to the
// definition code.
void register_monster_definitions()
{
    build_default_monster_definition(&default_monster_definition);
    register_definition_group(&monster_definition_group);
}

// Null when the slot is not ready. Code that walks all slots must test for it, as
// preload_monster_shapes does.
monster_definition* get_monster_definition(int16_t index)
{
    if (!is_definition_ready(&monster_definition_group, index))
        return nullptr;
    return static_cast<monster_definition*>(get_definition(&monster_definition_group, index));
}

// Every run-time slot is none until this postprocess fills it.
static void clear_run_time_fields(monster_definition* definition)
{
    // Walks memory from the first run-time field to the last as one run of 16-bit values. The
    // fields between these two must stay contiguous and 16 bits wide: anything else placed there
    // is overwritten with -1, and a slot moved outside the run is no longer cleared.
    int16_t* first = &definition->name_counter;
    int16_t* last = &definition->object_definition_index;
    for (int16_t* field = first; field <= last; ++field)
        *field = -1;
    // This happens before resolve_attacks swaps the attacks, which does no harm: both bytes of -1
    // are 0xFF, so it reads the same in either order. Entries past attack_count therefore still
    // hold -1 afterwards.
    for (monster_attack& attack : definition->attacks)
        attack.projectile_index = -1;
    // Starts at 0, not -1, because the postprocess only ORs bits into it.
    definition->impassable_terrain_mask = 0;
}

// A tag of -1 is none; a named one must load. Answers false when it did not.
static bool resolve_named(definition_group* group, tag tag_id, int16_t* index)
{
    *index = tag_id == NONE_TAG ? int16_t{-1} : resolve_definition_index(group, tag_id);
    // The index alone cannot tell an absent tag from one that failed to load, as both leave -1, so
    // the tag is tested first.
    return tag_id == NONE_TAG || *index != -1;
}

// 0 also means none for the effects a unit may lack.
static bool resolve_optional(definition_group* group, tag tag_id, int16_t* index)
{
    return resolve_named(group, tag_id == 0 ? NONE_TAG : tag_id, index);
}

// Same contract as resolve_named, for string lists, which are loaded directly rather than through
// a definition group.
static bool resolve_string_list(tag tag_id, int16_t* list)
{
    *list = tag_id == NONE_TAG ? int16_t{-1} : load_string_list(tag_id);
    return tag_id == NONE_TAG || *list != -1;
}

// Needs collection_index already set, because the attack sequences are checked against that
// collection, and attack_count already checked, because it bounds the second loop.
static bool resolve_attacks(monster_definition* definition)
{
    int16_t collection = definition->collection_index;
    int16_t still = definition->sequences[monster_sequence_still];
    // Converts all the slots, not just the attack_count in use, so the whole array ends in one
    // byte order. The swap is done in place, so it may run only once on a loaded record; a second
    // pass would reverse the bytes again.
    for (int16_t index = 0; index < maximum_monster_attacks; ++index)
        byte_swap_data(monster_attack_byte_swap.name, &definition->attacks[index],
                       sizeof(monster_attack), 1, monster_attack_byte_swap.codes);
    for (int16_t index = 0; index < definition->attack_count; ++index) {
        monster_attack& attack = definition->attacks[index];
        if (!resolve_named(&projectile_definition_group, attack.projectile_tag,
                           &attack.projectile_index))
            return false;
        for (const monster_attack_sequence& sequence : attack.sequences) {
            if (!sequence_index_valid(collection, sequence.sequence))
                return false;
            // Skipped when either side is -1, since there is then no sequence to copy from or to.
            if (sequence.sequence != -1 && still != -1)
                copy_sequence_parameters(collection, still, sequence.sequence);
        }
    }
    return true;
}

// Each chain stops at its first failure, and the indexes after that point keep the -1 from
// clear_run_time_fields. Arrival and departure go through resolve_optional because a 0 there means
// none; a 0 in the death or hit tags goes to the lookup like any other tag.
static bool resolve_effects(monster_definition* definition)
{
    definition_group* groups = &projectile_group_definition_group;
    if (!resolve_named(groups, definition->violent_death_group_tag,
                       &definition->violent_death_group) ||
        !resolve_named(groups, definition->death_group_tag, &definition->death_group) ||
        !resolve_named(groups, definition->hit_group_tag, &definition->hit_group) ||
        !resolve_named(groups, definition->special_hit_group_tag, &definition->special_hit_group) ||
        !resolve_named(groups, definition->dodge_group_tag, &definition->dodge_group) ||
        !resolve_optional(groups, definition->arrival_group_tag, &definition->arrival_group) ||
        !resolve_optional(groups, definition->departure_group_tag, &definition->departure_group) ||
        !resolve_named(&projectile_definition_group, definition->ammunition_projectile_tag,
                       &definition->ammunition_projectile))
        return false;

    tag special_abilities = definition->special_ability_list_tag;
    if (!resolve_string_list(definition->type_name_list_tag, &definition->type_name_list) ||
        !resolve_string_list(special_abilities == 0 ? NONE_TAG : special_abilities,
                             &definition->special_ability_list) ||
        !resolve_string_list(definition->unit_name_list_tag, &definition->unit_name_list) ||
        !resolve_string_list(definition->third_list_tag, &definition->third_list))
        return false;

    tag creation = definition->creation_local_group_tag;
    // With no tag, nothing is assigned and the index stays as clear_run_time_fields left it.
    if (creation != 0 && creation != NONE_TAG) {
        definition->creation_local_group = get_local_projectile_group_definition_index(creation);
        if (definition->creation_local_group == -1)
            return false;
    }
    for (int16_t sound = 0; sound < number_of_monster_sounds; ++sound)
        if (!resolve_named(&sound_definition_group, definition->sound_tags[sound],
                           &definition->sounds[sound]))
            return false;
    return true;
}

// The order matters: run-time slots are cleared before anything fills them, the counts are checked
// before they bound a loop, and the collection is loaded before any sequence is checked against
// it. False can come at any step, leaving the record partly filled, so its indexes are to be used
// only after true.
bool postprocess_monster_definition(definition_group*, int16_t slot, int32_t, void* data)
{
    monster_definition* definition = static_cast<monster_definition*>(data);
    clear_run_time_fields(definition);

    // The count bounds the attack entries read and the stamp indexes the
    // three visibility stamps.
    if (definition->attack_count < 0 || definition->attack_count > maximum_monster_attacks ||
        definition->visibility_stamp < -1 || definition->visibility_stamp > 2) {
        // Only this failure reports a message here; the later ones just return false.
        report_error(error_data_corrupted, monster_definitions_source, __LINE__,
                     "%s monster definition has #%d attacks and visibility stamp #%d",
                     get_definition_name(&monster_definition_group, slot),
                     int{definition->attack_count}, int{definition->visibility_stamp});
        return false;
    }

    definition->collection_index = load_collection(definition->collection_tag);
    definition->object_definition_index =
        definition->object_tag == NONE_TAG
            ? int16_t{-1}
            : resolve_definition_index(&object_definition_group, definition->object_tag);
    // A unit must have an object: an absent tag and one that fails to load both give -1 and are
    // refused alike, unlike the effects, where an absent tag is accepted.
    if (definition->collection_index == -1 || definition->object_definition_index == -1)
        return false;
    definition->name_counter = -1;

    if (!resolve_attacks(definition))
        return false;

    // Gathers the sign of each passability into one bit per terrain, so that a single mask test
    // can replace a table lookup. Negative values at terrains 0 and 3, for example, give 1 | 8 =
    // 0x0009; a passability of 0 sets no bit.
    for (int16_t terrain = 0; terrain < number_of_terrain_types; ++terrain)
        if (definition->passability[terrain] < 0)
            definition->impassable_terrain_mask |= static_cast<uint16_t>(1u << terrain);

    if (!resolve_effects(definition))
        return false;

    int16_t collection = definition->collection_index;
    int16_t still = definition->sequences[monster_sequence_still];
    for (int16_t kind = 0; kind < number_of_checked_monster_sequences; ++kind)
        if (!sequence_index_valid(collection, definition->sequences[kind]))
            return false;
    // A separate pass, so that none of these sequences is changed unless all of them proved valid.
    // It starts at 1, so sequence 0 is checked above but is never a target of the copy.
    for (int16_t kind = 1; kind < number_of_checked_monster_sequences; ++kind)
        if (definition->sequences[kind] != -1 && still != -1)
            copy_sequence_parameters(collection, still, definition->sequences[kind]);
    return true;
}

// Hands each tag to the callback together with the address of its index slot in this record, so
// the record must stay in place for as long as the callback uses that address. Effect groups and
// string lists carry the optional flag; the collection, object and attack projectiles pass 0.
void list_monster_dependencies(monster_definition* definition, definition_dependency_report report)
{
    report('.256', definition->collection_tag, &definition->collection_index, 0);
    report('obje', definition->object_tag, &definition->object_definition_index, 0);
    // Keeps the loop inside the attack array even for a record that has not passed the
    // postprocess: a count of -1 gives 0, and one that is too large gives maximum_monster_attacks.
    int16_t count = std::clamp<int16_t>(definition->attack_count, 0, maximum_monster_attacks);
    for (int16_t index = 0; index < count; ++index)
        report('proj', definition->attacks[index].projectile_tag,
               &definition->attacks[index].projectile_index, 0);
    const int32_t optional = monster_dependency_optional;
    report('prgr', definition->violent_death_group_tag, &definition->violent_death_group, optional);
    report('prgr', definition->death_group_tag, &definition->death_group, optional);
    report('prgr', definition->hit_group_tag, &definition->hit_group, optional);
    report('stli', definition->type_name_list_tag, &definition->type_name_list, optional);
    report('stli', definition->unit_name_list_tag, &definition->unit_name_list, optional);
    report('stli', definition->third_list_tag, &definition->third_list, optional);
}

// Preloading stops at the first bitmap read from disk; the artwork library
// holds every bitmap in memory, so it never does.
void preload_monster_shapes()
{
    // Only standing, walking, turning and the first two fidgets are preloaded; attack sequences
    // are not.
    static const int16_t preloaded_kinds[] = {monster_sequence_still, monster_sequence_walk,
                                              monster_sequence_turn, monster_sequence_first_fidget,
                                              monster_sequence_first_fidget + 1};
    for (int16_t slot = 0; slot < maximum_monster_definitions_per_map; ++slot) {
        const monster_definition* definition = get_monster_definition(slot);
        if (!definition)
            continue;
        for (int16_t kind : preloaded_kinds) {
            if (definition->sequences[kind] == -1)
                continue;
            // Reset for every sequence, so the test below reflects this call alone. The return
            // leaves both loops, and no position is kept: the next call starts again at slot 0.
            bool read = false;
            preload_sequence_bitmaps(definition->collection_index, definition->sequences[kind],
                                     &read);
            if (read)
                return;
        }
    }
}
