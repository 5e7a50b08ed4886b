#include "units/monsters.h"

#include "base/stand_ins.h"

void initialize_monsters()
{
    announce_stand_in_call("monsters", "initialize_monsters");
}

void initialize_monsters_for_new_map()
{
    announce_stand_in_call("monsters", "initialize_monsters_for_new_map");
}

void dispose_monsters()
{
    announce_stand_in_call("monsters", "dispose_monsters");
}

void update_monsters()
{
    announce_stand_in_call("monsters", "update_monsters");
}

void resolve_unit_marker(marker_palette_entry*)
{
    announce_stand_in_call("monsters", "resolve_unit_marker");
}

int16_t new_monster(marker_data*)
{
    announce_stand_in_call("monsters", "new_monster");
    return -1;
}
