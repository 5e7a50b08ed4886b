#include "game/film_dialogs.h"

#include "base/stand_ins.h"

// Stand-in until the list of films exists: no film is chosen.
bool run_replay_dialog(game_setup*)
{
    announce_stand_in_call("film_dialogs", "run_replay_dialog");
    return false;
}
