// The frames the list and text controls share: the dark translucent box
// behind a list or a field, and the two-line focus frame around it.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "shapes/colors.h"
#include "shapes/bitmaps.h"

// An outline in black at alpha 0x8000 and the inside in black at 0x5555,
// through transparency table 0.
void draw_control_dark_box(bitmap_data* bitmap, const rectangle2d* bounds);

// The bounds grown by 4 outlined in black at alpha 0x8000, grown by 3 in
// opaque black.
void draw_control_focus_frame(bitmap_data* bitmap, const rectangle2d* bounds);

// Draws frame of the collection's sequence (view -1: frames through every
// view) placed in rectangle by the shape flags, with a caller's colour table
// when given; nothing, and false, when the collection lacks the sequence or
// the sequence that frame. Frames named by data from peers go through here.
bool draw_collection_frame(bitmap_data* bitmap, int16_t collection, int16_t sequence, int32_t frame,
                           const rectangle2d* rectangle, const rectangle2d* clip,
                           const uint32_t* color_table, uint16_t alpha, uint32_t shape_flags);

// The size of frame 0 of the sequence; false when it has none.
bool get_collection_frame_size(int16_t collection, int16_t sequence, int16_t* width, int16_t* height);

// The same, recoloured with the hue colours (none when count is 0).
bool draw_tinted_collection_frame(bitmap_data* bitmap, int16_t collection, int16_t sequence, int32_t frame,
                                  const rectangle2d* rectangle, const rectangle2d* clip, const rgb_color* colors,
                                  int16_t color_count, uint16_t alpha, uint32_t shape_flags);
