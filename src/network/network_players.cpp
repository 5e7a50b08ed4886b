#include "network/network_players.h"

#include "base/stand_ins.h"

// Stand-in until the network players exist: every gathering may start.
bool network_game_can_start()
{
    announce_stand_in_call("network_players", "network_game_can_start");
    return true;
}
