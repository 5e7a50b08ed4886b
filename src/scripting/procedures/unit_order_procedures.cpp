#include "scripting/procedures/unit_order_procedures.h"

#include "base/stand_ins.h"

int16_t general_command_action_proc(int16_t)
{
    announce_stand_in_call("unit_order_procedures", "general_command_action_proc");
    return 0;
}

int16_t move_action_proc(int16_t)
{
    announce_stand_in_call("unit_order_procedures", "move_action_proc");
    return 0;
}

int16_t attack_action_proc(int16_t)
{
    announce_stand_in_call("unit_order_procedures", "attack_action_proc");
    return 0;
}

int16_t follow_action_proc(int16_t)
{
    announce_stand_in_call("unit_order_procedures", "follow_action_proc");
    return 0;
}

int16_t teleport_monsters_action_proc(int16_t)
{
    announce_stand_in_call("unit_order_procedures", "teleport_monsters_action_proc");
    return 0;
}
