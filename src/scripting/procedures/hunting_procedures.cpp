#include "scripting/procedures/hunting_procedures.h"

#include "base/stand_ins.h"

int16_t harass_action_proc(int16_t)
{
    announce_stand_in_call("hunting_procedures", "harass_action_proc");
    return 0;
}

int16_t assassin_action_proc(int16_t)
{
    announce_stand_in_call("hunting_procedures", "assassin_action_proc");
    return 0;
}

int16_t pursue_invisible_action_proc(int16_t)
{
    announce_stand_in_call("hunting_procedures", "pursue_invisible_action_proc");
    return 0;
}

int16_t delayed_release_action_proc(int16_t)
{
    announce_stand_in_call("hunting_procedures", "delayed_release_action_proc");
    return 0;
}
