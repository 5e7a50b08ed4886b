/*
 * Keeps copies of caller records as rows, shows them in a window beside a scroll bar, and turns
 * mouse and key input into scrolling and selection. The scroll state is a top row and a pixel
 * offset into it; code that moves the view turns these into one pixel position, changes it and
 * hands it to set_scroll_position, which clamps it. Row tops are cached, so a change in the order,
 * number or height of rows must be followed by lay_out_rows before positions are read. The public
 * functions look the list up by dialog and id, and do nothing or give a neutral answer when there
 * is none.
 */
#include "interface/controls/list_control.h"

#include <algorithm>
#include <cstring>

#include "base/heap_sort.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "interface/controls/control_frames.h"
#include "interface/interface.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "shapes/collections.h"

constexpr int16_t  initial_capacity = 10;
constexpr int16_t  capacity_step = 10;
constexpr int16_t  default_maximum = 100;
constexpr int16_t  scroll_bar_width = 16;
constexpr int16_t  arrow_height = 14;
constexpr int16_t  thumb_height = 14;
// The arrow's 14 pixels plus half of the thumb's 14, so at either end the thumb just touches the
// arrow.
constexpr int16_t  track_end = 21; // the thumb's centre stays this far from the bar's ends
constexpr int16_t  scroll_bar_sequence = 0;
constexpr int16_t  scroll_bar_background_sequence = 4;
constexpr uint32_t type_ahead_timeout = 1999; // milliseconds
// Includes the terminator, so at most 31 typed characters are held.
constexpr int32_t  type_ahead_size = 32;
constexpr int32_t  type_ahead_record_text = 63;

enum : int16_t
{
    up_arrow_frame = 0,
    down_arrow_frame = 1,
    thumb_frame = 2,
    normal_view = 0,
    pressed_view = 1,
    disabled_view = 2
};

enum : int16_t
{
    list_key_up = 72,
    list_key_down = 73,
    list_key_home = 77,
    list_key_page_up = 78,
    list_key_end = 80,
    list_key_page_down = 81
};

// The control's private data.
struct list_control_data
{
    uint32_t   signature; // 'list'
    list_data* list;
    // Held for the caller and handed back on request; disposing of the control does not free it.
    void*      user_data;
};

// Type-ahead is shared by every list: a player types into one at a time.
static struct
{
    char     text[type_ahead_size];
    int32_t  length;
    uint32_t time;
} type_ahead;


// ---- Geometry ----

static int16_t visible_height(const list_data* list)
{
    // Bounds 100 high with a margin of 2 leave 96 pixels for rows.
    return static_cast<int16_t>(rectangle_height(&list->bounds) - 2 * list->margin_v);
}

static int32_t total_height(const list_data* list)
{
    // Reads the last row's cached top, so it is right only after lay_out_rows has run on the
    // current rows.
    return list->count ? list->rows[list->count - 1].y + list->rows[list->count - 1].height : 0;
}

static int32_t maximum_position(const list_data* list)
{
    // Zero when the rows fit, so the clamp in set_scroll_position gets a valid range.
    return std::max(0, total_height(list) - visible_height(list));
}

static int32_t scroll_position(const list_data* list)
{
    return list->count ? list->rows[list->top_row].y + list->top_offset : 0;
}

// The row holding the pixel clamped to 0 .. total - visible becomes the top.
static void set_scroll_position(list_data* list, int32_t position)
{
    // With rows 20 high, position 50 falls in row 2, which spans 40 to 60, and gives an offset of
    // 10. Row 0 with offset 0 remains when no row holds the position, as in an empty list.
    position = std::clamp(position, 0, maximum_position(list));
    list->top_row = 0;
    list->top_offset = 0;
    for (int16_t row = 0; row < list->count; row++)
        if (list->rows[row].y <= position && position < list->rows[row].y + list->rows[row].height) {
            list->top_row = row;
            list->top_offset = static_cast<int16_t>(position - list->rows[row].y);
            break;
        }
}

// Recomputes each row's top as the sum of the heights before it, then decides whether the rows
// overflow the window. That flag governs the scroll bar and its tracking. Rows that fit are put
// back to the top, since there is nothing to scroll.
static void lay_out_rows(list_data* list)
{
    int32_t y = 0;
    for (int16_t row = 0; row < list->count; row++) {
        list->rows[row].y = static_cast<int16_t>(y);
        y += list->rows[row].height;
    }
    if (total_height(list) > visible_height(list)) {
        list->flags |= list_rows_overflow;
    } else {
        list->flags = static_cast<uint16_t>(list->flags & ~list_rows_overflow);
        list->top_row = 0;
        list->top_offset = 0;
    }
}

// Moves the view no further than needed. With 96 pixels visible from position 0, a row from 100 to
// 120 scrolls to 120 - 96 = 24; a row above the view is brought to the top edge, and one already
// in view moves nothing.
static void scroll_to_show_row(list_data* list, int16_t row)
{
    int32_t position = scroll_position(list);
    int32_t top = list->rows[row].y;
    int32_t bottom = top + list->rows[row].height;
    if (top < position)
        position = top;
    else if (bottom > position + visible_height(list))
        position = bottom - visible_height(list);
    set_scroll_position(list, position);
}

static rectangle2d scroll_bar_rectangle(const list_data* list)
{
    rectangle2d bar = list->bounds;
    bar.left = static_cast<int16_t>(bar.right - scroll_bar_width);
    return bar;
}

// A bar too short for a track has no thumb (rectangles come from tags).
static bool has_thumb(const list_data* list)
{
    // Also the guard for the divisions in the thumb code: a bar over 42 pixels high has a track
    // longer than 0, and the maximum position is not 0.
    return (list->flags & list_rows_overflow) &&
           rectangle_height(&list->bounds) > 2 * track_end && maximum_position(list) > 0;
}

// Call only when has_thumb is true. In a bar 142 high the track is 100 pixels; at position 50 of
// at most 200 the thumb's top is 14 + 25 = 39 below the bar's top. At position 200 it is at 114
// and its bottom at 128, where the down arrow begins.
static rectangle2d thumb_rectangle(const list_data* list)
{
    rectangle2d thumb = scroll_bar_rectangle(list);
    int32_t     track = rectangle_height(&list->bounds) - 2 * track_end;
    thumb.top = static_cast<int16_t>(list->bounds.top + arrow_height +
                                     track * scroll_position(list) / maximum_position(list));
    thumb.bottom = static_cast<int16_t>(thumb.top + thumb_height);
    return thumb;
}

// The window the rows show through, and the shift that puts rows that do not
// fill it on its bottom edge.
static rectangle2d rows_window(const list_data* list)
{
    rectangle2d window = list->bounds;
    window.top = static_cast<int16_t>(window.top + list->margin_v);
    window.bottom = static_cast<int16_t>(window.bottom - list->margin_v);
    window.left = static_cast<int16_t>(window.left + list->margin_h);
    // The scroll bar's width is taken off even when the rows fit, so rows keep their width as the
    // list fills.
    window.right = static_cast<int16_t>(window.right - scroll_bar_width - list->margin_h);
    return window;
}

static int32_t bottom_shift(const list_data* list)
{
    int32_t total = total_height(list);
    // Two rows of 20 in a window of 96 are pushed down by 56.
    return (list->flags & list_rows_at_bottom) && total < visible_height(list)
               ? visible_height(list) - total
               : 0;
}

// Gives a row's full rectangle in the coordinates of the bounds, which may stick out of the window
// above or below; callers clip it or test the window first. Sums are made in 32 bits and clamped,
// so a row far out of view cannot wrap round into it.
static rectangle2d row_rectangle(const list_data* list, int16_t row)
{
    rectangle2d window = rows_window(list);
    rectangle2d rectangle = window;
    int32_t     top = window.top + list->rows[row].y - scroll_position(list) + bottom_shift(list);
    rectangle.top = static_cast<int16_t>(std::clamp(top, -32768, 32767));
    rectangle.bottom = static_cast<int16_t>(std::clamp(top + list->rows[row].height, -32768, 32767));
    return rectangle;
}

static int16_t row_at_point(const list_data* list, point2d point)
{
    rectangle2d window = rows_window(list);
    // Tested first because a row that is partly scrolled out has a rectangle reaching over the
    // margin and beyond.
    if (!point_in_rectangle(&window, &point))
        return -1;
    for (int16_t row = 0; row < list->count; row++) {
        rectangle2d rectangle = row_rectangle(list, row);
        if (point_in_rectangle(&rectangle, &point))
            return row;
    }
    return -1;
}

// ---- Rows ----

static bool row_exists(const list_data* list, int16_t row)
{
    return row >= 0 && row < list->count;
}

static void deselect_all_rows(list_data* list)
{
    for (int16_t row = 0; row < list->count; row++)
        list->rows[row].flags = static_cast<uint16_t>(list->rows[row].flags & ~list_row_selected);
}

// True when the row may be selected and now is the one selected row.
static bool select_row(list_data* list, int16_t row)
{
    bool allowed = (list->flags & list_all_rows_selectable) ||
                   (list->rows[row].flags & list_row_selectable);
    // A refused row still clears the old selection, unless the list keeps it on such clicks.
    if (!allowed) {
        if (!(list->flags & list_click_keeps_selection))
            deselect_all_rows(list);
        return false;
    }
    deselect_all_rows(list);
    list->rows[row].flags |= list_row_selected;
    return true;
}

static int16_t first_selected_row(const list_data* list)
{
    for (int16_t row = 0; row < list->count; row++)
        if (list->rows[row].flags & list_row_selected)
            return row;
    return -1;
}

// Frees the record and closes the gap, keeping the view at the same pixel position where the
// shorter list allows it. The position is read first, while top_row still refers to the old rows.
static void remove_row(list_data* list, int16_t row)
{
    int32_t position = scroll_position(list);
    free_block(list->rows[row].record);
    std::memmove(&list->rows[row], &list->rows[row + 1],
                 sizeof(list_item) * static_cast<size_t>(list->count - row - 1));
    list->count--;
    // The vacated slot keeps its height, because add_row gives the next row the height stored in
    // the first unused slot.
    list->rows[list->count] = {nullptr, list->rows[list->count].height, 0, 0, 0};
    // The old top row may lie past the new end, so it is reset before the layout and restored from
    // the pixel position after it.
    list->top_row = 0;
    list->top_offset = 0;
    lay_out_rows(list);
    set_scroll_position(list, list->count ? position : 0);
}

// Adds ten slots by moving to a new block; when that cannot be had, the old rows stay as they
// were. Unused slots are copied too, since their heights are the ones later rows receive.
static bool grow_rows(list_data* list)
{
    int16_t capacity = static_cast<int16_t>(list->capacity + capacity_step);
    auto*   rows = static_cast<list_item*>(allocate_block(int64_t{capacity} * int64_t{sizeof(list_item)}));
    if (!rows)
        return false;
    // New slots take row 0's height. The first call has no row to copy from and leaves 0, which
    // new_list_data then replaces with the font's line height.
    int16_t height = list->capacity ? list->rows[0].height : 0;
    for (int16_t slot = 0; slot < capacity; slot++)
        rows[slot] = slot < list->capacity ? list->rows[slot] : list_item{nullptr, height, 0, 0, 0};
    if (list->rows)
        free_block(list->rows);
    list->rows = rows;
    list->capacity = capacity;
    return true;
}

// Copies the record, makes room, finds its place and lays the list out again. The answer is -1 on
// failure, else the number of rows just before the insertion; that is the new row's index when it
// was appended, but not when the compare procedure placed it earlier.
static int16_t add_row(list_data* list, const void* record, int16_t size, int16_t height,
                       bool selectable)
{
    if (size < 0 || (size > 0 && !record))
        return -1;
    // Copied before any row is dropped, so running out of memory here costs the list nothing.
    void* copy = allocate_block(size);
    if (!copy)
        return -1;
    if (size)
        std::memcpy(copy, record, static_cast<size_t>(size));
    // A full list loses rows from the top, and a maximum below 1 counts as 1.
    while (list->count >= std::max<int16_t>(list->maximum, 1))
        remove_row(list, 0);
    // Grows one row early, so a slot past the last row remains after the insertion: with capacity
    // 10 and 9 rows the array goes to 20. The height read below and the shifts in remove_row rely
    // on that slot.
    if (list->count + 1 >= list->capacity && !grow_rows(list)) {
        free_block(copy);
        return -1;
    }
    int16_t before = list->count;
    int16_t slot = list->count;
    // Goes before the first row it does not sort after, so it lands ahead of its equals. This
    // keeps a sorted list sorted but does not sort one that is not.
    if (list->compare_proc)
        for (int16_t row = 0; row < list->count; row++)
            if (list->compare_proc(copy, size, list->rows[row].record, list->rows[row].record_size) <= 0) {
                slot = row;
                break;
            }
    // Must be read before the shift, which can overwrite the slot at count with the last row.
    int16_t row_height =
        (list->flags & list_rows_keep_heights) ? height : list->rows[list->count].height;
    std::memmove(&list->rows[slot + 1], &list->rows[slot],
                 sizeof(list_item) * static_cast<size_t>(list->count - slot));
    list->rows[slot] = {copy, row_height, 0, size,
                        static_cast<uint16_t>(selectable ? list_row_selectable : 0)};
    list->count++;
    lay_out_rows(list);
    if (list->flags & list_scroll_to_added_row) {
        int16_t shown = static_cast<int16_t>(list->count - 1);
        // A sorted row need not be last, so it is found again by its bytes; among identical
        // records the first is scrolled to.
        if (list->compare_proc)
            for (int16_t row = 0; row < list->count; row++)
                if (list->rows[row].record_size == size &&
                    std::memcmp(list->rows[row].record, copy, static_cast<size_t>(size)) == 0) {
                    shown = row;
                    break;
                }
        scroll_to_show_row(list, shown);
    }
    return before;
}

// Sets up an empty list with its first ten slots, and answers null with nothing left allocated
// when either block fails.
static list_data* new_list_data(const rectangle2d* bounds, uint16_t flags)
{
    auto* list = static_cast<list_data*>(allocate_block(sizeof(list_data)));
    if (!list)
        return nullptr;
    *list = {};
    list->signature = list_control_kind;
    list->bounds = *bounds;
    list->flags = flags;
    list->font = get_interface_font(0);
    list->maximum = default_maximum;
    list->last_click_row = -1;
    list->tracking = list_tracking_none;
    list->double_click_control = -1;
    list->margin_h = 1;
    list->margin_v = 2;
    list->scroll_step = 4;
    list->page_divisor = 4;
    if (!grow_rows(list)) {
        free_block(list);
        return nullptr;
    }
    int16_t height = get_font_line_height(static_cast<int16_t>(list->font));
    // The slots are given heights while still unused, so the first rows added already have one.
    for (int16_t slot = 0; slot < list->capacity; slot++)
        list->rows[slot].height = height;
    return list;
}

static void dispose_list_data(list_data* list)
{
    // Taking the last row each time leaves nothing to shift. The records must go before the array
    // that points to them.
    while (list->count)
        remove_row(list, static_cast<int16_t>(list->count - 1));
    free_block(list->rows);
    list->signature = 0;
    free_block(list);
}

// heap_sort hands two elements only: the list being sorted lends its
// procedure for the call (main thread only).
static list_compare_procedure sorting_compare;

static int compare_list_items(const void* a, const void* b)
{
    auto* first = static_cast<const list_item*>(a);
    auto* second = static_cast<const list_item*>(b);
    return sorting_compare(first->record, first->record_size, second->record, second->record_size);
}

// ---- Finding a control's list ----

static list_control_data* find_list_control_data(dialog_record* dialog, int16_t id)
{
    void* data = get_dialog_control_data(dialog, id);
    // The size is checked before the signature is read, since a smaller block belongs to some
    // other kind of control.
    if (!data || get_block_size(data) < static_cast<int64_t>(sizeof(list_control_data)))
        return nullptr;
    auto* control = static_cast<list_control_data*>(data);
    return control->signature == list_control_kind && control->list ? control : nullptr;
}

list_data* get_list_data(dialog_record* dialog, int16_t id)
{
    list_control_data* control = find_list_control_data(dialog, id);
    return control ? control->list : nullptr;
}

// ---- Mouse ----

static uint16_t scroll_bar_part_at(const list_data* list, point2d point)
{
    // Tells which part of the bar is under the point. The arrows are tested before the thumb and
    // work without one; the has_thumb test must precede thumb_rectangle, which divides by the
    // maximum position.
    rectangle2d bar = scroll_bar_rectangle(list);
    if (!point_in_rectangle(&bar, &point))
        return list_tracking_none;
    if (point.y < bar.top + arrow_height)
        return list_tracking_up_arrow;
    if (point.y >= bar.bottom - arrow_height)
        return list_tracking_down_arrow;
    if (!has_thumb(list))
        return list_tracking_none;
    rectangle2d thumb = thumb_rectangle(list);
    if (point.y < thumb.top)
        return list_tracking_page_up;
    if (point.y < thumb.bottom)
        return list_tracking_thumb;
    return list_tracking_page_down;
}

// The inverse of thumb_rectangle, with the pointer at the thumb's centre. In a bar 142 high at top
// 0 with a maximum position of 200, y 71 is 50 along the track of 100 and scrolls to 100; the
// thumb is then drawn from 64 to 78, centred on 71. Beyond the track, y is clamped to its ends.
static void drag_thumb(list_data* list, int16_t y)
{
    if (!has_thumb(list))
        return;
    int32_t track_top = list->bounds.top + track_end;
    int32_t track = rectangle_height(&list->bounds) - 2 * track_end;
    int32_t along = std::clamp<int32_t>(y, track_top, track_top + track) - track_top;
    set_scroll_position(list, along * maximum_position(list) / track);
}

// True while a scroll-bar part is tracked: the rows are then left alone.
static bool track_scroll_bar(list_data* list, point2d point)
{
    if (!(list->flags & list_rows_overflow))
        return false;
    // Once held, the thumb follows the pointer even when it leaves the bar, so this comes before
    // the test of the part below it.
    if (list->tracking == list_tracking_thumb) {
        drag_thumb(list, point.y);
        return true;
    }
    uint16_t part = scroll_bar_part_at(list, point);
    // The part pressed first stays in charge until release. Over another part nothing scrolls, and
    // scrolling resumes when the pointer comes back; a press that began on a row does not start
    // the bar.
    if (part != list_tracking_none && (list->tracking == list_tracking_none || list->tracking == part)) {
        list->tracking = part;
        // A page is a fraction of the view: 96 visible pixels with a divisor of 4 move by 24. The
        // divisor is held at 1 or more to avoid dividing by zero.
        int32_t page = visible_height(list) / std::max<int16_t>(list->page_divisor, 1);
        int32_t position = scroll_position(list);
        if (part == list_tracking_up_arrow)
            set_scroll_position(list, position - list->scroll_step);
        else if (part == list_tracking_down_arrow)
            set_scroll_position(list, position + list->scroll_step);
        else if (part == list_tracking_page_up)
            set_scroll_position(list, position - page);
        else if (part == list_tracking_page_down)
            set_scroll_position(list, position + page);
    }
    // Relies on the order of the tracking values, with the bar's parts at or below
    // list_tracking_page_down.
    return list->tracking <= list_tracking_page_down;
}

// Handles a message with the button down or up. The tracking value remembers what the press began
// on, so later messages of the same press do not select again. The answer is 1 when the first
// selected row differs from before, which tells the dialog that the selection changed.
static intptr_t click_list(dialog_record* dialog, int16_t id, list_data* list,
                           const input_snapshot* snapshot)
{
    if (!test_action_flag(snapshot, left_button_action)) {
        // Letting go ends the press, so the next one may start on any part or row.
        list->tracking = list_tracking_none;
        invalidate_dialog_control(dialog, id);
        return 0;
    }
    int16_t selected_before = first_selected_row(list);
    if ((list->flags & list_takes_focus) && get_dialog_focus(dialog) != id)
        set_dialog_focus(dialog, id);
    point2d point = {snapshot->mouse_x, snapshot->mouse_y};
    bool    double_click = false;
    int16_t row = -1;
    if (!track_scroll_bar(list, point) && !(list->flags & list_clicks_do_not_select)) {
        row = row_at_point(list, point);
        if (row == -1) {
            // A press on no row clears the selection unless the list is told to keep it.
            if (!(list->flags & list_click_keeps_selection))
                deselect_all_rows(list);
        } else if (list->tracking == list_tracking_none) {
            if ((list->flags & list_click_deselects) && (list->rows[row].flags & list_row_selected)) {
                list->rows[row].flags = static_cast<uint16_t>(list->rows[row].flags & ~list_row_selected);
                // Marks the press as used; otherwise the next message with the button still down
                // would select the row again.
                list->tracking = list_tracking_deselected_row;
            } else {
                list->tracking = list_tracking_selected_row;
                // select_row runs first because the row must be selected in any case. A double
                // click also needs the row to be selectable and to be the one remembered from the
                // message before, so two quick clicks on different rows do not count.
                double_click = select_row(list, row) &&
                               test_action_flag(snapshot, left_double_click_action) &&
                               row == list->last_click_row;
            }
        }
    }
    if (double_click) {
        list->last_click_time = 0;
    } else {
        list->last_click_time = static_cast<int32_t>(machine_tick_count());
        // Updated after the comparison above, which needs the earlier row. It becomes -1 when no
        // row was looked up or hit.
        list->last_click_row = row;
    }
    if (double_click && list->double_click_control != -1)
        press_dialog_control(dialog, nullptr, list->double_click_control);
    invalidate_dialog_control(dialog, id);
    return first_selected_row(list) != selected_before ? 1 : 0;
}

// ---- Keys ----

static bool row_is_selectable(const list_data* list, int16_t row)
{
    return (list->flags & list_all_rows_selectable) || (list->rows[row].flags & list_row_selectable);
}

// The nearest selectable row from start on in the step's direction, -1 none.
static int16_t find_selectable_row(const list_data* list, int32_t start, int32_t step)
{
    // The index is 32-bit and checked before use, so a start just outside the list simply finds
    // nothing.
    for (int32_t row = start; row >= 0 && row < list->count; row += step)
        if (row_is_selectable(list, static_cast<int16_t>(row)))
            return static_cast<int16_t>(row);
    return -1;
}

// The first row whose record, read as text, sorts at or after what was typed.
static int16_t type_ahead_row(list_data* list, int16_t character)
{
    // The unsigned difference stays right when the tick counter wraps. A pause of more than 1999
    // milliseconds, or a full buffer, starts a new word; faster typing adds to it, so s then m
    // looks for "sm".
    uint32_t now = machine_tick_count();
    if (now - type_ahead.time > type_ahead_timeout || type_ahead.length + 1 > type_ahead_size - 1)
        type_ahead.length = 0;
    type_ahead.text[type_ahead.length++] = static_cast<char>(character);
    type_ahead.text[type_ahead.length] = '\0';
    type_ahead.time = now;
    for (int16_t row = 0; row < list->count; row++) {
        // Records need not be text: read no more than the record holds.
        char    text[type_ahead_record_text + 1];
        int32_t length = std::min<int32_t>(list->rows[row].record_size, type_ahead_record_text);
        // Stops at a terminator or after 63 bytes, whichever comes first, and the local copy gets
        // a terminator of its own.
        length = static_cast<int32_t>(strnlen(static_cast<const char*>(list->rows[row].record),
                                              static_cast<size_t>(std::max(length, 0))));
        std::memcpy(text, list->rows[row].record, static_cast<size_t>(length));
        text[length] = '\0';
        // Finds the wanted row only in a list sorted by its text: in Adam, Smith, Zoe, typing "sm"
        // gives Smith. When all rows sort before the text, the answer is -1 and the selection
        // stays.
        if (case_insensitive_compare(text, type_ahead.text) >= 0)
            return row;
    }
    return -1;
}

// Translates a key into the row to select, or -1 when the key means nothing here. The list must
// not be empty, as the fallbacks name its first and last rows.
static int16_t row_for_key(list_data* list, const input_snapshot* snapshot)
{
    int16_t selected = first_selected_row(list);
    int16_t last = static_cast<int16_t>(list->count - 1);
    int16_t key = snapshot->key_code;
    // With nothing selected there is no row to step from, so up acts as home and down as end.
    if (selected == -1 && key == list_key_up)
        key = list_key_home;
    if (selected == -1 && key == list_key_down)
        key = list_key_end;
    switch (key) {
    case list_key_up: {
        int16_t row = find_selectable_row(list, selected - 1, -1);
        // With no selectable row further that way, the selection stays where it is.
        return row == -1 ? selected : row;
    }
    case list_key_down: {
        int16_t row = find_selectable_row(list, selected + 1, 1);
        return row == -1 ? selected : row;
    }
    case list_key_home: {
        // Row 0 is the fallback, never looked at itself.
        int16_t row = find_selectable_row(list, 1, 1);
        return row == -1 ? 0 : row;
    }
    case list_key_end: {
        // Nor is the last row.
        int16_t row = find_selectable_row(list, list->count - 2, -1);
        return row == -1 ? last : row;
    }
    default:
        return snapshot->typed_character > 0 ? type_ahead_row(list, snapshot->typed_character) : -1;
    }
}

// Answers 1 for each key it handles, even if the same row stays selected, and 0 for the rest. Page
// keys move the view and leave the selection alone; other keys select a row and bring it into
// view.
static intptr_t list_key(dialog_record* dialog, int16_t id, list_data* list,
                         const input_snapshot* snapshot)
{
    if (!list->count)
        return 0;
    if (snapshot->key_code == list_key_page_up || snapshot->key_code == list_key_page_down) {
        int32_t page = visible_height(list) / std::max<int16_t>(list->page_divisor, 1);
        set_scroll_position(list, scroll_position(list) +
                                      (snapshot->key_code == list_key_page_up ? -page : page));
        invalidate_dialog_control(dialog, id);
        return 1;
    }
    int16_t row = row_for_key(list, snapshot);
    if (!row_exists(list, row))
        return 0;
    deselect_all_rows(list);
    list->rows[row].flags |= list_row_selected;
    scroll_to_show_row(list, row);
    invalidate_dialog_control(dialog, id);
    return 1;
}

// ---- Drawing ----

static int16_t scroll_bar_view(const list_data* list, uint16_t part)
{
    // With nothing to scroll, both arrows take the disabled look; otherwise the part being held is
    // shown pressed.
    if (!(list->flags & list_rows_overflow))
        return disabled_view;
    return list->tracking == part ? pressed_view : normal_view;
}

static void draw_scroll_bar(bitmap_data* bitmap, const list_data* list)
{
    int16_t     collection = load_collection(dialog_art_collection);
    rectangle2d bar = scroll_bar_rectangle(list);
    if (list->flags & list_draws_bar_background)
        draw_nine_piece_shape_in_rectangle(bitmap, collection, scroll_bar_background_sequence,
                                           (list->flags & list_rows_overflow) ? normal_view : disabled_view,
                                           &bar, nullptr, 0, 0);
    // Each arrow gets its own copy of the whole bar, and the alignment flag puts it at the top or
    // bottom end.
    rectangle2d up = bar;
    draw_shape_in_rectangle(bitmap, collection, scroll_bar_sequence,
                            scroll_bar_view(list, list_tracking_up_arrow), up_arrow_frame, &up,
                            nullptr, nullptr, 0, 0, shape_align_top, 0);
    rectangle2d down = bar;
    draw_shape_in_rectangle(bitmap, collection, scroll_bar_sequence,
                            scroll_bar_view(list, list_tracking_down_arrow), down_arrow_frame,
                            &down, nullptr, nullptr, 0, 0, shape_align_bottom, 0);
    if (has_thumb(list)) {
        rectangle2d thumb = thumb_rectangle(list);
        draw_shape_in_rectangle(bitmap, collection, scroll_bar_sequence,
                                scroll_bar_view(list, list_tracking_thumb), thumb_frame, &thumb,
                                nullptr, nullptr, 0, 0, 0, 0);
    }
}

static void draw_rows(bitmap_data* bitmap, const list_data* list, bool active)
{
    rectangle2d window = rows_window(list);
    for (int16_t row = 0; row < list->count; row++) {
        rectangle2d rectangle = row_rectangle(list, row);
        rectangle2d clip;
        // Rows wholly outside the window are skipped. A row partly inside is passed with its full
        // rectangle and the visible part as the clip, so its contents do not shift while
        // scrolling.
        if (!intersect_rectangles(&rectangle, &window, &clip))
            continue;
        // The flags for the draw procedure are put together anew. The row's selectable flag is
        // passed on only while the control is active, so a procedure can use it to dim an inactive
        // list.
        uint16_t flags = list->rows[row].flags & list_row_selected;
        if (active && (list->rows[row].flags & list_row_selectable))
            flags |= list_row_selectable;
        if (list->flags & list_rows_keep_heights)
            flags |= list_row_keeps_height;
        list->draw_proc(bitmap, &rectangle, &clip, list->rows[row].record,
                        list->rows[row].record_size, list->font, static_cast<int16_t>(flags));
    }
}

// Draws from back to front: box, scroll bar, rows, then the focus frame, which lies outside the
// bounds. Without a draw procedure the rows are left out and the rest is still drawn.
static void draw_list(dialog_record* dialog, int16_t id, const list_data* list,
                      const control_draw_parameters* parameters)
{
    if (list->flags & list_draws_frame)
        draw_control_dark_box(parameters->bitmap, &list->bounds);
    draw_scroll_bar(parameters->bitmap, list);
    if (list->draw_proc)
        draw_rows(parameters->bitmap, list, dialog_control_is_active(dialog, id));
    if (parameters->has_focus && (list->flags & list_draws_focus_frame))
        draw_control_focus_frame(parameters->bitmap, &list->bounds);
}

// ---- The handler ----

static intptr_t create_list_control(const control_create_parameters* parameters)
{
    // The block is not cleared by this code, so each field is assigned below before the record is
    // handed out.
    auto* control = static_cast<list_control_data*>(allocate_block(sizeof(list_control_data)));
    if (!control)
        return 0;
    const control_definition* definition = parameters->definition;
    // The definition's options become the list's flags, except for taking focus, which has to be
    // turned on later through set_list_flag.
    control->list = new_list_data(&definition->bounds,
                                  static_cast<uint16_t>(definition->options & ~list_takes_focus));
    if (!control->list) {
        free_block(control);
        return 0;
    }
    control->signature = list_control_kind;
    control->user_data = nullptr;
    // The typed text is shared, so a new list must not continue a word begun in another.
    type_ahead.length = 0;
    type_ahead.text[0] = '\0';
    type_ahead.time = 0;
    return reinterpret_cast<intptr_t>(control);
}

// Creation and disposal come before the lookup: the first has no record yet, and the second brings
// its pointer in the message. Other messages for a control without a list go to the default
// handler.
intptr_t list_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    if (message == control_message_create)
        return create_list_control(static_cast<control_create_parameters*>(parameter));
    if (message == control_message_dispose) {
        auto* control = static_cast<list_control_data*>(static_cast<control_dispose_parameters*>(parameter)->data);
        if (control) {
            // The list goes first, while the record still points to it. Both blocks are freed
            // here, and the message is not passed on to the default handler.
            dispose_list_data(control->list);
            control->signature = 0;
            free_block(control);
        }
        return 0;
    }
    list_data* list = get_list_data(dialog, id);
    if (!list)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_click:
        return click_list(dialog, id, list, static_cast<control_input_parameters*>(parameter)->snapshot);
    case control_message_key:
        return list_key(dialog, id, list, static_cast<control_input_parameters*>(parameter)->snapshot);
    case control_message_focus:
        return (list->flags & list_takes_focus) ? 1 : 0;
    case control_message_draw:
        draw_list(dialog, id, list, static_cast<control_draw_parameters*>(parameter));
        return 0;
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

// ---- Setters ----

int16_t add_list_item(dialog_record* dialog, int16_t id, const void* record, int16_t size,
                      int16_t height, bool selectable)
{
    list_data* list = get_list_data(dialog, id);
    if (!list)
        return -1;
    // The record is copied, so the caller may reuse its own at once.
    int16_t result = add_row(list, record, size, height, selectable);
    if (result != -1)
        invalidate_dialog_control(dialog, id);
    return result;
}

void replace_list_item(dialog_record* dialog, int16_t id, int16_t row, const void* record)
{
    list_data* list = get_list_data(dialog, id);
    if (!list || !row_exists(list, row) || !record)
        return;
    // Copies as many bytes as the row already holds, so the caller's record must be at least that
    // long. memmove allows it to be the row's own record. The row keeps its place even if it would
    // now sort elsewhere.
    std::memmove(list->rows[row].record, record, static_cast<size_t>(list->rows[row].record_size));
    if (!(list->flags & list_replace_does_not_redraw))
        invalidate_dialog_control(dialog, id);
}

void remove_list_item(dialog_record* dialog, int16_t id, int16_t row)
{
    list_data* list = get_list_data(dialog, id);
    if (!list || !row_exists(list, row))
        return;
    remove_row(list, row);
    invalidate_dialog_control(dialog, id);
}

void clear_list(dialog_record* dialog, int16_t id)
{
    list_data* list = get_list_data(dialog, id);
    if (!list)
        return;
    // Removing from the end spares the shifting of the rows that remain.
    while (list->count)
        remove_row(list, static_cast<int16_t>(list->count - 1));
    invalidate_dialog_control(dialog, id);
}

// Copies at most size bytes and answers the full record size: asking 16 bytes of a 64-byte record
// copies 16 and returns 64. A null record just asks for the size, and -1 means no such row.
int16_t get_list_item(dialog_record* dialog, int16_t id, int16_t row, void* record, int16_t size)
{
    list_data* list = get_list_data(dialog, id);
    if (!list || !row_exists(list, row))
        return -1;
    int16_t copied = std::clamp<int16_t>(size, 0, list->rows[row].record_size);
    if (record && copied)
        std::memcpy(record, list->rows[row].record, static_cast<size_t>(copied));
    return list->rows[row].record_size;
}

int16_t count_list_items(dialog_record* dialog, int16_t id)
{
    list_data* list = get_list_data(dialog, id);
    return list ? list->count : 0;
}

void set_list_selection(dialog_record* dialog, int16_t id, int16_t row)
{
    list_data* list = get_list_data(dialog, id);
    if (!list || !row_exists(list, row))
        return;
    // Follows the same rule as a click: a row that may not be selected can still clear the
    // selection.
    select_row(list, row);
    invalidate_dialog_control(dialog, id);
}

void deselect_list(dialog_record* dialog, int16_t id)
{
    list_data* list = get_list_data(dialog, id);
    if (!list)
        return;
    deselect_all_rows(list);
    invalidate_dialog_control(dialog, id);
}

int16_t get_list_selection(dialog_record* dialog, int16_t id)
{
    list_data* list = get_list_data(dialog, id);
    return list ? first_selected_row(list) : -1;
}

// Searches from *position on, that row included, so a caller walking the selection must add one
// before asking again. *position is left alone when nothing more is found.
bool next_selected_list_item(dialog_record* dialog, int16_t id, int16_t* position)
{
    list_data* list = get_list_data(dialog, id);
    if (!list || !position)
        return false;
    for (int16_t row = std::max<int16_t>(*position, 0); row < list->count; row++)
        if (list->rows[row].flags & list_row_selected) {
            *position = row;
            return true;
        }
    return false;
}

void set_list_item_selectable(dialog_record* dialog, int16_t id, int16_t row, bool selectable)
{
    list_data* list = get_list_data(dialog, id);
    if (!list || !row_exists(list, row))
        return;
    // Changes only what may be selected from now on; a row already selected stays so.
    if (selectable)
        list->rows[row].flags |= list_row_selectable;
    else
        list->rows[row].flags = static_cast<uint16_t>(list->rows[row].flags & ~list_row_selectable);
    invalidate_dialog_control(dialog, id);
}

bool list_item_is_selectable(dialog_record* dialog, int16_t id, int16_t row)
{
    list_data* list = get_list_data(dialog, id);
    // Looks at the row's own flag and not at list_all_rows_selectable.
    return list && row_exists(list, row) && (list->rows[row].flags & list_row_selectable);
}

void set_list_draw_proc(dialog_record* dialog, int16_t id, list_draw_procedure procedure)
{
    list_data* list = get_list_data(dialog, id);
    if (!list)
        return;
    list->draw_proc = procedure;
    invalidate_dialog_control(dialog, id);
}

void set_list_compare_proc(dialog_record* dialog, int16_t id, list_compare_procedure procedure)
{
    list_data* list = get_list_data(dialog, id);
    // Rows already present keep their order until sort_list is called; the procedure also decides
    // where later rows are inserted.
    if (list)
        list->compare_proc = procedure;
}

void sort_list(dialog_record* dialog, int16_t id)
{
    list_data* list = get_list_data(dialog, id);
    if (!list || !list->compare_proc)
        return;
    // Lent before the sort and taken back after it, as compare_list_items calls through it without
    // a test.
    sorting_compare = list->compare_proc;
    heap_sort(list->rows, list->count, sizeof(list_item), compare_list_items);
    sorting_compare = nullptr;
    // Whole items were moved, selection flags and cached tops included, so the tops are now out of
    // order and must be recomputed.
    lay_out_rows(list);
    invalidate_dialog_control(dialog, id);
}

void set_list_flag(dialog_record* dialog, int16_t id, uint16_t bits, bool on)
{
    list_data* list = get_list_data(dialog, id);
    if (!list)
        return;
    // Several bits may be switched in one call. list_rows_overflow is worked out by lay_out_rows,
    // so a value set here lasts only until the next layout.
    list->flags = static_cast<uint16_t>(on ? list->flags | bits : list->flags & ~bits);
    invalidate_dialog_control(dialog, id);
}

bool test_list_flag(dialog_record* dialog, int16_t id, uint16_t bits)
{
    list_data* list = get_list_data(dialog, id);
    // True when at least one of the bits is set, not necessarily all of them.
    return list && (list->flags & bits);
}

void set_list_maximum(dialog_record* dialog, int16_t id, int16_t maximum)
{
    list_data* list = get_list_data(dialog, id);
    if (list)
        list->maximum = maximum;
}

void set_list_margins(dialog_record* dialog, int16_t id, int16_t horizontal, int16_t vertical)
{
    list_data* list = get_list_data(dialog, id);
    if (!list)
        return;
    // A value of -1 leaves that margin as it is.
    if (horizontal != -1)
        list->margin_h = horizontal;
    if (vertical != -1)
        list->margin_v = vertical;
    // The vertical margin changes the visible height, so overflow is decided anew and the position
    // is then clamped to its new maximum.
    lay_out_rows(list);
    set_scroll_position(list, scroll_position(list));
    invalidate_dialog_control(dialog, id);
}

void set_list_row_height(dialog_record* dialog, int16_t id, int16_t height)
{
    list_data* list = get_list_data(dialog, id);
    if (!list)
        return;
    // Covers the unused slots as well, so rows added later get the same height.
    for (int16_t slot = 0; slot < list->capacity; slot++)
        list->rows[slot].height = height;
    lay_out_rows(list);
    set_scroll_position(list, scroll_position(list));
    invalidate_dialog_control(dialog, id);
}

int16_t get_list_row_height(dialog_record* dialog, int16_t id)
{
    list_data* list = get_list_data(dialog, id);
    // Slot 0 exists even in an empty list, where it holds the height the first row would get.
    return list ? list->rows[0].height : 0;
}

void set_list_double_click_control(dialog_record* dialog, int16_t id, int16_t control_id)
{
    list_data* list = get_list_data(dialog, id);
    if (list)
        list->double_click_control = control_id;
}

void set_list_user_data(dialog_record* dialog, int16_t id, void* user_data)
{
    list_control_data* control = find_list_control_data(dialog, id);
    if (!control)
        return;
    control->user_data = user_data;
    invalidate_dialog_control(dialog, id);
}

void* get_list_user_data(dialog_record* dialog, int16_t id)
{
    list_control_data* control = find_list_control_data(dialog, id);
    // Null may mean that nothing was stored or that the control is not a list.
    return control ? control->user_data : nullptr;
}

int32_t get_list_font(dialog_record* dialog, int16_t id)
{
    list_data* list = get_list_data(dialog, id);
    return list ? list->font : -1;
}
