// The in-game menu: end, resume, restart, save and load while a game runs.
#pragma once

// Closes it when it is open and unpauses the game.
void close_game_menu();
bool game_menu_is_open();
