#include "scripting/procedures/suicide_procedures.h"

#include "base/stand_ins.h"

int16_t surround_action_proc(int16_t)
{
    announce_stand_in_call("suicide_procedures", "surround_action_proc");
    return 0;
}

int16_t lookout_action_proc(int16_t)
{
    announce_stand_in_call("suicide_procedures", "lookout_action_proc");
    return 0;
}

int16_t suicide_action_proc(int16_t)
{
    announce_stand_in_call("suicide_procedures", "suicide_action_proc");
    return 0;
}
