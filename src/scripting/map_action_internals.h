// What the files of the map-action module share beyond its interface: the
// action array, the parameter buffer and a parameter's length in it.
#pragma once

#include <cstdint>

#include "base/data_arrays.h"

data_array* get_map_action_array();
// Null while no map is set up.
uint8_t* get_map_action_parameter_bytes();
void     set_map_action_parameter_bytes_in_use(int32_t bytes);
// Header, elements and padding.
int32_t get_map_action_parameter_length(int16_t type, int32_t count);

// Frees what resolution kept of the string lists the loaded parameters named.
void forget_loaded_map_action_string_lists();

// Gives parameter n count elements (-1 deletes it): the first keep their
// values, new ones are zero. False, nothing changed, when the buffer lacks
// room.
bool resize_map_action_parameter(int16_t action_index, int16_t parameter_index, int32_t count);
