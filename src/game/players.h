// The players of a game as a game setup lists them (the stored record that
// recordings keep and the network sends), and the run-time players and teams
// built from those records at every map load: who leads which team, team
// balance, colours, the local player, and the one-way alliance table between
// teams. The game shell builds them; units, commands and the evaluation read
// them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "shapes/colors.h"

constexpr int16_t maximum_players_per_game = 16;

// How a player looks in lists and on his units.
struct player_appearance
{
    int16_t   icon_frame;
    int16_t   badge_frame; // the network lists sort players by it, descending
    char      name[32];
    char      team_name[32];
    rgb_color primary_color;
    rgb_color secondary_color;
};
static_assert(sizeof(player_appearance) == 84);

enum : uint16_t
{
    player_flag_background_game = 0x01, // a player of the main menu's background game
    player_flag_watching        = 0x04, // run time: moved out of the game as a watcher
    player_flag_sort_placed     = 0x08, // used while sorting players by team
    player_flag_sort_orphan     = 0x20, // used while sorting players by team
    player_flag_watcher         = 0x40  // the player only watches
};

// One player of a game setup, 124 bytes stored big-endian.
struct player_information
{
    int16_t           team;                  // the team wanted, -1 none
    int16_t           computer_controlled;   // 1 run by the computer, 0 a person
    uint16_t          flags;                 // player_flag_...
    int16_t           login_value;           // carried unchanged
    int32_t           captain_identifier;    // player id whose team this one joins, -1 none
    int32_t           player_identifier;     // unique within the game
    int32_t           status_values[3];      // carried unchanged
    uint8_t           unused[12];            // carried unchanged, not converted
    player_appearance appearance;
};
static_assert(sizeof(player_information) == 124);
static_assert(offsetof(player_information, appearance) == 40);

// The conversion programs of the record: the 40 bytes before the appearance
// ("player information") and the appearance ("player appearance data").
extern const byte_swap_definition player_information_definition;
extern const byte_swap_definition player_appearance_definition;

// Converts one record in place between the stored and the machine order.
void byte_swap_player_information(player_information* player);

constexpr int16_t maximum_teams_per_game = 16;

// A player of the running game, the element of the "player" array.
struct player_data
{
    uint16_t          identifier;
    uint16_t          flags;       // player_flag_...
    int16_t           team;        // -1 none
    int16_t           start_flags; // the flags once the teams were made
    int16_t           computer_controlled;
    int16_t           team_wanted; // -1 none or reserved
    int32_t           player_identifier;
    player_appearance appearance;
};

enum : uint16_t
{
    team_flag_eliminated = 0x01,
    team_flag_announced  = 0x02 // the evaluation announced the team's defeat
};

// A team of the running game, the element of the "team" array.
struct team_data
{
    uint16_t identifier;
    uint16_t flags; // team_flag_...
    int32_t  reserved[2]; // -1 at creation
    // Scoring, kept by the game evaluation.
    int32_t  holding_ticks;      // ticks during which it held a flag
    int32_t  last_capture_time;
    int32_t  highest_hold_time;  // when the highest number held was reached
    uint32_t goal_flags;         // goal flags collected, by goal bit
    int16_t  goal_flag_count;
    int16_t  flags_held;
    int16_t  highest_flags_held;
    int16_t  score;
    int32_t  last_point_time;
    int16_t  player_count;
    int16_t  start_player_count;
    int16_t  captain; // player index
};

// Start-up: allocates the "player" and "team" arrays.
void initialize_players();

// New map: builds the run-time players and their teams from a game setup's
// players (count at most 16; local is an index into them, -1 none).
void build_players_and_teams(int16_t player_count, const player_information* players,
                             int16_t local_player);
void dispose_players_for_map();

// Network setup and player lists: sorts the records by badge (descending)
// and player id, then groups every captain with his members; players whose
// captain is missing come last with flags 0x28 (and lose the captain with
// clear_orphans).
void sort_players_by_team(player_information* players, int16_t count, bool clear_orphans);

// Separates similar primary colours of captains and free players and of
// every team, then gives each member his captain's primary colour and his own
// former one as secondary colour.
void assign_team_colors(player_information* players, int16_t count);

// The teams a map's 'prta' action reserves from the numbers of one of its
// lists: a list for the current game type (its first number) names teams
// 0-15 that get no players; other numbers are ignored. Answers the bit mask.
uint32_t reserved_teams_from_list(const int32_t* numbers, int32_t count, int16_t game_type);

// After players left: the highest used index of both arrays again.
void recount_players_and_teams();

// Marks the team announced (once) and queues its announcement.
void mark_team_announced(int16_t team);

// Alliances are one-way: team allied to other team. Valid teams are 0 up to
// the number of teams made; setting needs the game flag that lets alliances
// change.
void set_team_alliance(int16_t team, int16_t other_team, int32_t allied);
bool are_teams_allied(int16_t team, int16_t other_team);
void reset_alliances();
// Units are allied when their teams are, unless either is of the class that
// is never allied; false for a unit that does not exist.
bool are_monsters_allied(int16_t unit, int16_t other_unit);
// The same for two unit records and their definitions (null when not
// ready), for searches that have looked them up already.
struct monster_data;
struct monster_definition;
bool are_monster_records_allied(const monster_data* first, const monster_definition* first_kind,
                                const monster_data* second, const monster_definition* second_kind);
// Clears every alliance and announces it, when there is one.
void break_all_alliances_if_any();

// The interface shows alliance changes; without this procedure (tests, the
// headless driver) the message is dropped.
typedef void (*player_message_procedure)(const char* text);
void set_player_message_procedure(player_message_procedure procedure);

// The local player's team, -1 when there is none (the background game, an
// observer).
int16_t get_local_team_index();

// Whether the local player leads his team.
bool local_player_leads_team();

// Whether every unit of the team is gone from the game.
bool is_team_eliminated(int16_t team);

// The number of teams that have players in the game.
int16_t get_team_count();
// Tests choose what the count answers without building teams.
void set_team_count_for_testing(int16_t count);

// The number of teams made for the map (used or not).
int16_t get_team_slot_count();

// The local player's index, -1 when there is none.
int16_t get_local_player_index();

// The number of players of the game (one past the highest player index).
int16_t get_player_count();

// A player or a team by index; null when the slot is not in use.
player_data* get_player_data(int16_t player);
team_data*   get_team_data(int16_t team);

// A team's number of players and its captain's player index (-1 none).
int16_t get_team_player_count(int16_t team);
int16_t get_team_captain(int16_t team);

// Whether the computer runs the player.
bool is_player_computer_controlled(int16_t player);
