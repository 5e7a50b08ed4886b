#include "scripting/spatial_groups.h"

#include "base/stand_ins.h"

void initialize_spatial_groups()
{
    announce_stand_in_call("spatial_groups", "initialize_spatial_groups");
}

void initialize_spatial_groups_for_new_map()
{
    announce_stand_in_call("spatial_groups", "initialize_spatial_groups_for_new_map");
}

void dispose_spatial_groups()
{
    announce_stand_in_call("spatial_groups", "dispose_spatial_groups");
}
