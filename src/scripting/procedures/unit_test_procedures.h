// The procedure that tests units.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t test_units_action_proc(int16_t action_index);
