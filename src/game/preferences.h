// Preference records: settings a module keeps between runs, each a named
// record of fixed size and version stored big-endian as a local 'pref' tag in
// the per-user "preferences" folder (files 0600 in a 0700 folder: one record
// holds a password). Loading never fails for want of a stored record: one
// that is missing, of another version or size, or rejected by its owner's
// validation is replaced by the owner's defaults.
//
// A module adds a record by declaring, beside the record's struct and its
// byte-swap codes:
//     static preferences_definition sound_preferences_definition = {
//         "sound", sizeof(sound_preferences), 1, set_default_sound_preferences,
//         validate_sound_preferences, &sound_preferences_byte_swap, nullptr};
// then loads it when the module starts (or its dialog opens), changes the
// record in place, saves it when a change is confirmed and disposes of it.
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"

// Fills a zeroed record with the owner's defaults.
typedef void (*preferences_default_procedure)(void* record);
// True when a loaded record is acceptable; it may correct fields in place.
typedef bool (*preferences_validate_procedure)(void* record);

struct preferences_definition
{
    char                           name[32]; // also the tag's name; its id is string_to_tag(name)
    int32_t                        size;     // bytes of the record
    int16_t                        version;
    preferences_default_procedure  set_defaults; // may be null
    preferences_validate_procedure validate;     // may be null: everything is accepted
    const byte_swap_definition*    byte_swap;    // of the whole record; required
    void*                          data;         // the record while it is loaded, else null
};

// Loads the record (stored, else the defaults) in machine order; it stays in
// the descriptor until dispose_preferences. Null when memory runs out.
void* load_preferences(preferences_definition* definition);

// Writes the loaded record to its 'pref' tag (replacing an older one), at the
// definition's version; the record in memory is unchanged, in machine order.
// False when nothing is loaded or after a report.
bool save_preferences(preferences_definition* definition);

// Frees the loaded record.
void dispose_preferences(preferences_definition* definition);
