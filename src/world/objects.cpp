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

void delete_object(int16_t)
{
    announce_stand_in_call("objects", "delete_object");
}

void rebuild_cell_object_lists()
{
    announce_stand_in_call("objects", "rebuild_cell_object_lists");
}
