// The lobby of the online meeting service as the room chooser and the game
// lists reach it: the table of the service's rooms, entering a room and
// whether the room entered is a restricted one. The lobby itself comes
// later; until then these are stand-ins. Main thread only.
#pragma once

#include <cstdint>

struct dialog_record;

constexpr int16_t room_table_size = 128;

// One room of the table.
struct metaserver_room
{
    int16_t  number;
    int16_t  second_count;
    uint32_t address;
    uint16_t port;
    int16_t  kind; // 1 and 2 carry badges; 1 is restricted
};

// The room in the slot; false for an empty slot.
bool get_room(int16_t slot, metaserver_room* room);

// The number of slots of the room table.
int16_t get_room_table_size();

// The level the room login accepted: rooms numbered at or above it are closed.
int16_t get_room_login_level();

// Enters the room of the slot (forward: searching up from it when it cannot
// be entered) and redraws the control; the slot entered, -1 for none.
int16_t join_metaserver_room(dialog_record* dialog, int16_t control, int16_t slot, bool forward);

// True while the room entered is a restricted one.
bool in_restricted_room();
