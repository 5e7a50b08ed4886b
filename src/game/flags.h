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

struct damage_definition;
struct damage_request;
struct marker_data;

// Flag scenery placed from a marker becomes a flag with its goal bit; false
// when the flag is refused (the scenery is then removed again).
bool register_flag(marker_data* marker, int16_t goal_bit);

// The damage step of a flag's object.
void damage_flag_object(const damage_definition* definition, damage_request* request,
                        int16_t object);

// A projectile that carried a flag's object settled: the object is a flag
// again.
void return_object_to_flag(int16_t object);

// A unit's strike with an impulse knocks a portable flag's object away;
// whether the object was a portable flag.
bool strike_flag_object(int16_t object, int16_t flag, int32_t impulse);

// Every evaluation: the flags each team (0-15) holds into team_counts, by the
// game type's rules, and whether every flag is held.
bool update_flag_owners(int16_t* team_counts, uint32_t rules, int16_t ticks);

// Flags without a goal bit, and the distinct goal bits.
int16_t get_flag_count();
int16_t get_flag_goal_count();
