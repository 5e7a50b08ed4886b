#include "interface/end_of_level.h"

#include "base/stand_ins.h"

void run_end_of_level_sequence(tag)
{
    announce_stand_in_call("end_of_level", "run_end_of_level_sequence");
}

void set_last_game_outcome(int16_t)
{
    announce_stand_in_call("end_of_level", "set_last_game_outcome");
}
