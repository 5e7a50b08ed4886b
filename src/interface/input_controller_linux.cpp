#include "interface/input_controller_linux.h"

#include "base/stand_ins.h"

bool key_down(int16_t)
{
    announce_stand_in_call("input_controller_linux", "key_down");
    return false;
}

void enable_input_sampling(bool)
{
    announce_stand_in_call("input_controller_linux", "enable_input_sampling");
}
