#include "world/projectiles.h"

#include "base/stand_ins.h"

void initialize_projectiles()
{
    announce_stand_in_call("projectiles", "initialize_projectiles");
}

void initialize_projectiles_for_new_map()
{
    announce_stand_in_call("projectiles", "initialize_projectiles_for_new_map");
}

void dispose_projectiles_for_map()
{
    announce_stand_in_call("projectiles", "dispose_projectiles_for_map");
}

void update_projectiles()
{
    announce_stand_in_call("projectiles", "update_projectiles");
}

void resolve_projectile_marker(marker_palette_entry*)
{
    announce_stand_in_call("projectiles", "resolve_projectile_marker");
}

int16_t new_projectile_from_marker(marker_data*)
{
    announce_stand_in_call("projectiles", "new_projectile_from_marker");
    return -1;
}
