// Connectors: lines strung between objects (ropes, chains), drawn and
// updated with them.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// Start-up.
void initialize_connectors();
void initialize_connectors_for_new_map();

// New map, after the markers: attaches the map's connectors.
void place_connectors_for_new_map();
void dispose_connectors_for_map();

// Per tick: moves the connectors with their objects.
void update_connectors();

// The "connector definitions" definition of a 'conn' tag, or -1.
int16_t get_connector_definition_index(tag connector_tag);
