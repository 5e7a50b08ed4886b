// The geometry filter procedure.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t geometry_filter_action_proc(int16_t action_index);
