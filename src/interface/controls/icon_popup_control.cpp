/*
 * Runs a control that is one icon while closed and a grid of icons while the button is held on it.
 * Setting the sequence fills the order array and the default grid; input then changes the open
 * flag, the highlighted cell and the selected position, and drawing reads them back. Drawing and
 * hit testing go through the same cell count, cell rectangle and cell position functions, so what
 * is seen is what is hit. Columns and rows are reset by setting the sequence, so custom values
 * must be given after it. Columns stay at 1 or more because cells are found by dividing by them.
 */
#include "interface/controls/icon_popup_control.h"

#include <cstring>

#include "base/memory_blocks.h"
#include "interface/controls/control_data.h"
#include "interface/controls/control_frames.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"

static constexpr uint32_t icon_popup_signature = 0x23405511;
static constexpr int16_t  icon_popup_spacing = 2;
static constexpr int16_t  grid_background_sequence = 6;  // of the dialog art, behind the open grid
static constexpr int16_t  closed_background_sequence = 7; // right-aligned on the closed control
static constexpr uint16_t inactive_fade = 0x8000;

static const rgb_color white = {0xffff, 0xffff, 0xffff, 0};

struct icon_popup_data
{
    uint32_t                     signature;
    // True once an icon size was found and the sequence has a frame; while false the popup neither
    // draws nor takes clicks.
    bool                         valid;
    int16_t                      collection;
    int16_t                      sequence;
    int16_t                      highlight_sequence; // -1: a white frame
    int16_t                      value;
    // The frames in the sequence, hidden icons included; order_length is the part of them now
    // shown.
    int16_t                      icon_count;
    int16_t                      columns;
    int16_t                      rows;
    int16_t                      layout;
    int16_t                      spacing;
    int16_t                      icon_width;
    int16_t                      icon_height;
    int16_t                      highlighted_cell; // -1 none
    int16_t                      selected;         // position in the order array
    rectangle2d                  closed_rectangle;
    rectangle2d                  open_rectangle;
    icon_popup_draw_procedure    draw_proc;
    icon_popup_enabled_procedure enabled_proc;
    rgb_color                    colors[maximum_icon_popup_colors];
    int16_t                      color_count;
    // Owned by the record and allocated for icon_count entries, so putting a hidden icon back
    // needs no larger block.
    int16_t*                     order; // icon numbers shown, ascending
    int16_t                      order_length;
    bool                         open;
};

static icon_popup_data* find_icon_popup(dialog_record* dialog, int16_t control)
{
    return find_kind_data<icon_popup_data>(dialog, control, icon_popup_signature);
}

// Works out the open rectangle from the closed one's top left, and must run again after a change
// of columns, rows, layout, spacing or icon size. With spacing 2, icons 32 by 32, 4 columns and 2
// rows, the stride is 34: layout 0 is 2 + 136 = 138 wide, layout 1 is 136 - 14 = 122, and both are
// 2 + 2 * 34 = 70 high.
static void compute_open_rectangle(icon_popup_data* popup)
{
    int16_t stride = static_cast<int16_t>(popup->spacing + popup->icon_width);
    int32_t width = popup->layout == 1 ? popup->columns * stride - 7 * popup->spacing
                                       : popup->spacing + popup->columns * stride;
    // Layout 1 can shrink a narrow grid too far: one column of 34 less 14 is 20, so the width goes
    // back up to 34.
    if (width < stride)
        width = stride;
    popup->open_rectangle = popup->closed_rectangle;
    popup->open_rectangle.right = static_cast<int16_t>(popup->open_rectangle.left + width);
    popup->open_rectangle.bottom = static_cast<int16_t>(popup->open_rectangle.top + popup->spacing +
                                                        popup->rows * (popup->spacing + popup->icon_height));
}

// The order position cell n shows: cell 0 and the selected position swap.
static int16_t cell_position(const icon_popup_data* popup, int16_t cell)
{
    // With position 5 selected, cell 0 shows 5, cell 5 shows 0 and the rest show their own number.
    // The swap is its own inverse, so no position appears twice.
    if (cell == 0)
        return popup->selected;
    return cell == popup->selected ? 0 : cell;
}

// The cells there are: one while closed, else every shown icon that the
// grid's rows hold.
static int16_t count_cells(const icon_popup_data* popup)
{
    if (popup->order_length <= 0)
        return 0;
    if (!popup->open)
        return 1;
    // Multiplied in 32 bits because rows has no upper limit. Ten shown icons in 3 columns and 2
    // rows give 6 cells, and the other four cannot be reached.
    int32_t fit = int32_t{popup->columns} * popup->rows;
    return static_cast<int16_t>(popup->order_length < fit ? popup->order_length : fit);
}

// Places a cell from the top left of whichever rectangle is in use; both share that corner, so the
// selected icon stays put as the popup opens. With bounds at left 100 and top 50, spacing 2, icons
// of 32 and 3 columns, cell 4 is column 1, row 1: left 136, top 86, bottom 118. Its right edge is
// 166, since cells other than 0 are narrower by one spacing.
static rectangle2d cell_rectangle(const icon_popup_data* popup, int16_t cell)
{
    const rectangle2d& bounds = popup->open ? popup->open_rectangle : popup->closed_rectangle;
    int16_t            column = static_cast<int16_t>(cell % popup->columns);
    int16_t            row = static_cast<int16_t>(cell / popup->columns);
    rectangle2d        rectangle;
    rectangle.left = static_cast<int16_t>(bounds.left + popup->spacing + column * (popup->icon_width + popup->spacing));
    rectangle.top = static_cast<int16_t>(bounds.top + popup->spacing + row * (popup->spacing + popup->icon_height));
    rectangle.right = static_cast<int16_t>(rectangle.left + popup->icon_width - (cell == 0 ? 0 : popup->spacing));
    rectangle.bottom = static_cast<int16_t>(rectangle.top + popup->icon_height);
    return rectangle;
}

// The draw procedure used until a caller sets another. The cell is both the place and the clip, so
// art larger than the cell is cut off, and the open and highlighted arguments are ignored.
static void draw_icon(bitmap_data* bitmap, int16_t collection, int16_t sequence, int16_t icon,
                      const rectangle2d* cell, const rgb_color* colors, int16_t color_count, uint16_t fade, bool,
                      bool)
{
    draw_tinted_collection_frame(bitmap, collection, sequence, icon, cell, cell, colors, color_count, fade,
                                 shape_align_registration_point);
}

static void draw_icon_popup(dialog_record* dialog, int16_t control, const icon_popup_data* popup,
                            bitmap_data* bitmap)
{
    if (!popup->valid)
        return;
    // The click handler sets the control's rectangle to the open or closed one, so these bounds
    // already match the state.
    rectangle2d bounds;
    get_dialog_control_rect(dialog, control, &bounds);
    int16_t art = load_collection(dialog_art_collection);
    if (popup->open)
        draw_collection_frame(bitmap, art, grid_background_sequence, 0, &bounds, &bounds, nullptr, 0,
                              shape_align_left | shape_align_top);
    else
        draw_collection_frame(bitmap, art, closed_background_sequence, 0, &bounds, &bounds, nullptr, 0,
                              shape_align_right);
    uint16_t fade = dialog_control_is_active(dialog, control) ? 0 : inactive_fade;
    for (int16_t cell = 0; cell < count_cells(popup); cell++) {
        rectangle2d rectangle = cell_rectangle(popup, cell);
        bool        highlighted = cell == popup->highlighted_cell;
        // The highlight art is drawn by the condition itself, before the icon, so the icon lands
        // on top. A highlight sequence of -1 fails the existence check, and the white frame is
        // drawn instead.
        if (highlighted &&
            !draw_collection_frame(bitmap, popup->collection, popup->highlight_sequence, 0, &rectangle, &bounds,
                                   nullptr, 0, shape_align_registration_point)) {
            rectangle2d frame = rectangle;
            // Grown by 2, as wide as the default spacing, so the frame surrounds the icon: a cell
            // from 102 to 134 is framed from 100 to 136.
            inset_rectangle(&frame, -2, -2);
            frame_rectangle(bitmap, &white, &frame, nullptr, 0, nullptr);
        }
        // The procedure is handed an icon number, not a cell or a position, and is never null
        // because creation and the setter both put the default in.
        popup->draw_proc(bitmap, popup->collection, popup->sequence, popup->order[cell_position(popup, cell)],
                         &rectangle, popup->colors, popup->color_count, fade, popup->open, highlighted);
    }
}

// The enabled cell under the point, -1 none.
static int16_t find_cell(const icon_popup_data* popup, point2d point)
{
    for (int16_t cell = 0; cell < count_cells(popup); cell++) {
        rectangle2d rectangle = cell_rectangle(popup, cell);
        int16_t     icon = popup->order[cell_position(popup, cell)];
        // A disabled icon is passed over and the search ends in -1, so releasing the button on it
        // keeps the old selection.
        if (point_in_rectangle(&rectangle, &point) && (!popup->enabled_proc || popup->enabled_proc(icon)))
            return cell;
    }
    return -1;
}

// Handles both halves of a choice. With the button down it opens the popup if needed and moves the
// highlight; with the button up it takes the highlighted icon, closes and answers 1 if the icon
// changed. The test for an empty order protects the reads of the selected entry below.
static intptr_t click_icon_popup(dialog_record* dialog, int16_t control, icon_popup_data* popup,
                                 const input_snapshot* snapshot)
{
    if (!popup->valid || popup->order_length <= 0)
        return 0;
    point2d point = {snapshot->mouse_x, snapshot->mouse_y};
    if (test_action_flag(snapshot, left_button_action)) {
        if (!popup->open) {
            // Must be set before the cell search, which sees only cell 0 while the popup is
            // closed.
            popup->open = true;
            set_dialog_control_rect(dialog, control, &popup->open_rectangle);
        }
        popup->highlighted_cell = find_cell(popup, point);
        invalidate_dialog_control(dialog, control);
        return 0;
    }
    if (!popup->open)
        return 0;
    int16_t before = popup->order[popup->selected];
    // The cell is translated while selected still holds the old position. With position 2
    // selected, releasing on cell 2 picks position 0, the one that cell was showing; releasing on
    // cell 0 changes nothing.
    if (popup->highlighted_cell != -1)
        popup->selected = cell_position(popup, popup->highlighted_cell);
    popup->highlighted_cell = -1;
    popup->open = false;
    set_dialog_control_rect(dialog, control, &popup->closed_rectangle);
    invalidate_dialog_control(dialog, control);
    return popup->order[popup->selected] != before ? 1 : 0;
}

// Leaves a null pointer and a zero length, so a second call does nothing and readers that test the
// length stay off the freed block.
static void free_order(icon_popup_data* popup)
{
    if (popup->order)
        free_block(popup->order);
    popup->order = nullptr;
    popup->order_length = 0;
}

intptr_t icon_popup_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    switch (message) {
    case control_message_create: {
        auto* popup = new_kind_data<icon_popup_data>();
        if (!popup)
            return 0;
        popup->signature = icon_popup_signature;
        // The record arrives cleared, and zero would mean cell 0 or sequence 0, so the fields with
        // a "none" state are set to -1. The popup stays invalid until a sequence is set.
        popup->highlighted_cell = -1;
        popup->highlight_sequence = -1;
        popup->collection = -1;
        popup->spacing = icon_popup_spacing;
        popup->columns = popup->rows = 1;
        popup->draw_proc = draw_icon;
        popup->closed_rectangle = static_cast<control_create_parameters*>(parameter)->definition->bounds;
        popup->open_rectangle = popup->closed_rectangle;
        return reinterpret_cast<intptr_t>(popup);
    }
    case control_message_dispose:
        // The record comes from the message and not from a lookup. Only the order block is freed
        // here; the message then goes on to the default handler.
        if (auto* popup = static_cast<icon_popup_data*>(static_cast<control_dispose_parameters*>(parameter)->data))
            free_order(popup);
        break;
    case control_message_draw:
        if (icon_popup_data* popup = find_icon_popup(dialog, id))
            draw_icon_popup(dialog, id, popup, static_cast<control_draw_parameters*>(parameter)->bitmap);
        return 0;
    case control_message_click:
        if (icon_popup_data* popup = find_icon_popup(dialog, id))
            return click_icon_popup(dialog, id, popup, static_cast<control_input_parameters*>(parameter)->snapshot);
        return 0;
    default:
        break;
    }
    return default_control_handler(message, dialog, id, parameter);
}

// ---- Setters ----

static int16_t integer_square_root(int16_t n)
{
    // Counts up to the largest root whose square fits: 10 gives 3, since 9 fits and 16 does not.
    // Zero and negative numbers give 0.
    int16_t root = 0;
    while ((root + 1) * (root + 1) <= n)
        root++;
    return root;
}

// Points the popup at a new sequence and rebuilds the order, selection and grid from scratch. Bad
// arguments are refused before the old order is freed, so such a call leaves the popup as it was.
void set_icon_popup_sequence(dialog_record* dialog, int16_t control, int16_t collection, int16_t sequence,
                             int16_t highlight_sequence, int16_t value, int16_t selected_icon)
{
    icon_popup_data* popup = find_icon_popup(dialog, control);
    if (!popup || collection < 0 || sequence < 0 || sequence >= get_collection_sequence_count(collection))
        return;
    int32_t count = get_sequence_counts(collection, sequence, sequence_count_frames_times_views);
    // Positions and counts are 16-bit, so a longer sequence is cut to 32767 icons.
    count = count < INT16_MAX ? count : INT16_MAX;
    free_order(popup);
    popup->order = count > 0 ? static_cast<int16_t*>(allocate_block(count * int64_t{sizeof(int16_t)})) : nullptr;
    if (count > 0 && !popup->order) {
        popup->valid = false;
        return;
    }
    popup->collection = collection;
    popup->sequence = sequence;
    popup->highlight_sequence = highlight_sequence;
    popup->value = value;
    popup->spacing = icon_popup_spacing;
    popup->highlighted_cell = -1;
    popup->icon_count = static_cast<int16_t>(count);
    popup->order_length = popup->icon_count;
    for (int16_t i = 0; i < popup->icon_count; i++)
        popup->order[i] = i;
    // Position 0 stands when selected_icon is not among the frames.
    popup->selected = 0;
    for (int16_t i = 0; i < popup->icon_count; i++)
        if (popup->order[i] == selected_icon)
            popup->selected = i;
    int16_t columns = integer_square_root(popup->icon_count);
    popup->columns = columns < 1 ? 1 : (columns > maximum_icon_popup_columns ? maximum_icon_popup_columns : columns);
    // Rounds up so that the last, partly filled row counts: 10 icons take 3 columns and 12 / 3 = 4
    // rows. For 100 icons the root of 10 is capped at 8 columns, which gives 107 / 8 = 13 rows.
    popup->rows = static_cast<int16_t>((popup->icon_count + popup->columns - 1) / popup->columns);
    // The highlight art sets the cell size when it exists; the first icon's size is the fallback,
    // tried only when the first call fails.
    popup->valid = get_collection_frame_size(collection, highlight_sequence, &popup->icon_width, &popup->icon_height) ||
                   get_collection_frame_size(collection, sequence, &popup->icon_width, &popup->icon_height);
    popup->valid = popup->valid && popup->icon_count > 0;
    compute_open_rectangle(popup);
    invalidate_dialog_control(dialog, control);
}

void set_icon_popup_columns(dialog_record* dialog, int16_t control, int16_t columns)
{
    icon_popup_data* popup = find_icon_popup(dialog, control);
    if (!popup || columns < 1 || columns > (popup->icon_count > 0 ? popup->icon_count : 1))
        return;
    // Rows are left alone, so a caller who wants every icon visible may have to set them too: 10
    // icons in 3 by 4 become 8 cells when columns drops to 2.
    popup->columns = columns;
    compute_open_rectangle(popup);
}

void set_icon_popup_rows(dialog_record* dialog, int16_t control, int16_t rows)
{
    icon_popup_data* popup = find_icon_popup(dialog, control);
    if (!popup || rows < 1)
        return;
    // More rows than the icons need only make the open rectangle taller, as the cell count stops
    // at the shown icons.
    popup->rows = rows;
    compute_open_rectangle(popup);
}

void set_icon_popup_layout(dialog_record* dialog, int16_t control, int16_t layout)
{
    icon_popup_data* popup = find_icon_popup(dialog, control);
    if (!popup)
        return;
    popup->layout = layout;
    compute_open_rectangle(popup);
}

void set_icon_popup_colors(dialog_record* dialog, int16_t control, const rgb_color* colors, int16_t count)
{
    icon_popup_data* popup = find_icon_popup(dialog, control);
    // A negative count must be refused, since it would turn into a huge size in the copy below.
    // The colours are copied, so the caller's array may go afterwards.
    if (!popup || !colors || count < 0)
        return;
    popup->color_count = count < maximum_icon_popup_colors ? count : maximum_icon_popup_colors;
    std::memcpy(popup->colors, colors, sizeof(rgb_color) * static_cast<size_t>(popup->color_count));
    invalidate_dialog_control(dialog, control);
}

void set_icon_popup_icon_shown(dialog_record* dialog, int16_t control, int16_t icon, bool shown)
{
    icon_popup_data* popup = find_icon_popup(dialog, control);
    if (!popup || icon < 0 || icon >= popup->icon_count)
        return;
    int16_t position = 0;
    // The order is ascending, so this stops at the icon itself or at the place where it belongs.
    while (position < popup->order_length && popup->order[position] < icon)
        position++;
    bool listed = position < popup->order_length && popup->order[position] == icon;
    if (shown == listed)
        return;
    int16_t* order = popup->order;
    if (shown) {
        // There is room for one more: the icon is not listed, so the length is below the
        // icon_count the block was made for.
        std::memmove(order + position + 1, order + position,
                     sizeof(int16_t) * static_cast<size_t>(popup->order_length - position));
        order[position] = icon;
        popup->order_length++;
        // Keeps the selection on its icon. With order 0, 1, 3 and position 2 selected, showing
        // icon 2 moves icon 3 to position 3 and the selection with it. The first icon put into an
        // empty order stays at position 0.
        if (position <= popup->selected && popup->order_length > 1)
            popup->selected++;
    } else {
        std::memmove(order + position, order + position + 1,
                     sizeof(int16_t) * static_cast<size_t>(popup->order_length - position - 1));
        popup->order_length--;
        // The selection keeps its icon, or moves to the one taking its place.
        if (position < popup->selected)
            popup->selected--;
        // Removing the selected last icon steps back: order 0, 1, 3 with position 2 selected
        // becomes 0, 1 with position 1. An emptied order leaves 0.
        if (popup->selected >= popup->order_length)
            popup->selected = static_cast<int16_t>(popup->order_length > 0 ? popup->order_length - 1 : 0);
    }
    compute_open_rectangle(popup);
    invalidate_dialog_control(dialog, control);
}

int16_t get_icon_popup_selection(dialog_record* dialog, int16_t control)
{
    icon_popup_data* popup = find_icon_popup(dialog, control);
    return popup && popup->order_length > 0 ? popup->order[popup->selected] : -1;
}

// Takes an icon number and looks up its position; an icon that is hidden or unknown leaves the
// selection unchanged.
void set_icon_popup_selection(dialog_record* dialog, int16_t control, int16_t icon)
{
    icon_popup_data* popup = find_icon_popup(dialog, control);
    if (!popup)
        return;
    for (int16_t position = 0; position < popup->order_length; position++)
        if (popup->order[position] == icon) {
            popup->selected = position;
            invalidate_dialog_control(dialog, control);
        }
}

int16_t get_icon_popup_count(dialog_record* dialog, int16_t control)
{
    icon_popup_data* popup = find_icon_popup(dialog, control);
    return popup ? popup->icon_count : -1;
}

void set_icon_popup_draw_proc(dialog_record* dialog, int16_t control, icon_popup_draw_procedure procedure)
{
    // Null brings the default procedure back, so drawing need not test for it.
    if (icon_popup_data* popup = find_icon_popup(dialog, control))
        popup->draw_proc = procedure ? procedure : draw_icon;
}

void set_icon_popup_enabled_proc(dialog_record* dialog, int16_t control, icon_popup_enabled_procedure procedure)
{
    if (icon_popup_data* popup = find_icon_popup(dialog, control))
        popup->enabled_proc = procedure;
}

// Fills in the rectangle even while the popup is closed. False can therefore mean closed or no
// such control, and in the second case the rectangle is untouched.
bool get_icon_popup_open_rect(dialog_record* dialog, int16_t control, rectangle2d* open_rectangle)
{
    icon_popup_data* popup = find_icon_popup(dialog, control);
    if (!popup)
        return false;
    *open_rectangle = popup->open_rectangle;
    return popup->open;
}

bool get_icon_popup_cell(dialog_record* dialog, int16_t control, int16_t cell, rectangle2d* rectangle)
{
    icon_popup_data* popup = find_icon_popup(dialog, control);
    if (!popup || cell < 0 || cell >= popup->order_length || cell >= int32_t{popup->columns} * popup->rows)
        return false;
    bool open = popup->open;
    // The rectangle function picks its bounds by the open flag, so the flag is raised for this one
    // call and put back, without redrawing.
    popup->open = true;
    *rectangle = cell_rectangle(popup, cell);
    popup->open = open;
    return true;
}
