#include "scripting/procedures/route_procedures.h"

#include "base/stand_ins.h"

int16_t route_action_proc(int16_t)
{
    announce_stand_in_call("route_procedures", "route_action_proc");
    return 0;
}

int16_t sound_action_proc(int16_t)
{
    announce_stand_in_call("route_procedures", "sound_action_proc");
    return 0;
}

int16_t ambient_sound_action_proc(int16_t)
{
    announce_stand_in_call("route_procedures", "ambient_sound_action_proc");
    return 0;
}

int16_t heal_weakest_ally_action_proc(int16_t)
{
    announce_stand_in_call("route_procedures", "heal_weakest_ally_action_proc");
    return 0;
}
