// The client of the online meeting service as the lists of the interface
// reach it: the buddy and order lists it keeps, and the player information
// it announces. The connection itself comes with the lobby; until then these
// are stand-ins. Main thread only.
#pragma once

#include <cstdint>

// What the service shows of the local player, 112 bytes: seven values (the
// eighth is not used), a name and a text.
struct metaserver_player_info
{
    int16_t values[8];
    char    name[32];
    char    text[64];
};
static_assert(sizeof(metaserver_player_info) == 112);

// Asks the service for a fresh buddy list or order list.
void request_buddy_list();
void request_order_list();

// The status of the player's entry in the buddy list, 0 when he has none.
int16_t get_buddy_status(int32_t player_id);

// Copies the record and sends it to the service.
void set_metaserver_player_info(const metaserver_player_info* info);
