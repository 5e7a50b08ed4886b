// The tips dialog 'gati': the general tips of 'ingt', the map's own tips and
// the list of the map's hints. The status panel's tips button and the '?'
// key open it; the "game" preferences keep the current tip and whether it
// opens at a level's start.
#pragma once

// Opens it, pausing the game when asked (single player), unless it or the
// game menu is open, the map asks for none, or the entry line is typing.
void show_tips_dialog(bool pause);
// Closes it when it is open and unpauses the game.
void close_tips_dialog();
bool tips_dialog_is_open();
