// The dialogs that name local tags: the question before a name replaces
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
