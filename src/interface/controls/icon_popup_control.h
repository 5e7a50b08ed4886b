// The icon popup 'ipop': a control that shows its selected icon and, while
// the mouse button is held on it, opens into a grid of icons to choose from
// (the lobby's room chooser is one). Icons are the frames of one sequence;
// an order array says which icons are shown and where. Main thread only.
//
// Geometry: the open rectangle starts at the closed one's top left; cell i
// lies in column i mod columns and row i / columns, spacing pixels apart;
// cell 0 shows the selected icon and the cell that would show the selected
// position shows position 0 instead.
#pragma once

#include <cstdint>

#include "interface/dialogs.h"

constexpr uint32_t icon_popup_control_kind = 'ipop';
constexpr int16_t  maximum_icon_popup_columns = 8; // of the default the count gives
constexpr int16_t  maximum_icon_popup_colors = 16;

// Draws icon in the cell: the popup's collection and sequence, the colour
// records, the fade (0 fully drawn), whether the popup is open and whether
// the cell is highlighted.
typedef void (*icon_popup_draw_procedure)(bitmap_data* bitmap, int16_t collection, int16_t sequence,
                                          int16_t icon, const rectangle2d* cell, const rgb_color* colors,
                                          int16_t color_count, uint16_t fade, bool open, bool highlighted);
// Whether the icon may be chosen.
typedef bool (*icon_popup_enabled_procedure)(int16_t icon);

intptr_t icon_popup_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);

// ---- Setters (dialog and control id first; another control does nothing
// and answers -1) ----

// Icons are the frames of the sequence; highlight sequence -1 frames the
// highlighted cell in white. Columns become the integer square root of the
// count (1 to 8). Nothing when the collection lacks the sequence.
void    set_icon_popup_sequence(dialog_record* dialog, int16_t control, int16_t collection, int16_t sequence,
                                int16_t highlight_sequence, int16_t value, int16_t selected_icon);
// Any count from 1 to the number of icons.
void    set_icon_popup_columns(dialog_record* dialog, int16_t control, int16_t columns);
void    set_icon_popup_rows(dialog_record* dialog, int16_t control, int16_t rows);
// 0: the open grid is as wide as its columns; 1: seven spacings narrower.
void    set_icon_popup_layout(dialog_record* dialog, int16_t control, int16_t layout);
// At most 16 records are kept.
void    set_icon_popup_colors(dialog_record* dialog, int16_t control, const rgb_color* colors, int16_t count);
// Takes the icon out of the order, or puts it back in ascending place; the
// selection stays on its icon while that is shown, else on the icon that
// takes its position.
void    set_icon_popup_icon_shown(dialog_record* dialog, int16_t control, int16_t icon, bool shown);
int16_t get_icon_popup_selection(dialog_record* dialog, int16_t control);
void    set_icon_popup_selection(dialog_record* dialog, int16_t control, int16_t icon);
int16_t get_icon_popup_count(dialog_record* dialog, int16_t control);
void    set_icon_popup_draw_proc(dialog_record* dialog, int16_t control, icon_popup_draw_procedure procedure);
void    set_icon_popup_enabled_proc(dialog_record* dialog, int16_t control,
                                    icon_popup_enabled_procedure procedure);
// The open rectangle (dialog coordinates) and whether the popup is open.
bool    get_icon_popup_open_rect(dialog_record* dialog, int16_t control, rectangle2d* open_rectangle);
// The rectangle of cell n of the open grid; false past the grid or the icons.
bool    get_icon_popup_cell(dialog_record* dialog, int16_t control, int16_t cell, rectangle2d* rectangle);
