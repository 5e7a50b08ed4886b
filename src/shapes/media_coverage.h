// Media coverage and decals: which map texels lie under media (water and the
// like), asked by the renderer, the objects, the units and the sound code;
// and decals (scorch marks) stamped for good into the landscape's colour and
// shadow tiles. A texel is 64 world units; a map of w × h cells has 8w
// columns and 8h rows of texels. The coverage region holds, per texel row, the
// increasing columns at which coverage toggles, ended by a value not below 8w.
// Landscape tile t (32 × 32 cells, numbered row by row, w / 32 per row) has
// its colour texture in bitmap 2t and its shadow texture in 2t + 1 of the
// landscape collection.
#pragma once

#include <cstdint>

// Map start, from the mesh loader: region (machine order, entry_count
// values) when the mesh has one, else the default region that covers
// nothing; the landscape collection's shading and blend tables are looked
// up. A region that breaks its form is reported (kind 10) and the default
// one used. False after a report.
bool build_media_coverage(const uint16_t* region, int32_t entry_count, bool has_region,
                          int16_t width_in_cells, int16_t height_in_cells,
                          int16_t landscape_collection);
void dispose_media_coverage();

// True when an odd number of the row's entries are below column; false
// outside the map or without coverage.
bool point_under_media(int32_t column, int32_t row);

// The landscape tables looked up at map start (null when none).
const void*    get_landscape_shading_table();
const uint8_t* get_landscape_blend_table();

struct decal_request
{
    int16_t  collection;
    int16_t  sequence;
    uint16_t selector; // a random number the caller chose: frame and view
    int16_t  texel_x;
    int16_t  texel_y;
};

// Stamps a decal into the landscape tiles, sparing texels under media.
void stamp_map_decal(const decal_request* request);

// The "### " messages of decals go to the procedure the interface installs;
// a warning on standard error until then.
typedef void (*shapes_message_procedure)(const char* text);
void set_shapes_message_procedure(shapes_message_procedure procedure);

// Set by decals and scorch marks (and invalidate_landscape_textures); the
// landscape renderer reads and clears it.
void set_landscape_textures_changed(bool changed);
bool landscape_textures_changed();
