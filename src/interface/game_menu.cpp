#include "interface/game_menu.h"

#include "base/stand_ins.h"

void close_game_menu()
{
    announce_stand_in_call("game_menu", "close_game_menu");
}

bool game_menu_is_open()
{
    announce_stand_in_call("game_menu", "game_menu_is_open");
    return false;
}
