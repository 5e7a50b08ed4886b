// Procedures of platoons and squads: set-up, orders, squads.
#pragma once

#include <cstdint>

// Map-action procedures: the action's index in, its status out.
int16_t squad_setup_action_proc(int16_t action_index);
int16_t platoon_action_proc(int16_t action_index);
int16_t platoon_order_action_proc(int16_t action_index);
int16_t squad_action_proc(int16_t action_index);
