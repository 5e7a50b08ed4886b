#include "render/drawing_primitives.h"

#include "base/stand_ins.h"

int16_t rectangle_width(const rectangle2d* rectangle)
{
    return static_cast<int16_t>(rectangle->right - rectangle->left);
}

int16_t rectangle_height(const rectangle2d* rectangle)
{
    return static_cast<int16_t>(rectangle->bottom - rectangle->top);
}

void offset_rectangle(rectangle2d* rectangle, int16_t dx, int16_t dy)
{
    rectangle->left = static_cast<int16_t>(rectangle->left + dx);
    rectangle->right = static_cast<int16_t>(rectangle->right + dx);
    rectangle->top = static_cast<int16_t>(rectangle->top + dy);
    rectangle->bottom = static_cast<int16_t>(rectangle->bottom + dy);
}

void inset_rectangle(rectangle2d* rectangle, int16_t dx, int16_t dy)
{
    rectangle->left = static_cast<int16_t>(rectangle->left + dx);
    rectangle->right = static_cast<int16_t>(rectangle->right - dx);
    rectangle->top = static_cast<int16_t>(rectangle->top + dy);
    rectangle->bottom = static_cast<int16_t>(rectangle->bottom - dy);
}

bool point_in_rectangle(const rectangle2d* rectangle, const point2d* point)
{
    return point->x >= rectangle->left && point->x < rectangle->right &&
           point->y >= rectangle->top && point->y < rectangle->bottom;
}

void fill_rectangle(bitmap_data*, const rgb_color*, const rectangle2d*, const rectangle2d*,
                    uint16_t, const void*)
{
    announce_stand_in_call("drawing_primitives", "fill_rectangle");
}
