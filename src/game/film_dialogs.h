// The film and saved-game dialogs: the list of kept films from which a
// replay is chosen. The main menu opens it.
#pragma once

#include "game/game_data.h"

// Runs the list of films; true when one was opened for playback into setup.
bool run_replay_dialog(game_setup* setup);
