#include "interface/controls/control_frames.h"

#include "render/drawing_primitives.h"
#include "shapes/shading_tables.h"

static const rgb_color black = {0, 0, 0, 0};

void draw_control_dark_box(bitmap_data* bitmap, const rectangle2d* bounds)
{
    frame_rectangle(bitmap, &black, bounds, nullptr, 0x8000, get_transparency_table(0));
    rectangle2d inside = *bounds;
    inset_rectangle(&inside, 1, 1);
    fill_rectangle(bitmap, &black, &inside, nullptr, 0x5555, get_transparency_table(0));
}

void draw_control_focus_frame(bitmap_data* bitmap, const rectangle2d* bounds)
{
    rectangle2d outer = *bounds;
    inset_rectangle(&outer, -4, -4);
    frame_rectangle(bitmap, &black, &outer, nullptr, 0x8000, get_transparency_table(0));
    rectangle2d inner = *bounds;
    inset_rectangle(&inner, -3, -3);
    frame_rectangle(bitmap, &black, &inner, nullptr, 0, nullptr);
}
