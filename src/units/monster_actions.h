// Unit action states: the sequence and countdown each action starts with and
// the per-tick handler of every action.
#pragma once

#include <cstdint>

// Enters an action with its parameter.
void set_monster_sequence(int16_t unit, int8_t action, int8_t parameter);

// The handler of the unit's action, once per tick.
void update_monster_action(int16_t unit);

// Leaves a finished action for the next one.
void choose_next_monster_action(int16_t unit);

// A confused idle unit wanders off.
void start_monster_confused_wander(int16_t unit);
