// Formations: the sizes and spacings with which a group ordered to move in
// formation is laid out, from the map's 'form' definition 'info' or a
// built-in default. The game shell registers, begins and ends the
// "formations" group around every map.
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"
#include "base/world_types.h"
#include "tags/definitions.h"

// A 'form' definition, 40 bytes stored big-endian: nineteen sizes and
// spacings (world units, angles) of the ten formations and two reserved bytes.
struct formation_definition
{
    int16_t values[19];
    int16_t reserved;
};
static_assert(sizeof(formation_definition) == 40);

extern const byte_swap_definition formation_definition_byte_swap;

// The "formations" group ('form', version 1, one definition per map).
extern definition_group formations_definition_group;

// Start-up: registers the "formations" group.
void initialize_formations();

// New map: begins the group and loads the map's definition 'info'; a map
// without one uses the default.
void initialize_formations_for_new_map(tag definition_id);

// The formation a new unit and a default order use.
int16_t get_default_formation_index();

// A new identifier for a group of units that moves together: one process-wide
// counter, -1 at program start and never reset, following 0x7fff with 0 (the
// first call gives 0).
int16_t new_formation_group_identifier();

// First tick of a game (not in replays, not while a saved game is restored):
// issues the map's definition, or the default, as the local player's
// formation settings for every machine.
void send_formation_settings();

// Whether a definition can be laid out: every units-per-rank value (formations
// 0-3), the scatter's minimum distance, the arcs' minimum radius and both arc
// angles at least 1. Anything less would never end a line or divide by zero.
bool is_formation_definition_valid(const formation_definition* definition);

constexpr int16_t number_of_formations = 10;

// The player table: one definition per player, so that every machine lays out
// a player's formation with the same numbers. The battlefield interface
// allocates it at start-up and sets it up for every game.
void allocate_player_formations();
// New game: loads the formation names and gives every player the default.
void initialize_player_formations();
void dispose_player_formations();

// The definition of a formation-settings command from player (0-15; any
// other index is ignored).
void set_player_formation(int16_t player, const formation_definition* definition);

// The player's definition: the default for -1, for a player outside the
// table and while the table is not set up.
const formation_definition* get_player_formation(int16_t player);

// Places count units of a formation (an index without a layout uses 0)
// around center, facing the given way: one position and facing per unit.
// Count 0 does nothing; count 1 stands on the centre.
void layout_formation(int16_t player, int16_t formation, const world_point2d* center,
                      world_point2d* positions, angle* facings, angle facing, int16_t count);

bool        formation_exists(int16_t formation);
// The formation's entry of the name list 'infn'; "" when there is none.
const char* get_formation_name(int16_t formation);

// Whether count units fill no more than the first rank of the player's
// formation (0-3), or the formation is an arc (6, 7).
bool formation_fits(int16_t player, int16_t formation, int16_t count);
