// The scrolling text 'prol' of the narration and ending screens: a text
// rendered once into an 8-bit mask (0 ink, 255 none) of the control's width
// and 1536 rows, then shown a window of the control's height at a time,
// moved up a pixel per step, with its top 19 and bottom 20 rows faded and
// the whole text dimmed by a fade. A click or key on it dismisses it.
#pragma once

#include <cstdint>

#include "interface/dialogs.h"
#include "shapes/colors.h"

constexpr uint32_t scrolling_text_control_kind = 'prol';
constexpr int16_t  scrolling_text_mask_rows = 1536;

intptr_t scrolling_text_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                        void* parameter);

// Keeps the caller's text (it must outlive the control or be replaced) and
// renders it with the font and style (-1 the font itself) in the colour;
// answers the scroll limit: the text's bottom - the control's height + 20.
// A control starts with its own name in interface font 0, white.
int16_t set_scrolling_text(dialog_record* dialog, int16_t id, int16_t style,
                           const rgb_color* color, int16_t font, const char* text);

// One pixel up; finished once the position passed the limit + 60.
void scroll_text_step(dialog_record* dialog, int16_t id);

// Fade 0 (full) to 0xffff: brightness 255 - fade / 256.
void set_scrolling_text_fade(dialog_record* dialog, int16_t id, int32_t fade);

// Both answer true for an id without a scrolling text, so that a screen
// whose data lacks it never waits for it.
bool scrolling_text_finished(dialog_record* dialog, int16_t id);
bool scrolling_text_dismissed(dialog_record* dialog, int16_t id);

// The fade (0 to 256) of row y of a window height rows high at brightness
// 0 to 255: the top 19 and the bottom 20 rows fade out towards the edges.
int32_t scrolling_text_row_fade(int32_t y, int32_t height, int32_t brightness);

// Draws the window of the mask starting at mask row position into the
// rectangle of a screen-format bitmap (clipped to it), fading each row as
// above: mask byte 0 writes the colour, 255 leaves the pixel, others blend
// at level byte / 16, weakened where the fade is below 256.
void draw_scrolling_text_mask(bitmap_data* target, const rectangle2d* bounds,
                              const bitmap_data* mask, int32_t position, int32_t brightness,
                              const rgb_color* color);
