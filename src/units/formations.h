// Formations: the sizes and spacings with which a group ordered to move in
// formation is laid out, from the map's 'form' definition 'info' or a
// built-in default. The game shell registers, begins and ends the
// "formations" group around every map.
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"
#include "tags/definitions.h"

// A 'form' definition, 40 bytes stored big-endian: nineteen sizes and
// spacings (world units, angles) of the ten formations and two reserved bytes.
struct formation_definition
{
    int16_t values[19];
    int16_t reserved;
};
static_assert(sizeof(formation_definition) == 40);

extern const byte_swap_definition formation_definition_byte_swap;

// The "formations" group ('form', version 1, one definition per map).
extern definition_group formations_definition_group;

// Start-up: registers the "formations" group.
void initialize_formations();

// New map: begins the group and loads the map's definition 'info'; a map
// without one uses the default.
void initialize_formations_for_new_map(tag definition_id);

// The formation a new unit and a default order use.
int16_t get_default_formation_index();

// A new identifier for a group of units that moves together: one process-wide
// counter, -1 at program start and never reset, following 0x7fff with 0 (the
// first call gives 0).
int16_t new_formation_group_identifier();

// First tick of a game: sends the local player's formations to every machine.
void send_formation_settings();
