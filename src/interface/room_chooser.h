// The lobby's room chooser 'room': an icon popup whose icons are the slots
// of the online service's room table, each drawn with the room's picture,
// number, second count and kind badge; rooms the player may not enter are
// faded with their number in red. Choosing a room enters it at once. Also
// the row of the lobby's room lists. Main thread only.
#pragma once

#include <cstdint>

#include "interface/dialogs.h"

constexpr uint32_t room_chooser_control_kind = 'room';

// A row of a room list, drawn as "%s %d %d".
struct room_list_row
{
    char    name[32];
    int16_t room_slot;
    int16_t room_number;
    int16_t second_count;
};
static_assert(sizeof(room_list_row) == 38);

intptr_t room_chooser_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);

// The chooser's selected slot (the icon popup's); slots outside the table
// or past the icons are ignored.
void    set_room_chooser_selection(dialog_record* dialog, int16_t control, int16_t room_slot);
int16_t get_room_chooser_selection(dialog_record* dialog, int16_t control);
// The room the player is in and its two counts; redraws when one changed.
void    set_room_chooser_current(dialog_record* dialog, int16_t control, int16_t room_slot, int16_t first_count,
                                 int16_t second_count);
// The slot holds a room whose number is below the player's login level.
bool    room_is_open(int16_t room_slot);

// The slot of the selected row of a room list, -1 when none is selected.
int16_t get_selected_room_list_room(dialog_record* dialog, int16_t control);
