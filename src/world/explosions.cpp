#include "world/explosions.h"

#include "base/stand_ins.h"

void initialize_explosions()
{
    announce_stand_in_call("explosions", "initialize_explosions");
}

void initialize_explosions_for_new_map()
{
    announce_stand_in_call("explosions", "initialize_explosions_for_new_map");
}

void dispose_explosions_for_map()
{
    announce_stand_in_call("explosions", "dispose_explosions_for_map");
}

void update_explosions()
{
    announce_stand_in_call("explosions", "update_explosions");
}
