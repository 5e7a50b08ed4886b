#include "units/monster_visibility.h"

#include "base/stand_ins.h"

void initialize_visibility_for_new_map()
{
    announce_stand_in_call("monster_visibility", "initialize_visibility_for_new_map");
}
