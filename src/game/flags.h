// Flags: the flags of the capture and defend game types, placed on the map
// and carried by units.
#pragma once

#include <cstdint>

#include "base/world_types.h"

// Start-up.
void initialize_flags();
void initialize_flags_for_new_map();
void dispose_flags_for_map();

// A map action gives a team (0-15) its goal line: the first two of points.
void set_team_goal_area(int16_t team, int16_t point_count, const world_point2d* points);
