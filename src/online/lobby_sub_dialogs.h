// The online lobby's small dialogs: the game password prompt 'gapd' (over
// 'innb'), which the join path of the network setup asks when a game wants
// a password; and the lobby's own: the player search, the player
// information page, the player settings, the join failure notice and the
// question box. Main thread only.
#pragma once

#include <cstdint>

struct player_list_row;

// Asks for the game's password into password (32 bytes); true when one was
// entered and confirmed, false when cancelled or the dialog cannot be made.
bool ask_metaserver_password(char* password);

// The room slot of the chosen player, -1 for none, -100 when cancelled or
// the connection was lost.
int  run_player_search_dialog();
// Tells why the selected game cannot be joined.
void run_join_failure_dialog(const char* text);
// The player's page; 0, or -100 when the connection was lost.
int  run_player_info_dialog(const player_list_row* player);
void run_player_settings_dialog(int16_t player_range);
// Asks the text; true when accepted.
bool run_metaserver_question_dialog(const char* text);
