// The controls that show network games from their descriptions: the game
// panel 'game' of one game in full. The film list shows a film's game in it.
#pragma once

#include <cstdint>

#include "network/vosk_networking.h"

struct dialog_record;

// Shows the game in the 'game' panel (plug-in -1: the one it requires).
void set_game_info(dialog_record* dialog, int16_t control, const network_game_description* game,
                   int16_t plugin_index);

// Tests: the description the panel was last given, null before any.
const network_game_description* get_game_info_for_testing();
