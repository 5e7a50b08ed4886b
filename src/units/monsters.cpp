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

int16_t get_monster_object(int16_t)
{
    announce_stand_in_call("monsters", "get_monster_object");
    return -1;
}

int16_t get_monster_definition_index(int16_t)
{
    announce_stand_in_call("monsters", "get_monster_definition_index");
    return -1;
}

int16_t get_monster_identifier(int16_t)
{
    announce_stand_in_call("monsters", "get_monster_identifier");
    return -1;
}

int16_t take_monster_power(int16_t)
{
    announce_stand_in_call("monsters", "take_monster_power");
    return 0;
}

void return_monster_to_play(int16_t)
{
    announce_stand_in_call("monsters", "return_monster_to_play");
}

void damage_monster(const damage_definition*, damage_request*, int16_t)
{
    announce_stand_in_call("monsters", "damage_monster");
}

void add_monster_removal_callback(monster_removal_callback)
{
    announce_stand_in_call("monsters", "add_monster_removal_callback");
}
