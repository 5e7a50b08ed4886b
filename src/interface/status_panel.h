// The status panel: the modeless dialog across the top of the battlefield
// ('isb6', 'isb8' or 'isb1' by the interface size class, each with its
// collection of the same tag). It shows the selection (the unit status
// entry, the name list, the portrait) or the game type, and holds the
// buttons of the game menu, the tips dialog and the overhead map with its
// drawing tools. The new-map sequence creates it, the game's tick updates
// it, the shell shows and hides it.
#pragma once

#include "base/world_types.h"
#include "interface/dialogs.h"

// New map with a game: creates the panel for the screen's size class,
// hidden.
void new_status_panel();
void dispose_status_panel();

// Shows or hides it and mirrors that in the "game" preferences (flag 0x10).
void show_status_panel(bool shown);

// Whether it is shown; its rectangle (the interface's width, the panel's
// height, from the top) when shown and asked.
bool get_status_panel_rect(rectangle2d* rectangle);
dialog_record* get_status_panel_dialog(); // null without a panel

// The height in pixels; -1 for 64.
void set_status_panel_height(int16_t height);

// The overhead map button: 0 toggles, 1 only opens, 2 only closes. Without
// a panel the overhead map itself opens or closes.
void press_overhead_map_button(int16_t how);

// Presses the game menu button; true when the button took the press.
bool press_game_menu_button();
void press_tips_button();
// The game menu and the tips dialog closing by themselves: their button is
// drawn released again.
void release_game_menu_button();
void release_tips_button();

// Per tick: the overhead map on a map's first tick, the selection, the hint.
void update_status_panel();
