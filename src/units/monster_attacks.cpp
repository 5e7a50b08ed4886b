#include "units/monster_attacks.h"

#include "base/stand_ins.h"

int16_t find_monster_target(int16_t, int16_t)
{
    announce_stand_in_call("monster_attacks", "find_monster_target");
    return -1;
}

bool set_monster_target(int16_t, int16_t, int16_t)
{
    announce_stand_in_call("monster_attacks", "set_monster_target");
    return false;
}

void use_monster_final_attack(int16_t)
{
    announce_stand_in_call("monster_attacks", "use_monster_final_attack");
}

int16_t choose_monster_attack(int16_t, int16_t)
{
    announce_stand_in_call("monster_attacks", "choose_monster_attack");
    return -1;
}

bool monster_try_attack(int16_t)
{
    announce_stand_in_call("monster_attacks", "monster_try_attack");
    return false;
}

void enter_monster_attack(int16_t)
{
    announce_stand_in_call("monster_attacks", "enter_monster_attack");
}

void extend_range_for_height(int32_t, int32_t, int32_t, int32_t*)
{
    announce_stand_in_call("monster_attacks", "extend_range_for_height");
}
