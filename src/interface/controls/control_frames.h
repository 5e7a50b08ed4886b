// The frames the list and text controls share: the dark translucent box
// behind a list or a field, and the two-line focus frame around it.
#pragma once

#include "base/world_types.h"
#include "shapes/bitmaps.h"

// An outline in black at alpha 0x8000 and the inside in black at 0x5555,
// through transparency table 0.
void draw_control_dark_box(bitmap_data* bitmap, const rectangle2d* bounds);

// The bounds grown by 4 outlined in black at alpha 0x8000, grown by 3 in
// opaque black.
void draw_control_focus_frame(bitmap_data* bitmap, const rectangle2d* bounds);
