#include "game/game_results.h"

#include "base/stand_ins.h"

void record_damage(int16_t, int16_t, int32_t, bool, bool, bool, int16_t)
{
    announce_stand_in_call("game_results", "record_damage");
}

void build_game_results(int16_t)
{
    announce_stand_in_call("game_results", "build_game_results");
}

void build_post_game_text()
{
    announce_stand_in_call("game_results", "build_post_game_text");
}

void adjust_player_unit_totals(int16_t, int16_t, int16_t)
{
    announce_stand_in_call("game_results", "adjust_player_unit_totals");
}
