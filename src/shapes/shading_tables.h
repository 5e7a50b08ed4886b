// Shading tables: for each collection, up to 64 tables that turn its colour
// indexes into screen pixels at each light level, built in the pixel format
// the screen module hands down (set_shapes_screen_format, 32-bit until then).
// Also the five shading tints of the media, the map's landscape and
// collection tints, and the two transparency tables.
#pragma once

#include <cstdint>

#include "shapes/colors.h"

constexpr int16_t maximum_shading_tables_per_collection = 64;
constexpr int16_t number_of_shading_tints = 5;

enum : int16_t
{
    shading_table_full = 0,      // every light level
    shading_table_five_level = 1 // five tinted levels
};

// Start-up and the screen module after every mode change: the pixel format
// (0 or 1 give 16-bit tables of 64 levels, 2 32-bit ones of 256).
void    set_shapes_screen_format(int16_t pixel_format);
int16_t get_shapes_pixel_format();
int16_t get_shapes_bit_depth();
int16_t get_shading_levels();
int16_t get_shading_levels_log2();
int32_t get_shading_bytes_per_level();
int32_t get_full_shading_table_size();
int32_t get_five_level_shading_table_size();

// Table index or -1 (reported). With no hue colours and tables already made,
// table 0 serves.
int16_t add_shading_table(int16_t collection, const rgb_color* hue_colors, int16_t kind,
                          int32_t tint_amount, const rgb_color* tint_color);

// colors holds one target per hue change 0 to 7; the owner's primary and
// secondary colours replace it where the hue change asks for them.
int16_t add_hue_changed_shading_table(int16_t collection, const rgb_color* colors,
                                      const rgb_color* primary, const rgb_color* secondary,
                                      int16_t kind, bool with_collection_tint);

// A full ramp with explicit tints, in the screen's depth.
int16_t add_tinted_shading_table(int16_t collection, int32_t dark_amount,
                                 const rgb_color* dark_color, int32_t normal_point,
                                 int32_t bright_amount, const rgb_color* bright_color);

// The table's address advanced by level × bytes per level (level -1: none);
// table 0 is made when the collection has none. Null when it cannot be had.
void*   get_shading_table(int16_t collection, int16_t table, int16_t level);
int16_t get_shading_table_count(int16_t collection);

// Entry n (0 to 4) of the media's shading tints.
void set_shading_tint(int16_t n, int16_t mode, int16_t amount, const rgb_color* color);

// Transparency table 0 or 1; null before initialize_shading_tables.
const uint8_t* get_transparency_table(int16_t n);

// A temporary table of 256 four-byte pixel values of the collection's
// palette, recoloured when hue colours are given, in the screen's format or
// the shapes' format; null when it cannot be made.
uint32_t* build_collection_color_table(int16_t collection, const rgb_color* hue_colors,
                                       bool for_screen);
void      dispose_collection_color_table(uint32_t* table);

bool can_add_shading_tables(); // always true

// The map's landscape tints (the mesh's postprocess sets them; zero until then).
void set_landscape_tints(int32_t dark_amount, const rgb_color* dark_color, int32_t normal_point,
                         int32_t bright_amount, const rgb_color* bright_color);

// The map's collection tint.
void             set_collection_tint(const rgb_color* color, int16_t amount);
const rgb_color* get_collection_tint_color();
int16_t          get_collection_tint_amount();

// The collection's palette recoloured by its hue changes towards the first
// eight targets (a target with color_flag_unchanged leaves its colours).
void recolor_color_table(int16_t collection, const rgb_color* hue_colors, color_table* out);

// Start-up: builds the transparency tables; false after a report.
bool initialize_shading_tables();
// A collection's tables go (end of map, unload).
void release_shading_tables(int16_t collection);
// New map: tints back to zero.
void reset_shading_state();
