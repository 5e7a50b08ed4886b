// The lists of a game's players ('plli' and its kin), one row per player
// and one per team captain. The film list shows a film's people in one.
#pragma once

#include <cstdint>
#include <vector>

#include "game/players.h"

struct dialog_record;

// Lists the player (record: his 124-byte information) under his id.
void add_player_list_entry(dialog_record* dialog, int16_t control, const player_information* record,
                           int32_t player_id, int32_t value, bool active);

void clear_player_list(dialog_record* dialog, int16_t control);

// Shown true draws every row plainly, false dimmed.
void dim_player_list(dialog_record* dialog, int16_t control, bool shown);

// Tests: the player ids listed since the list was last cleared.
const std::vector<int32_t>& get_player_list_ids_for_testing();
