// Carried units: the veterans that pass from one level of a campaign to
// the next, and the unit trading dialog in which a team's captain shares
// units out before a game.
#pragma once

#include <cstdint>

#include "base/world_types.h"

// Empties the list of carried units.
void clear_monster_initializers();

// Copies the list to its backup, or the backup back to the list (a level
// that restarts).
void backup_monster_initializers();
void restore_monster_initializers();

// End of a map load: opens the trading dialog when the game has one.
void open_unit_trading_dialog();
void close_unit_trading_dialog();

// True while the trading dialog is open; its screen rectangle when asked.
bool get_unit_trading_dialog_rectangle(rectangle2d* rectangle);

// A carried unit is stored in 40 bytes; the list holds at most 400.
constexpr int32_t monster_initializer_size = 40;
constexpr int32_t maximum_monster_initializers = 400;

// The carried units' stored size (40 bytes each) into length and, with a
// buffer, the units in stored order.
void pack_monster_initializers(void* buffer, int32_t* length);

// Replaces the carried units with length bytes of them in stored order.
void unpack_monster_initializers(const void* data, int32_t length);

// End of a level: keeps the units that survived it.
void collect_veterans();

// When the planning phase ends: sends the trading dialog's choice.
void submit_unit_trading();

// A captain's unit trading command: the army his team chose before the game.
void apply_unit_trading(int16_t team, int16_t count, const int16_t* values);

// The units carried to the next level (veterans); count gets how many.
struct monster_initializer;
const monster_initializer* get_monster_initializers(int16_t* count);
