// The tips dialog: general tips, the map's tips and its hints.
#pragma once

// Closes it when it is open and unpauses the game.
void close_tips_dialog();
bool tips_dialog_is_open();
