#include "world/wind.h"

#include "base/stand_ins.h"

void initialize_wind()
{
    announce_stand_in_call("wind", "initialize_wind");
}

void initialize_wind_for_new_map(tag)
{
    announce_stand_in_call("wind", "initialize_wind_for_new_map");
}

void dispose_wind_for_map()
{
    announce_stand_in_call("wind", "dispose_wind_for_map");
}

void update_wind()
{
    announce_stand_in_call("wind", "update_wind");
}

bool get_wind_velocity(fixed_vector3d*)
{
    announce_stand_in_call("wind", "get_wind_velocity");
    return false;
}
