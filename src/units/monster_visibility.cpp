#include "units/monster_visibility.h"

#include "base/stand_ins.h"

void initialize_visibility_for_new_map()
{
    announce_stand_in_call("monster_visibility", "initialize_visibility_for_new_map");
}

void mark_monster_visibility(int16_t)
{
    announce_stand_in_call("monster_visibility", "mark_monster_visibility");
}

void swap_visibility_buffers()
{
    announce_stand_in_call("monster_visibility", "swap_visibility_buffers");
}

const uint32_t* get_permanent_visibility_buffer()
{
    announce_stand_in_call("monster_visibility", "get_permanent_visibility_buffer");
    return nullptr;
}
