// Markers that builders of other groups place on the demo map: each appends
// its palette entries and its markers (palette indexes count the entries of
// the same type) to the map's own.
#pragma once

#include <cstdint>
#include <vector>

#include "world/markers.h"

void add_projectile_markers(std::vector<marker_palette_entry>* palette,
                            std::vector<marker_data>* markers, int16_t ground_height);
// Two armies facing each other across a centre column: per kind of unit a
// block `columns` deep and `rows` wide from first_row.
struct army_layout
{
    int32_t columns, rows, first_row, centre_column;
};
void add_unit_markers(std::vector<marker_palette_entry>* palette,
                      std::vector<marker_data>* markers, int16_t ground_height,
                      const army_layout& layout);
