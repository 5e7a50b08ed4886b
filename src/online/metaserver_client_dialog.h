// The online service's lobby, where players meet and start games: the network
// game's setup runs it after a login, and again after a game. For now a
// stand-in.
#pragma once

#include <cstdint>

struct network_game_description;
struct player_information;

// Runs the lobby until a game started from it ends its setup (true, the
// description and the player filled) or the player leaves it (false). value
// is handed on to the game; just_logged_in after a fresh login.
bool run_metaserver_lobby(void* parent, network_game_description* description,
                          player_information* player, uint32_t value, bool just_logged_in);
