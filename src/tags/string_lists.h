// Text from tags: a 'text' tag is one string, a 'stli' tag a list of strings
// and a 'ditl' tag the item texts of one dialog. Each is read once per map
// into a slot of its definition group and addressed by slot (and entry) until
// the map ends. Lookups of missing lists or entries give the empty string,
// never a null, so callers need no checks. The game shell registers, begins
// and disposes the groups; every module that shows text reads here.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// Start-up: registers the "string" and "string list" groups.
void register_string_definitions();
// New map: begins both groups.
void begin_string_definitions();
// End of map: frees the text of every loaded string and list (holes left by
// unload_string_list included) and ends both groups.
void dispose_string_definitions();

// The slot of the 'text' tag, -1 after a report; its text (the empty string
// for a slot that holds none), with the length through length_out when given.
int16_t     load_text_string(tag tag_id);
const char* get_text_string(int16_t slot, int16_t* length_out);

// The list of the 'stli' tag (split at NUL, carriage return and line feed,
// empty entries dropped); -1 after a report.
int16_t load_string_list(tag tag_id);
// The same, but a missing tag answers -1 without a report (its texts are "").
int16_t load_optional_string_list(tag tag_id);

// The list of the 'ditl' tag (one entry per line, empty ones kept); -1
// without a report when there is no such tag. Lists are found by tag id alone,
// so a 'stli' list already loaded answers for a 'ditl' of the same id.
int16_t load_dialog_string_list(tag tag_id);

// Number of entries; 0 for -1 or a list not loaded.
int16_t count_string_list(int16_t list);

// The entry's text; the empty string for a missing list or entry.
const char* get_string_list_text(int16_t list, int32_t entry);

// Removes the list (-1 does nothing): the last slot's text goes at once,
// an earlier one becomes a hole whose text goes at the end of the map.
void unload_string_list(int16_t list);

// The next load of the list's tag id reads the tag afresh; this list stays
// usable until the end of the map.
void detach_string_list(int16_t list);
