#include "world/model_animations.h"

#include "base/stand_ins.h"

void initialize_model_animations()
{
    announce_stand_in_call("model_animations", "initialize_model_animations");
}

void initialize_model_animations_for_new_map()
{
    announce_stand_in_call("model_animations", "initialize_model_animations_for_new_map");
}

void dispose_model_animations()
{
    announce_stand_in_call("model_animations", "dispose_model_animations");
}

void update_model_animations()
{
    announce_stand_in_call("model_animations", "update_model_animations");
}

void resolve_model_animation_marker(marker_palette_entry*)
{
    announce_stand_in_call("model_animations", "resolve_model_animation_marker");
}

int16_t new_model_animation_from_marker(marker_data*)
{
    announce_stand_in_call("model_animations", "new_model_animation_from_marker");
    return -1;
}

void delete_model_animation(int16_t)
{
    announce_stand_in_call("model_animations", "delete_model_animation");
}
