/*
 * Builds the room chooser on top of the icon popup: it hands the popup a draw procedure and a test
 * for enabled icons, and passes the messages on to it. Setup and each click first show or hide
 * icons to match the room table, and a click that changes the selection joins the room at once.
 * The room the player is in is kept in this module and set through set_room_chooser_current, so it
 * is not tied to one control.
 */
#include "interface/room_chooser.h"

#include <cstdio>

#include "interface/controls/control_frames.h"
#include "interface/controls/icon_popup_control.h"
#include "interface/controls/list_control.h"
#include "interface/interface.h"
#include "online/metaserver_lobby.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "shapes/collections.h"

static constexpr tag     room_art_collection = 'inrg';
static constexpr int16_t room_picture_sequence = 0;
static constexpr int16_t room_box_sequence = 1; // number boxes 0 and 1, the open mark 2, badges 3 and 4
static constexpr int16_t room_highlight_sequence = 2;

static const rgb_color white = {0xffff, 0xffff, 0xffff, 0};
static const rgb_color red = {0xffff, 0, 0, 0};

// The room the player is in, set by the lobby.
static int16_t current_room = -1;
// The two counts serve only to notice a change worth a redraw; the number drawn comes from the
// room table.
static int16_t current_first_count = 0;
static int16_t current_second_count = 0;

static bool is_room_slot(int16_t slot)
{
    // A slot must fit both the fixed table size and the size the table reports at present.
    return slot >= 0 && slot < room_table_size && slot < get_room_table_size();
}

bool room_is_open(int16_t room_slot)
{
    // At login level 3, rooms numbered 0 to 2 are open and room 3 is closed. An empty slot or one
    // outside the table counts as closed.
    metaserver_room room;
    return is_room_slot(room_slot) && get_room(room_slot, &room) && room.number < get_room_login_level();
}

// The control is recognised by its handler, so the chooser's functions ignore a control number
// that belongs to another sort of control.
static bool is_room_chooser(dialog_record* dialog, int16_t control)
{
    dialog_control* node = find_dialog_control(dialog, control);
    return node && node->handler == room_chooser_control_handler;
}

// Each slot below the icon count shows its icon exactly when it holds a room.
static void show_existing_rooms(dialog_record* dialog, int16_t control)
{
    int16_t count = get_icon_popup_count(dialog, control);
    int16_t table = get_room_table_size();
    for (int16_t slot = 0; slot < count && slot < table && slot < room_table_size; slot++) {
        metaserver_room room;
        set_icon_popup_icon_shown(dialog, control, slot, get_room(slot, &room));
    }
}

static void draw_number_box(bitmap_data* bitmap, int16_t collection, int16_t frame, const rectangle2d* box,
                            int32_t number, const rgb_color* color, uint16_t fade)
{
    draw_collection_frame(bitmap, collection, room_box_sequence, frame, box, box, nullptr, fade, shape_align_left);
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(number));
    rectangle2d place = *box;
    place.left = static_cast<int16_t>(place.left + 15);
    draw_text(bitmap, nullptr, &place, nullptr, get_interface_font(0), -1, color, text,
              text_vertically_centred | text_shadowed, fade);
}

static void draw_room(bitmap_data* bitmap, int16_t collection, int16_t sequence, int16_t slot,
                      const rectangle2d* cell, const rgb_color* colors, int16_t color_count, uint16_t fade, bool open,
                      bool highlighted)
{
    metaserver_room room;
    if (!is_room_slot(slot) || !get_room(slot, &room))
        return;
    // The player's own room is never drawn as closed, even when its number is at or above the
    // login level.
    bool closed = slot != current_room && !room_is_open(slot);
    if (closed || highlighted)
        fade = static_cast<uint16_t>((0x10000 - fade) / 2);
    draw_tinted_collection_frame(bitmap, collection, sequence, slot, cell, nullptr, colors, color_count, fade,
                                 shape_align_registration_point);
    rectangle2d box;
    // A box 35 by 14 pixels, 23 in from the right edge. For a cell with right 200 and top 40 it
    // spans 142 to 177 across and 42 to 56 down; the second box lies 15 lower, which leaves a gap
    // of one pixel.
    set_rectangle(&box, static_cast<int16_t>(cell->right - 23 - 35), static_cast<int16_t>(cell->top + 2),
                  static_cast<int16_t>(cell->right - 23), static_cast<int16_t>(cell->top + 2 + 14));
    draw_number_box(bitmap, collection, 0, &box, room.number, closed ? &red : &white, fade);
    offset_rectangle(&box, 0, 15);
    draw_number_box(bitmap, collection, 1, &box, room.second_count, &white, fade);
    if (room.kind == 1 || room.kind == 2)
        draw_collection_frame(bitmap, collection, room_box_sequence, room.kind == 1 ? 3 : 4, cell, nullptr, nullptr,
                              fade, shape_align_right | shape_align_bottom);
    if (open) {
        rectangle2d mark = *cell;
        mark.right = static_cast<int16_t>(mark.right - 10);
        mark.bottom = static_cast<int16_t>(mark.bottom - 3);
        draw_collection_frame(bitmap, collection, room_box_sequence, 2, &mark, nullptr, nullptr, fade,
                              shape_align_right);
    }
}

static bool room_can_be_chosen(int16_t slot)
{
    return room_is_open(slot);
}

intptr_t room_chooser_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    if (message == control_message_initialize) {
        // The popup handles the message first, and the room settings are then laid over what it
        // set up.
        intptr_t result = icon_popup_control_handler(message, dialog, id, parameter);
        set_icon_popup_sequence(dialog, id, load_collection(room_art_collection), room_picture_sequence,
                                room_highlight_sequence, -1, 0);
        set_icon_popup_columns(dialog, id, 2);
        set_icon_popup_rows(dialog, id, 12);
        set_icon_popup_layout(dialog, id, 0);
        show_existing_rooms(dialog, id);
        set_icon_popup_draw_proc(dialog, id, draw_room);
        set_icon_popup_enabled_proc(dialog, id, room_can_be_chosen);
        return result;
    }
    if (message == control_message_click) {
        show_existing_rooms(dialog, id);
        // The selection is read before and after the popup's own click handling, because only a
        // change means that a room was chosen. Picking the same room again does not join it twice.
        int16_t  before = get_icon_popup_selection(dialog, id);
        intptr_t hit = icon_popup_control_handler(message, dialog, id, parameter);
        int16_t  chosen = get_icon_popup_selection(dialog, id);
        if (chosen != before && is_room_slot(chosen)) {
            // Any result but -1 is the slot to select, which may differ from the one clicked; -1
            // leaves the selection as the popup set it.
            int16_t entered = join_metaserver_room(dialog, id, chosen, true);
            if (entered != -1)
                set_room_chooser_selection(dialog, id, entered);
        }
        return hit;
    }
    return icon_popup_control_handler(message, dialog, id, parameter);
}

void set_room_chooser_selection(dialog_record* dialog, int16_t control, int16_t room_slot)
{
    if (is_room_chooser(dialog, control) && is_room_slot(room_slot) &&
        room_slot < get_icon_popup_count(dialog, control))
        set_icon_popup_selection(dialog, control, room_slot);
}

int16_t get_room_chooser_selection(dialog_record* dialog, int16_t control)
{
    return is_room_chooser(dialog, control) ? get_icon_popup_selection(dialog, control) : -1;
}

void set_room_chooser_current(dialog_record* dialog, int16_t control, int16_t room_slot, int16_t first_count,
                              int16_t second_count)
{
    // A slot of -1 is accepted as being in no room; other slots outside the table leave the stored
    // room unchanged. The values are stored even when the control is no room chooser.
    if (room_slot != -1 && !is_room_slot(room_slot))
        return;
    bool changed = room_slot != current_room || first_count != current_first_count ||
                   second_count != current_second_count;
    current_room = room_slot;
    current_first_count = first_count;
    current_second_count = second_count;
    if (changed && is_room_chooser(dialog, control))
        invalidate_dialog_control(dialog, control);
}

int16_t get_selected_room_list_room(dialog_record* dialog, int16_t control)
{
    room_list_row row;
    int16_t       selected = get_list_selection(dialog, control);
    // A row of another size is treated like no selection, so room_slot is never read from a partly
    // filled row.
    if (selected == -1 || get_list_item(dialog, control, selected, &row, sizeof row) != static_cast<int16_t>(sizeof row))
        return -1;
    return row.room_slot;
}
