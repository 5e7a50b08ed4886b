#include "world/mesh.h"

#include "base/stand_ins.h"

void initialize_mesh()
{
    announce_stand_in_call("mesh", "initialize_mesh");
}

bool initialize_mesh_for_new_map(tag)
{
    announce_stand_in_call("mesh", "initialize_mesh_for_new_map");
    return true;
}

void dispose_mesh()
{
    announce_stand_in_call("mesh", "dispose_mesh");
}

tag get_mesh_wind_tag()
{
    announce_stand_in_call("mesh", "get_mesh_wind_tag");
    return NONE_TAG;
}

tag get_mesh_particle_system_tag()
{
    announce_stand_in_call("mesh", "get_mesh_particle_system_tag");
    return NONE_TAG;
}

uint32_t get_mesh_flags()
{
    announce_stand_in_call("mesh", "get_mesh_flags");
    return 0;
}
