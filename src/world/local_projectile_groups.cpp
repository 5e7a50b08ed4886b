#include "world/local_projectile_groups.h"

#include "base/stand_ins.h"

void prewarm_local_projectile_groups(int32_t)
{
    announce_stand_in_call("local_projectile_groups", "prewarm_local_projectile_groups");
}

int16_t new_local_projectile_group(const local_projectile_group_request*)
{
    announce_stand_in_call("local_projectile_groups", "new_local_projectile_group");
    return -1;
}

void set_local_projectile_group_wanted_count(int16_t, int16_t)
{
    announce_stand_in_call("local_projectile_groups", "set_local_projectile_group_wanted_count");
}

int16_t get_local_projectile_group_definition_index(tag)
{
    announce_stand_in_call("local_projectile_groups", "get_local_projectile_group_definition_index");
    return -1;
}

void resolve_local_projectile_group_marker(marker_palette_entry*)
{
    announce_stand_in_call("local_projectile_groups", "resolve_local_projectile_group_marker");
}

int16_t new_local_projectile_group_from_marker(marker_data*)
{
    announce_stand_in_call("local_projectile_groups", "new_local_projectile_group_from_marker");
    return -1;
}

void delete_local_projectile_group(int16_t)
{
    announce_stand_in_call("local_projectile_groups", "delete_local_projectile_group");
}

void add_local_projectile_at(int16_t, const world_point3d*)
{
    announce_stand_in_call("local_projectile_groups", "add_local_projectile_at");
}
