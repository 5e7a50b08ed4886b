#include "scripting/procedures/wave_procedures.h"

#include "base/stand_ins.h"

int16_t wander_action_proc(int16_t)
{
    announce_stand_in_call("wave_procedures", "wander_action_proc");
    return 0;
}

int16_t monster_waves_action_proc(int16_t)
{
    announce_stand_in_call("wave_procedures", "monster_waves_action_proc");
    return 0;
}
