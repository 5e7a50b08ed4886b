#include "scripting/procedures/ambient_life_procedures.h"

#include "base/stand_ins.h"

void initialize_ambient_chic(int16_t)
{
    announce_stand_in_call("ambient_life_procedures", "initialize_ambient_chic");
}

void initialize_ambient_deer(int16_t)
{
    announce_stand_in_call("ambient_life_procedures", "initialize_ambient_deer");
}

void initialize_ambient_peas(int16_t)
{
    announce_stand_in_call("ambient_life_procedures", "initialize_ambient_peas");
}

void initialize_ambient_soar(int16_t)
{
    announce_stand_in_call("ambient_life_procedures", "initialize_ambient_soar");
}

int16_t ambient_chic_action_proc(int16_t)
{
    announce_stand_in_call("ambient_life_procedures", "ambient_chic_action_proc");
    return 0;
}

int16_t ambient_deer_action_proc(int16_t)
{
    announce_stand_in_call("ambient_life_procedures", "ambient_deer_action_proc");
    return 0;
}

int16_t ambient_soar_action_proc(int16_t)
{
    announce_stand_in_call("ambient_life_procedures", "ambient_soar_action_proc");
    return 0;
}

int16_t ambient_peas_action_proc(int16_t)
{
    announce_stand_in_call("ambient_life_procedures", "ambient_peas_action_proc");
    return 0;
}
