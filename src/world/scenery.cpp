#include "world/scenery.h"

#include "base/stand_ins.h"

void initialize_scenery()
{
    announce_stand_in_call("scenery", "initialize_scenery");
}

void initialize_scenery_for_new_map()
{
    announce_stand_in_call("scenery", "initialize_scenery_for_new_map");
}

void dispose_scenery()
{
    announce_stand_in_call("scenery", "dispose_scenery");
}

void update_animated_scenery()
{
    announce_stand_in_call("scenery", "update_animated_scenery");
}
