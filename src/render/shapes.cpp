#include "render/shapes.h"

#include "base/stand_ins.h"

void initialize_shapes()
{
    announce_stand_in_call("shapes", "initialize_shapes");
}

void initialize_shapes_for_new_map(bool)
{
    announce_stand_in_call("shapes", "initialize_shapes_for_new_map");
}

void dispose_shapes_for_map()
{
    announce_stand_in_call("shapes", "dispose_shapes_for_map");
}

void preload_submesh_textures_near_observer()
{
    announce_stand_in_call("shapes", "preload_submesh_textures_near_observer");
}
