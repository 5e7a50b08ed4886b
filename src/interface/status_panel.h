// The status panel: the in-game panel above the battlefield with the
// selection, the game's description and the buttons of the game menu, the
// tips and the overhead map.
#pragma once

#include "base/world_types.h"

// New map with a game: creates the panel for the screen's size class.
void new_status_panel();
void dispose_status_panel();

// Shows or hides it and mirrors that in the "game" preferences.
void show_status_panel(bool shown);

// Whether it is shown; its rectangle when shown and asked.
bool get_status_panel_rect(rectangle2d* rectangle);

// Presses the game menu button; true when the button took the press.
bool press_game_menu_button();
void press_tips_button();

// Per frame: the panel from the selection.
void update_status_panel();
