// Unit movement: planning a walk towards the goal and stepping it.
#pragma once

#include <cstdint>

// Plans the walk of a unit that asked for it.
void plan_monster_movement(int16_t unit);

// Not 0 when the target left the unit's range.
int16_t check_monster_target_range(int16_t unit);

// Moves the goal along the unit's path; false at its end.
bool follow_path(int16_t unit);

// Frees a path (-1 none).
void delete_path(int16_t path);
