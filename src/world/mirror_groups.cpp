#include "world/mirror_groups.h"

#include "base/stand_ins.h"

void update_mirror_groups()
{
    announce_stand_in_call("mirror_groups", "update_mirror_groups");
}

// No mirror group exists yet, so there is nothing to stamp or free.
void stamp_mirror_group_decals(int16_t, const world_point3d*)
{
    announce_stand_in_call("mirror_groups", "stamp_mirror_group_decals");
}

void delete_mirror_groups_of(int16_t)
{
    announce_stand_in_call("mirror_groups", "delete_mirror_groups_of");
}
