#include "online/metaserver_lobby.h"

#include "base/stand_ins.h"

// Stand-ins until the lobby exists: the table is empty, no room can be
// entered and no room is restricted.
bool get_room(int16_t, metaserver_room*)
{
    announce_stand_in_call("metaserver_lobby", "get_room");
    return false;
}

int16_t get_room_table_size()
{
    announce_stand_in_call("metaserver_lobby", "get_room_table_size");
    return room_table_size;
}

int16_t get_room_login_level()
{
    announce_stand_in_call("metaserver_lobby", "get_room_login_level");
    return 0;
}

int16_t join_metaserver_room(dialog_record*, int16_t, int16_t, bool)
{
    announce_stand_in_call("metaserver_lobby", "join_metaserver_room");
    return -1;
}

bool in_restricted_room()
{
    announce_stand_in_call("metaserver_lobby", "in_restricted_room");
    return false;
}
