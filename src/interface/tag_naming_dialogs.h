// The dialogs that name local tags: the naming dialog ('stpt' over 'insh')
// that names a new tag or renames one, the question before a name replaces
// another tag of its group ('suyw') and before a tag is deleted ('su01'),
// both over the collection 'innb'. The saved-game and film dialogs call
// them.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// The confirmation dialogs' controls.
enum : int16_t
{
    confirmation_yes = 1,
    confirmation_no = 2,
    confirmation_text = 3
};

// True when the name (as the tag would be named: cleaned of separators, cut
// and trimmed) is free in the group, or the player agrees to replace the
// tag of that name; false when he does not or the dialog cannot be made.
bool confirm_tag_name(tag group, const char* name);

// True when the player agrees to delete the tag.
bool confirm_tag_delete(tag group, int32_t tag_index);

// True when the name has a printable character other than a space and
// something is left of it as a tag name.
bool tag_name_can_be_used(const char* name);

// Asks for the name of a new local tag of the group, starting with
// initial_name under the prompt; OK (after confirm_tag_name) creates it
// with the version. The new tag's index, or -1 when cancelled or the dialog
// cannot be made.
int32_t run_name_entry_dialog(tag group, const char* initial_name, const char* prompt,
                              int16_t version);

// Asks for a new name of the tag (at most 31 characters) under the prompt and
// renames it, replacing another tag of that name only when the player
// agrees. True when renamed; Cancel changes nothing.
bool run_rename_dialog(tag group, int32_t tag_index, const char* prompt);
