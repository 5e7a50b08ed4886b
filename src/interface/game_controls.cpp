#include "interface/game_controls.h"

#include "base/stand_ins.h"

void register_game_dialog_controls()
{
    announce_stand_in_call("game_controls", "register_game_dialog_controls");
}
