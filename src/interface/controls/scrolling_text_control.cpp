/*
 * Draws a long text once into an 8-bit mask and shows a control-high window of that mask, so that
 * scrolling never lays the text out again. Creating the control with a name, or setting a text,
 * renders the mask and works out the scroll limit; each later step only moves the position and
 * asks for a redraw. The draw message turns mask bytes into blend levels row by row, weakened by
 * the edge fade and the whole text's brightness. A click or key sets one flag and scrolling past
 * the limit sets another, and callers poll both through the query functions.
 */
#include "interface/controls/scrolling_text_control.h"

#include <cstring>

#include "base/memory_blocks.h"
#include "interface/controls/control_data.h"
#include "interface/interface.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "render/pixel_blending.h"
#include "shapes/table_builders.h"

static constexpr uint32_t scrolling_text_signature = 0xc0deface;
// Nineteen rows at the top and twenty at the bottom give the same ramp: row 19 from the top would
// compute 20 * 256 / 20 = 256, already full, and the first of the bottom twenty computes 256 too.
static constexpr int32_t  faded_top_rows = 19;
static constexpr int32_t  faded_bottom_rows = 20;
static constexpr int32_t  limit_margin = 20;  // the limit lies this far below the text's bottom
static constexpr int32_t  finish_distance = 60; // scrolled past the limit: finished
static constexpr int16_t  full_brightness = 255;

// The block owns name and mask and releases both on dispose. Text is borrowed: it points either at
// name or at the string last given to set_scrolling_text, so it must not be freed through this
// field.
struct scrolling_text_data
{
    uint32_t     signature;
    const char*  text;
    char*        name; // the control's name, its first text
    int16_t      font;
    rgb_color    color;
    int16_t      style;
    // Negative while the text is still below the window; create starts it at minus the control's
    // height.
    int16_t      position; // mask row shown at the control's top
    int16_t      limit;
    // 0 to 255. Drawing scales by brightness / 256, and the rounding in fill_mask_levels makes 255
    // look the same as undimmed.
    int16_t      brightness;
    // Both flags are only ever set. Giving the control a new text clears neither of them and does
    // not rewind the position.
    bool         dismissed;
    bool         finished;
    bitmap_data* mask; // null: nothing to draw
};

static scrolling_text_data* find_scrolling_text(dialog_record* dialog, int16_t id)
{
    return find_kind_data<scrolling_text_data>(dialog, id, scrolling_text_signature);
}

static void dispose_mask(scrolling_text_data* data)
{
    if (data->mask)
        dispose_bitmap(data->mask);
    data->mask = nullptr;
}

// Renders the text into a new mask as wide as the control; answers the
// limit. Text below the mask's last row is cut.
static int16_t render_scrolling_text(scrolling_text_data* data, const rectangle2d* bounds)
{
    // The old mask goes first, so an empty text, a control without width or a failed allocation
    // leaves no mask and the draw message paints nothing.
    dispose_mask(data);
    const int16_t width = static_cast<int16_t>(bounds->right - bounds->left);
    const int16_t height = static_cast<int16_t>(bounds->bottom - bounds->top);
    int32_t       bottom = 0;
    if (data->text && data->text[0] && width > 0) {
        data->mask = new_bitmap(width, scrolling_text_mask_rows, width, pixel_format_8_index, 0);
        if (data->mask) {
            for (int32_t row = 0; row < scrolling_text_mask_rows; row++)
                std::memset(bitmap_row_address(data->mask, row), 255, static_cast<size_t>(width));
            rectangle2d area = {0, 0, scrolling_text_mask_rows, width};
            point2d     pen = {0, 0};
            draw_text(data->mask, &pen, &area, nullptr, data->font, data->style, &rgb_white,
                      data->text, text_wrapped, 0);
            // The pen ends on the last line's baseline, relative to the
            // first's, which lies an ascent below the top.
            bottom = pen.y + get_font_line_height(data->font);
            // Rows past the mask do not exist, so the limit must not count them.
            if (bottom > scrolling_text_mask_rows)
                bottom = scrolling_text_mask_rows;
        }
    }
    // With a text bottom of 400 and a height of 200 the limit is 220: there the text's bottom sits
    // at window row 180, just above the 20 faded rows. Without a text the bottom is 0 and the
    // limit is 20 - height, so an empty control still finishes after some steps.
    data->limit = static_cast<int16_t>(bottom - height + limit_margin);
    return data->limit;
}

int32_t scrolling_text_row_fade(int32_t y, int32_t height, int32_t brightness)
{
    int32_t fade = 256;
    // Row 0 gets 1 * 256 / 20 = 12 and row 9 gets 128, so even the outermost row keeps a trace of
    // ink at full brightness.
    if (y < faded_top_rows)
        fade = (y + 1) * 256 / 20;
    // In a window 200 high, row 180 gets 256 and row 199 gets 12. The lower of the two fades
    // counts, which matters in windows so short that the top and bottom ramps overlap.
    if (y >= height - faded_bottom_rows) {
        const int32_t bottom_fade = (height - y) * 256 / 20;
        if (bottom_fade < fade)
            fade = bottom_fade;
    }
    if (brightness != 256)
        fade = fade * brightness / 256;
    return fade;
}

namespace {

constexpr int8_t leave_pixel = -1;
constexpr int8_t write_color = 0;

// What each mask byte does at one fade: level 0 writes the colour (the
// tables' level 0 is the source itself), 15 and 255 leave the pixel.
void fill_mask_levels(int8_t levels[256], int32_t fade)
{
    for (int32_t value = 0; value < 256; value++) {
        // The high four bits choose the level: bytes 0 to 15 give level 0, full ink, and 240 to
        // 254 give 15, no ink.
        int32_t level = value == 255 ? 15 : value >> 4;
        if (value != 255 && fade < 256)
            level = 15 - ((15 - level) * fade + 128) / 256;
        levels[value] = level >= 15 ? leave_pixel : static_cast<int8_t>(level);
    }
}

template <int16_t format>
void draw_mask_rows(bitmap_data* target, const rectangle2d& region, const rectangle2d* bounds,
                    const bitmap_data* mask, int32_t position, int32_t brightness,
                    uint32_t pixel, const uint8_t* tables)
{
    using screen = screen_format<format>;
    using value = typename screen::pixel;
    // The height comes from the control's rectangle, not the clipped region, so clipping does not
    // shift the edge fades.
    const int32_t height = bounds->bottom - bounds->top;
    int8_t        levels[256];
    // No row that gets as far as the comparison has a fade below 1, so -1 forces the table to be
    // built for the first one.
    int32_t       levels_fade = -1;
    for (int32_t row = region.top; row < region.bottom; row++) {
        const int32_t y = row - bounds->top;
        // At position -200 in a window 200 high the last row maps to mask row -1 and nothing
        // shows; one step later it maps to row 0 and the text enters from below.
        const int32_t mask_row = position + y;
        if (mask_row < 0 || mask_row >= mask->height)
            continue;
        const int32_t fade = scrolling_text_row_fade(y, height, brightness);
        if (fade <= 0)
            continue;
        // Rows between the two ramps share one fade, so the 256 entries are rebuilt only when the
        // fade changes.
        if (fade != levels_fade) {
            fill_mask_levels(levels, fade);
            levels_fade = fade;
        }
        // The clip may cut columns off the left, and the mask must be entered at the same offset
        // to keep the text in place.
        const uint8_t* source = bitmap_row_address(mask, mask_row) + (region.left - bounds->left);
        value* out = reinterpret_cast<value*>(bitmap_row_address(target, row)) + region.left;
        for (int32_t x = 0; x < region.right - region.left; x++) {
            const int8_t level = levels[source[x]];
            if (level == leave_pixel)
                continue;
            out[x] = level == write_color
                         ? static_cast<value>(pixel)
                         : screen::blend(pixel, out[x], tables + level * transparency_level_size);
        }
    }
}

} // namespace

void draw_scrolling_text_mask(bitmap_data* target, const rectangle2d* bounds,
                              const bitmap_data* mask, int32_t position, int32_t brightness,
                              const rgb_color* color)
{
    const uint8_t* tables = transparency_level_table(nullptr, 0);
    if (!mask || !tables || !bitmap_accepts_drawing(target))
        return;
    // The mask is as wide as the control was when the text was rendered.
    rectangle2d shown = *bounds;
    // A control that has grown wider since then would otherwise read past the end of the mask's
    // rows.
    if (shown.right - shown.left > mask->width)
        shown.right = static_cast<int16_t>(shown.left + mask->width);
    rectangle2d region;
    if (!get_drawing_clip_region(target, &shown, &region))
        return;
    const uint32_t pixel =
        pack_pixel_color(target->pixel_format, color->red, color->green, color->blue, true);
    switch (target->pixel_format) {
    case pixel_format_16_555:
        draw_mask_rows<pixel_format_16_555>(target, region, bounds, mask, position, brightness,
                                            pixel, tables);
        break;
    case pixel_format_16_565:
        draw_mask_rows<pixel_format_16_565>(target, region, bounds, mask, position, brightness,
                                            pixel, tables);
        break;
    // Whatever else passes bitmap_accepts_drawing is written as 32-bit pixels.
    default:
        draw_mask_rows<pixel_format_32>(target, region, bounds, mask, position, brightness, pixel,
                                        tables);
        break;
    }
}

static intptr_t create_scrolling_text(const control_create_parameters* parameters)
{
    auto* data = new_kind_data<scrolling_text_data>();
    if (!data)
        return 0;
    data->signature = scrolling_text_signature;
    data->font = get_interface_font(0);
    data->color = rgb_white;
    data->style = -1;
    data->brightness = full_brightness;
    const rectangle2d& bounds = parameters->definition->bounds;
    // Minus the height: the mask's first row starts just below the control's bottom edge.
    data->position = static_cast<int16_t>(bounds.top - bounds.bottom);
    const size_t length = parameters->name ? std::strlen(parameters->name) : 0;
    if (length > 0) {
        data->name = static_cast<char*>(allocate_block(static_cast<int64_t>(length + 1)));
        // If this allocation fails, the control is still created, only without a text.
        if (data->name) {
            std::memcpy(data->name, parameters->name, length + 1);
            data->text = data->name;
            render_scrolling_text(data, &bounds);
        }
    }
    return reinterpret_cast<intptr_t>(data);
}

intptr_t scrolling_text_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                        void* parameter)
{
    switch (message) {
    case control_message_create:
        return create_scrolling_text(static_cast<control_create_parameters*>(parameter));
    // The block comes from the parameters here, not from a lookup. Mask and name are released
    // before the default handler runs; text is left alone because it is either name or the
    // caller's.
    case control_message_dispose: {
        auto* data = static_cast<scrolling_text_data*>(
            static_cast<control_dispose_parameters*>(parameter)->data);
        if (data) {
            dispose_mask(data);
            if (data->name)
                free_block(data->name);
        }
        return default_control_handler(message, dialog, id, parameter);
    }
    // Both only mark the text dismissed and close nothing. A key is answered with 1 even if the
    // data is not found, while a click goes on to the default handler.
    case control_message_click:
    case control_message_key:
        if (scrolling_text_data* data = find_scrolling_text(dialog, id))
            data->dismissed = true;
        return message == control_message_key
                   ? 1
                   : default_control_handler(message, dialog, id, parameter);
    case control_message_focus:
        return 1;
    case control_message_draw: {
        const scrolling_text_data* data = find_scrolling_text(dialog, id);
        if (data && data->mask) {
            rectangle2d bounds;
            get_dialog_control_rect(dialog, id, &bounds);
            draw_scrolling_text_mask(static_cast<control_draw_parameters*>(parameter)->bitmap,
                                     &bounds, data->mask, data->position, data->brightness,
                                     &data->color);
        }
        return 0;
    }
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

// Font, style and text must be stored before rendering, which reads them from the data. The colour
// is no part of the mask and is applied at each draw, so null simply keeps the present one. The
// position stays where it was.
int16_t set_scrolling_text(dialog_record* dialog, int16_t id, int16_t style,
                           const rgb_color* color, int16_t font, const char* text)
{
    scrolling_text_data* data = find_scrolling_text(dialog, id);
    if (!data)
        return 0;
    data->style = style;
    if (color)
        data->color = *color;
    data->font = font;
    data->text = text;
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    int16_t limit = render_scrolling_text(data, &bounds);
    invalidate_dialog_control(dialog, id);
    return limit;
}

void scroll_text_step(dialog_record* dialog, int16_t id)
{
    scrolling_text_data* data = find_scrolling_text(dialog, id);
    if (!data)
        return;
    // Tested before the move: with a limit of 220 the flag is set by the step that finds the
    // position at 281.
    if (data->position > data->limit + finish_distance)
        data->finished = true;
    // Stopping at the largest value keeps a control that is stepped on and on from wrapping to a
    // negative position and showing its text again.
    if (data->position < INT16_MAX)
        data->position++;
    invalidate_dialog_control(dialog, id);
}

void set_scrolling_text_fade(dialog_record* dialog, int16_t id, int32_t fade)
{
    scrolling_text_data* data = find_scrolling_text(dialog, id);
    if (!data)
        return;
    if (fade < 0)
        fade = 0;
    if (fade > 0xffff)
        fade = 0xffff;
    // The clamps above keep this within 0 to 255: fade 0x8000 gives 255 - 128 = 127, and 0xffff
    // gives 0, where every row is skipped.
    data->brightness = static_cast<int16_t>(full_brightness - fade / 256);
    invalidate_dialog_control(dialog, id);
}

bool scrolling_text_finished(dialog_record* dialog, int16_t id)
{
    const scrolling_text_data* data = find_scrolling_text(dialog, id);
    return !data || data->finished;
}

bool scrolling_text_dismissed(dialog_record* dialog, int16_t id)
{
    const scrolling_text_data* data = find_scrolling_text(dialog, id);
    return !data || data->dismissed;
}
