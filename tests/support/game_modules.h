// Brings up, once per test program, what the game modules need from start-up:
// the error state, game_data, the command queues and the players.
#pragma once

#include "base/errors.h"
#include "base/machine.h"
#include "game/command_queues.h"
#include "game/game_data.h"
#include "game/players.h"

inline void start_game_modules()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    read_system_version();
    initialize_errors("Vosk II");
    allocate_game_data();
    allocate_command_queues();
    initialize_players();
}
