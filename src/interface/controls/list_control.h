// The list engine and the 'list' control: every scrolling list of the
// interface keeps its rows here as private copies of its caller's records
// (any size, one per row), sorted by the caller's compare procedure, with one
// selected row, scrolled by a 16-pixel scroll bar, the arrow and page keys
// and type-ahead, each row drawn by the caller's draw procedure. Kinds built
// on a list pass the messages they do not handle to list_control_handler.
//
// Geometry: the rows start margin_v below the list's top; the visible height
// is the list's height less 2 x margin_v; the scroll position (pixels) is
// y of top_row + top_offset, between 0 and total - visible. The scroll bar
// is the list's rightmost 16 pixels: 14-pixel arrows at its ends and a
// 14-pixel thumb dragged along the bar less 21 pixels at each end.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "interface/dialogs.h"
#include "shapes/bitmaps.h"

constexpr uint32_t list_control_kind = 'list';

// List flags.
enum : uint16_t
{
    list_rows_overflow = 0x0001,       // kept by the engine: the scroll bar is live
    list_takes_focus = 0x0002,
    list_rows_at_bottom = 0x0004,      // rows that do not fill the list sit on its bottom edge
    list_click_keeps_selection = 0x0008,
    list_scroll_to_added_row = 0x0010,
    list_draws_frame = 0x0020,         // dark translucent frame and background
    list_draws_bar_background = 0x0040,
    list_click_deselects = 0x0080,     // a click on the selected row deselects it
    list_draws_focus_frame = 0x0100,
    list_all_rows_selectable = 0x0400,
    list_rows_keep_heights = 0x0800,
    list_clicks_do_not_select = 0x1000,
    list_replace_does_not_redraw = 0x2000
};

// Row flags (list_item.flags, and handed to the draw procedure).
enum : uint16_t
{
    list_row_selected = 0x1,
    list_row_selectable = 0x2, // to the draw procedure only while the control is active
    list_row_keeps_height = 0x4 // to the draw procedure: list flag 0x0800 is set
};

// tracking: the part under a held button.
enum : uint16_t
{
    list_tracking_up_arrow = 0,
    list_tracking_down_arrow = 1,
    list_tracking_thumb = 2,
    list_tracking_page_up = 3,
    list_tracking_page_down = 4,
    list_tracking_deselected_row = 5,
    list_tracking_selected_row = 6,
    list_tracking_none = 0xffff
};

struct list_item
{
    void*    record; // the list's own copy
    int16_t  height;
    int16_t  y; // sum of the heights of the rows before it
    int16_t  record_size;
    uint16_t flags;
};

// Draws one row: its rectangle and the visible part of it in the bitmap.
typedef void (*list_draw_procedure)(bitmap_data* bitmap, const rectangle2d* row,
                                    const rectangle2d* clip, const void* record,
                                    int16_t record_size, int32_t font, int16_t row_flags);
// Orders two records: less than, equal to or greater than 0.
typedef int (*list_compare_procedure)(const void* a, int16_t size_a, const void* b,
                                      int16_t size_b);

struct list_data
{
    uint32_t               signature; // 'list'
    rectangle2d            bounds;    // dialog coordinates
    uint16_t               flags;
    int32_t                font;
    int16_t                count;
    int16_t                capacity; // 10 at creation, grows by 10
    int16_t                maximum;  // 100 at creation; row 0 goes first beyond it
    int16_t                top_row;
    int16_t                top_offset;
    int32_t                last_click_time; // 0 after a double click
    int16_t                last_click_row;
    list_item*             rows;
    list_draw_procedure    draw_proc;
    list_compare_procedure compare_proc;
    uint16_t               tracking;
    int16_t                double_click_control; // -1 none
    int16_t                margin_h;
    int16_t                margin_v;
    int16_t                scroll_step;  // pixels per arrow step
    int16_t                page_divisor; // a page is the visible height divided by this
};

intptr_t list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                              void* parameter);

// ---- Setters (dialog and control id first; a control that is not a list,
// or a row outside 0 .. count - 1, does nothing and answers -1, 0 or false) ----

// Copies the record in; the height counts only with list flag 0x0800. The
// number of rows before the addition, -1 when out of memory.
int16_t add_list_item(dialog_record* dialog, int16_t id, const void* record, int16_t size,
                      int16_t height, bool selectable);
// Copies the record's bytes over the row's (same size).
void    replace_list_item(dialog_record* dialog, int16_t id, int16_t row, const void* record);
void    remove_list_item(dialog_record* dialog, int16_t id, int16_t row);
void    clear_list(dialog_record* dialog, int16_t id);
// Copies at most size bytes of the row's record out; its size (-1 none).
int16_t get_list_item(dialog_record* dialog, int16_t id, int16_t row, void* record,
                      int16_t size);
int16_t count_list_items(dialog_record* dialog, int16_t id);
void    set_list_selection(dialog_record* dialog, int16_t id, int16_t row);
void    deselect_list(dialog_record* dialog, int16_t id);
int16_t get_list_selection(dialog_record* dialog, int16_t id); // -1 none
// From *position on; true with *position on the next selected row.
bool    next_selected_list_item(dialog_record* dialog, int16_t id, int16_t* position);
void    set_list_item_selectable(dialog_record* dialog, int16_t id, int16_t row, bool selectable);
bool    list_item_is_selectable(dialog_record* dialog, int16_t id, int16_t row);
void    set_list_draw_proc(dialog_record* dialog, int16_t id, list_draw_procedure procedure);
// Does not reorder: sort_list does.
void    set_list_compare_proc(dialog_record* dialog, int16_t id, list_compare_procedure procedure);
void    sort_list(dialog_record* dialog, int16_t id);
void    set_list_flag(dialog_record* dialog, int16_t id, uint16_t bits, bool on);
bool    test_list_flag(dialog_record* dialog, int16_t id, uint16_t bits);
void    set_list_maximum(dialog_record* dialog, int16_t id, int16_t maximum);
void    set_list_margins(dialog_record* dialog, int16_t id, int16_t horizontal, int16_t vertical);
void    set_list_row_height(dialog_record* dialog, int16_t id, int16_t height);
int16_t get_list_row_height(dialog_record* dialog, int16_t id);
void    set_list_double_click_control(dialog_record* dialog, int16_t id, int16_t control_id);
void    set_list_user_data(dialog_record* dialog, int16_t id, void* user_data);
void*   get_list_user_data(dialog_record* dialog, int16_t id);
int32_t get_list_font(dialog_record* dialog, int16_t id);

// The list state of a list control (null for any other control), for kinds
// built on the list and for tests.
list_data* get_list_data(dialog_record* dialog, int16_t id);
