#include "game/flags.h"

#include "base/stand_ins.h"

void initialize_flags()
{
    announce_stand_in_call("flags", "initialize_flags");
}

void initialize_flags_for_new_map()
{
    announce_stand_in_call("flags", "initialize_flags_for_new_map");
}

void dispose_flags_for_map()
{
    announce_stand_in_call("flags", "dispose_flags_for_map");
}

void set_team_goal_area(int16_t, int16_t, const world_point2d*)
{
    announce_stand_in_call("flags", "set_team_goal_area");
}

void damage_flag_object(const damage_definition*, damage_request*, int16_t)
{
    announce_stand_in_call("flags", "damage_flag_object");
}

void return_object_to_flag(int16_t)
{
    announce_stand_in_call("flags", "return_object_to_flag");
}

bool strike_flag_object(int16_t, int16_t, int32_t)
{
    announce_stand_in_call("flags", "strike_flag_object");
    return false;
}
