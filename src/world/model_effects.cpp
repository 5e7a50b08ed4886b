#include "world/model_effects.h"

#include "base/stand_ins.h"

void initialize_model_effects()
{
    announce_stand_in_call("model_effects", "initialize_model_effects");
}

void initialize_model_effects_for_new_map()
{
    announce_stand_in_call("model_effects", "initialize_model_effects_for_new_map");
}

void dispose_model_effects()
{
    announce_stand_in_call("model_effects", "dispose_model_effects");
}

void update_model_effects()
{
    announce_stand_in_call("model_effects", "update_model_effects");
}
