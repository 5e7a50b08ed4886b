#include "world/artifacts.h"

#include "base/stand_ins.h"

int16_t get_artifact_definition_index(tag)
{
    announce_stand_in_call("artifacts", "get_artifact_definition_index");
    return -1;
}
