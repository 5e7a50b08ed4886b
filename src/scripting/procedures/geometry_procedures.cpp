#include "scripting/procedures/geometry_procedures.h"

#include "base/stand_ins.h"

int16_t geometry_filter_action_proc(int16_t)
{
    announce_stand_in_call("geometry_procedures", "geometry_filter_action_proc");
    return 0;
}
