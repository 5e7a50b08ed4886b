#include "interface/entry_points.h"

#include "base/stand_ins.h"

int32_t find_entry_point_index(tag)
{
    announce_stand_in_call("entry_points", "find_entry_point_index");
    return -1;
}

int16_t find_entry_point_plugin(tag)
{
    announce_stand_in_call("entry_points", "find_entry_point_plugin");
    return -1;
}
