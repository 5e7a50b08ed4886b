// The unit trading dialog: before a battle that allows it, the captain of
// the local team shares the team's points out among its unit types ('untr',
// 'unt8' or 'unt1' by the interface size class, at the interface's top left
// in place of the status panel). The choice goes out as a unit trading
// command. The new-map sequence opens it, the tick loop submits it when the
// planning phase ends, the map's disposal closes it; the frame layout asks
// for its rectangle.
#pragma once

#include "base/world_types.h"

// Opens the dialog when it is closed, the game trades units and is still
// planning, and the local player captains a team that has unit types.
void open_unit_trading_dialog();

// Sends the dialog's current choice and closes it; nothing when closed.
void submit_unit_trading();

// Closes the dialog without a choice and gives the status panel back.
void close_unit_trading_dialog();

// True while the dialog is open; its rectangle (interface coordinates)
// when asked.
bool get_unit_trading_dialog_rectangle(rectangle2d* rectangle);
