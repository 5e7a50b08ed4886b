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
