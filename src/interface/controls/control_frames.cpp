/*
 * Draws translucent outlines and boxes, and the art of collections, onto a bitmap for the
 * controls. The collection functions share one existence check and answer false, with nothing
 * drawn, when the sequence or frame is absent, so a caller can fall back to something else. The
 * tinted form wraps the plain one and owns the colour table it builds for the length of the call.
 */
#include "interface/controls/control_frames.h"

#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"

static const rgb_color black = {0, 0, 0, 0};

void draw_control_dark_box(bitmap_data* bitmap, const rectangle2d* bounds)
{
    frame_rectangle(bitmap, &black, bounds, nullptr, 0x8000, get_transparency_table(0));
    rectangle2d inside = *bounds;
    // Starting one pixel in keeps the fill off the outermost pixels, which the outline has already
    // darkened.
    inset_rectangle(&inside, 1, 1);
    fill_rectangle(bitmap, &black, &inside, nullptr, 0x5555, get_transparency_table(0));
}

void draw_control_focus_frame(bitmap_data* bitmap, const rectangle2d* bounds)
{
    rectangle2d outer = *bounds;
    // A negative inset grows the rectangle: a left edge at 10 goes to 6 here and to 7 for the
    // inner line.
    inset_rectangle(&outer, -4, -4);
    frame_rectangle(bitmap, &black, &outer, nullptr, 0x8000, get_transparency_table(0));
    rectangle2d inner = *bounds;
    inset_rectangle(&inner, -3, -3);
    frame_rectangle(bitmap, &black, &inner, nullptr, 0, nullptr);
}

static bool sequence_has_frame(int16_t collection, int16_t sequence, int32_t frame)
{
    // The sign tests and the sequence range come first, so frame counts are asked only of a
    // sequence that exists.
    return collection >= 0 && sequence >= 0 && frame >= 0 &&
           sequence < get_collection_sequence_count(collection) &&
           frame < get_sequence_counts(collection, sequence, sequence_count_frames_times_views);
}

bool draw_collection_frame(bitmap_data* bitmap, int16_t collection, int16_t sequence, int32_t frame,
                           const rectangle2d* rectangle, const rectangle2d* clip,
                           const uint32_t* color_table, uint16_t alpha, uint32_t shape_flags)
{
    if (!sequence_has_frame(collection, sequence, frame))
        return false;
    rectangle2d place = *rectangle;
    draw_shape_in_rectangle(bitmap, collection, sequence, -1, static_cast<int16_t>(frame), &place, clip,
                            color_table, alpha, 0,
                            shape_flags | (color_table ? uint32_t{shape_caller_color_table} : 0u), 0);
    return true;
}

bool get_collection_frame_size(int16_t collection, int16_t sequence, int16_t* width, int16_t* height)
{
    if (!sequence_has_frame(collection, sequence, 0))
        return false;
    bitmap_data* bitmap = get_sequence_bitmap(collection, sequence, -1, 0, nullptr, nullptr);
    if (!bitmap)
        return false;
    *width = bitmap->width;
    *height = bitmap->height;
    return true;
}

bool draw_tinted_collection_frame(bitmap_data* bitmap, int16_t collection, int16_t sequence, int32_t frame,
                                  const rectangle2d* rectangle, const rectangle2d* clip, const rgb_color* colors,
                                  int16_t color_count, uint16_t alpha, uint32_t shape_flags)
{
    if (!sequence_has_frame(collection, sequence, frame))
        return false;
    // Built after the check, so the early return has no table to free; with no colours the null
    // table draws the frame untinted.
    uint32_t* table = color_count > 0 ? build_collection_color_table(collection, colors, true) : nullptr;
    draw_collection_frame(bitmap, collection, sequence, frame, rectangle, clip, table, alpha, shape_flags);
    if (table)
        dispose_collection_color_table(table);
    return true;
}
