#include "online/metaserver_client_dialog.h"

#include "base/stand_ins.h"

// Stand-in until the lobby exists: the player leaves it at once.
bool run_metaserver_lobby(void*, network_game_description*, player_information*, uint32_t, bool)
{
    announce_stand_in_call("metaserver_client_dialog", "run_metaserver_lobby");
    return false;
}
