#include "world/mesh_effects.h"

#include "base/stand_ins.h"

void initialize_mesh_effects()
{
    announce_stand_in_call("mesh_effects", "initialize_mesh_effects");
}

void initialize_mesh_effects_for_new_map()
{
    announce_stand_in_call("mesh_effects", "initialize_mesh_effects_for_new_map");
}

void dispose_mesh_effects_for_map()
{
    announce_stand_in_call("mesh_effects", "dispose_mesh_effects_for_map");
}

void update_mesh_effects()
{
    announce_stand_in_call("mesh_effects", "update_mesh_effects");
}

int16_t get_mesh_effect_definition_index(tag)
{
    announce_stand_in_call("mesh_effects", "get_mesh_effect_definition_index");
    return -1;
}

void start_mesh_effect(int16_t, int32_t, int32_t)
{
    announce_stand_in_call("mesh_effects", "start_mesh_effect");
}
