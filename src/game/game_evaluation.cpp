#include "game/game_evaluation.h"

#include "base/stand_ins.h"

void initialize_game_evaluation()
{
    announce_stand_in_call("game_evaluation", "initialize_game_evaluation");
}

void initialize_game_evaluation_for_new_map()
{
    announce_stand_in_call("game_evaluation", "initialize_game_evaluation_for_new_map");
}

void dispose_game_evaluation_for_map()
{
    announce_stand_in_call("game_evaluation", "dispose_game_evaluation_for_map");
}

void reset_player_rankings()
{
    announce_stand_in_call("game_evaluation", "reset_player_rankings");
}

void update_game_evaluation()
{
    announce_stand_in_call("game_evaluation", "update_game_evaluation");
}

void reevaluate_game()
{
    announce_stand_in_call("game_evaluation", "reevaluate_game");
}

void decide_winner()
{
    announce_stand_in_call("game_evaluation", "decide_winner");
}

void eliminate_team(int16_t)
{
    announce_stand_in_call("game_evaluation", "eliminate_team");
}
