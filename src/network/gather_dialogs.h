// The gather dialog, where the players of a network game meet before it
// starts, and the post-game dialog that may lead to the next game of the same
// session. The network game calls them. For now these are stand-ins.
#pragma once

struct game_setup;
struct network_game_description;

// True when the game starts; the setup is then built and the description's
// parameters updated. next_game: gathered from the post-game dialog.
bool gather_network_game(game_setup* setup, network_game_description* description,
                         bool next_game);

// True when the next game of the session is to be gathered.
bool run_network_game_end_dialog(network_game_description* description, bool connected);
