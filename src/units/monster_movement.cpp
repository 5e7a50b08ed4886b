#include "units/monster_movement.h"

#include "base/stand_ins.h"

void plan_monster_movement(int16_t)
{
    announce_stand_in_call("monster_movement", "plan_monster_movement");
}

int16_t check_monster_target_range(int16_t)
{
    announce_stand_in_call("monster_movement", "check_monster_target_range");
    return 0;
}

bool follow_path(int16_t)
{
    announce_stand_in_call("monster_movement", "follow_path");
    return false;
}

void delete_path(int16_t)
{
    announce_stand_in_call("monster_movement", "delete_path");
}
