// Colours: the 16-bit-per-channel colour record every module shares, its HSV
// form used for recolouring, the 256-entry colour table stored in
// collections, and the nearest-colour search that remapping rests on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"

// A colour of 0 to 65535 per component.
struct rgb_color
{
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    uint16_t flags; // color_flag_... when the colour is a recolouring target
};
static_assert(sizeof(rgb_color) == 8);

enum : uint16_t
{
    color_flag_reverse_hue = 0x1, // apply the hue offset in reverse
    color_flag_map_tint = 0x2,    // take the map's collection tint instead
    color_flag_unchanged = 0x4    // leave the colours as they are
};

// Hue is a fraction of a full turn × 65536; saturation and value × 65535.
struct hsv_color
{
    uint16_t hue;
    uint16_t saturation;
    uint16_t value;
    uint16_t flags;
};
static_assert(sizeof(hsv_color) == 8);

extern const rgb_color rgb_white; // {65535, 65535, 65535}
extern const rgb_color rgb_black; // {0, 0, 0}

constexpr int32_t maximum_color_table_entries = 256;

// 2080 bytes stored big-endian; the entries past count are carried along.
struct color_table
{
    int32_t   count; // at most 256
    int32_t   unused[2];
    uint8_t   reserved[20];
    rgb_color colors[maximum_color_table_entries];
};
static_assert(sizeof(color_table) == 2080);
static_assert(offsetof(color_table, colors) == 32);
extern const byte_swap_definition color_table_definition; // "color table"

// The bytes count entries occupy: count × 8 + 32.
int32_t color_table_size(int32_t count);

// Flags 0.
void set_rgb_color(rgb_color* color, uint16_t red, uint16_t green, uint16_t blue);
void set_hsv_color(hsv_color* color, uint16_t hue, uint16_t saturation, uint16_t value);

// The standard conversions on components scaled to 0..1, hue in sixths of a
// turn; flags are copied.
void rgb_to_hsv(const rgb_color* rgb, hsv_color* hsv);
void hsv_to_rgb(const hsv_color* hsv, rgb_color* rgb);

// The entry nearest to color (components >> 4, distance 2 dr² + 5 dg² + db²;
// the lowest index on ties), or -1 for an empty table.
int16_t find_closest_color(const color_table* table, const rgb_color* color);
