#include "scripting/procedures/game_flow_procedures.h"

#include "base/stand_ins.h"

int16_t endgame_action_proc(int16_t)
{
    announce_stand_in_call("game_flow_procedures", "endgame_action_proc");
    return 0;
}

int16_t model_effect_action_proc(int16_t)
{
    announce_stand_in_call("game_flow_procedures", "model_effect_action_proc");
    return 0;
}

int16_t lock_action_proc(int16_t)
{
    announce_stand_in_call("game_flow_procedures", "lock_action_proc");
    return 0;
}

int16_t mesh_cell_action_proc(int16_t)
{
    announce_stand_in_call("game_flow_procedures", "mesh_cell_action_proc");
    return 0;
}

int16_t local_projectile_group_action_proc(int16_t)
{
    announce_stand_in_call("game_flow_procedures", "local_projectile_group_action_proc");
    return 0;
}

int16_t lightning_action_proc(int16_t)
{
    announce_stand_in_call("game_flow_procedures", "lightning_action_proc");
    return 0;
}

int16_t cd_audio_action_proc(int16_t)
{
    announce_stand_in_call("game_flow_procedures", "cd_audio_action_proc");
    return 0;
}

int16_t model_animation_action_proc(int16_t)
{
    announce_stand_in_call("game_flow_procedures", "model_animation_action_proc");
    return 0;
}

int16_t mission_hint_action_proc(int16_t)
{
    announce_stand_in_call("game_flow_procedures", "mission_hint_action_proc");
    return 0;
}
