/*
 * Keeps one picture for a dialog control and paints it in the middle of the control's rectangle.
 * The handler makes the control's record on create and frees the pixels on dispose. Both setters
 * end in show_snapshot, which takes over a pixel block, swaps it to machine order and asks for a
 * redraw. Drawing converts the picture into a temporary bitmap in the screen's format, so the kept
 * pixels stay unchanged.
 */
#include "interface/snapshot_control.h"

#include <cstring>

#include "base/memory_blocks.h"
#include "game/recording.h"
#include "interface/controls/control_data.h"
#include "render/bitmap_copies.h"
#include "render/screen.h"
#include "shapes/bitmaps.h"
#include "shapes/shading_tables.h"

static constexpr uint32_t snapshot_signature = 'snap';

struct snapshot_data
{
    uint32_t signature;
    void*    pixels; // machine order; null: nothing shown
    int16_t  width;
    int16_t  height;
    int16_t  format;
};

static snapshot_data* find_snapshot(dialog_record* dialog, int16_t id)
{
    return find_kind_data<snapshot_data>(dialog, id, snapshot_signature);
}

// Resetting the pointer matters: dispose and the next show_snapshot both come through here and
// would otherwise free the same block again.
static void clear_snapshot(snapshot_data* snapshot)
{
    if (snapshot->pixels)
        free_block(snapshot->pixels);
    snapshot->pixels = nullptr;
}

static int16_t snapshot_pixel_bytes(int16_t format)
{
    return format == pixel_format_32 ? 4 : 2;
}

// A pixel of any screen format in the screen's format.
static void convert_pixel(const uint8_t* in, int16_t from, uint8_t* out, int16_t to)
{
    uint8_t rgb[3];
    read_screen_pixel(in, from, rgb);
    if (to == pixel_format_32) {
        uint32_t pixel = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
        std::memcpy(out, &pixel, sizeof pixel);
        return;
    }
    // Each channel loses its low bits. Red 255, green 128, blue 8 become 31, 16, 1 and so 0x7E01
    // in 555; in 565 green keeps six bits, 32, giving 0xFC01.
    uint16_t pixel = to == pixel_format_16_555
                         ? static_cast<uint16_t>((rgb[0] >> 3) << 10 | (rgb[1] >> 3) << 5 | rgb[2] >> 3)
                         : static_cast<uint16_t>((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3);
    std::memcpy(out, &pixel, sizeof pixel);
}

// A thumbnail holds 2-byte pixels even on a 32-bit screen: it is turned
// into the screen's format for drawing, never read as if it were in it.
static void draw_snapshot(const snapshot_data* snapshot, bitmap_data* target,
                          const rectangle2d* bounds)
{
    int16_t screen_format = get_shapes_pixel_format();
    int16_t screen_bytes = bytes_per_pixel_of_format(screen_format);
    // convert_pixel writes two or four bytes, so a screen with another pixel size gets no picture.
    if (screen_bytes != 2 && screen_bytes != 4)
        return;
    bitmap_data* picture =
        new_bitmap(snapshot->width, snapshot->height,
                   static_cast<int16_t>(snapshot->width * screen_bytes), screen_format, 0);
    if (!picture)
        return;
    const auto* in = static_cast<const uint8_t*>(snapshot->pixels);
    int16_t     in_bytes = snapshot_pixel_bytes(snapshot->format);
    for (int16_t row = 0; row < snapshot->height; row++) {
        uint8_t* out = bitmap_row_address(picture, row);
        // The kept rows have no padding: at width 64 with 2-byte pixels, row 2, column 3 starts at
        // byte (2 * 64 + 3) * 2 = 262.
        for (int16_t column = 0; column < snapshot->width; column++)
            convert_pixel(in + (int32_t{row} * snapshot->width + column) * in_bytes,
                          snapshot->format, out + column * screen_bytes, screen_format);
    }
    // With bounds from 10 to 110 and a width of 60 the left edge is (120 - 60) / 2 = 30, leaving
    // 20 on either side. A picture wider than the bounds can start left of them.
    point2d corner = {
        static_cast<int16_t>((bounds->left + bounds->right - snapshot->width) / 2),
        static_cast<int16_t>((bounds->top + bounds->bottom - snapshot->height) / 2)};
    copy_bitmap(target, corner, picture, bounds, nullptr, 0, nullptr);
    dispose_bitmap(picture);
}

intptr_t snapshot_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                  void* parameter)
{
    switch (message) {
    case control_message_create: {
        auto* snapshot = new_kind_data<snapshot_data>();
        if (snapshot)
            snapshot->signature = snapshot_signature;
        return reinterpret_cast<intptr_t>(snapshot);
    }
    case control_message_dispose: {
        auto* snapshot = static_cast<snapshot_data*>(
            static_cast<control_dispose_parameters*>(parameter)->data);
        // The pixels are a block apart from the record, so they are freed before the default
        // handler takes the message.
        if (snapshot)
            clear_snapshot(snapshot);
        return default_control_handler(message, dialog, id, parameter);
    }
    case control_message_draw: {
        const snapshot_data* snapshot = find_snapshot(dialog, id);
        if (snapshot && snapshot->pixels) {
            rectangle2d bounds;
            get_dialog_control_rect(dialog, id, &bounds);
            draw_snapshot(snapshot, static_cast<control_draw_parameters*>(parameter)->bitmap,
                          &bounds);
        }
        return 0;
    }
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

// Keeps the pixels (machine order) and redraws; null or a bad size shows
// nothing.
static void show_snapshot(dialog_record* dialog, int16_t id, void* pixels, int16_t width,
                          int16_t height, int16_t format)
{
    // Owns pixels from the call on: they end up in the record or, when the control has no record,
    // are freed here.
    snapshot_data* snapshot = find_snapshot(dialog, id);
    if (!snapshot) {
        if (pixels)
            free_block(pixels);
        return;
    }
    clear_snapshot(snapshot);
    if (pixels) {
        // Swaps the block in place. set_snapshot_pixels hands over a copy, which leaves its
        // caller's pixels unchanged.
        byte_swap_snapshot(pixels, width, height, format);
        snapshot->pixels = pixels;
        snapshot->width = width;
        snapshot->height = height;
        snapshot->format = format;
    }
    invalidate_dialog_control(dialog, id);
}

void set_snapshot_from_tag(dialog_record* dialog, int16_t id, int32_t tag_index)
{
    int16_t width = 0, height = 0, format = 0;
    void*   pixels =
        tag_index == -1 ? nullptr : read_saved_game_preview(tag_index, &width, &height, &format);
    show_snapshot(dialog, id, pixels, width, height, format);
}

void set_snapshot_pixels(dialog_record* dialog, int16_t id, const void* pixels, int16_t width,
                         int16_t height, int16_t format)
{
    void* copy = nullptr;
    // Input refused here leaves copy null, which still reaches show_snapshot and takes away the
    // old picture.
    if (pixels && width > 0 && height > 0 && format >= pixel_format_16_555 &&
        format <= pixel_format_32) {
        // Computed in 64 bits: 32767 by 32767 at 4 bytes a pixel is 4294705156, too much for a
        // signed 32-bit value.
        int64_t size = int64_t{width} * height * snapshot_pixel_bytes(format);
        copy = allocate_block(size);
        if (copy)
            std::memcpy(copy, pixels, static_cast<size_t>(size));
    }
    show_snapshot(dialog, id, copy, width, height, format);
}
