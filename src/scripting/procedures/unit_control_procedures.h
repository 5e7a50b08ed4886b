// The procedure that hands units to or takes them from the player.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t unit_control_action_proc(int16_t action_index);
