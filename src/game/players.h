// The players of a game as a game setup lists them: the stored record that
// recordings keep and the network sends, and its conversion between the
// stored big-endian order and the machine's. The game setup and the network
// code call it; the run-time players and teams built from these records at
// every map load belong here as well.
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

// Start-up: allocates the "player" and "team" arrays.
void initialize_players();

// New map: builds the run-time players and their teams from a game setup's
// players.
void build_players_and_teams(int16_t player_count, const player_information* players,
                             int16_t local_player);
void dispose_players_for_map();

// The local player's team, -1 when there is none (the background game, an
// observer).
int16_t get_local_team_index();

// Whether every unit of the team is gone from the game.
bool is_team_eliminated(int16_t team);

// The number of teams that have players in the game.
int16_t get_team_count();
// Until the teams are built, tests choose what the count answers (0).
void set_team_count_for_testing(int16_t count);

// The local player's index, -1 when there is none.
int16_t get_local_player_index();

// The number of players of the game.
int16_t get_player_count();

// A team's number of players and its captain's player index (-1 none).
int16_t get_team_player_count(int16_t team);
int16_t get_team_captain(int16_t team);

// Whether the computer runs the player.
bool is_player_computer_controlled(int16_t player);
