// Flags: the flags of the capture, defend and carry game types. Flag
// scenery placed by a map marker registers here; at every evaluation a flag
// is owned by the one team whose units stand near it, contested when several
// are there, and announced when it changes hands. Portable flags (scenery
// that is an item of a projectile) can be knocked away and scored across
// another team's goal line.
//
// Colours: the neutral colour is the colour table the first flag object was
// placed with; a team's colour is a hue-changed table of that flag's
// collection made from its captain's primary and secondary colours. A change
// of owner gives the object the owner's table, or the neutral one.
#pragma once

#include <cstdint>

#include "base/world_types.h"

constexpr int16_t maximum_flags = 32;
// Units count as present closer than this to a flag (the carry type: 2048).
constexpr int32_t flag_presence_radius = 2560;
constexpr int32_t carry_game_flag_presence_radius = 2048;
// A flag counts as held for the evaluation once its owner kept it this long.
constexpr int32_t flag_held_ticks = 180;

// Flag kinds.
enum : int16_t
{
    flag_kind_fixed = 0,
    flag_kind_portable = 1 // its object started as an item of a projectile
};

// Flag record flags, from its marker's flags.
enum : uint8_t
{
    flag_taken_once = 0x01,  // marker flag 0x02: changes owner silently
    flag_marker_flag_1 = 0x02 // marker flag 0x01, carried
};

// Rules of the game type handed to update_flag_owners.
enum : uint32_t
{
    flag_rule_carrying = 0x01,      // carriers deliver, portable flags score over goal lines
    flag_rule_every_team_counts = 0x02,
    flag_rule_owner_defends = 0x04, // a contested flag stays with its owner
    flag_rule_held_long = 0x08,     // held less than 180 ticks is not held
    flag_rule_owner_needed = 0x10   // an unowned flag is not held
};

// One flag, the element of the "flag" array.
struct flag_data
{
    uint16_t identifier;
    int16_t  kind;              // flag_kind_...
    int16_t  object;
    int16_t  object_identifier; // the object's, so that a reused slot is noticed
    int16_t  first_owner;       // portable: the projectile definition of the item; else -1
    int16_t  owner;             // team, -1 none
    int16_t  last_owner;        // the last team that owned it, -1 none
    int16_t  palette_team;      // the team of its marker's palette entry, -1 none
    int16_t  goal_bit;          // -1 none, else 0-31
    int16_t  marker;            // identifier of its scenery marker
    int32_t  ticks_held;        // by the present owner
    uint8_t  flags;             // flag_taken_once...
};

struct team_goal_area
{
    uint8_t set;
    int32_t x0, y0, x1, y1;
};

// The flag array's globals block, cleared at every map load.
struct flag_globals
{
    int16_t        flag_count;      // flags without a goal bit
    int16_t        goal_count;      // distinct goal bits
    uint32_t       goal_mask;       // goal bits used
    int16_t        neutral_color;   // colour table, -1 until the first flag
    int16_t        team_colors[16]; // colour tables, the neutral one for teams without captain
    team_goal_area goal_areas[16];
};

// Start-up allocates the array; a new map empties it and clears the
// globals; dispose ends it.
void initialize_flags();
void initialize_flags_for_new_map();
void dispose_flags_for_map();

// A map action gives a team (0-15) its goal line: the first two of points
// (count 2 or more). Anything else changes nothing.
void set_team_goal_area(int16_t team, int16_t point_count, const world_point2d* points);

struct damage_definition;
struct damage_request;
struct marker_data;

// Flag scenery placed from a marker becomes a flag with its goal bit (-1
// none, 0-31). False when the flag is refused: a palette team outside -1 to
// 15 or without players, a goal bit out of range, a full array or a marker
// without its object (the scenery is then removed again).
bool register_flag(marker_data* marker, int16_t goal_bit);

// Every evaluation: the flags each team (0-15) holds into team_counts, by
// the game type's rules (flag_rule_...), with ticks since the last call;
// answers whether every flag is held.
bool update_flag_owners(int16_t* team_counts, uint32_t rules, int16_t ticks);

// Flags without a goal bit, and the distinct goal bits.
int16_t get_flag_count();
int16_t get_flag_goal_count();

// A unit standing at striker runs into a flag's object with an impulse: a
// portable flag flies off away from it. Whether the object was a portable
// flag.
bool strike_flag_object(int16_t object, int16_t flag, int32_t impulse,
                        const world_point3d* striker);

// Damage reaching a flag's object: a portable flag is knocked away as the
// projectile of its item (it flies until it lands); fixed flags take none.
void flag_object_detonated(const damage_definition* definition, damage_request* request,
                           int16_t object);

// A flying flag's object came to rest: it is a flag again.
void flag_object_landed(int16_t object);

// Takes the flag out of the game: its object fades out over 30 ticks (a
// projectile carrying it goes), the record is freed and its marker forgets
// the scenery.
void remove_flag(int16_t flag);

// For the digest and the tests: a flag in use (else null) and the globals
// (null before start-up).
const flag_data*    get_flag(int16_t flag);
const flag_globals* get_flag_globals();
