// Wind: the map's wind, a 16.16 vector that eases tick by tick toward a
// random target redrawn after a random period. The map header names its
// 'wind' definition; projectiles, local projectiles and particles that feel
// the wind add it to their motion. Every draw comes from global_random, so
// the wind is the same on every machine of a game.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "base/world_types.h"
#include "tags/definitions.h"

// The 'wind' definition, 128 bytes stored big-endian. The run-time words are
// set at every new map and never read from the file.
struct wind_definition
{
    int32_t        flags;
    int32_t        period;              // ticks before a new target
    int32_t        random_extra_period; // 0 to this many more
    fixed          change_per_tick;     // largest change of each component
    fixed_vector3d minimum;             // of the target
    fixed_vector3d range;               // of the target above the minimum
    int32_t        ticks_until_new_target; // run time
    fixed_vector3d current;                // run time
    fixed_vector3d target;                 // run time
    uint8_t        raw[60];
};
static_assert(sizeof(wind_definition) == 128);
static_assert(offsetof(wind_definition, ticks_until_new_target) == 40);
static_assert(offsetof(wind_definition, target) == 56);
extern const byte_swap_definition wind_definition_byte_swap;

// The "wind" group ('wind', version 1, one definition per map).
extern definition_group wind_definition_group;

// Start-up: registers the group; there is no wind.
void initialize_wind();

// New map: the wind the mesh names. A tag of 0 or -1 means no wind (false).
// A missing definition reports kind 11 and answers false. Otherwise a period
// and a target are drawn and the wind starts at the target.
bool initialize_wind_for_new_map(tag wind_id);

// End of map: ends the group when there was a wind; no wind afterwards.
void dispose_wind_for_map();

// Per tick: counts down to a new target and eases the wind toward it.
void update_wind();

// The current wind (16.16 per component), or null when the map has none.
const fixed_vector3d* get_wind_vector();

// The loaded definition with its run-time state, or null without wind.
const wind_definition* get_wind_definition();
