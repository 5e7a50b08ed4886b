// The in-game menu 'qudi': end, resume, restart, reload, save and load while
// a game runs. The status panel's menu button and Escape open it; it pauses
// the game while it is open, and it never opens beside the tips dialog.
#pragma once

// Opens it unless it or the tips dialog is open or the game mode has none.
void open_game_menu();
// Closes it when it is open and unpauses the game.
void close_game_menu();
bool game_menu_is_open();
