#include "scripting/procedures/game_state_procedures.h"

#include "base/stand_ins.h"

int16_t munger_action_proc(int16_t)
{
    announce_stand_in_call("game_state_procedures", "munger_action_proc");
    return 0;
}

int16_t team_goal_action_proc(int16_t)
{
    announce_stand_in_call("game_state_procedures", "team_goal_action_proc");
    return 0;
}

int16_t game_phase_action_proc(int16_t)
{
    announce_stand_in_call("game_state_procedures", "game_phase_action_proc");
    return 0;
}

int16_t net_game_type_action_proc(int16_t)
{
    announce_stand_in_call("game_state_procedures", "net_game_type_action_proc");
    return 0;
}

int16_t player_count_action_proc(int16_t)
{
    announce_stand_in_call("game_state_procedures", "player_count_action_proc");
    return 0;
}
