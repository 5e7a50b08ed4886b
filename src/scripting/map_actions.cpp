#include "scripting/map_actions.h"

#include "base/stand_ins.h"

void initialize_map_actions()
{
    announce_stand_in_call("map_actions", "initialize_map_actions");
}

void initialize_map_actions_for_new_map()
{
    announce_stand_in_call("map_actions", "initialize_map_actions_for_new_map");
}

void dispose_map_actions()
{
    announce_stand_in_call("map_actions", "dispose_map_actions");
}

void update_map_actions()
{
    announce_stand_in_call("map_actions", "update_map_actions");
}
