// Logging in to the online meeting service when the player chooses it in the
// network setup: the network game's setup calls it. For now a stand-in.
#pragma once

#include <cstdint>

struct network_game_description;
struct player_information;

// What the login comes to.
enum : int16_t
{
    metaserver_login_failed = 0,
    metaserver_login_to_lobby = 1,
    metaserver_login_ask_again = 2,
    metaserver_login_launched = 3, // the player accepted a program launch
    metaserver_login_refused = 4
};

// Logs in with the login name and password; one of the results above.
int16_t metaserver_login(network_game_description* description, player_information* player,
                         const char* login_name, const char* password);
