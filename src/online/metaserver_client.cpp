#include "online/metaserver_client.h"

#include "base/stand_ins.h"

// Stand-ins until the service connection exists: no list is requested, no
// player is a buddy and nothing is kept or sent.
void request_buddy_list()
{
    announce_stand_in_call("metaserver_client", "request_buddy_list");
}

void request_order_list()
{
    announce_stand_in_call("metaserver_client", "request_order_list");
}

int16_t get_buddy_status(int32_t)
{
    announce_stand_in_call("metaserver_client", "get_buddy_status");
    return 0;
}

void set_metaserver_player_info(const metaserver_player_info*)
{
    announce_stand_in_call("metaserver_client", "set_metaserver_player_info");
}
