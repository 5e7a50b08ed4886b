// Ambient life: wild animals ('chic', 'deer', 'peas', 'soar') are driven by a
// map action of their kind made for each when it is placed, with a small
// state record carved from one 4096-byte pool that a new map empties. The
// units call in here from new_monster; the kinds' procedures own the state.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

constexpr int32_t ambient_life_pool_size = 4096;

// Start-up: allocates the pool ("Out of Memory" reported, pool absent, when
// it cannot be had).
void initialize_monster_ambient_life();

// New map: the whole pool is free again.
void initialize_monster_ambient_life_for_new_map();

// The map action of the kind for the unit, and its state.
void create_ambient_life_action(int16_t unit, tag kind);

// The state record's size for a kind: 'chic' 12, 'deer' 20, 'peas' 12,
// 'soar' 8, any other 0 (none).
int32_t get_ambient_life_data_size(tag kind);

// Gives the unit a zeroed state from the pool (null when the kind has none,
// there is no pool, or it is full) and runs the kind's initialiser.
void allocate_ambient_life_data(tag kind, int16_t unit);

// Runs the kind's initialiser on the unit's state.
void initialize_ambient_life_data(tag kind, int16_t unit);
