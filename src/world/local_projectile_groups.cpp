#include "world/local_projectile_groups.h"

#include "base/stand_ins.h"

void prewarm_local_projectile_groups(int32_t)
{
    announce_stand_in_call("local_projectile_groups", "prewarm_local_projectile_groups");
}
