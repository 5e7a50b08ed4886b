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
