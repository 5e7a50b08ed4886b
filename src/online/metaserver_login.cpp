#include "online/metaserver_login.h"

#include "base/stand_ins.h"

// Stand-in until the service's client exists: no login succeeds.
int16_t metaserver_login(network_game_description*, player_information*, const char*, const char*)
{
    announce_stand_in_call("metaserver_login", "metaserver_login");
    return metaserver_login_failed;
}
