// The post-game statistics dialog: the graph and the lists of a game that
// ended.
#pragma once

// Closes it when it is open and unpauses the game.
void close_post_game_dialog();

// Opens the dialog over a replay that ended.
void open_post_game_dialog();
