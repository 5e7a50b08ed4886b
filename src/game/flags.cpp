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

bool register_flag(marker_data*, int16_t)
{
    announce_stand_in_call("flags", "register_flag");
    return false;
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

// No flags yet: nobody holds one and every flag is held.
bool update_flag_owners(int16_t* team_counts, uint32_t, int16_t)
{
    announce_stand_in_call("flags", "update_flag_owners");
    for (int16_t team = 0; team < 16; ++team)
        team_counts[team] = 0;
    return true;
}

int16_t get_flag_count()
{
    announce_stand_in_call("flags", "get_flag_count");
    return 0;
}

int16_t get_flag_goal_count()
{
    announce_stand_in_call("flags", "get_flag_goal_count");
    return 0;
}
