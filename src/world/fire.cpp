#include "world/fire.h"

#include "base/stand_ins.h"

void initialize_fire()
{
    announce_stand_in_call("fire", "initialize_fire");
}

void initialize_fire_for_new_map()
{
    announce_stand_in_call("fire", "initialize_fire_for_new_map");
}

void dispose_fire_for_map()
{
    announce_stand_in_call("fire", "dispose_fire_for_map");
}

void update_fire()
{
    announce_stand_in_call("fire", "update_fire");
}

void start_fire(const world_point3d*, int16_t, int16_t, int16_t)
{
    announce_stand_in_call("fire", "start_fire");
}
