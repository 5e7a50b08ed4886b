#include "world/lightning.h"

#include "base/stand_ins.h"

void initialize_lightning()
{
    announce_stand_in_call("lightning", "initialize_lightning");
}

void initialize_lightning_for_new_map()
{
    announce_stand_in_call("lightning", "initialize_lightning_for_new_map");
}

void dispose_lightning_for_map()
{
    announce_stand_in_call("lightning", "dispose_lightning_for_map");
}

void update_lightning()
{
    announce_stand_in_call("lightning", "update_lightning");
}

int16_t get_lightning_definition_index(tag)
{
    announce_stand_in_call("lightning", "get_lightning_definition_index");
    return -1;
}

int16_t start_lightning_bolt(int16_t, int16_t, int16_t, const world_point3d*, int16_t*)
{
    announce_stand_in_call("lightning", "start_lightning_bolt");
    return -1;
}
