// The command bar: the row of buttons under the battlefield that give the
// same orders as the keyboard.
#pragma once

#include "base/world_types.h"

// New map with a game: creates the bar for the screen's size class.
void new_command_bar(bool shown);
void dispose_command_bar();

// Shows or hides it and mirrors that in the "game" preferences.
void show_command_bar(bool shown);

// Whether it is shown; its rectangle when shown and asked.
bool get_command_bar_rect(rectangle2d* rectangle);

// Per frame: the buttons' states from the selection.
void update_command_bar();
