// Carried units: the veterans that pass from one level of a campaign to the
// next (a list of at most 400 records, stored in every recording and backed
// up at each level's start so that a restart gets the same ones), and the
// rules of unit trading, in which a team's captain shares the team's points
// out among its unit types before the battle. The trading dialog lives in
// the interface and calls the rules here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"

// A carried unit, 40 bytes stored big-endian.
struct monster_initializer
{
    uint32_t flags;             // monster_initializer_used
    uint32_t player_identifier; // the owner's player id
    tag      unit_tag;          // its unit definition's own tag
    tag      monster_tag;       // that definition's 'mons'
    int8_t   experience;        // 0-127
    uint8_t  levels_survived;
    uint8_t  permutation;       // position among its collection reference's permutations
    uint8_t  name_index;
    uint8_t  reserved[2];
    char     name[18];          // NUL-terminated, empty: none
};
static_assert(sizeof(monster_initializer) == 40);
static_assert(offsetof(monster_initializer, experience) == 16);
static_assert(offsetof(monster_initializer, name) == 22);
extern const byte_swap_definition monster_initializer_byte_swap;

enum : uint32_t
{
    monster_initializer_used = 0x1 // claimed by a unit of this map
};

constexpr int32_t monster_initializer_size = 40;
constexpr int32_t maximum_monster_initializers = 400;

// Start-up (from initialize_monsters): the list and its backup; failing is
// fatal.
void allocate_monster_initializers();

// Empties the list (a new game that carries no units, a recording opened).
void clear_monster_initializers();

// New map: no record is claimed yet.
void clear_monster_initializer_marks();

// Copies the list to its backup, or the backup back to the list (a level
// that restarts).
void backup_monster_initializers();
void restore_monster_initializers();

// The list's stored size (40 bytes a record) into length and, with a buffer,
// the records in stored order.
void pack_monster_initializers(void* buffer, int32_t* length);

// Replaces the list with length bytes of records in stored order. Anything
// but whole records, at most 400, empties the list and reports damaged data.
void unpack_monster_initializers(const void* data, int32_t length);

// The list and its count.
const monster_initializer* get_monster_initializers(int16_t* count);

// End of a level: keeps the unclaimed veterans and adds every unit of a
// person that is not wounded, best first.
void collect_veterans();

// For a unit created from the unit definition slot: the best unclaimed
// veteran of its kind owned by its player or a team-mate, now claimed; null
// when none (always without game flag 0x20).
const monster_initializer* claim_carried_unit(int16_t unit_definition);

// One unit type of a team as the trading shares it out.
struct unit_trading_entry
{
    uint32_t flags;           // unit_trading_tradeable
    int16_t  palette_index;   // of its first palette entry
    int16_t  unit_definition;
    int16_t  base_count;      // markers in play
    int16_t  minimum;         // markers in play that may not be traded away
    int16_t  maximum;         // every marker this game type places
    int16_t  cost;            // per unit, 0 when not positive
};

enum : uint32_t
{
    unit_trading_tradeable = 0x1
};

constexpr int16_t maximum_unit_trading_entries = 16;
constexpr int16_t maximum_shown_unit_trading_entries = 8;

// The team's unit types, tradeable first, then by cost and maximum, both
// descending: a block of 16 entries for free_block, null when it cannot be
// allocated. shown_count gets how many a captain chooses values for (at
// most 8); built_count, when given, how many were built (at most 16).
unit_trading_entry* build_unit_trading_entries(int16_t team, int16_t* shown_count,
                                               int16_t* built_count = nullptr);

// A captain's choice, one value per shown entry: the team's units are made
// again by it. A choice that breaks a rule changes nothing.
void apply_unit_trading(int16_t team, int16_t count, const int16_t* values);
