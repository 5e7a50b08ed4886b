#include "game/tick_loop.h"

#include "base/stand_ins.h"

void run_game_ticks(int32_t)
{
    announce_stand_in_call("tick_loop", "run_game_ticks");
}

void change_game_speed(bool, bool)
{
    announce_stand_in_call("tick_loop", "change_game_speed");
}

void end_game()
{
    announce_stand_in_call("tick_loop", "end_game");
}

void set_max_ticks_per_frame(int16_t)
{
    announce_stand_in_call("tick_loop", "set_max_ticks_per_frame");
}
