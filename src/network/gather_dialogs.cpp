#include "network/gather_dialogs.h"

#include "base/stand_ins.h"

// Stand-ins: no game is gathered and no next game follows.
bool gather_network_game(game_setup*, network_game_description*, bool)
{
    announce_stand_in_call("gather_dialogs", "gather_network_game");
    return false;
}

bool run_network_game_end_dialog(network_game_description*, bool)
{
    announce_stand_in_call("gather_dialogs", "run_network_game_end_dialog");
    return false;
}
