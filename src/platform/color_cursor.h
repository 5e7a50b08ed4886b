// The window's colour cursor: the game's 16 x 16 cursor picture handed to SDL
// as a colour cursor, so that the pointer the window system draws is the
// game's own. The interface builds the picture when the cursor shape changes
// and asks whether one is installed (then it draws no cursor into frames).
//
// A cursor value is alpha × 256 + colour index; each becomes one RGBA pixel,
// bytes red, green, blue, alpha in memory, the colour the palette entry's
// top byte per component.
#pragma once

#include <cstdint>

#include "shapes/colors.h"

constexpr int16_t color_cursor_size = 16;

struct color_cursor_image
{
    int16_t hotspot_x;
    int16_t hotspot_y;
    uint8_t pixels[color_cursor_size * color_cursor_size * 4]; // RGBA rows
};

// The image of size × size values (row by row) through the palette, with
// the hotspot given.
void build_color_cursor_image(const uint16_t* values, const rgb_color* palette, int16_t hotspot_x,
                              int16_t hotspot_y, color_cursor_image* image);

// Makes the image the window's cursor, replacing an earlier one. False, and
// nothing installed, where SDL makes no cursor (no window system, a hotspot
// outside the picture); the game goes on with its own drawn cursor then.
bool install_color_cursor(const color_cursor_image* image);

// Back to the system's cursor; nothing when none is installed.
void remove_color_cursor();

bool color_cursor_installed();

// The image last handed to install_color_cursor, installed or not; null
// before the first.
const color_cursor_image* get_last_color_cursor_image();
