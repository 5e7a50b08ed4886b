#include "world/mirror_groups.h"

#include "base/stand_ins.h"

void update_mirror_groups()
{
    announce_stand_in_call("mirror_groups", "update_mirror_groups");
}
