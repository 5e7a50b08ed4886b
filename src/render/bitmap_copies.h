// Bitmap copies: everything 2D that is not a line, a fill or text. copy_bitmap
// draws a bitmap into another with clipping, colour-table lookup of indexed
// pixels, format conversion, transparency (index 0), per-pixel alpha of
// alpha-index pixels, blending and half size; the shape routines place one
// frame of a collection sequence in a rectangle, or build a scalable frame
// out of nine. Used by the interface, the dialogs and the overhead map.
//
// Colour tables hold one pixel value per colour index, four bytes each (the
// low two for a 16-bit target), as build_collection_color_table makes them.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "shapes/bitmaps.h"

// Draws source with its top-left corner at point, clipped to the target and
// to clip (when not null). Half size when exactly one of the two bitmaps is
// a half-resolution one. Alpha 0 is opaque; otherwise level alpha >> 12 of
// tables blends (null tables: transparency table 0). A combination of target
// and source without a copy mode draws nothing.
void copy_bitmap(bitmap_data* target, point2d point, const bitmap_data* source,
                 const rectangle2d* clip, const uint32_t* color_table, uint16_t alpha,
                 const void* tables);

enum : uint32_t
{
    shape_align_left = 0x1, // without left or right: centred across
    shape_align_right = 0x2,
    shape_align_top = 0x4, // without top or bottom: centred down
    shape_align_bottom = 0x8,
    shape_align_registration_point = 0x10, // the registration point, not the centre
    shape_caller_color_table = 0x20,       // use color_table, else the collection's palette
    shape_return_drawn_rectangle = 0x40    // rectangle becomes the rectangle drawn
};

// One frame of (collection, sequence, view, frame) placed in rectangle by
// the flags, margin pixels from the edges it is aligned to; the collection's
// colour table is built for the call unless the caller gives one. The
// transparency selector picks transparency table 0 or 1.
void draw_shape_in_rectangle(bitmap_data* target, int16_t collection, int16_t sequence,
                             int16_t view, int16_t frame, rectangle2d* rectangle,
                             const rectangle2d* clip, const uint32_t* color_table, uint16_t alpha,
                             int16_t transparency_selector, uint32_t flags, int16_t margin);

// A frame scaled to rectangle out of the first nine frames of the sequence:
// frame 0 tiles the interior, 1 to 4 are the top-left, top-right,
// bottom-left and bottom-right corners, 5 to 8 the top, left, bottom and
// right edges. Every copy is clipped to rectangle and clip.
void draw_nine_piece_shape_in_rectangle(bitmap_data* target, int16_t collection, int16_t sequence,
                                        int16_t view, const rectangle2d* rectangle,
                                        const rectangle2d* clip, uint16_t alpha,
                                        int16_t transparency_selector);
