// What the files of the map-action module share beyond its interface: the
// action array, the parameter buffer and a parameter's length in it.
#pragma once

#include <cstdint>

#include "base/data_arrays.h"
#include "base/string_functions.h"

data_array* get_map_action_array();
// Null while no map is set up.
uint8_t* get_map_action_parameter_bytes();
void     set_map_action_parameter_bytes_in_use(int32_t bytes);
// Header, elements and padding.
int32_t get_map_action_parameter_length(int16_t type, int32_t count);

// Frees what resolution kept of the string lists the loaded parameters named
// (a new map's parameters are not resolved yet).
void forget_loaded_map_action_string_lists();
// Whether tag elements hold definition indexes rather than tag ids.
bool are_map_action_parameters_resolved();

// Gives parameter n count elements (-1 deletes it): the first keep their
// values, new ones are zero. False, nothing changed, when the buffer lacks
// room.
bool resize_map_action_parameter(int16_t action_index, int16_t parameter_index, int32_t count);

// The definition index of a tag of the group, -1 for a tag the data lacks, a
// definition not ready or a group not in use; tags the data lacks are not
// looked for, so no error is left pending.
struct definition_group;
int32_t resolve_map_action_parameter_tag(definition_group* group, tag tag_id);
