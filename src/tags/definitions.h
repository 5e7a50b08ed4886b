// Definition groups: every kind of game content (one tag group each) is
// loaded through a descriptor that its owning module declares statically and
// registers at start-up. A definition is read from its tag on first use in a
// map, converted to machine order, upgraded from an older version and
// postprocessed once; it keeps its slot until the group ends with the map.
// The game shell's new-map and dispose orders begin and end the groups.
//
// A module adds its group by declaring a descriptor beside its record:
//     static definition_group media_group = {
//         .name = "media", .group_code = 'medi', .version = 1,
//         .maximum_count = 2, .definition_size = sizeof(media_definition),
//         .postprocess = postprocess_media_definition,
//         .default_definition = &default_media, .byte_swap = &media_byte_swap};
// and calling register_definition_group(&media_group) from its start-up
// initialiser. The procedures, the default and the byte-swap codes may be
// left out; the run-time fields behind them always are.
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"

constexpr int16_t maximum_definition_groups = 64;
constexpr int16_t definition_stack_size = 8;

// Flag word of a slot.
enum : uint16_t
{
    definition_ready_flag  = 0x1, // passed the version check, converted and postprocessed
    definition_failed_flag = 0x2  // its postprocess refused it: never ready, never run again
};

struct definition_group;

// Finishes a freshly read definition; true when it is usable. It may load
// further definitions through get_definition_index.
typedef bool (*definition_postprocess_procedure)(definition_group* group, int16_t slot,
                                                 int32_t tag_index, void* definition);

// Writes the current form of a definition of an older stored version into
// definition, built from old_definition (a copy of what was read); true when
// it could.
typedef bool (*definition_convert_procedure)(definition_group* group, int32_t tag_index,
                                             int16_t stored_version, const void* old_definition,
                                             void* definition);

// What a group's dependency procedure calls for each definition one of its
// definitions names: the other group, the tag, the address of the index
// field that holds its slot, and flags.
typedef void (*definition_dependency_report)(tag group, tag tag_id, int16_t* definition_index,
                                             int32_t flags);

struct definition_group
{
    // Declared by the owning module.
    char                             name[32]; // used in every message
    tag                              group_code;
    int32_t                          version;         // the version the program reads
    int16_t                          maximum_count;   // definitions per map
    int16_t                          definition_size; // bytes read from offset 0 of a tag
    definition_postprocess_procedure postprocess = nullptr;
    definition_convert_procedure     convert = nullptr;
    const void*                      default_definition = nullptr;
    const byte_swap_definition* byte_swap = nullptr; // null: the group's loader fills its slots

    // Run time, from register_definition_group on.
    char*     definitions = nullptr; // maximum_count × definition_size bytes
    tag*      slot_tags = nullptr;   // per slot; -1 for a removed slot
    uint16_t* slot_flags = nullptr;  // per slot; definition_ready_flag
    int16_t   loaded_count = -1;     // -1 while the group is not in use for a map
    int16_t   stack_depth = 0;
    tag*      stack = nullptr; // tag ids being read, definition_stack_size of them
};

// Start-up, before any module registers: empties the group table.
void clear_definition_groups();

// Start-up: allocates the group's storage (a failure ends the program),
// marks it not in use and appends it to the table; returns its index.
int16_t register_definition_group(definition_group* group);

// The registered groups, in registration order; null past the last.
int16_t           get_definition_group_count();
definition_group* get_registered_definition_group(int16_t index);

// New map: a group not in use gets an empty slot list; one in use is left
// alone. End of map: the group is no longer in use (storage stays).
void begin_definition_group(definition_group* group);
void end_definition_group(definition_group* group);
inline bool is_definition_group_in_use(const definition_group* group)
{
    return group->definitions && group->loaded_count >= 0;
}

// The slot of the definition with this tag id, loaded on first use; -1 after
// a report. A definition whose version could not be brought to the group's
// comes back with its slot too, not ready (is_definition_ready) and with the
// error pending; a later request checks it again.
int16_t get_definition_index(definition_group* group, tag tag_id);

// get_definition_index for a caller that will use the definition: a slot
// that is not ready counts as -1.
int16_t resolve_definition_index(definition_group* group, tag tag_id);

// Copies a definition the caller built into the next slot under tag_id (no
// conversion, check or postprocess); -1 when the group is full.
int16_t add_definition(definition_group* group, tag tag_id, const void* definition);

// Marks a slot the caller filled with add_definition as complete, so that
// is_definition_ready answers true for it.
void mark_definition_ready(definition_group* group, int16_t slot);

// True when slot was the last one and went; otherwise it becomes a hole that
// lookups skip, and the answer is false.
bool remove_definition(definition_group* group, int16_t slot);

// The slot holding the tag id, searched from the last loaded one down; -1.
int16_t find_definition_index(const definition_group* group, tag tag_id);

// The definition of a slot; null for a hole or a slot not loaded. (These
// lookups are inline: the simulation makes them by the thousand a tick.)
inline void* get_definition(const definition_group* group, int16_t slot)
{
    return is_definition_group_in_use(group) && slot >= 0 && slot < group->loaded_count &&
                   group->slot_tags[slot] != NONE_TAG
               ? group->definitions + int32_t{slot} * group->definition_size
               : nullptr;
}

// True when the slot's definition passed the version check and was
// postprocessed without being refused: only then may its fields be trusted.
// While its postprocess runs it already answers true, so that a definition
// may name itself.
inline bool is_definition_ready(const definition_group* group, int16_t slot)
{
    return get_definition(group, slot) &&
           (group->slot_flags[slot] & (definition_ready_flag | definition_failed_flag)) ==
               definition_ready_flag;
}

// The slot's tag id (-1 for a hole or a slot not loaded), its tag index
// (-1 when none) and its tag's name ("<unknown>" when none).
tag         get_definition_tag(const definition_group* group, int16_t slot);
int32_t     get_definition_tag_index(const definition_group* group, int16_t slot);
const char* get_definition_name(const definition_group* group, int16_t slot);

// Gives the slot the tag id '????': later requests for its tag read the tag
// afresh while the detached definition stays where it is.
void detach_definition(definition_group* group, int16_t slot);

// The owning module's built-in definition, or null.
const void* get_default_definition(const definition_group* group);
