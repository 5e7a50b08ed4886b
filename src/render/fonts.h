// Fonts and text drawing: the "font" group and the text drawn with it.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "game/players.h"
#include "render/render.h"

// Text flags.
enum : uint16_t
{
    text_vertically_centred = 0x2,
    text_right_aligned      = 0x4
};

// Start-up: registers the "font" group.
void register_fonts();
void initialize_fonts_for_new_map();
void dispose_fonts_for_map();

// Draws the text in the rectangle (clipped to clip unless null) in the font
// and colour at the alpha (0 opaque); the pen, unless null, starts and ends
// where the text does. A line spacing of -1 is the font's own.
void draw_text(bitmap_data* bitmap, point2d* pen, const rectangle2d* rectangle,
               const rectangle2d* clip, int16_t font, int16_t line_spacing,
               const rgb_color* color, const char* text, uint16_t flags, uint16_t alpha);

// The advance width of the text in pixels, in the style (-1 the font's).
int16_t get_text_width(int16_t font, int16_t style, const char* text);
