// The arithmetic of the tables the rasterizers look colours up in: lit and
// tinted shading ramps of a palette in a screen pixel format, the two
// transparency tables and a landscape blend table. The collections decide
// when tables are built and keep them.
//
// A 16-bit-per-channel colour is packed, each channel capped at 65535, as
// format 0 (r >> 1) & 0x7c00 | (g >> 6) & 0x3e0 | b >> 11, format 1
// r & 0xf800 | (g >> 5) & 0x7e0 | b >> 11, format 2 (r >> 8) << 16 |
// (g >> 8) << 8 | b >> 8, with 0xff in the top byte from build_color_table.
#pragma once

#include <cstdint>

#include "shapes/colors.h"

constexpr int32_t transparency_table_size = 0x4000; // 16 levels × 32 × 32

// A lit ramp of count levels of 256 entries (2 bytes each for bits 16, 4 for
// 32; only the table's count entries are written): level (count - 1) ×
// normal_point >> 16 is the palette, lower levels move towards the dark
// colour by up to dark_amount / 256, higher ones towards the bright colour.
void build_color_table(int16_t bits, int16_t pixel_format, int32_t count, const color_table* table,
                       void* out, int32_t dark_amount, const rgb_color* dark_color,
                       int32_t normal_point, int32_t bright_amount, const rgb_color* bright_color);

// A ramp of count levels from black to the palette, then a first tint (mode
// 0 luminance, 1 plain, other none) and a second luminance tint; count 1 and
// mode -1 converts the palette unchanged.
void build_tinted_color_table(int16_t bits, int16_t pixel_format, int32_t count,
                              const color_table* table, void* out, int16_t mode, int32_t amount,
                              const rgb_color* tint, int32_t second_amount,
                              const rgb_color* second_tint);

// Kind 0 blends (level 0 the source, 15 the destination); kind 1 lets the
// source's brightness set its opacity. out holds transparency_table_size
// bytes: [level][destination][source].
void build_transparency_table(int16_t kind, uint8_t* out);

// A 256 × 256 table: entry i | j << 8 is j when i is 0, i when j is 0, else
// the palette entry nearest the mean of colours i and j.
void build_blend_table(const color_table* table, uint8_t* out);

// One colour in a screen pixel format (0 to 2); with_alpha puts 0xff in the
// top byte of format 2.
uint32_t pack_pixel_color(int16_t pixel_format, uint32_t red, uint32_t green, uint32_t blue,
                          bool with_alpha);
