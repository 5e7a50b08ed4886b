#include "world/projectile_groups.h"

#include "base/stand_ins.h"

int16_t get_projectile_group_definition_index(tag)
{
    announce_stand_in_call("projectile_groups", "get_projectile_group_definition_index");
    return -1;
}
