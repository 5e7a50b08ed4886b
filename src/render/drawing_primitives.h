// 2D drawing: rectangle arithmetic and the primitives that draw into bitmaps
// (filled and framed rectangles, lines, polygons), used by the interface, the
// screen and the renderer's overlays.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "game/players.h"
#include "render/render.h"

int16_t rectangle_width(const rectangle2d* rectangle);
int16_t rectangle_height(const rectangle2d* rectangle);

// Moves all four sides by (dx, dy).
void offset_rectangle(rectangle2d* rectangle, int16_t dx, int16_t dy);
// Moves the sides in by dx and dy (out for negative values).
void inset_rectangle(rectangle2d* rectangle, int16_t dx, int16_t dy);
// Whether the point lies in the rectangle, right and bottom excluded.
bool point_in_rectangle(const rectangle2d* rectangle, const point2d* point);

// Fills the rectangle, clipped to clip, with the colour at the alpha (0
// opaque) through the colour tables.
void fill_rectangle(bitmap_data* bitmap, const rgb_color* color, const rectangle2d* rectangle,
                    const rectangle2d* clip, uint16_t alpha, const void* tables);
