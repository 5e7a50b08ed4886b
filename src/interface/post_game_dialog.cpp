#include "interface/post_game_dialog.h"

#include "base/stand_ins.h"

void close_post_game_dialog()
{
    announce_stand_in_call("post_game_dialog", "close_post_game_dialog");
}

void open_post_game_dialog()
{
    announce_stand_in_call("post_game_dialog", "open_post_game_dialog");
}
