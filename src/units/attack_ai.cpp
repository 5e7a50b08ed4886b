#include "units/attack_ai.h"

#include "base/stand_ins.h"

void initialize_attack_ai()
{
    announce_stand_in_call("attack_ai", "initialize_attack_ai");
}

void initialize_attack_ai_for_new_map()
{
    announce_stand_in_call("attack_ai", "initialize_attack_ai_for_new_map");
}

void dispose_attack_ai()
{
    announce_stand_in_call("attack_ai", "dispose_attack_ai");
}
