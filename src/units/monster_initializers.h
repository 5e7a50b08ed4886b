// Carried units: the veterans that pass from one level of a campaign to
// the next, and the unit trading dialog in which a team's captain shares
// units out before a game.
#pragma once

#include "base/world_types.h"

// Empties the list of carried units.
void clear_monster_initializers();

// Copies the list to its backup, or the backup back to the list (a level
// that restarts).
void backup_monster_initializers();
void restore_monster_initializers();

// End of a map load: opens the trading dialog when the game has one.
void open_unit_trading_dialog();
void close_unit_trading_dialog();

// True while the trading dialog is open; its screen rectangle when asked.
bool get_unit_trading_dialog_rectangle(rectangle2d* rectangle);
