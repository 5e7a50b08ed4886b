#include "scripting/procedures/unit_control_procedures.h"

#include "base/stand_ins.h"

int16_t unit_control_action_proc(int16_t)
{
    announce_stand_in_call("unit_control_procedures", "unit_control_action_proc");
    return 0;
}
