// The entry-point cache: every playable scenario of the base data and the
// plug-ins, built once when the main menu is first entered.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// The scenario's index in the cache, or -1.
int32_t find_entry_point_index(tag scenario_id);

// The plug-in that holds the scenario, -1 for the base data or none.
int16_t find_entry_point_plugin(tag scenario_id);
