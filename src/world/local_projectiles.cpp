#include "world/local_projectiles.h"

#include "base/stand_ins.h"

void initialize_local_projectiles()
{
    announce_stand_in_call("local_projectiles", "initialize_local_projectiles");
}

void initialize_local_projectiles_for_new_map()
{
    announce_stand_in_call("local_projectiles", "initialize_local_projectiles_for_new_map");
}

void dispose_local_projectiles_for_map()
{
    announce_stand_in_call("local_projectiles", "dispose_local_projectiles_for_map");
}
