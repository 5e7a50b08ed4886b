// The command bar: the modeless row of picture buttons along the bottom of
// the battlefield ('icb6', 'icb8' or 'icb1' by the interface size class,
// each with its collection of the same tag) that give the same orders as
// the keyboard: message, general orders, special ability, alliance and the
// ten formations. The new-map sequence creates it, the game's tick updates
// it, the shell shows and hides it.
#pragma once

#include "base/world_types.h"
#include "interface/dialogs.h"

// New map with a game: creates the bar for the screen's size class, shown
// or hidden.
void new_command_bar(bool shown);
void dispose_command_bar();

// Shows or hides it and mirrors that in the "game" preferences (flag 0x20);
// ignored in replays and without a local team.
void show_command_bar(bool shown);

// Whether it is shown; its rectangle when shown and asked: the interface's
// width and the bar's 32 pixels, from the top (the shell moves it to the
// bottom, where the bar's tags place the dialog).
bool get_command_bar_rect(rectangle2d* rectangle);
dialog_record* get_command_bar_dialog(); // null without a bar

// Per tick: the message button's text follows Shift, the alliance button
// the alliance state.
void update_command_bar();
