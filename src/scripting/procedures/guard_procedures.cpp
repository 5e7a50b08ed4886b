#include "scripting/procedures/guard_procedures.h"

#include "base/stand_ins.h"

int16_t guard_action_proc(int16_t)
{
    announce_stand_in_call("guard_procedures", "guard_action_proc");
    return 0;
}

int16_t melee_action_proc(int16_t)
{
    announce_stand_in_call("guard_procedures", "melee_action_proc");
    return 0;
}

int16_t meander_action_proc(int16_t)
{
    announce_stand_in_call("guard_procedures", "meander_action_proc");
    return 0;
}
