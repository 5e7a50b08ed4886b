#include "units/monster_damage.h"

#include "base/stand_ins.h"

void kill_monster(int16_t, int16_t, const damage_request*)
{
    announce_stand_in_call("monster_damage", "kill_monster");
}

void change_monster_owner(int16_t, int16_t, int16_t)
{
    announce_stand_in_call("monster_damage", "change_monster_owner");
}
