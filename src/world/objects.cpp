#include "world/objects.h"

#include "base/stand_ins.h"

void initialize_objects()
{
    announce_stand_in_call("objects", "initialize_objects");
}

void initialize_objects_for_new_map()
{
    announce_stand_in_call("objects", "initialize_objects_for_new_map");
}

void dispose_objects()
{
    announce_stand_in_call("objects", "dispose_objects");
}
