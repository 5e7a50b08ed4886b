#include "interface/network_game_lists.h"

#include "base/stand_ins.h"

static network_game_description shown_game;
static bool                     game_shown = false;

// Stand-in until the game panel exists: the description is only kept.
void set_game_info(dialog_record*, int16_t, const network_game_description* game, int16_t)
{
    announce_stand_in_call("network_game_lists", "set_game_info");
    shown_game = *game;
    game_shown = true;
}

const network_game_description* get_game_info_for_testing()
{
    return game_shown ? &shown_game : nullptr;
}
