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

// Set by the setup dialog from the room entered, read by the start rules.
static bool restricted_room = false;

bool in_restricted_room()
{
    return restricted_room;
}

void set_in_restricted_room(bool restricted)
{
    restricted_room = restricted;
}

// Stand-ins until the lobby exists: never connected, so nothing is reported.
bool metaserver_connected()
{
    announce_stand_in_call("metaserver_lobby", "metaserver_connected");
    return false;
}

void send_game_to_metaserver(int16_t, const network_game_description*, uint32_t)
{
    announce_stand_in_call("metaserver_lobby", "send_game_to_metaserver");
}

void send_game_start_to_metaserver(int32_t, const player_information*, int16_t, int32_t)
{
    announce_stand_in_call("metaserver_lobby", "send_game_start_to_metaserver");
}

void send_game_score_to_metaserver(int32_t)
{
    announce_stand_in_call("metaserver_lobby", "send_game_score_to_metaserver");
}

void idle_metaserver_connection()
{
    announce_stand_in_call("metaserver_lobby", "idle_metaserver_connection");
}

void disconnect_from_metaserver()
{
    announce_stand_in_call("metaserver_lobby", "disconnect_from_metaserver");
}
