// Game results: the statistics behind the scoring and the screens after a
// game: damage and kills per player and unit type, the per-player and
// per-team result rows, the rankings over consecutive games, the summary
// record of a finished game for the result lists and the online service, and
// the post-game text. The state lives in the evaluation's block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "game/game_evaluation.h"

// A unit's damage or death for the statistics and, in the game types that
// score kills, the teams' scores. attacker and victim are unit definition
// slots (the per-player copies; attacker -1: none); previous_owner stands in
// for the victim's team when it has no owner.
void record_damage(int16_t attacker, int16_t victim, int32_t damage, bool killed, bool scoring,
                   bool not_counted, int16_t previous_owner);

// Units of a unit definition slot join (count 1) or leave (-1) its player's
// totals with their value.
void adjust_player_unit_totals(int16_t unit_definition, int16_t count, int16_t value);

// The player's extra count in the totals (players 0-15).
void add_player_extra_count(int16_t player, int32_t amount);

// Start-up and map load (called by the evaluation).
void initialize_game_results();
void clear_game_results();

// Every evaluation: the player rows from the unit rows and the totals.
void refill_player_rows();

// Game over: the ranking rows gain what this game gave; at every map load
// the rows follow the new game's players.
void update_rankings();
void rebuild_player_rankings();

// The codes build_game_results stores.
enum : int16_t
{
    game_results_game_ended = 0,        // end_game
    game_results_end_state_recorded = 1, // a failed network start, out of sync, a lost connection
    game_results_player_left = 2         // the local player left a game still running
};

// The summary of a game, 664 bytes, sent big-endian to the online service.
struct game_results_team
{
    int16_t rank; // -1 when not found
    int16_t captain;
    int16_t had_players;
    int16_t eliminated;
    int32_t first_field; // the team's first 32-bit field
};
static_assert(sizeof(game_results_team) == 12);

struct game_results_player
{
    int16_t team;
    int16_t played; // 1 unless a watcher
    int32_t player_identifier;
    int32_t kills;
    int32_t units_lost;
    int32_t damage_score; // / 256
    int32_t cost_lost;
    int32_t status_value; // the player record's field at +24
};
static_assert(sizeof(game_results_player) == 28);

struct game_results
{
    int16_t             code;
    int16_t             game_type;
    int32_t             rules_version; // + 256
    int32_t             time_limit;
    int32_t             game_time;
    int32_t             local_status_value;
    int16_t             player_count;
    int16_t             team_count;
    game_results_team   teams[16];
    game_results_player players[16];
};
static_assert(sizeof(game_results) == 664);
static_assert(offsetof(game_results, teams) == 24);
static_assert(offsetof(game_results, players) == 216);

// The "game results" conversion program.
extern const byte_swap_definition game_results_definition;

// Fills the record (code: game_results_...); all zero without a local player.
void build_game_results(int16_t code);

// Accessors for the screens and the online service.
const score_matrix*        get_score_history(int16_t* samples, int16_t* interval,
                                             int16_t* ticks_in_sample);
const score_matrix*        get_score_totals();
const player_result_row*   get_player_results();
const team_result_row*     get_team_results();
const unit_statistics_row* get_unit_statistics();
const player_ranking_row*  get_player_rankings(int16_t* count);
const game_results*        get_game_results();

// One entry per monster definition, built on demand.
enum : uint16_t
{
    unit_statistics_local = 0x01,
    unit_statistics_class_6 = 0x02
};
struct unit_type_statistics
{
    uint16_t flags;
    int16_t  definition;
    int16_t  kills;
    int16_t  units;
    int16_t  units_lost;
    int32_t  damage_dealt;
    int32_t  value;
    int32_t  value_and_damage_taken;
};
constexpr int16_t maximum_unit_type_statistics = 32; // the monster definitions of a map

// The local team's units (local) or everyone else's, by monster definition;
// answers the entries filled (definitions in slot order).
int16_t build_unit_statistics(unit_type_statistics* entries, bool local);

// The post-game text: six sections of NUL-terminated strings.
constexpr int32_t post_game_text_size = 1024;
constexpr int16_t post_game_text_sections = 6;
struct post_game_text
{
    uint32_t section_mask;
    int16_t  line_counts[post_game_text_sections];
    int16_t  used_length;
    char     text[post_game_text_size];
};

// The cells of each section's lines: a tabular line is one string per cell,
// each ending at the given x (0 past the last cell).
struct post_game_text_columns
{
    int16_t count;
    int16_t ends[4];
};
extern const post_game_text_columns post_game_text_layout[post_game_text_sections];

// Game over: the text of the post-game screen, only with a local team that
// has a captain.
void build_post_game_text();
const post_game_text* get_post_game_text();

// The string at offset and the offset moved past it; null at the end.
const char* next_post_game_text_string(const post_game_text* text, int32_t* offset);

// The countdown shown by the status overlay (end states 4 and 5: their
// texts). text holds at least 64 bytes.
void format_time_remaining(char* text, int32_t size);
