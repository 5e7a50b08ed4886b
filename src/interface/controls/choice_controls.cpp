/*
 * Implements three dialog controls: popup menus, lists of strings and rows of overlapping tabs.
 * Each has a handler for the dialog's messages, and functions that find the control by dialog and
 * id and do nothing, or return a failure value, when it is of another kind. Popups and tabs own a
 * data block that the create message returns as an integer, that later calls look up by its
 * signature and that the dispose message frees. String lists instead add a record format, a draw
 * procedure and a comparison to the general list control.
 */
#include "interface/controls/choice_controls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "interface/controls/control_data.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/interface.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "tags/string_lists.h"

constexpr uint32_t popup_signature = 'popu';
constexpr uint32_t tabs_signature = 0x99887766;
constexpr int32_t  popup_capacity_step = 5;
constexpr int16_t  popup_arrow_inset = 18; // the triangles' centre from the right edge
constexpr int16_t  popup_text_inset = 4;
constexpr int16_t  tabs_sequence = 16;
constexpr int16_t  default_tab_overlap = 8;
constexpr int32_t  compared_text_length = 63;

static const rgb_color black = {0, 0, 0, 0};
static const rgb_color white = {0xffff, 0xffff, 0xffff, 0};
static const rgb_color grey = {0x7fff, 0x7fff, 0x7fff, 0};

// ---- Popup menus ----

struct popup_item
{
    char*    text; // owned
    uint16_t flags;
    int16_t  text_size;
};

// first_shown to last_shown is the window of items on screen, both ends included: the selected
// item while closed, as many as fit while open, and -1 in a new or cleared popup.
struct popup_data
{
    uint32_t             signature;
    popup_draw_procedure draw_proc;
    int32_t              count;
    // The choice at the moment the menu opened, put back when the button is released outside it.
    int32_t              saved_selection;
    int32_t              selection; // -1 none
    int32_t              capacity;
    int32_t              first_shown;
    int32_t              last_shown;
    int32_t              item_height; // at least 1: the font's line height comes from data
    int32_t              font;
    // The control's place when closed. Opening changes the dialog's rectangle for the control but
    // not this one, so closing can restore it.
    rectangle2d          closed;
    int32_t              open;
    popup_item*          items;
    char*                name;
};

static popup_data* find_popup(dialog_record* dialog, int16_t id)
{
    return find_kind_data<popup_data>(dialog, id, popup_signature);
}

// The default draw procedure. The highlight is tested before the disabled flag, so a disabled item
// under the pointer is drawn white on black too. The size parameter is unnamed because the text is
// read up to its NUL.
static void draw_popup_item(bitmap_data* bitmap, const rectangle2d* item, const char* text, int16_t,
                            int32_t font, uint16_t flags)
{
    const rgb_color* color = &black;
    if (flags & popup_item_highlighted) {
        fill_rectangle(bitmap, &black, item, nullptr, 0, nullptr);
        color = &white;
    } else if (flags & popup_item_disabled) {
        color = &grey;
    }
    rectangle2d box = *item;
    box.left = static_cast<int16_t>(box.left + popup_text_inset);
    draw_text(bitmap, nullptr, &box, item, static_cast<int16_t>(font), -1, color, text,
              text_vertically_centred, 0);
}

static char* copy_of(const char* text)
{
    size_t length = text ? std::strlen(text) : 0;
    auto*  copy = static_cast<char*>(allocate_block(static_cast<int64_t>(length) + 1));
    if (copy) {
        if (length)
            std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// Returns the new data as an integer, or 0 on failure with what was allocated here freed again.
// count and open are not set, so they rely on new_kind_data having zeroed them.
static intptr_t create_popup(const control_create_parameters* parameters)
{
    auto* popup = new_kind_data<popup_data>();
    if (!popup)
        return 0;
    popup->items = static_cast<popup_item*>(allocate_block(popup_capacity_step * int64_t{sizeof(popup_item)}));
    popup->name = copy_of(parameters->name);
    if (!popup->items || !popup->name) {
        if (popup->items)
            free_block(popup->items);
        if (popup->name)
            free_block(popup->name);
        free_block(popup);
        return 0;
    }
    popup->signature = popup_signature;
    popup->draw_proc = draw_popup_item;
    popup->capacity = popup_capacity_step;
    popup->selection = popup->saved_selection = -1;
    popup->first_shown = popup->last_shown = -1;
    popup->font = get_interface_font(0);
    popup->item_height = std::max<int32_t>(get_font_line_height(static_cast<int16_t>(popup->font)), 1);
    popup->closed = parameters->definition->bounds;
    // One row plus the 2 pixels draw_popup uses for the shadow: a line height of 12 makes the
    // closed control 14 high, whatever height the dialog's definition gives.
    popup->closed.bottom = static_cast<int16_t>(popup->closed.top + popup->item_height + 2);
    return reinterpret_cast<intptr_t>(popup);
}

static void free_popup_items(popup_data* popup)
{
    for (int32_t item = 0; item < popup->count; item++)
        free_block(popup->items[item].text);
    popup->count = 0;
}

// Grows the control up and down from its closed place by whole rows, so the current item stays
// where it was. The rows are limited by the items there are and by the room in the dialog.
static void open_popup(dialog_record* dialog, int16_t id, popup_data* popup)
{
    popup->saved_selection = popup->selection;
    // Items added without a selection open at the first.
    if (popup->selection < 0 || popup->selection >= popup->count)
        popup->selection = 0;
    // With rows of 12, a closed rectangle from 40 to 54, a dialog 120 high, 10 items and selection
    // 5, above is min(5, 40 / 12) = 3 and below is min(4, 66 / 12) = 4. Items 2 to 9 are then
    // shown in a rectangle from 4 to 102.
    int32_t h = popup->item_height;
    int32_t above = std::min(popup->selection, std::max(popup->closed.top / h, 0));
    int32_t below = std::min(popup->count - 1 - popup->selection,
                             std::max((rectangle_height(&dialog->bounds) - popup->closed.bottom) / h, 0));
    popup->first_shown = popup->selection - above;
    popup->last_shown = popup->selection + below;
    rectangle2d open = popup->closed;
    open.top = static_cast<int16_t>(open.top - above * h);
    open.bottom = static_cast<int16_t>(open.bottom + below * h);
    set_dialog_control_rect(dialog, id, &open);
    popup->open = 1;
}

// The large rectangle is invalidated before it is replaced, or what the open menu covered would
// not be repainted. Both callers invalidate the closed rectangle afterwards.
static void close_popup(dialog_record* dialog, int16_t id, popup_data* popup)
{
    invalidate_dialog_control(dialog, id);
    set_dialog_control_rect(dialog, id, &popup->closed);
    popup->open = 0;
    popup->first_shown = popup->last_shown = popup->selection;
}

// Press, drag and release come as the same message and are told apart by the left button flag. The
// result is 1 on the release, inside or outside, and 0 while the button is down and the selection
// merely follows the pointer.
static intptr_t click_popup(dialog_record* dialog, int16_t id, popup_data* popup,
                            const input_snapshot* snapshot)
{
    if (popup->count <= 0)
        return 0;
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    point2d point = {snapshot->mouse_x, snapshot->mouse_y};
    bool    inside = point_in_rectangle(&bounds, &point);
    intptr_t hit = 0;
    // A release outside brings back saved_selection; inside, the item chosen by the last drag
    // stands. This comes before close_popup, which copies the selection to the shown row.
    if (!test_action_flag(snapshot, left_button_action)) {
        if (!inside)
            popup->selection = popup->saved_selection;
        close_popup(dialog, id, popup);
        hit = 1;
    } else if (inside) {
        if (!popup->open) {
            open_popup(dialog, id, popup);
            // The open menu has a new rectangle, and the pointer's row must be worked out from
            // that one.
            get_dialog_control_rect(dialog, id, &bounds);
        }
        // The 2-pixel border under the last item still means the last item.
        int32_t item = popup->first_shown + (point.y - bounds.top) / popup->item_height;
        // With items 2 to 9 shown in rows of 12 the control is 98 high. A pointer 97 pixels down
        // gives row 97 / 12 = 8 and so item 10, which the clamp brings back to 9.
        popup->selection = std::clamp(item, popup->first_shown, popup->last_shown);
        // Pointing at an end row moves the window by one item per message while more items lie
        // beyond it. With 2 to 9 shown and the pointer on the top row, item 2 is selected and the
        // window becomes 1 to 8, so the next message there selects item 1.
        if (popup->selection == popup->first_shown && popup->first_shown > 0) {
            popup->first_shown--;
            popup->last_shown--;
        } else if (popup->selection == popup->last_shown && popup->last_shown < popup->count - 1) {
            popup->first_shown++;
            popup->last_shown++;
        }
    } else {
        popup->selection = -1;
    }
    invalidate_dialog_control(dialog, id);
    return hit;
}

// A black triangle 11 pixels wide pointing up or down, its base row at y.
static void draw_popup_arrow(bitmap_data* bitmap, int16_t centre, int16_t base, bool up)
{
    // Row 0 is the base, 11 pixels wide. Each further row loses a pixel at both ends, which leaves
    // a single pixel at the tip in row 5.
    for (int16_t row = 0; row < 6; row++) {
        int16_t     y = static_cast<int16_t>(up ? base - row : base + row);
        rectangle2d line = {y, static_cast<int16_t>(centre - 5 + row), static_cast<int16_t>(y + 1),
                            static_cast<int16_t>(centre + 6 - row)};
        fill_rectangle(bitmap, &black, &line, nullptr, 0, nullptr);
    }
}

// The white box stops 2 pixels short of the control at the right and bottom. The shadow fills that
// margin, its strips starting 2 pixels in from the top and the left so that it looks cast by the
// box.
static void draw_popup(dialog_record* dialog, int16_t id, const popup_data* popup, bitmap_data* bitmap)
{
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    rectangle2d box = {bounds.top, bounds.left, static_cast<int16_t>(bounds.bottom - 2),
                       static_cast<int16_t>(bounds.right - 2)};
    rectangle2d outline = box;
    inset_rectangle(&outline, -1, -1);
    frame_rectangle(bitmap, &black, &outline, nullptr, 0, nullptr);
    fill_rectangle(bitmap, &white, &box, nullptr, 0, nullptr);
    rectangle2d right_shadow = {static_cast<int16_t>(bounds.top + 2), box.right, bounds.bottom, bounds.right};
    rectangle2d bottom_shadow = {box.bottom, static_cast<int16_t>(bounds.left + 2), bounds.bottom, bounds.right};
    fill_rectangle(bitmap, &black, &right_shadow, nullptr, 0, nullptr);
    fill_rectangle(bitmap, &black, &bottom_shadow, nullptr, 0, nullptr);
    if (popup->first_shown < 0)
        return;
    int32_t h = popup->item_height;
    for (int32_t item = popup->first_shown; item <= popup->last_shown && item < popup->count; item++) {
        int32_t     top = bounds.top + (item - popup->first_shown) * h;
        rectangle2d rectangle = {static_cast<int16_t>(top), box.left, static_cast<int16_t>(top + h), box.right};
        uint16_t    flags = popup->items[item].flags;
        // The highlight goes into a local copy of the flags, so it is not stored with the item,
        // and a closed popup shows its choice plain.
        if (popup->open && item == popup->selection)
            flags |= popup_item_highlighted;
        popup->draw_proc(bitmap, &rectangle, popup->items[item].text, popup->items[item].text_size,
                         popup->font, flags);
    }
    auto centre = static_cast<int16_t>(box.right - popup_arrow_inset);
    // The arrows tell that more items lie beyond the window. They share the first and last rows
    // with those items' texts and are drawn after them to stay on top.
    if (popup->open && popup->first_shown > 0)
        draw_popup_arrow(bitmap, centre, static_cast<int16_t>(bounds.top + h - 3), true);
    if (popup->open && popup->last_shown < popup->count - 1)
        draw_popup_arrow(bitmap, centre, static_cast<int16_t>(bounds.top + (popup->last_shown - popup->first_shown) * h + 3), false);
}

intptr_t popup_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    // Create and dispose are handled before the lookup: at creation there is no data to find yet,
    // and dispose brings the data in its parameter. The type behind parameter depends on the
    // message.
    if (message == control_message_create)
        return create_popup(static_cast<control_create_parameters*>(parameter));
    if (message == control_message_dispose) {
        auto* popup = static_cast<popup_data*>(static_cast<control_dispose_parameters*>(parameter)->data);
        if (popup) {
            free_popup_items(popup);
            free_block(popup->items);
            free_block(popup->name);
            popup->signature = 0;
            free_block(popup);
        }
        return 0;
    }
    popup_data* popup = find_popup(dialog, id);
    if (!popup)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_initialize:
        set_dialog_control_rect(dialog, id, &popup->closed);
        return 0;
    case control_message_click:
        return click_popup(dialog, id, popup, static_cast<control_input_parameters*>(parameter)->snapshot);
    case control_message_draw:
        draw_popup(dialog, id, popup, static_cast<control_draw_parameters*>(parameter)->bitmap);
        return 0;
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

// The length is cut to 32767, the largest an int16_t size can hold. The text must not be null.
int32_t add_popup_item(dialog_record* dialog, int16_t id, const char* text)
{
    size_t length = std::strlen(text);
    return add_popup_record(dialog, id, text, static_cast<int16_t>(std::min<size_t>(length, 0x7fff)));
}

// Appends a copy of the record and returns its index, or -1. The selection is not touched, so a
// popup filled from empty shows no item until set_popup_selection is called or the menu is opened.
int32_t add_popup_record(dialog_record* dialog, int16_t id, const void* record, int16_t size)
{
    popup_data* popup = find_popup(dialog, id);
    if (size < 0)
        return -1;
    if (!popup)
        return -1;
    // The array starts with room for 5, so the sixth item makes it 10. items and capacity change
    // once the larger block exists, so a failure here leaves both as they were.
    if (popup->count >= popup->capacity) {
        auto* grown = static_cast<popup_item*>(reallocate_block(
            popup->items, (popup->capacity + popup_capacity_step) * int64_t{sizeof(popup_item)}));
        if (!grown)
            return -1;
        popup->items = grown;
        popup->capacity += popup_capacity_step;
    }
    // The extra byte holds a NUL, so a record can be read as a string by draw_popup_item and
    // get_popup_item.
    auto* copy = static_cast<char*>(allocate_block(int64_t{size} + 1));
    if (!copy)
        return -1;
    std::memcpy(copy, record, static_cast<size_t>(size));
    copy[size] = '\0';
    popup->items[popup->count] = {copy, 0, size};
    invalidate_dialog_control(dialog, id);
    return popup->count++;
}

// Adds the list's strings after the items already there and then selects the first item. Bit n of
// the mask enables entry n: 0x5 enables entries 0 and 2 and disables 1. Entries from 32 up have no
// bit and are enabled.
int32_t fill_popup_from_string_list_masked(dialog_record* dialog, int16_t id, tag list_id, uint32_t mask)
{
    if (!find_popup(dialog, id))
        return -1;
    int16_t list = load_string_list(list_id);
    if (list == -1)
        return -1;
    int16_t count = count_string_list(list);
    for (int16_t entry = 0; entry < count; entry++) {
        int32_t item = add_popup_item(dialog, id, get_string_list_text(list, entry));
        bool    enabled = entry >= 32 || (mask >> entry) & 1;
        // The popup's own index is used, not entry: the two differ when the popup held items
        // before or an earlier append failed.
        if (item != -1)
            set_popup_item_enabled(dialog, id, static_cast<int16_t>(item), enabled);
    }
    set_popup_selection(dialog, id, 0);
    return 0;
}

int32_t fill_popup_from_string_list(dialog_record* dialog, int16_t id, tag list_id)
{
    return fill_popup_from_string_list_masked(dialog, id, list_id, 0xffffffff);
}

void set_popup_item_enabled(dialog_record* dialog, int16_t id, int16_t item, bool enabled)
{
    popup_data* popup = find_popup(dialog, id);
    if (!popup || item < 0 || item >= popup->count)
        return;
    popup->items[item].flags = static_cast<uint16_t>(enabled ? popup->items[item].flags & ~popup_item_disabled
                                                             : popup->items[item].flags | popup_item_disabled);
    invalidate_dialog_control(dialog, id);
}

// While the menu is dragged this is the item under the pointer, or -1 with the pointer outside.
// The same -1 stands for no selection and for a control that is not a popup.
int32_t get_popup_selection(dialog_record* dialog, int16_t id)
{
    popup_data* popup = find_popup(dialog, id);
    return popup ? popup->selection : -1;
}

// An index out of range is ignored when the popup has items and means no selection when it is
// empty. The shown window shrinks to the one item, as in a closed popup.
void set_popup_selection(dialog_record* dialog, int16_t id, int32_t item)
{
    popup_data* popup = find_popup(dialog, id);
    if (!popup)
        return;
    if (item >= 0 && item < popup->count) {
        popup->selection = popup->first_shown = popup->last_shown = item;
        invalidate_dialog_control(dialog, id);
    } else if (popup->count == 0) {
        popup->selection = popup->first_shown = popup->last_shown = -1;
    }
}

void get_popup_item(dialog_record* dialog, int16_t id, int16_t item, char* text, int16_t size)
{
    popup_data* popup = find_popup(dialog, id);
    if (popup && item >= 0 && item < popup->count && size > 0)
        copy_string(text, popup->items[item].text, size);
}

// Copies at most size bytes but returns the full stored length: a 36-byte record read into 16
// bytes returns 36, which tells the caller that it was cut.
int16_t get_popup_record(dialog_record* dialog, int16_t id, int16_t item, void* record, int16_t size)
{
    popup_data* popup = find_popup(dialog, id);
    if (!popup || item < 0 || item >= popup->count || size < 0)
        return -1;
    std::memcpy(record, popup->items[item].text,
                static_cast<size_t>(std::min(size, popup->items[item].text_size)));
    return popup->items[item].text_size;
}

int32_t count_popup_items(dialog_record* dialog, int16_t id)
{
    popup_data* popup = find_popup(dialog, id);
    return popup ? popup->count : -1;
}

void set_popup_draw_proc(dialog_record* dialog, int16_t id, popup_draw_procedure procedure)
{
    popup_data* popup = find_popup(dialog, id);
    if (popup && procedure)
        popup->draw_proc = procedure;
}

void clear_popup(dialog_record* dialog, int16_t id)
{
    popup_data* popup = find_popup(dialog, id);
    if (!popup)
        return;
    // Closing puts the small rectangle back. It also copies the old selection to the shown rows,
    // so they are set to -1 after it, not before.
    if (popup->open)
        close_popup(dialog, id, popup);
    free_popup_items(popup);
    popup->selection = popup->saved_selection = popup->first_shown = popup->last_shown = -1;
    invalidate_dialog_control(dialog, id);
}

// ---- String lists ----

static void draw_string_list_row(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip,
                                 const void* record, int16_t record_size, int32_t font, int16_t row_flags)
{
    // Records arrive untyped, so one too short to be a string_list_row is skipped and not read
    // past its end.
    if (record_size < static_cast<int16_t>(sizeof(string_list_row)))
        return;
    const auto* string = static_cast<const string_list_row*>(record);
    rgb_color   color;
    if (row_flags & list_row_selected) {
        get_interface_color(6, &color);
        fill_rectangle(bitmap, &color, row, clip, 0x4000, get_transparency_table(0));
        get_interface_color(7, &color);
    } else {
        get_interface_color((row_flags & list_row_selectable) ? 3 : 4, &color);
    }
    draw_text(bitmap, nullptr, row, clip, static_cast<int16_t>(font), -1, &color, string->text,
              (row_flags & list_row_keeps_height) ? text_wrapped : 0, 0);
}

// Texts without regard to case, on their first 63 characters.
static int compare_string_list_rows(const void* a, int16_t, const void* b, int16_t)
{
    char first[compared_text_length + 1];
    char second[compared_text_length + 1];
    copy_string(first, static_cast<const string_list_row*>(a)->text, sizeof first);
    copy_string(second, static_cast<const string_list_row*>(b)->text, sizeof second);
    return case_insensitive_compare(first, second);
}

intptr_t string_list_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    // The list is set up before the message is passed on, so list_control_handler initializes with
    // these procedures, row height and flags in place. Other messages go straight through.
    if (message == control_message_initialize && get_list_data(dialog, id)) {
        set_list_draw_proc(dialog, id, draw_string_list_row);
        set_list_compare_proc(dialog, id, compare_string_list_rows);
        set_list_row_height(dialog, id, get_font_line_height(get_interface_font(0)));
        set_list_flag(dialog, id, list_draws_frame | list_draws_bar_background | list_click_keeps_selection, true);
    }
    return list_control_handler(message, dialog, id, parameter);
}

// The list of a string-list control, null for any other control.
static list_data* find_string_list(dialog_record* dialog, int16_t id)
{
    dialog_control* node = find_dialog_control(dialog, id);
    return node && node->handler == string_list_control_handler ? get_list_data(dialog, id) : nullptr;
}

static bool read_row(dialog_record* dialog, int16_t id, int16_t row, string_list_row* record)
{
    return get_list_item(dialog, id, row, record, sizeof *record) == static_cast<int16_t>(sizeof *record);
}

// Looks a row up by the id in its record, since sorting and removal move rows. Of several rows
// with the same id the first is taken; selectable_only passes over rows that can't be selected.
static int16_t find_string_list_row(dialog_record* dialog, int16_t id, int32_t entry_id, bool selectable_only)
{
    string_list_row record;
    for (int16_t row = 0; row < count_list_items(dialog, id); row++)
        if (read_row(dialog, id, row, &record) && record.entry_id == entry_id
            && (!selectable_only || list_item_is_selectable(dialog, id, row)))
            return row;
    return -1;
}

void add_string_list_item(dialog_record* dialog, int16_t id, const char* text, int32_t entry_id, bool selectable)
{
    list_data* list = find_string_list(dialog, id);
    if (!list)
        return;
    string_list_row record = {};
    record.entry_id = entry_id;
    // Cut to the record's size before it is measured, so the height belongs to the text the row
    // will really draw.
    copy_string(record.text, text ? text : "", sizeof record.text);
    int16_t height = 0;
    get_wrapped_text_height(record.text, get_interface_font(0),
                            static_cast<int16_t>(rectangle_width(&list->bounds) - 16), &height);
    add_list_item(dialog, id, &record, sizeof record, height, selectable);
}

// Bit n of the mask makes entry n selectable. With three strings and mask 0x5, entries 0 and 2 are
// added, and with all set entry 1 as well, as a row that can't be selected. Entries from 32 up
// count as outside the mask, the reverse of the popup's rule.
void fill_string_list_control(dialog_record* dialog, int16_t id, tag list_id, uint32_t mask, bool all)
{
    if (!find_string_list(dialog, id))
        return;
    int16_t list = load_string_list(list_id);
    if (list == -1)
        return;
    int16_t count = count_string_list(list);
    for (int16_t entry = 0; entry < count; entry++) {
        bool in_mask = entry < 32 && ((mask >> entry) & 1);
        if (all || in_mask)
            add_string_list_item(dialog, id, get_string_list_text(list, entry), entry, in_mask);
    }
}

// Returns the entry's id and not its row, as the two part once the list is sorted. -1 means
// another kind of control or no readable selection, so it can't serve as an entry's id.
int32_t get_selected_string_list_id(dialog_record* dialog, int16_t id)
{
    string_list_row record;
    if (!find_string_list(dialog, id) || !read_row(dialog, id, get_list_selection(dialog, id), &record))
        return -1;
    return record.entry_id;
}

bool select_string_list_id(dialog_record* dialog, int16_t id, int32_t entry_id)
{
    if (!find_string_list(dialog, id))
        return false;
    int16_t row = find_string_list_row(dialog, id, entry_id, true);
    if (row == -1)
        return false;
    set_list_selection(dialog, id, row);
    return true;
}

void select_first_string_list_item(dialog_record* dialog, int16_t id)
{
    if (!find_string_list(dialog, id))
        return;
    for (int16_t row = 0; row < count_list_items(dialog, id); row++)
        if (list_item_is_selectable(dialog, id, row)) {
            set_list_selection(dialog, id, row);
            return;
        }
}

// Steps through a selection of several rows: position is the row to search from and ends one past
// the row returned, so calls with the same variable walk down the list. text needs room for
// string_list_text_size bytes.
bool get_next_selected_string(dialog_record* dialog, int16_t id, char* text, int16_t* position)
{
    string_list_row record;
    if (!find_string_list(dialog, id) || !next_selected_list_item(dialog, id, position)
        || !read_row(dialog, id, *position, &record))
        return false;
    copy_string(text, record.text, string_list_text_size);
    (*position)++;
    return true;
}

// The whole record is read and written back with the new text, so the entry keeps its id. Rows
// that can't be selected are found too.
void set_string_list_text(dialog_record* dialog, int16_t id, int32_t entry_id, const char* text)
{
    if (!find_string_list(dialog, id))
        return;
    int16_t         row = find_string_list_row(dialog, id, entry_id, false);
    string_list_row record;
    if (row == -1 || !read_row(dialog, id, row, &record))
        return;
    copy_string(record.text, text ? text : "", sizeof record.text);
    replace_list_item(dialog, id, row, &record);
}

void remove_string_list_id(dialog_record* dialog, int16_t id, int32_t entry_id)
{
    if (!find_string_list(dialog, id))
        return;
    int16_t row = find_string_list_row(dialog, id, entry_id, false);
    if (row != -1)
        remove_list_item(dialog, id, row);
}

// The comparison is installed at initialization, so a list has it until this is called with false.
// Turning it off does not bring an earlier order back.
void set_string_list_sorted(dialog_record* dialog, int16_t id, bool sorted)
{
    if (!find_string_list(dialog, id))
        return;
    set_list_compare_proc(dialog, id, sorted ? compare_string_list_rows : nullptr);
    if (sorted)
        sort_list(dialog, id);
}

// ---- Tabbed buttons ----

struct tab_record
{
    char    name[tab_name_size];
    int32_t enabled;
};
static_assert(sizeof(tab_record) == 36);

// bounds and tab_width are taken once, at initialization, and serve both drawing and hit testing.
// selected is not checked against count when it is set, so code that indexes by it must test the
// range.
struct tabs_data
{
    uint32_t    signature;
    int16_t     count;
    int16_t     selected;
    int16_t     overlap;
    tab_record* tabs;
    rectangle2d bounds;
    int16_t     tab_width;
    int16_t     tab_height;
    int16_t     collection;
    int16_t     sequence;
    int16_t     view_count;
    int32_t     fade;
    char        name[tab_name_size];
    rgb_color   text_color;
};

static tabs_data* find_tabs(dialog_record* dialog, int16_t id)
{
    return find_kind_data<tabs_data>(dialog, id, tabs_signature);
}

static intptr_t create_tabs(const control_create_parameters* parameters)
{
    auto* tabs = new_kind_data<tabs_data>();
    if (!tabs)
        return 0;
    tabs->signature = tabs_signature;
    tabs->overlap = default_tab_overlap;
    tabs->collection = tabs->sequence = -1;
    copy_string(tabs->name, parameters->name ? parameters->name : "", sizeof tabs->name);
    get_interface_color(2, &tabs->text_color);
    return reinterpret_cast<intptr_t>(tabs);
}

static void initialize_tabs(dialog_record* dialog, int16_t id, tabs_data* tabs)
{
    get_dialog_control_rect(dialog, id, &tabs->bounds);
    tabs->overlap = default_tab_overlap;
    tabs->collection = load_collection(dialog_art_collection);
    tabs->sequence = tabs_sequence;
    tabs->view_count = static_cast<int16_t>(
        std::clamp(get_sequence_counts(tabs->collection, tabs->sequence, sequence_count_views), 0, 0x7fff));
    // The first picture's width spaces the tabs. Without a picture the collection goes back to -1,
    // which makes draw_tabs draw nothing.
    bitmap_data* first = get_sequence_bitmap(tabs->collection, tabs->sequence, 0, 0, nullptr, nullptr);
    tabs->tab_width = first ? first->width : 0;
    tabs->tab_height = first ? first->height : 0;
    if (!first)
        tabs->collection = -1;
}

// A tab starts its width less the overlap after the one before: 100 wide with an overlap of 8 and
// bounds from 0, they cover 0 to 100, 92 to 192 and 184 to 284.
static rectangle2d tab_rectangle(const tabs_data* tabs, int32_t tab)
{
    int32_t left = tabs->bounds.left + tab * (tabs->tab_width - tabs->overlap);
    return {tabs->bounds.top, static_cast<int16_t>(left), tabs->bounds.bottom,
            static_cast<int16_t>(left + tabs->tab_width)};
}

struct tab_range
{
    int32_t left;
    int32_t right;
};

// Each tab's columns for hit testing: the selected tab whole, the tabs
// beside it without the pixels it overlaps.
static tab_range* new_tab_ranges(const tabs_data* tabs)
{
    // There is room for at least one entry, so no empty block is asked for. The caller frees the
    // result and need not test it: running out of memory ends the program here.
    auto* ranges = static_cast<tab_range*>(allocate_block(std::max<int64_t>(tabs->count, 1) * int64_t{sizeof(tab_range)}));
    if (!ranges) {
        std::printf("%s:%d - malloc failed;g\n", __FILE__, __LINE__);
        std::exit(-1);
    }
    // Gives each shared strip to a single tab. For tabs 100 wide with an overlap of 8 and tab 1
    // selected, the ranges are 0 to 92, 92 to 192 and 192 to 284, without gaps.
    for (int32_t tab = 0; tab < tabs->count; tab++) {
        rectangle2d rectangle = tab_rectangle(tabs, tab);
        ranges[tab] = {rectangle.left, rectangle.right};
        if (tab < tabs->selected)
            ranges[tab].right -= tabs->overlap;
        else if (tab > tabs->selected)
            ranges[tab].left += tabs->overlap;
    }
    return ranges;
}

// Picks the tab by the pointer's x alone. The default handler then gives the return value whether
// or not the selection changed, and the new tab is read through get_selected_tab.
static intptr_t click_tabs(dialog_record* dialog, int16_t id, tabs_data* tabs, control_input_parameters* parameters)
{
    if (tabs->count > 0 && tabs->tabs) {
        tab_range* ranges = new_tab_ranges(tabs);
        int32_t    x = parameters->snapshot->mouse_x;
        for (int16_t tab = 0; tab < tabs->count; tab++)
            if (x >= ranges[tab].left && x < ranges[tab].right) {
                if (tabs->tabs[tab].enabled && tab != tabs->selected) {
                    tabs->selected = tab;
                    invalidate_dialog_control(dialog, id);
                }
                break;
            }
        free_block(ranges);
    }
    return default_control_handler(control_message_click, dialog, id, parameters);
}

static void draw_tab(bitmap_data* bitmap, const tabs_data* tabs, int16_t tab, bool active)
{
    rectangle2d rectangle = tab_rectangle(tabs, tab);
    bool        enabled = tabs->tabs[tab].enabled != 0;
    // Half strength, 127 of 255, marks a disabled tab, or the whole row when the control is
    // inactive. The fade is worked in as well, and the picture and the name share the result.
    uint16_t    alpha = button_alpha(active && enabled ? 255 : 127, tabs->fade);
    rectangle2d place = rectangle;
    draw_shape_in_rectangle(bitmap, tabs->collection, tabs->sequence, 0, tab == tabs->selected ? 0 : 1, &place,
                            nullptr, nullptr, alpha, 0, shape_align_left | shape_align_bottom, 0);
    draw_text(bitmap, nullptr, &rectangle, nullptr, get_interface_font(0), -1, &tabs->text_color,
              tabs->tabs[tab].name, 35, alpha);
}

static void draw_tabs(dialog_record* dialog, int16_t id, const tabs_data* tabs, bitmap_data* bitmap)
{
    if (tabs->collection == -1 || !tabs->tabs)
        return;
    bool active = dialog_control_is_active(dialog, id);
    // Paints towards the selected tab from both ends and draws it last, so that it overlaps both
    // neighbours: with 5 tabs and tab 2 selected the order is 4, 3, 0, 1, 2. A selection outside
    // the row still draws the tabs, none of them as selected.
    for (int16_t tab = static_cast<int16_t>(tabs->count - 1); tab > tabs->selected; tab--)
        draw_tab(bitmap, tabs, tab, active);
    for (int16_t tab = 0; tab < std::min(tabs->selected, tabs->count); tab++)
        draw_tab(bitmap, tabs, tab, active);
    if (tabs->selected >= 0 && tabs->selected < tabs->count)
        draw_tab(bitmap, tabs, tabs->selected, active);
}

intptr_t tabs_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    if (message == control_message_create)
        return create_tabs(static_cast<control_create_parameters*>(parameter));
    if (message == control_message_dispose) {
        auto* tabs = static_cast<tabs_data*>(static_cast<control_dispose_parameters*>(parameter)->data);
        if (tabs) {
            if (tabs->tabs)
                free_block(tabs->tabs);
            tabs->signature = 0;
            free_block(tabs);
        }
        return 0;
    }
    tabs_data* tabs = find_tabs(dialog, id);
    if (!tabs)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_initialize:
        initialize_tabs(dialog, id, tabs);
        return 0;
    case control_message_click:
        return click_tabs(dialog, id, tabs, static_cast<control_input_parameters*>(parameter));
    case control_message_draw:
        draw_tabs(dialog, id, tabs, static_cast<control_draw_parameters*>(parameter)->bitmap);
        return 0;
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

// A new count discards the names: the records are zeroed, so the tabs are blank and disabled until
// set_tab_name. The same count again keeps the records. selected is not adjusted.
void set_tab_count(dialog_record* dialog, int16_t id, int16_t count)
{
    tabs_data* tabs = find_tabs(dialog, id);
    if (!tabs || count < 0 || (count == tabs->count && tabs->tabs))
        return;
    // Allocated before the old records are freed, so a failure leaves the control as it was. A
    // count of 0 still gets one record, which keeps tabs from being null.
    auto* records = static_cast<tab_record*>(allocate_block(std::max<int64_t>(count, 1) * int64_t{sizeof(tab_record)}));
    if (!records)
        return;
    std::memset(records, 0, static_cast<size_t>(std::max<int64_t>(count, 1)) * sizeof(tab_record));
    if (tabs->tabs)
        free_block(tabs->tabs);
    tabs->tabs = records;
    tabs->count = count;
    invalidate_dialog_control(dialog, id);
}

void set_tab_name(dialog_record* dialog, int16_t id, int16_t tab, const char* name)
{
    tabs_data* tabs = find_tabs(dialog, id);
    if (!tabs || !tabs->tabs || tab < 0 || tab >= tabs->count)
        return;
    // Compared after cutting to the record's size; otherwise a name too long to fit would differ
    // at every call and redraw the tabs each time.
    char kept[tab_name_size];
    copy_string(kept, name ? name : "", sizeof kept);
    if (std::strcmp(kept, tabs->tabs[tab].name) == 0)
        return;
    std::memcpy(tabs->tabs[tab].name, kept, sizeof kept);
    // A changed name also enables the tab, so a tab meant to be disabled needs set_tab_enabled
    // after this call. Repeating the same name leaves the state alone.
    tabs->tabs[tab].enabled = 1;
    invalidate_dialog_control(dialog, id);
}

void set_tab_enabled(dialog_record* dialog, int16_t id, int16_t tab, bool enabled)
{
    tabs_data* tabs = find_tabs(dialog, id);
    if (tabs && tabs->tabs && tab >= 0 && tab < tabs->count)
        tabs->tabs[tab].enabled = enabled ? 1 : 0;
}

int16_t get_selected_tab(dialog_record* dialog, int16_t id)
{
    tabs_data* tabs = find_tabs(dialog, id);
    return tabs ? tabs->selected : -1;
}

// The number is taken unchecked: a disabled tab can be selected this way, and one outside the row
// leaves no tab marked as selected.
void set_selected_tab(dialog_record* dialog, int16_t id, int16_t tab)
{
    if (tabs_data* tabs = find_tabs(dialog, id)) {
        tabs->selected = tab;
        invalidate_dialog_control(dialog, id);
    }
}

void set_tab_fade(dialog_record* dialog, int16_t id, int32_t fade)
{
    if (tabs_data* tabs = find_tabs(dialog, id)) {
        tabs->fade = fade;
        invalidate_dialog_control(dialog, id);
    }
}

// Drawing and hit testing both follow the new overlap, through tab_rectangle and new_tab_ranges.
// Initialization sets 8 again, so a value given before it is lost.
void set_tab_overlap(dialog_record* dialog, int16_t id, int16_t overlap)
{
    if (tabs_data* tabs = find_tabs(dialog, id)) {
        tabs->overlap = overlap;
        invalidate_dialog_control(dialog, id);
    }
}
