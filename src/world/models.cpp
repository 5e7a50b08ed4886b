#include "world/models.h"

#include "base/stand_ins.h"

void initialize_models()
{
    announce_stand_in_call("models", "initialize_models");
}

void initialize_models_for_new_map()
{
    announce_stand_in_call("models", "initialize_models_for_new_map");
}

void dispose_models()
{
    announce_stand_in_call("models", "dispose_models");
}

void resolve_model_marker(marker_palette_entry*)
{
    announce_stand_in_call("models", "resolve_model_marker");
}

int16_t new_model_from_marker(marker_data*)
{
    announce_stand_in_call("models", "new_model_from_marker");
    return -1;
}

void delete_model(int16_t)
{
    announce_stand_in_call("models", "delete_model");
}

int16_t clip_segment_to_rectangle(world_distance, world_distance, world_distance, world_distance,
                                  const world_point2d*, const world_point2d*, world_point2d*)
{
    announce_stand_in_call("models", "clip_segment_to_rectangle");
    return -1;
}

bool test_move_against_models(const world_point3d*, const world_point3d*, world_point3d*,
                              vector3d*, int16_t)
{
    announce_stand_in_call("models", "test_move_against_models");
    return false;
}

int16_t get_geometry_definition_index(tag)
{
    announce_stand_in_call("models", "get_geometry_definition_index");
    return -1;
}
