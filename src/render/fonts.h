// Fonts and text drawing: the "font" group of bitmap fonts (antialiased glyphs
// stored as 8-bit coverage with their metrics, and up to four style fonts that
// style codes in the text switch to), the localisation list 'in#1' (text
// encoding, ellipsis, line-breaking classes, language code), and draw_text,
// which places text in a rectangle. The interface, the dialogs and the
// overlays draw all their text here; the game shell runs the hooks.
//
// A font tag holds the 64-byte definition and, at its data offset, the
// character records one after another: a 16-byte font_character header and
// width x rows coverage bytes, padded to an even count. A coverage byte of 0
// draws the text colour, 255 leaves the target, others blend at level
// byte >> 4.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "base/world_types.h"
#include "render/render.h"
#include "shapes/colors.h"

constexpr int16_t maximum_fonts_per_map = 16;
constexpr int16_t number_of_style_fonts = 4;

struct font_definition
{
    uint32_t flags; // not read by the text code
    int16_t  ascent;
    int16_t  descent;
    int16_t  leading;
    int16_t  margin; // run time: (ascent + descent) / 5
    int32_t  character_count;
    int32_t  character_data_offset; // in the tag
    int32_t  character_data_size;
    tag      style_font_tags[number_of_style_fonts]; // -1 none
    uint8_t  reserved[4];
    // Run time. The three 4-byte slots stay zero: what they would address
    // is kept beside the definition.
    uint32_t accelerated_block_slot;
    int16_t  style_font_indexes[number_of_style_fonts]; // -1 none
    uint32_t character_data_slot;
    uint32_t lead_byte_table_slot;
};
static_assert(sizeof(font_definition) == 64);
static_assert(offsetof(font_definition, style_font_tags) == 24);
static_assert(offsetof(font_definition, style_font_indexes) == 48);

// One glyph; its width x rows coverage bytes follow the header.
struct font_character
{
    uint16_t code; // lead byte << 8 (0 for single-byte characters) | byte
    int16_t  advance;
    int16_t  width; // also the bytes of a pixel row
    int16_t  rows;
    int16_t  x_offset;   // the image's left column is the pen x minus this
    int16_t  y_offset;   // the image's top row is the baseline minus this
    int16_t  cache_slot; // run time: -1
    uint8_t  reserved[2];
};
static_assert(sizeof(font_character) == 16);

extern const byte_swap_definition font_definition_byte_swap;
extern const byte_swap_definition font_character_byte_swap;

// draw_text flags.
enum : uint16_t
{
    text_horizontally_centred = 0x1, // each line; with 0x4 neither
    text_vertically_centred = 0x2,
    text_right_aligned = 0x4,
    text_from_bottom = 0x8,       // line 0 at the bottom, the next above it
    text_wrapped = 0x10,          // wrap at break characters instead of the ellipsis
    text_shadowed = 0x20,         // black, one pixel down and right
    text_skip_bottom_lines = 0x40 // lines whose baseline is at or below the bottom
};

// Start-up: registers the "font" group and allocates the font globals.
void register_fonts();
// New map: begins the group, loads 'in#1' (a missing list leaves an error
// pending) and sets the text encoding from its entry 0.
void initialize_fonts_for_new_map();
// End of map: frees every loaded font's characters and tables; ends the group.
void dispose_fonts_for_map();

// The font of the 'font' tag, loaded on first use; -1 after a report. A
// font that could not be read keeps its slot but draws nothing.
int16_t get_font_index(tag font_tag);

// Adds delta to the leading of the font and of each of its style fonts.
void adjust_font_leading(int16_t font, int16_t delta);

// Ascent + descent; 0 for a font that is not ready.
int16_t get_font_line_height(int16_t font);

// The glyph of the code in the style font (when style is 0-3 and that style
// font exists) or the font itself; null when there is none.
const font_character* get_font_character(int16_t font, int16_t style, int32_t code);

// Sum of the advances of the characters up to the first line break or the
// end, in the style (-1 the font itself); characters without a glyph add 0.
int16_t get_text_width(int16_t font, int16_t style, const char* text);

// Cuts the piece of text from start to *end (at most 255 bytes) before its
// last single-byte break character until it is narrower than width; *end
// moves to the end of the piece that fits. True when *end is unchanged.
bool fit_text_to_width(int16_t font, int16_t style, const char* text, int16_t width, int32_t start,
                       int32_t* end);

// The height of the text wrapped by fit_text_to_width into lines of width.
void get_wrapped_text_height(const char* text, int16_t font, int16_t width, int16_t* height);

// Draws the text in the rectangle, clipped to the bitmap, the rectangle and
// clip (unless null), in the font's style (-1 the font itself), the colour
// and alpha (0 opaque; 0xffff nearly clear), with the flags above. A pen,
// when given, offsets the lines and afterwards holds where the text ended
// relative to where its first line began.
void draw_text(bitmap_data* bitmap, point2d* pen, const rectangle2d* rectangle,
               const rectangle2d* clip, int16_t font, int16_t style, const rgb_color* color,
               const char* text, uint16_t flags, uint16_t alpha);

// Entry 6 of 'in#1' as a decimal number.
int16_t get_language_code();

// The mark put before flagged player names: 0xC3 in the single-byte
// encoding, "!" in a two-byte one.
const char* get_check_mark_text();

// Tests watch every line draw_text hands to the glyph drawing: its bytes, the
// pen and whether it is the shadow. Null stops watching.
typedef void (*text_line_observer)(const char* text, int32_t length, int32_t x, int32_t y,
                                   bool shadow);
void set_text_line_observer_for_testing(text_line_observer observer);
