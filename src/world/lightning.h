// Lightning: bolts that strike the ground and the units on it.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// Start-up.
void initialize_lightning();
void initialize_lightning_for_new_map();
void dispose_lightning_for_map();

// Per tick: moves and strikes the bolts.
void update_lightning();

struct world_point3d;

// The "lightning" definition of a 'ligh' tag, or -1.
int16_t get_lightning_definition_index(tag lightning_tag);

// Starts a bolt of a system from an object (-1 none) to a target object, or
// to the point when there is none; its index (identifier out), -1 when none
// starts.
int16_t start_lightning_bolt(int16_t system, int16_t from_object, int16_t to_object,
                             const world_point3d* point, int16_t* identifier);
