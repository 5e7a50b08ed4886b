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
void add_model_markers(std::vector<marker_palette_entry>* palette,
                       std::vector<marker_data>* markers);

// The demo huts on the map's cells as a map saved with its models has them:
// the ground at their floors' corners, the pond's cells under a hut
// reflective, and while standing their box cells claimed (for the LOD words).
struct mesh_cell;
void stand_demo_huts(mesh_cell* cells, int32_t width, bool standing);

// The scripted test level's reserve and wind source, and its map actions in
// stored order with their count; false when they cannot be made.
void add_scripted_level_markers(std::vector<marker_palette_entry>* palette,
                                std::vector<marker_data>* markers, int16_t ground_height);
bool make_scripted_level_actions(std::vector<uint8_t>* block, int32_t* action_count);
