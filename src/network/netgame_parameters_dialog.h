// The host's game parameters dialog 'nepd' (over 'ingo'): the game's name and
// password, the map, the game type, the time limit and planning time, the
// player limit, team rules and options, the difficulty; and its plug-in
// chooser 'chpl' (over 'insp') for the required plug-ins. The gather dialog
// and the online lobby open it while their network keeps running through the
// idle procedure they hand in. Main thread only.
#pragma once

#include <cstdint>

#include "game/game_data.h"
#include "network/vosk_networking.h"

// Run between the dialog's turns by its caller's network; may be null.
typedef void (*netgame_idle_procedure)();

// The session kind of the "ten " launch, which hides the password and the
// player limit.
constexpr int16_t ten_launch_session_kind = 1;

// Edits a copy of the description; true when confirmed, the description
// then replaced (keeping the caller's flag 0x40, adding 0x4 and 0x40000).
// Cancel changes nothing.
bool run_netgame_parameters_dialog(network_game_description* description, int16_t session_kind,
                                   netgame_idle_procedure idle);

// Edits the required plug-in list (512 bytes) and its count in place; Cancel
// and every failure leave them.
void choose_plugins_dialog(uint8_t* required_list, int16_t* required_count,
                           netgame_idle_procedure idle);
