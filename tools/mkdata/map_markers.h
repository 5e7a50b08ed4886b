// Markers that builders of other groups place on the demo map: each appends
// its palette entries and its markers (palette indexes count the entries of
// the same type) to the map's own.
#pragma once

#include <cstdint>
#include <vector>

#include "world/markers.h"

void add_projectile_markers(std::vector<marker_palette_entry>* palette,
                            std::vector<marker_data>* markers, int16_t ground_height);
void add_unit_markers(std::vector<marker_palette_entry>* palette,
                      std::vector<marker_data>* markers, int16_t ground_height);
