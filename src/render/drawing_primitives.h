// 2D drawing: rectangle arithmetic and the primitives that draw into bitmaps
// (filled and framed rectangles, lines, polygons), the pixel addressing every
// 2D routine shares and the 2x pixel doubling that presents half-resolution
// buffers. Used by the interface, the screen and the renderer's overlays.
//
// Targets are bitmaps in the screen's formats 0 (5-5-5), 1 (5-6-5) and 2
// (32-bit); lines also draw on 8-bit targets, where the colour's red word is
// the index. Every call is clipped to the bitmap and to the optional clip
// rectangle. A target with run-length rows or alpha-index pixels (flags 0x4,
// 0x8, 0x10, 0x80), in an accelerated device's format, or null is never
// written. Alpha 0 is opaque; otherwise level alpha >> 12 of the 16-level
// transparency table blends the colour in (null tables: transparency table 0).
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "shapes/bitmaps.h"
#include "shapes/colors.h"

// ---- Rectangles and points (no drawing) ----

// The arguments are in left, top, right, bottom order.
void set_rectangle(rectangle2d* rectangle, int16_t left, int16_t top, int16_t right,
                   int16_t bottom);
void set_point(point2d* point, int16_t x, int16_t y);

int16_t rectangle_width(const rectangle2d* rectangle);
int16_t rectangle_height(const rectangle2d* rectangle);

// Moves all four sides by (dx, dy).
void offset_rectangle(rectangle2d* rectangle, int16_t dx, int16_t dy);
// Moves the sides in by dx and dy (out for negative values).
void inset_rectangle(rectangle2d* rectangle, int16_t dx, int16_t dy);
// The overlap of a and b in out; false with out zeroed when they do not
// overlap.
bool intersect_rectangles(const rectangle2d* a, const rectangle2d* b, rectangle2d* out);
// Whether the point lies in the rectangle, right and bottom excluded.
bool point_in_rectangle(const rectangle2d* rectangle, const point2d* point);

enum : int16_t
{
    align_centred = 0,      // centred on both axes
    align_centred_high = 1, // centred across, a third of the free height above
};
// out is rectangle moved into container by mode (other modes: unmoved); the
// size is kept and halves and thirds truncate toward zero.
void align_rectangle(const rectangle2d* container, const rectangle2d* rectangle, rectangle2d* out,
                     int16_t mode);

// The address of pixel (x, y) of a plain bitmap.
uint8_t* get_pixel_address(const bitmap_data* bitmap, int16_t x, int16_t y);

// The bitmap's bounds intersected with clip (when not null); false when
// nothing remains.
bool get_drawing_clip_region(const bitmap_data* bitmap, const rectangle2d* clip,
                             rectangle2d* region);

// ---- Drawing ----

// tables: a transparency table (16 levels of 32 × 32 bytes), used when alpha
// is not 0.
void fill_rectangle(bitmap_data* bitmap, const rgb_color* color, const rectangle2d* rectangle,
                    const rectangle2d* clip, uint16_t alpha, const void* tables);

// Both end points are drawn; only the points inside the clip are plotted.
void draw_line(bitmap_data* bitmap, const rgb_color* color, uint16_t alpha, const void* tables,
               const rectangle2d* clip, point2d from, point2d to);

// The rectangle's outermost pixels; an empty rectangle draws nothing.
void frame_rectangle(bitmap_data* bitmap, const rgb_color* color, const rectangle2d* rectangle,
                     const rectangle2d* clip, uint16_t alpha, const void* tables);

// Lines from each point to the next and from the last back to the first.
void frame_polygon(bitmap_data* bitmap, const rgb_color* color, const rectangle2d* clip,
                   uint16_t alpha, const void* tables, const point2d* points, int16_t count);

// Even-odd scan conversion of the closed polygon.
void fill_polygon(bitmap_data* bitmap, const rgb_color* color, const rectangle2d* clip,
                  uint16_t alpha, const void* tables, const point2d* points, int16_t count);

// Every source pixel becomes 2 × 2 destination pixels (16- and 32-bit
// pixels of one depth), cut to the destination. The source may lie in the
// bottom-right part of the destination's own pixels (doubling in place).
void double_bitmap(const bitmap_data* source, bitmap_data* destination);
