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
