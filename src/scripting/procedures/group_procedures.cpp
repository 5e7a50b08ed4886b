#include "scripting/procedures/group_procedures.h"

#include "base/stand_ins.h"

int16_t group_action_proc(int16_t)
{
    announce_stand_in_call("group_procedures", "group_action_proc");
    return 0;
}

int16_t leader_action_proc(int16_t)
{
    announce_stand_in_call("group_procedures", "leader_action_proc");
    return 0;
}

int16_t legion_action_proc(int16_t)
{
    announce_stand_in_call("group_procedures", "legion_action_proc");
    return 0;
}
