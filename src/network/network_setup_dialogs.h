// The dialogs that set a network game up: the player's appearance and the
// protocol, joining or gathering, and the notices they show.
#pragma once

// Shows why a game cannot be joined: the lines (each ended by a carriage
// return) in the "join game failed" dialog, until its button is pressed.
void show_join_failed_dialog(const char* lines);
