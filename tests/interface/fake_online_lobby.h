// The fake of the online lobby that the interface tests link in place of the
// lobby's stand-ins (network_lists_test.cpp defines it): a room table the
// tests fill, the login level, and the answers and record of room joins.
#pragma once

#include "online/metaserver_lobby.h"

#include <vector>

namespace fake_lobby {
extern metaserver_room      rooms[room_table_size];
extern bool                 occupied[room_table_size];
extern int16_t              login_level;
extern int16_t              join_answer; // -2: the slot asked for
extern std::vector<int16_t> joins;
} // namespace fake_lobby
