/*
 * Implements the dialog controls that show or edit one value: number fields, sliders, gauges,
 * progress bars and colour pickers. On the create message a kind's handler allocates its data and
 * stamps it with a signature; later messages, and the public getters and setters, find that data
 * again by dialog, control id and signature. Clicks on the editable kinds change the stored value
 * and mark the control for redraw, and the draw message renders whatever is stored by then.
 * Dispose, and messages a kind has no case for, go to the default handler, which frees the data.
 */
#include "interface/controls/value_controls.h"

#include <algorithm>
#include <cstdio>

#include "base/world_math.h"
#include "game/game_data.h"
#include "interface/controls/control_data.h"
#include "interface/controls/control_frames.h"
#include "interface/controls/standard_controls.h"
#include "interface/interface.h"
#include "platform/shell_linux.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"

// Create stores one of these in the data and later lookups pass it again, so both sides must use
// the same constant for a kind.
constexpr uint32_t number_signature = 'zipp';
constexpr uint32_t slider_signature = 'slid';
constexpr uint32_t gauge_signature = 'sacc';
constexpr uint32_t progress_signature = 'prog';
constexpr uint32_t color_picker_signature = 'colr';
constexpr int16_t  number_arrows_sequence = 15;
constexpr int16_t  slider_thumb_sequence = 14;
constexpr int16_t  number_arrow_width = 20;
constexpr int32_t  step_interval = 15; // real ticks between steps while an arrow is held
constexpr int16_t  thumb_width = 16;
// Bar values are fractions of 256: a value of 64 fills a quarter of the width.
constexpr int32_t  full_bar = 256;
constexpr int32_t  maximum_shown_ticks = 179970; // 99:59
constexpr uint16_t half_alpha = 0x8000;

static const rgb_color black = {0, 0, 0, 0};

// Time stands at 0 while there is no game data, so click_number then sees no interval pass.
static int32_t real_tick_count()
{
    return current_game_data ? current_game_data->real_ticks.load() : 0;
}

// An inactive control is drawn with half alpha, an active one with 0. An id the dialog doesn't
// have counts as inactive.
static uint16_t control_alpha(dialog_record* dialog, int16_t id)
{
    return dialog_control_is_active(dialog, id) ? 0 : half_alpha;
}

// The rectangle is relative to the dialog's top left corner, the same origin as the mouse position
// that handle_mouse puts in the snapshots it sends, so the two can be compared directly.
static rectangle2d control_rectangle(dialog_record* dialog, int16_t id)
{
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    return bounds;
}

// ---- Number fields ----

enum : int16_t
{
    // draw_number hands these values straight to the shape drawing call, so renumbering them
    // changes the arrow art that appears.
    arrow_none = 0,
    arrow_up = 1,
    arrow_down = 2
};

// Once set_number_range has run, minimum <= value <= maximum holds, and step_number keeps it by
// clamping. The steps pointer refers to the caller's table, which disposing the control leaves
// alone.
struct number_data
{
    uint32_t           signature;
    // Compared with the current tick to pace repeated steps while an arrow is held.
    int32_t            last_step_tick;
    int16_t            arrow_part;
    int32_t            minimum;
    int32_t            maximum;
    int32_t            value;
    int16_t            collection;
    int16_t            sequence;
    int16_t            step_count;
    const number_step* steps;
    // The control's rectangle from before it grew to fit the arrows. Drawing lays out text and
    // arrows in it, while clicks test the grown rectangle.
    rectangle2d        arrow_bounds;
    number_formatter   formatter;
};

static void format_number(char* buffer, int32_t value)
{
    std::snprintf(buffer, 256, "%d", value);
}

void format_ticks_as_minutes_seconds(char* buffer, int32_t ticks)
{
    ticks = std::clamp(ticks, 0, maximum_shown_ticks);
    // At 30 ticks a second a minute is 1800 ticks: 2000 gives 1 minute and 200 left over, 200 / 30
    // is 6, so the text is "1:06". Part of a second is dropped.
    std::snprintf(buffer, 256, "%d:%02d", ticks / 1800, ticks % 1800 / 30);
}

static number_data* find_number(dialog_record* dialog, int16_t id)
{
    return find_kind_data<number_data>(dialog, id, number_signature);
}

// Takes the first table entry that covers the value, so thresholds must ascend. With {10, 1} and
// {60, 5}, a value of 10 going up steps by 5 to 15, but going down by 1 to 9, so a step down from
// a threshold uses the finer step below it. Values beyond the last threshold use the last entry's
// step, and without a table the step is 1.
static int32_t step_size(const number_data* number, bool up)
{
    if (!number->steps || number->step_count <= 0)
        return 1;
    for (int16_t entry = 0; entry < number->step_count; entry++) {
        int32_t threshold = number->steps[entry].threshold;
        if (number->value < threshold || (!up && number->value == threshold))
            return number->steps[entry].step;
    }
    return number->steps[number->step_count - 1].step;
}

static void step_number(number_data* number, bool up, bool shift)
{
    // With shift held, one step jumps straight to the end of the range and the table isn't
    // consulted.
    if (shift) {
        number->value = up ? number->maximum : number->minimum;
        return;
    }
    // The sum is made in 64 bits so that a value near the int32_t limits can't overflow before it
    // is clamped: 98 plus a step of 5 with a maximum of 100 ends at 100.
    int64_t step = step_size(number, up);
    int64_t value = int64_t{number->value} + (up ? step : -step);
    number->value = static_cast<int32_t>(std::clamp<int64_t>(value, number->minimum, number->maximum));
}

// Runs for each click message while the control is tracked, that is on press, while held and on
// release. The default handler decides first whether this is a release inside the control; just
// that counts as the hit returned to the caller, so the owner hears of the final value and not of
// the steps between.
static intptr_t click_number(dialog_record* dialog, int16_t id, number_data* number,
                             control_input_parameters* parameters)
{
    intptr_t hit = default_control_handler(control_message_click, dialog, id, parameters);
    const input_snapshot* snapshot = parameters->snapshot;
    rectangle2d           bounds = control_rectangle(dialog, id);
    point2d               point = {snapshot->mouse_x, snapshot->mouse_y};
    if (hit) {
        // Clearing the tick lets a quick second click step at once instead of waiting out the
        // interval left from the first one.
        number->last_step_tick = 0;
        number->arrow_part = arrow_none;
    } else if (test_action_flag(snapshot, left_button_action) && point_in_rectangle(&bounds, &point)) {
        // The upper half steps up, the lower half down: with top 10 and bottom 31 the middle is
        // 20, so y 19 is up and y 20 is down.
        number->arrow_part = point.y < (bounds.top + bounds.bottom) / 2 ? arrow_up : arrow_down;
        int32_t now = real_tick_count();
        // The comparison is strict: after a step at tick 100 the next one comes at tick 116 at the
        // earliest.
        if (now - number->last_step_tick > step_interval) {
            step_number(number, number->arrow_part == arrow_up, test_action_flag(snapshot, shift_action));
            number->last_step_tick = now;
        }
    } else {
        // Dragging off the control stops the stepping but not the tracking, so moving back onto an
        // arrow resumes it.
        number->arrow_part = arrow_none;
    }
    invalidate_dialog_control(dialog, id);
    return hit;
}

static void draw_number(dialog_record* dialog, int16_t id, const number_data* number, bitmap_data* bitmap)
{
    // One buffer for every field: formatters write it just before it is drawn.
    static char text[256];
    uint16_t    alpha = control_alpha(dialog, id);
    rectangle2d box = number->arrow_bounds;
    // The text box gives up 20 pixels on the right, where the arrows are drawn.
    box.right = static_cast<int16_t>(box.right - number_arrow_width);
    draw_control_dark_box(bitmap, &box);
    // The buffer is shared between fields, so it is emptied first: a formatter that writes nothing
    // then shows no text rather than another field's.
    text[0] = '\0';
    number->formatter(text, number->value);
    rgb_color color;
    get_interface_color(1, &color);
    draw_text(bitmap, nullptr, &box, nullptr, get_interface_font(0), -1, &color, text, 6, alpha);
    // The arrows get the full rectangle and are aligned to its right edge, next to the text box.
    rectangle2d arrows = number->arrow_bounds;
    draw_shape_in_rectangle(bitmap, number->collection, number->sequence, -1, number->arrow_part, &arrows,
                            nullptr, nullptr, alpha, 0, shape_align_right, 0);
}

intptr_t number_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    if (message == control_message_create) {
        auto* number = new_kind_data<number_data>();
        if (number) {
            number->signature = number_signature;
            number->collection = number->sequence = -1;
            // With a default formatter in place from the start, and set_number_formatter refusing
            // null, draw_number can call the pointer without a test.
            number->formatter = format_number;
        }
        return reinterpret_cast<intptr_t>(number);
    }
    // Dispose skips the lookup on purpose of reaching the default handler, which frees the data
    // named in the message's parameters.
    number_data* number = message == control_message_dispose ? nullptr : find_number(dialog, id);
    if (!number)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_initialize: {
        // The rectangle must be saved before the control is enlarged below, because drawing needs
        // the size it was defined with.
        number->arrow_bounds = control_rectangle(dialog, id);
        number->collection = load_collection(dialog_art_collection);
        number->sequence = number_arrows_sequence;
        rectangle2d grown = grow_to_sequence_box(&number->arrow_bounds, number->collection, number->sequence);
        set_dialog_control_rect(dialog, id, &grown);
        return 0;
    }
    case control_message_click:
        return click_number(dialog, id, number, static_cast<control_input_parameters*>(parameter));
    case control_message_draw:
        draw_number(dialog, id, number, static_cast<control_draw_parameters*>(parameter)->bitmap);
        return 0;
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

// As -1 means "keep", none of the three can be set to -1 through this call.
void set_number_range(dialog_record* dialog, int16_t id, int32_t minimum, int32_t maximum, int32_t value)
{
    number_data* number = find_number(dialog, id);
    if (!number)
        return;
    if (minimum != -1)
        number->minimum = minimum;
    if (maximum != -1)
        number->maximum = maximum;
    if (value != -1)
        number->value = value;
    // The maximum is raised first because std::clamp needs its lower bound not to exceed its upper
    // one. Minimum 5, maximum 3 and value 9 end as 5, 5 and 5.
    number->maximum = std::max(number->minimum, number->maximum);
    number->value = std::clamp(number->value, number->minimum, number->maximum);
    invalidate_dialog_control(dialog, id);
}

void set_number_steps(dialog_record* dialog, int16_t id, int16_t count, const number_step* steps)
{
    if (number_data* number = find_number(dialog, id)) {
        // A null table or a negative count becomes a count of 0, for which step_size answers 1.
        number->step_count = steps ? std::max<int16_t>(count, 0) : 0;
        number->steps = steps;
    }
}

int32_t get_number_value(dialog_record* dialog, int16_t id)
{
    number_data* number = find_number(dialog, id);
    return number ? number->value : 0;
}

void set_number_formatter(dialog_record* dialog, int16_t id, number_formatter formatter)
{
    number_data* number = find_number(dialog, id);
    if (number && formatter) {
        number->formatter = formatter;
        invalidate_dialog_control(dialog, id);
    }
}

// ---- Sliders ----

struct slider_data
{
    // The ends may be in either order: the position and value formulas work with a negative range,
    // and the clamp in click_slider sorts the ends itself.
    uint32_t signature;
    int32_t  minimum;
    int32_t  maximum;
    int32_t  value;
    int16_t  dragging; // 0 while the thumb is dragged, -1 otherwise
};

static slider_data* find_slider(dialog_record* dialog, int16_t id)
{
    return find_kind_data<slider_data>(dialog, id, slider_signature);
}

// Equal ends put the thumb at the left; a slider no wider than its thumb
// has no track.
static int32_t thumb_left(const slider_data* slider, const rectangle2d* bounds)
{
    int32_t track = rectangle_width(bounds) - thumb_width;
    int64_t range = int64_t{slider->maximum} - slider->minimum;
    if (range == 0 || track <= 0)
        return bounds->left;
    // Maps the value linearly onto the track. With a track of 100 and ends 0 and 10, value 3 lies
    // 30 pixels from the left; with ends 10 and 0 it is -7 * 100 / -10, so 70 pixels. The product
    // is 64 bits wide because a full int32_t range times the track doesn't fit in 32.
    return bounds->left + static_cast<int32_t>((int64_t{slider->value} - slider->minimum) * track / range);
}

// A press takes hold of the thumb only when it lands on it; the messages that follow while the
// button is held then move the value. Releasing the button ends the drag wherever the pointer is
// and returns 1, which makes press_dialog_control report the hit.
static intptr_t click_slider(dialog_record* dialog, int16_t id, slider_data* slider, const input_snapshot* snapshot)
{
    rectangle2d bounds = control_rectangle(dialog, id);
    // The release is handled before the track width is looked at, so a drag also ends on a slider
    // too narrow to have a track.
    if (!test_action_flag(snapshot, left_button_action)) {
        slider->dragging = -1;
        invalidate_dialog_control(dialog, id);
        return 1;
    }
    int32_t track = rectangle_width(&bounds) - thumb_width;
    // Also keeps the division below from dividing by zero.
    if (track <= 0)
        return 0;
    bool changed = false;
    if (slider->dragging == 0) {
        int64_t range = int64_t{slider->maximum} - slider->minimum;
        // Half the thumb's width is taken off so that the thumb's middle follows the pointer. With
        // the slider at left 0, a track of 100 and ends 0 and 10, x 58 gives 10 * 50 / 100 = 5.
        int64_t value = range * (snapshot->mouse_x - bounds.left - thumb_width / 2) / track + slider->minimum;
        // The pointer may be far outside the slider during a drag, so the result is held between
        // the smaller and the larger end.
        slider->value = static_cast<int32_t>(std::clamp<int64_t>(value, std::min(slider->minimum, slider->maximum),
                                                                 std::max(slider->minimum, slider->maximum)));
        changed = true;
    }
    // Taken after the value may have changed, so the grab test below uses the thumb's new place.
    // Once dragging is 0, leaving the thumb doesn't end the drag.
    int32_t left = thumb_left(slider, &bounds);
    if (snapshot->mouse_x >= left && snapshot->mouse_x < left + thumb_width && snapshot->mouse_y >= bounds.top
        && snapshot->mouse_y < bounds.bottom) {
        slider->dragging = 0;
        changed = true;
    }
    if (changed)
        invalidate_dialog_control(dialog, id);
    return 0;
}

intptr_t slider_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    if (message == control_message_create) {
        auto* slider = new_kind_data<slider_data>();
        if (slider) {
            slider->signature = slider_signature;
            slider->dragging = -1;
        }
        return reinterpret_cast<intptr_t>(slider);
    }
    slider_data* slider = message == control_message_dispose ? nullptr : find_slider(dialog, id);
    if (!slider)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_click:
        return click_slider(dialog, id, slider, static_cast<control_input_parameters*>(parameter)->snapshot);
    case control_message_draw: {
        rectangle2d bounds = control_rectangle(dialog, id);
        auto        left = static_cast<int16_t>(thumb_left(slider, &bounds));
        rectangle2d thumb = {bounds.top, left, bounds.bottom, static_cast<int16_t>(left + thumb_width)};
        // The thumb's picture is 1 while it is dragged and 0 otherwise.
        draw_shape_in_rectangle(static_cast<control_draw_parameters*>(parameter)->bitmap,
                                load_collection(dialog_art_collection), slider_thumb_sequence,
                                slider->dragging == 0 ? 1 : 0, 0, &thumb, nullptr, nullptr,
                                control_alpha(dialog, id), 0, shape_align_registration_point, 0);
        return 0;
    }
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

void set_slider_range(dialog_record* dialog, int16_t id, int32_t minimum, int32_t maximum)
{
    // Stores the ends as given; the value stays as it was and is brought between them when a drag
    // next sets it.
    if (slider_data* slider = find_slider(dialog, id)) {
        slider->minimum = minimum;
        slider->maximum = maximum;
    }
}

int32_t get_slider_value(dialog_record* dialog, int16_t id)
{
    slider_data* slider = find_slider(dialog, id);
    return slider ? slider->value : 0;
}

void set_slider_value(dialog_record* dialog, int16_t id, int32_t value)
{
    if (slider_data* slider = find_slider(dialog, id))
        slider->value = value;
}

// ---- Gauges and progress bars ----

struct bar_data
{
    // Shared by gauges and progress bars; the signature tells which of them the data belongs to,
    // and draw_bar shows a marker for gauges alone.
    uint32_t  signature;
    int16_t   value;
    int16_t   second_value; // the gauge's marker, -1 none
    rgb_color bar_color;
    rgb_color marker_color;
};

static bar_data* find_bar(dialog_record* dialog, int16_t id, uint32_t signature)
{
    return find_kind_data<bar_data>(dialog, id, signature);
}

static void fill_part(bitmap_data* bitmap, const rgb_color* color, const rectangle2d* bounds, int32_t left,
                      int32_t width)
{
    rectangle2d part = {bounds->top, static_cast<int16_t>(left), bounds->bottom, static_cast<int16_t>(left + width)};
    // A bar at 0 has no width and is left undrawn.
    if (width > 0)
        fill_rectangle(bitmap, color, &part, bounds, half_alpha, get_transparency_table(0));
}

static void draw_bar(dialog_record* dialog, int16_t id, const bar_data* bar, bitmap_data* bitmap)
{
    rectangle2d bounds = control_rectangle(dialog, id);
    int32_t     width = rectangle_width(&bounds);
    // A bar 200 pixels wide with value 64 is filled over 200 * 64 / 256 = 50 pixels.
    fill_part(bitmap, &bar->bar_color, &bounds, bounds.left, width * bar->value / full_bar);
    if (bar->signature == gauge_signature && bar->second_value >= 0)
        fill_part(bitmap, &bar->marker_color, &bounds,
                  bounds.left + width * std::min<int32_t>(bar->second_value, full_bar) / full_bar, 2);
}

// Serves both bar kinds; the signature given by the two public handlers is stored at create and
// used in the later lookups.
static intptr_t bar_handler(uint32_t signature, int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    if (message == control_message_create) {
        auto* bar = new_kind_data<bar_data>();
        if (bar) {
            bar->signature = signature;
            bar->second_value = -1;
            bar->bar_color = {0, 0, 0xffff, 0};
            bar->marker_color = {0xffff, 0xffff, 0xffff, 0};
        }
        return reinterpret_cast<intptr_t>(bar);
    }
    bar_data* bar = message == control_message_dispose ? nullptr : find_bar(dialog, id, signature);
    if (!bar)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_click:
        // Returning 0 without asking the default handler means a click neither lights the bar nor
        // counts as a hit.
        return 0;
    case control_message_draw:
        draw_bar(dialog, id, bar, static_cast<control_draw_parameters*>(parameter)->bitmap);
        // Drawing a progress bar also lets system events through, as set_progress_value does.
        if (signature == progress_signature)
            process_system_events();
        return 0;
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

intptr_t gauge_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return bar_handler(gauge_signature, message, dialog, id, parameter);
}

intptr_t progress_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return bar_handler(progress_signature, message, dialog, id, parameter);
}

// The field is one of the bar's two values, picked by the caller. It may be null along with the
// bar, which is why the bar is tested before it is used.
static void set_bar_value(dialog_record* dialog, int16_t id, bar_data* bar, int16_t* field, int16_t value)
{
    if (!bar)
        return;
    // Negative input becomes 0, so a marker value of -1 comes from create alone and the marker
    // stays shown once it has been set.
    auto clamped = static_cast<int16_t>(std::clamp<int32_t>(value, 0, full_bar));
    // An unchanged value causes no redraw, so callers can set it as often as they like.
    if (*field != clamped) {
        *field = clamped;
        invalidate_dialog_control(dialog, id);
    }
}

void set_gauge_value(dialog_record* dialog, int16_t id, int16_t value)
{
    bar_data* bar = find_bar(dialog, id, gauge_signature);
    set_bar_value(dialog, id, bar, bar ? &bar->value : nullptr, value);
}

void set_gauge_second_value(dialog_record* dialog, int16_t id, int16_t value)
{
    bar_data* bar = find_bar(dialog, id, gauge_signature);
    set_bar_value(dialog, id, bar, bar ? &bar->second_value : nullptr, value);
}

int16_t get_gauge_value(dialog_record* dialog, int16_t id, bool second)
{
    const bar_data* bar = find_bar(dialog, id, gauge_signature);
    return bar ? (second ? bar->second_value : bar->value) : int16_t{-1};
}

void set_progress_value(dialog_record* dialog, int16_t id, int16_t value)
{
    bar_data* bar = find_bar(dialog, id, progress_signature);
    if (!bar)
        return;
    set_bar_value(dialog, id, bar, &bar->value, value);
    // Runs even when the value didn't change, so repeated calls with the same value still let
    // events through.
    process_system_events();
}

// ---- Colour pickers ----

struct color_picker_data
{
    uint32_t  signature;
    rgb_color color;
};

static color_picker_data* find_color_picker(dialog_record* dialog, int16_t id)
{
    return find_kind_data<color_picker_data>(dialog, id, color_picker_signature);
}

struct color_picker_parts
{
    rectangle2d disc;
    rectangle2d bar;
    rectangle2d swatch;
};

// Lays out the parts in a square taken from the control's longer side, with gaps of 3. For a 103
// by 103 control at 0, 0, e is 100 and quarter 25: the disc spans 0 to 75, the bar x 78 to 103 and
// the swatch y 78 to 103.
static color_picker_parts picker_parts(const rectangle2d* bounds)
{
    int32_t e = std::max(rectangle_width(bounds), rectangle_height(bounds)) - 3;
    int32_t quarter = std::max(e / 4, 0);
    int32_t side = quarter * 3;
    int32_t left = bounds->left;
    int32_t top = bounds->top;
    auto    r = [](int32_t t, int32_t l, int32_t b, int32_t rr) {
        return rectangle2d{static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(b),
                           static_cast<int16_t>(rr)};
    };
    return {r(top, left, top + side, left + side),
            r(top, left + side + 3, top + side, left + side + 3 + quarter),
            r(top + side + 3, left, top + side + 3 + quarter, left + std::max(e | 3, 0))};
}

static int32_t disc_radius(const color_picker_parts& parts)
{
    return rectangle_width(&parts.disc) / 2;
}

static int32_t bar_length(const color_picker_parts& parts)
{
    return std::max(rectangle_width(&parts.bar), rectangle_height(&parts.bar));
}

// The position along the bar's longer side.
static int32_t bar_position(const rectangle2d* bar, point2d point)
{
    return rectangle_width(bar) > rectangle_height(bar) ? point.x - bar->left : point.y - bar->top;
}

// Unlike the default click, this acts while the button is down and ignores the release. The colour
// is taken apart into hue, saturation and value, the part under the pointer replaces its share,
// and the rest is kept.
static intptr_t click_color_picker(dialog_record* dialog, int16_t id, color_picker_data* picker,
                                   const input_snapshot* snapshot)
{
    if (!test_action_flag(snapshot, left_button_action))
        return 0;
    rectangle2d        bounds = control_rectangle(dialog, id);
    color_picker_parts parts = picker_parts(&bounds);
    point2d            point = {snapshot->mouse_x, snapshot->mouse_y};
    hsv_color          hsv;
    rgb_to_hsv(&picker->color, &hsv);
    int32_t radius = disc_radius(parts);
    int32_t length = bar_length(parts);
    int32_t dx = point.x - (parts.disc.left + radius);
    int32_t dy = point.y - (parts.disc.top + radius);
    int32_t distance = isqrt(static_cast<uint32_t>(dx * dx + dy * dy));
    // A picker too small for a disc or a bar takes no clicks there.
    if (radius > 0 && point_in_rectangle(&parts.disc, &point) && distance < radius) {
        // The angle from the centre is the hue and the distance the saturation: with radius 37, a
        // distance of 18 gives 18 * 65536 / 37 = 31882. Drawing uses the same formulas, so a click
        // picks the colour seen there.
        hsv.hue = arctangent(dx, dy);
        hsv.saturation = static_cast<uint16_t>(std::min<int64_t>(int64_t{distance} * 0x10000 / radius, 0xffff));
    } else if (length > 0 && point_in_rectangle(&parts.bar, &point)) {
        // The place along the bar becomes the value: 50 of 75 gives 65535 * 50 / 75 = 43690.
        hsv.value = static_cast<uint16_t>(std::clamp<int64_t>(int64_t{0xffff} * bar_position(&parts.bar, point) / length, 0, 0xffff));
    } else {
        return 0;
    }
    hsv_to_rgb(&hsv, &picker->color);
    invalidate_dialog_control(dialog, id);
    return 1;
}

// Takes x before y, while the rectangle is built in the order top, left, bottom, right.
static void plot(bitmap_data* bitmap, const rgb_color* color, int32_t x, int32_t y, int32_t width, int32_t height)
{
    rectangle2d pixel = {static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(y + height),
                         static_cast<int16_t>(x + width)};
    fill_rectangle(bitmap, color, &pixel, nullptr, 0, nullptr);
}

static void draw_color_picker(dialog_record* dialog, int16_t id, const color_picker_data* picker, bitmap_data* bitmap)
{
    rectangle2d        bounds = control_rectangle(dialog, id);
    color_picker_parts parts = picker_parts(&bounds);
    hsv_color          current;
    rgb_to_hsv(&picker->color, &current);
    int32_t radius = disc_radius(parts);
    // Colours the disc pixel by pixel at the current value, so the whole disc darkens with the
    // colour. The radius is tested in the loop condition because it is a divisor further down.
    for (int32_t y = parts.disc.top; radius > 0 && y < parts.disc.bottom; y++)
        for (int32_t x = parts.disc.left; x < parts.disc.right; x++) {
            int32_t dx = x - (parts.disc.left + radius);
            int32_t dy = y - (parts.disc.top + radius);
            int32_t distance = isqrt(static_cast<uint32_t>(dx * dx + dy * dy));
            // Leaves the square's corners as the background, matching the clicks that
            // click_color_picker refuses.
            if (distance >= radius)
                continue;
            hsv_color hsv = {arctangent(dx, dy), static_cast<uint16_t>(std::min(distance * 0x10000 / radius, 0xffff)),
                             current.value, 0};
            rgb_color color;
            hsv_to_rgb(&hsv, &color);
            plot(bitmap, &color, x, y, 1, 1);
        }
    int32_t length = bar_length(parts);
    bool    across = rectangle_width(&parts.bar) > rectangle_height(&parts.bar);
    // One line is drawn across the bar for each step along its longer side, keeping the current
    // hue and saturation.
    for (int32_t step = 0; step < length; step++) {
        hsv_color hsv = current;
        hsv.value = static_cast<uint16_t>(int64_t{0xffff} * step / length);
        rgb_color color;
        hsv_to_rgb(&hsv, &color);
        if (across)
            plot(bitmap, &color, parts.bar.left + step, parts.bar.top, 1, rectangle_height(&parts.bar));
        else
            plot(bitmap, &color, parts.bar.left, parts.bar.top + step, rectangle_width(&parts.bar), 1);
    }
    if (rectangle_width(&parts.swatch) > 0 && rectangle_height(&parts.swatch) > 0) {
        fill_rectangle(bitmap, &picker->color, &parts.swatch, nullptr, 0, nullptr);
        // The frame comes after the fill so that it stays visible on the swatch's edge.
        frame_rectangle(bitmap, &black, &parts.swatch, nullptr, 0, nullptr);
    }
}

intptr_t color_picker_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    if (message == control_message_create) {
        auto* picker = new_kind_data<color_picker_data>();
        if (picker)
            picker->signature = color_picker_signature;
        return reinterpret_cast<intptr_t>(picker);
    }
    color_picker_data* picker = message == control_message_dispose ? nullptr : find_color_picker(dialog, id);
    if (!picker)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_click:
        return click_color_picker(dialog, id, picker, static_cast<control_input_parameters*>(parameter)->snapshot);
    case control_message_draw:
        draw_color_picker(dialog, id, picker, static_cast<control_draw_parameters*>(parameter)->bitmap);
        return 0;
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

void get_color_control_color(dialog_record* dialog, int16_t id, rgb_color* color)
{
    color_picker_data* picker = find_color_picker(dialog, id);
    // With another id the caller's colour is left as it was, so it should hold a sensible value
    // beforehand.
    if (picker && color)
        *color = picker->color;
}

void set_color_control_color(dialog_record* dialog, int16_t id, const rgb_color* color)
{
    color_picker_data* picker = find_color_picker(dialog, id);
    if (picker && color) {
        picker->color = *color;
        invalidate_dialog_control(dialog, id);
    }
}
