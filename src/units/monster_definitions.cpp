#include "units/monster_definitions.h"

#include "base/stand_ins.h"

void preload_monster_shapes()
{
    announce_stand_in_call("monster_definitions", "preload_monster_shapes");
}
