// Game evaluation: the scoring of a game by its type, the end conditions
// and the player rankings kept over consecutive games. Every 15 ticks the
// teams are scored, teams without units are eliminated, the result rows are
// ranked and a game whose goal is reached ends. The rows and matrices below
// are read by offset by the post-game screens, so their layouts are pinned.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int16_t number_of_game_types = 14;
constexpr int16_t evaluation_period_ticks = 15;
constexpr int16_t maximum_history_samples = 20;
constexpr int16_t first_history_interval = 300;
constexpr int16_t score_matrix_map_row = 16;
constexpr int16_t maximum_unit_rows = 512;

// Damage and kills for one sample period: row = the player whose unit did it
// (16 the map); columns 0-15 the damage value done to each player's units,
// 16-31 that player's units killed, 32 the row player's extra count.
struct score_matrix
{
    int32_t rows[17][33];
    int32_t unused;
};
static_assert(sizeof(score_matrix) == 2248);

// One per unit definition slot (the per-player copies).
struct unit_statistics_row
{
    int32_t units;
    int32_t value;
    int32_t units_remaining;
    int32_t value_and_damage_taken;
    int32_t kills;
    int32_t damage_dealt;
};
static_assert(sizeof(unit_statistics_row) == 24);

// The six sums of a player row; a team row holds those of its players'
// rows added up, in the same order.
struct result_sums
{
    int32_t units_lost;
    int32_t cost_lost;
    int32_t units_remaining;
    int32_t cost_remaining;
    int32_t kills;
    int32_t damage_score;
};
static_assert(sizeof(result_sums) == 24);

struct player_result_row
{
    int16_t     player;
    int16_t     unused;
    result_sums sums;
    int32_t     extra_count;
};
static_assert(sizeof(player_result_row) == 32);
static_assert(offsetof(player_result_row, sums) + offsetof(result_sums, units_lost) == 4);
static_assert(offsetof(player_result_row, sums) + offsetof(result_sums, damage_score) == 24);
static_assert(offsetof(player_result_row, extra_count) == 28);

struct team_result_row
{
    int16_t     team;
    int16_t     rank;
    result_sums sums;
    int32_t     score;
};
static_assert(sizeof(team_result_row) == 32);
static_assert(offsetof(team_result_row, sums) + offsetof(result_sums, units_lost) == 4);
static_assert(offsetof(team_result_row, sums) + offsetof(result_sums, damage_score) == 24);
static_assert(offsetof(team_result_row, score) == 28);

struct player_ranking_row
{
    int16_t player_index;
    int16_t player_identifier; // low 16 bits
    int32_t points;            // 16.16: 65536 is one first place
    int32_t kills;
    int32_t units_lost;
    int32_t cost_lost;
    int16_t first_places;
    int16_t second_places;
    int16_t third_places;
    int16_t unused;
};
static_assert(sizeof(player_ranking_row) == 28);
static_assert(offsetof(player_ranking_row, points) == 4);
static_assert(offsetof(player_ranking_row, first_places) == 20);

// The scoring state, allocated once at start-up.
struct game_evaluation_data
{
    int32_t             active;
    int16_t             history_interval;
    int16_t             ticks_in_sample;
    int16_t             samples;
    int16_t             countdown;
    uint16_t            evaluation_count;
    int32_t             carriers_seen;
    score_matrix        history[maximum_history_samples];
    score_matrix        totals;
    unit_statistics_row unit_rows[maximum_unit_rows];
    player_result_row   player_rows[16];
    team_result_row     team_rows[16];
    int16_t             ranking_count;
    int32_t             game_over_evaluated;
    player_ranking_row  rankings[16];
    int16_t             type_name_list;
    int16_t             status_text_list;
    int16_t             type_description_list;
};

// Start-up: allocates the evaluation state (failure: kind 8).
void initialize_game_evaluation();
void initialize_game_evaluation_for_new_map();
void dispose_game_evaluation_for_map();

// The state, null before start-up or after a failed allocation.
game_evaluation_data* get_game_evaluation_data();

// A game that does not continue the last one starts its rankings afresh.
void reset_player_rankings();

// Scores the game; runs from the tick loop and once at a map's start.
void update_game_evaluation();

// A map action asks for the evaluation at once, ahead of its countdown.
void reevaluate_game();

// One scoring pass (every 15 ticks).
void evaluate_game();

// End of a game without a winner: names one when the scores decide.
void decide_winner();

// Takes a team that lost out of the game.
void eliminate_team(int16_t team);

// Adds points to a team's score; a gain stamps its last-point time.
void add_team_score(int16_t team, int32_t points);

// Sorts the player and team rows and ranks the team rows (equal rows share a
// rank; a winner set in game_data is always first).
void sort_and_rank_result_rows();

// Clears one team's scoring fields and those of its players' rows.
void clear_team_score(int16_t team);

// Changes whenever an evaluation ran, so lists know when to refresh.
uint16_t get_evaluation_counter();

// A network game's end keeps the evaluation's state in use.
void mark_game_evaluation_in_use();

// The game type's name and description ("" when the lists lack them);
// type 13 reads the map's own name list.
const char* get_game_type_name(int16_t type);
const char* get_game_type_description(int16_t type);

// The evaluation's picture of flags: counts per team, whether every flag is
// held. Tests install a fake; null restores the flags module's own.
typedef bool (*flag_owner_procedure)(int16_t* team_counts, uint32_t rules, int16_t ticks);
void set_flag_owner_procedure_for_testing(flag_owner_procedure procedure);

// In a network game the interface may switch to the follow camera when the
// local team is eliminated; the shell installs it. Without it (tests, the
// headless driver) nothing happens.
typedef void (*local_team_eliminated_procedure)();
void set_local_team_eliminated_procedure(local_team_eliminated_procedure procedure);

// After the final evaluation of a replay the interface shows the post-game
// statistics; the shell installs it. Without it (tests, the headless driver)
// the replay simply runs on.
typedef void (*replay_over_procedure)();
void set_replay_over_procedure(replay_over_procedure procedure);

// 16-bit fields fed from 32-bit sums keep their limits.
inline int16_t clamp_to_int16(int32_t value)
{
    if (value > INT16_MAX)
        return INT16_MAX;
    return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : value);
}

// Running sums saturate at the int32 limits.
inline void add_saturated(int32_t* sum, int64_t amount)
{
    int64_t result = int64_t{*sum} + amount;
    if (result > INT32_MAX)
        result = INT32_MAX;
    else if (result < INT32_MIN)
        result = INT32_MIN;
    *sum = static_cast<int32_t>(result);
}
