// The table of map-action procedures by four-character tag and the
// interface each procedure implements; the map-action start-up checks it.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// Called by the engine with its action's index; answers the action's status
// (map_action_status_...).
typedef int16_t (*map_action_proc)(int16_t action_index);

struct map_action_proc_definition
{
    tag             proc_tag;
    map_action_proc procedure;
};

// The procedure of the first row with that tag, or null.
map_action_proc get_action_proc(tag proc_tag);

// Start-up: no two rows of the table may carry the same tag (fatal).
void verify_action_procs();

// Tests check another table, and install a procedure that every tag
// answers first (null: none).
void verify_action_proc_table_for_testing(const map_action_proc_definition* table, int32_t count);
void set_action_proc_for_testing(tag proc_tag, map_action_proc procedure);

// Whether the action has a "flag" parameter of that name (empty ones too).
bool map_action_flag_present(int16_t action_index, tag name);

// 'acli': activates and deactivates listed actions.
int16_t action_list_action_proc(int16_t action_index);
// 'snif': arms the trigger watch.
int16_t sniff_action_proc(int16_t action_index);

// Whether the action has a "flag" parameter of that name (empty or not).
bool map_action_flag_present(int16_t action_index, tag name);
