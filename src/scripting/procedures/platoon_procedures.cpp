#include "scripting/procedures/platoon_procedures.h"

#include "base/stand_ins.h"

int16_t squad_setup_action_proc(int16_t)
{
    announce_stand_in_call("platoon_procedures", "squad_setup_action_proc");
    return 0;
}

int16_t platoon_action_proc(int16_t)
{
    announce_stand_in_call("platoon_procedures", "platoon_action_proc");
    return 0;
}

int16_t platoon_order_action_proc(int16_t)
{
    announce_stand_in_call("platoon_procedures", "platoon_order_action_proc");
    return 0;
}

int16_t squad_action_proc(int16_t)
{
    announce_stand_in_call("platoon_procedures", "squad_action_proc");
    return 0;
}
