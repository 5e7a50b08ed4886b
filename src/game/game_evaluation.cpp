/*
 * Scores a running game every 15 ticks, ranks its teams and players, and eliminates teams or ends
 * the game by the rules of its type. Ticks enter through update_game_evaluation, which counts down
 * to evaluate_game and keeps the history samples; both work on one block that start-up allocates
 * and each new map resets. Within an evaluation a team's row sits at the index of its team until
 * sort_and_rank_result_rows reorders the rows, so whatever looks a row up by team has to run
 * before the sort. decide_winner reads the sorted order afterwards.
 */
#include "game/game_evaluation.h"

#include <cstring>
#include <new>

#include "base/errors.h"
#include "base/heap_sort.h"
#include "base/memory_blocks.h"
#include "game/announcements.h"
#include "game/flags.h"
#include "game/game_data.h"
#include "game/game_results.h"
#include "game/game_status.h"
#include "game/players.h"
#include "game/tick_loop.h"
#include "render/render.h"
#include "tags/string_lists.h"
#include "units/monster_damage.h"
#include "units/monsters.h"
#include "world/mesh.h"

static game_evaluation_data*          evaluation = nullptr;
static flag_owner_procedure           flag_owner_fake = nullptr;
static local_team_eliminated_procedure local_team_eliminated = nullptr;

enum : uint32_t
{
    announcement_goal_flag_missing = 3,
    announcement_player_eliminated = 9,
    announcement_team_eliminated = 10
};

// The flag rules each game type hands to the flags module.
static const uint32_t flag_rules_by_type[number_of_game_types] = {
    0x08, 0x1A, 0x1A, 0x08, 0x08, 0x0E, 0x0E, 0x08, 0x08, 0x0A, 0x09, 0x08, 0x08, 0x08};

// A second call returns at once, so the drawing callback is registered a single time.
void initialize_game_evaluation()
{
    if (evaluation)
        return;
    void* block = allocate_block(sizeof(game_evaluation_data));
    if (!block) {
        report_error(error_out_of_memory, "game_evaluation", __LINE__,
                     "couldn't allocate #%d bytes for the game evaluation.",
                     static_cast<int>(sizeof(game_evaluation_data)));
        return;
    }
    evaluation = new (block) game_evaluation_data{};
    initialize_game_results();
    add_post_render_callback(2, draw_game_status);
}

game_evaluation_data* get_game_evaluation_data()
{
    return evaluation;
}

void initialize_game_evaluation_for_new_map()
{
    if (!evaluation)
        return;
    evaluation->active = 1;
    evaluation->history_interval = first_history_interval;
    evaluation->ticks_in_sample = 0;
    // Only the first history sample is cleared here. advance_history clears each later one as it
    // begins, so entries at or beyond the sample count may hold old data.
    evaluation->samples = 1;
    std::memset(&evaluation->history[0], 0, sizeof evaluation->history[0]);
    std::memset(&evaluation->totals, 0, sizeof evaluation->totals);
    std::memset(evaluation->unit_rows, 0, sizeof evaluation->unit_rows);
    std::memset(evaluation->player_rows, 0, sizeof evaluation->player_rows);
    std::memset(evaluation->team_rows, 0, sizeof evaluation->team_rows);
    evaluation->carriers_seen = 0;
    // Already below 0, so the first update of the map evaluates at once instead of waiting 15
    // ticks.
    evaluation->countdown = -1;
    evaluation->evaluation_count = 0;
    evaluation->type_name_list = load_optional_string_list('innn');
    evaluation->status_text_list = load_optional_string_list('inne');
    evaluation->type_description_list = load_optional_string_list('innr');
    rebuild_player_rankings();
    evaluation->game_over_evaluated = 0;
    clear_game_results();
}

// Only stops the per-tick updates; the rows and the history keep their values until the next map
// resets them.
void dispose_game_evaluation_for_map()
{
    if (evaluation)
        evaluation->active = 0;
}

// Resumes the per-tick updates without clearing anything, unlike the new-map call.
void mark_game_evaluation_in_use()
{
    if (evaluation)
        evaluation->active = 1;
}

void reset_player_rankings()
{
    if (evaluation)
        evaluation->ranking_count = 0;
}

uint16_t get_evaluation_counter()
{
    return evaluation ? evaluation->evaluation_count : 0;
}

void set_flag_owner_procedure_for_testing(flag_owner_procedure procedure)
{
    flag_owner_fake = procedure;
}

void set_local_team_eliminated_procedure(local_team_eliminated_procedure procedure)
{
    local_team_eliminated = procedure;
}

static replay_over_procedure replay_over = nullptr;

void set_replay_over_procedure(replay_over_procedure procedure)
{
    replay_over = procedure;
}

// Type 13 takes its texts from the map's own strings, with map_entry 0 for the name and 1 for the
// description. The other types use their number as the index into the given list. Without a mesh
// header the list passed on is -1.
static const char* get_type_text(int16_t type, int16_t list, int32_t map_entry)
{
    if (type == 13) {
        const mesh_header* header = get_mesh_header();
        return get_string_list_text(header ? header->map_strings_index : -1, map_entry);
    }
    return evaluation ? get_string_list_text(list, type) : "";
}

const char* get_game_type_name(int16_t type)
{
    return get_type_text(type, evaluation ? evaluation->type_name_list : -1, 0);
}

const char* get_game_type_description(int16_t type)
{
    return get_type_text(type, evaluation ? evaluation->type_description_list : -1, 1);
}

static bool game_is_over()
{
    return current_game_data->runtime_flags & runtime_flag_game_over;
}

static bool is_campaign_level()
{
    return current_game_data->game_flags & game_flag_campaign_level;
}

// ---- History ----

static void add_score_matrices(score_matrix* sum, const score_matrix* other)
{
    for (int32_t row = 0; row < 17; ++row)
        for (int32_t column = 0; column < 33; ++column)
            add_saturated(&sum->rows[row][column], other->rows[row][column]);
}

// The twenty samples become ten, each the sum of two neighbours, and the
// sample just begun is the eleventh.
static void compact_history()
{
    // Works in place: sample 3 becomes the sum of samples 6 and 7. The target never lies beyond
    // its two sources, so no sample is overwritten before it is read.
    for (int32_t index = 0; index < maximum_history_samples / 2; ++index) {
        score_matrix pair = evaluation->history[2 * index];
        add_score_matrices(&pair, &evaluation->history[2 * index + 1]);
        evaluation->history[index] = pair;
    }
    evaluation->samples = maximum_history_samples / 2 + 1;
    // A merged sample spans two old intervals, so the samples still to come must last twice as
    // long to be comparable.
    evaluation->history_interval = static_cast<int16_t>(evaluation->history_interval * 2);
}

static void advance_history()
{
    if (++evaluation->ticks_in_sample < evaluation->history_interval)
        return;
    evaluation->ticks_in_sample = 0;
    // Compacting 20 samples leaves a count of 11, so the sample cleared below is index 10;
    // otherwise the count grows by one and the new last sample is cleared.
    if (evaluation->samples == maximum_history_samples)
        compact_history();
    else
        evaluation->samples += 1;
    std::memset(&evaluation->history[evaluation->samples - 1], 0, sizeof(score_matrix));
}

// ---- Per tick ----

void update_game_evaluation()
{
    if (!evaluation || !evaluation->active)
        return;
    if (game_is_over()) {
        // After the end, one last evaluation settles the final rows and the rankings; the flag
        // keeps later ticks from repeating it.
        if (evaluation->game_over_evaluated)
            return;
        evaluate_game();
        update_rankings();
        evaluation->game_over_evaluated = 1;
        if (current_game_data->game_mode == game_mode_replay && replay_over)
            replay_over();
        return;
    }
    // 14, not 15: the countdown is tested below 0, so evaluations fall
    // exactly 15 ticks apart, as the 15 ticks each one credits assume.
    if (--evaluation->countdown < 0) {
        evaluation->countdown = evaluation_period_ticks - 1;
        evaluation->evaluation_count += 1;
        evaluate_game();
    }
    advance_history();
}

void reevaluate_game()
{
    if (!evaluation)
        return;
    // The update decrements this to -1, which forces an evaluation now and starts a fresh period
    // of 15 ticks from here. Once the game-over evaluation has run, the call has no effect.
    evaluation->countdown = 0;
    update_game_evaluation();
}

// ---- Scores ----

void add_team_score(int16_t team, int32_t points)
{
    team_data* data = get_team_data(team);
    if (!data)
        return;
    // The sum is formed in 32 bits and then cut to the 16-bit field, so 32760 plus 10 is kept as
    // 32767 rather than wrapping to a negative score.
    int32_t score = data->score;
    add_saturated(&score, points);
    data->score = clamp_to_int16(score);
    // Deductions leave the time alone. Types 10 and 11 break equal scores by it.
    if (points > 0)
        data->last_point_time = current_game_data->game_time;
}

void clear_team_score(int16_t team)
{
    team_data* data = get_team_data(team);
    if (!data || !evaluation)
        return;
    data->holding_ticks = 0;
    data->last_capture_time = 0;
    data->highest_hold_time = 0;
    data->goal_flags = 0;
    data->goal_flag_count = 0;
    data->flags_held = 0;
    data->highest_flags_held = 0;
    data->score = 0;
    data->last_point_time = 0;
    // The rows may be in sorted order, so the player is read from the row and not from its
    // position, and that number is put back after the row is cleared.
    for (player_result_row& row : evaluation->player_rows) {
        const player_data* player = get_player_data(row.player);
        if (player && player->team == team) {
            int16_t index = row.player;
            row = player_result_row{};
            row.player = index;
        }
    }
}

// Picks the quantity a game type is ranked by; types without a case of their own, 13 included, use
// the flags held at this evaluation. Type 0 needs the row's sums to be complete already, and its
// division drops the remainder: damage of 250 gives 2, damage of 99 gives 0.
static int32_t score_team(const team_data* team, const team_result_row* row)
{
    switch (current_game_data->game_type) {
    case 0:
        return row->sums.damage_score / 100;
    case 3:
    case 4:
        return team->goal_flag_count;
    case 9:
        return team->holding_ticks;
    case 10:
    case 11:
    case 12:
        return team->score;
    default:
        return team->flags_held;
    }
}

static bool team_has_players(const team_data* team)
{
    return team && team->player_count > 0;
}

// ---- Row order ----

static bool had_players_at_start(int16_t team)
{
    const team_data* data = get_team_data(team);
    return data && data->start_player_count > 0;
}

// Negative when a ranks above b.
static int compare_team_rows(const void* a, const void* b)
{
    const team_result_row* first = static_cast<const team_result_row*>(a);
    const team_result_row* second = static_cast<const team_result_row*>(b);
    const int16_t          winner = current_game_data->winner_team;
    // A winner already named stands first whatever its score. Next come the teams that had players
    // at the start, and only then does the score decide.
    if (winner != -1 && (first->team == winner) != (second->team == winner))
        return first->team == winner ? -1 : 1;
    bool first_played = had_players_at_start(first->team);
    if (first_played != had_players_at_start(second->team))
        return first_played ? -1 : 1;
    if (first->score != second->score)
        return first->score > second->score ? -1 : 1;
    const team_data* one = get_team_data(first->team);
    const team_data* other = get_team_data(second->team);
    if (!one || !other)
        return 0;
    // Puts the larger time first; negated, it puts the smaller first. Types 1 and 2 thus favour
    // the latest capture, types 3 and 4 the earliest, and types 10 and 11 the team that reached
    // its score sooner.
    auto later_first = [](int32_t x, int32_t y) { return x == y ? 0 : x > y ? -1 : 1; };
    switch (current_game_data->game_type) {
    case 1:
    case 2:
        return later_first(one->last_capture_time, other->last_capture_time);
    case 3:
    case 4:
        return -later_first(one->last_capture_time, other->last_capture_time);
    case 7:
    case 8:
        // Between equal best counts, the team that had that count most recently ranks higher, as
        // update_team_flags stamps the time.
        if (one->highest_flags_held != other->highest_flags_held)
            return one->highest_flags_held > other->highest_flags_held ? -1 : 1;
        return later_first(one->highest_hold_time, other->highest_hold_time);
    case 10:
    case 11:
        return -later_first(one->last_point_time, other->last_point_time);
    default:
        return 0;
    }
}

static bool is_team_captain(int16_t player)
{
    const player_data* data = get_player_data(player);
    return data && data->team != -1 && get_team_captain(data->team) == player;
}

// Ranks players in a team first, then captains, then by kills and last by damage score. Players
// equal in all four compare as 0, and a heap sort does not promise to keep their previous order.
static int compare_player_rows(const void* a, const void* b)
{
    const player_result_row* first = static_cast<const player_result_row*>(a);
    const player_result_row* second = static_cast<const player_result_row*>(b);
    const player_data*       one = get_player_data(first->player);
    const player_data*       other = get_player_data(second->player);
    bool first_in_team = one && one->team != -1, second_in_team = other && other->team != -1;
    if (first_in_team != second_in_team)
        return first_in_team ? -1 : 1;
    bool first_captain = is_team_captain(first->player);
    if (first_captain != is_team_captain(second->player))
        return first_captain ? -1 : 1;
    if (first->sums.kills != second->sums.kills)
        return first->sums.kills > second->sums.kills ? -1 : 1;
    if (first->sums.damage_score != second->sums.damage_score)
        return first->sums.damage_score > second->sums.damage_score ? -1 : 1;
    return 0;
}

void sort_and_rank_result_rows()
{
    if (!evaluation)
        return;
    heap_sort(evaluation->player_rows, maximum_players_per_game, sizeof(player_result_row),
              compare_player_rows);
    heap_sort(evaluation->team_rows, maximum_teams_per_game, sizeof(team_result_row),
              compare_team_rows);
    // Tied rows share the rank of the first of them, and the ranks they fill are skipped: if rows
    // 0 and 1 tie, the first three ranks are 0, 0, 2. decide_winner recognises a draw by this.
    for (int32_t index = 0; index < maximum_teams_per_game; ++index) {
        team_result_row& row = evaluation->team_rows[index];
        bool same = index > 0 && compare_team_rows(&evaluation->team_rows[index - 1], &row) == 0;
        row.rank = same ? evaluation->team_rows[index - 1].rank : static_cast<int16_t>(index);
    }
}

// ---- The evaluation ----

static bool update_flag_counts(int16_t* counts)
{
    int16_t  type = current_game_data->game_type;
    // Types 1 and 2 get 0x1A: every team counts, a flag must be held long, and it needs an owner.
    // Types 5 and 6 get 0x0E, where a contested flag stays with its owner, and type 10 gets 0x09,
    // the only entry with the carrying rule. A type outside the table falls back to 0x08, the long
    // hold alone.
    uint32_t rules = type >= 0 && type < number_of_game_types ? flag_rules_by_type[type] : 0x08;
    if (flag_owner_fake)
        return flag_owner_fake(counts, rules, evaluation_period_ticks);
    return update_flag_owners(counts, rules, evaluation_period_ticks);
}

static void update_team_flags(const int16_t* counts)
{
    const int32_t now = current_game_data->game_time;
    for (int16_t index = 0; index < maximum_teams_per_game; ++index) {
        team_data* team = get_team_data(index);
        if (!team)
            continue;
        // The period is credited once however many flags are held: three flags still add 15 ticks.
        if (counts[index] > 0)
            team->holding_ticks += evaluation_period_ticks;
        team->flags_held = counts[index];
        // Equality counts too, so the time moves on while the best count lasts: counts of 2, 3, 3,
        // 1 at times 15, 30, 45, 60 leave a best of 3 at time 45.
        if (counts[index] >= team->highest_flags_held) {
            team->highest_flags_held = counts[index];
            team->highest_hold_time = now;
        }
    }
    // The previous evaluation left the rows in rank order. Here row i becomes team i again with
    // empty sums, which the summing and scoring that follow depend on.
    for (int16_t index = 0; index < maximum_teams_per_game; ++index) {
        const team_data* team = get_team_data(index);
        evaluation->team_rows[index] = team_result_row{};
        evaluation->team_rows[index].team = index;
        evaluation->team_rows[index].score = team ? team->score : 0;
    }
}

static void add_result_sums(result_sums* sum, const result_sums& part)
{
    add_saturated(&sum->units_lost, part.units_lost);
    add_saturated(&sum->cost_lost, part.cost_lost);
    add_saturated(&sum->units_remaining, part.units_remaining);
    add_saturated(&sum->cost_remaining, part.cost_remaining);
    add_saturated(&sum->kills, part.kills);
    add_saturated(&sum->damage_score, part.damage_score);
}

// The rows of the players are summed into their teams'; a team with a player
// that still has units is alive.
static void sum_team_rows(bool* alive)
{
    // Entries of alive are only set here, never cleared, so the caller passes them all false. The
    // team's range is tested because it indexes both arrays.
    for (const player_result_row& row : evaluation->player_rows) {
        const player_data* player = get_player_data(row.player);
        if (!player || player->team < 0 || player->team >= maximum_teams_per_game)
            continue;
        add_result_sums(&evaluation->team_rows[player->team].sums, row.sums);
        if (row.sums.units_remaining > 0 && team_has_players(get_team_data(player->team)))
            alive[player->team] = true;
    }
}

// Units in play by role, per team and in total. The totals also include units whose team is out of
// range, so a total can be larger than the sum of its array.
struct unit_counts
{
    int16_t targets[maximum_teams_per_game];
    int16_t carriers[maximum_teams_per_game];
    int32_t total_targets;
    int32_t total_carriers;
};

static void count_targets_and_carriers(unit_counts* counts)
{
    *counts = unit_counts{};
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit) {
        const monster_data* monster = get_monster(unit);
        if (!monster || (monster->flags & monster_flag_out_of_play))
            continue;
        bool team_known = monster->team >= 0 && monster->team < maximum_teams_per_game;
        if (monster->flags2 & monster_flag2_scoring) {
            counts->total_targets += 1;
            if (team_known)
                counts->targets[monster->team] += 1;
        }
        // Carriers are the units with the reinforcement flag. The two tests are independent, so a
        // unit with both flags counts in both groups.
        if (monster->flags2 & monster_flag2_reinforcement) {
            counts->total_carriers += 1;
            if (team_known)
                counts->carriers[monster->team] += 1;
        }
    }
    // Stays set until the next map, so that type 10 can tell carriers that are gone from carriers
    // that never appeared; without it a map starting with none would end at its first evaluation.
    if (counts->total_carriers > 0)
        evaluation->carriers_seen = 1;
}

static void end_game_now()
{
    request_pre_end(false);
    end_game();
}

// Fewer than two teams are left: the survivor's bonus, the winner where the
// type names one, and the end.
static void end_by_survivor(int16_t survivor, const unit_counts* counts)
{
    game_data* game = current_game_data;
    team_data* team = get_team_data(survivor);
    if (team) {
        switch (game->game_type) {
        case 9:
            // The last team gets the time still to run as if it had held on to the end: with 300
            // ticks left, 300 are added. score_team reads holding_ticks for this type, so that is
            // the addition that moves its rank.
            if (game->countdown > 0) {
                add_saturated(&team->holding_ticks, game->countdown);
                add_team_score(survivor, game->countdown);
            }
            break;
        case 10:
            add_team_score(survivor, counts->carriers[survivor]);
            break;
        case 12:
            add_team_score(survivor, counts->total_targets);
            break;
        default:
            break;
        }
        // The row was scored before this bonus, so it is scored again here, while it can still be
        // found by team number and before the sort reads it.
        evaluation->team_rows[survivor].score = score_team(team, &evaluation->team_rows[survivor]);
    }
    // These types leave winner_team alone, so decide_winner can take the winner from the ranked
    // scores and the survivor may still lose. In the other types the survivor wins, and
    // compare_team_rows then puts it on top. With no team left, survivor is -1, which winner_team
    // reads as none.
    switch (game->game_type) {
    case 0:
    case 9:
    case 10:
    case 11:
    case 12:
        break;
    default:
        game->winner_team = survivor;
        break;
    }
    end_game_now();
}

// Step 9: what each type checks once the rows are ranked.
static void apply_type_rules(bool all_held, const unit_counts* counts)
{
    const int16_t type = current_game_data->game_type;
    const bool    eliminates = !is_campaign_level();
    // For these types the pre-end is asked for as long as some flag is not held, by the hold rules
    // passed to the flags module.
    if (type >= 1 && type <= 8)
        request_pre_end(!all_held);
    switch (type) {
    case 3:
    case 4: {
        const int16_t goals = get_flag_goal_count();
        for (int16_t index = 0; index < maximum_teams_per_game; ++index) {
            const team_data* team = get_team_data(index);
            // Without goals a count of 0 would already reach the total and end the game, so such
            // maps are left out.
            if (!team || goals <= 0)
                continue;
            // With 5 goals, a team at 4 is marked as announced and a team at 5 ends the game.
            if (team->goal_flag_count == goals - 1)
                mark_team_announced(index);
            else if (team->goal_flag_count >= goals) {
                end_game_now();
                return;
            }
        }
        break;
    }
    case 5:
    case 6:
    case 11:
        // On campaign levels the loop does not run at all. A type 11 team is out once it has no
        // carriers, a team of types 5 and 6 once it holds no flag at this evaluation.
        for (int16_t index = 0; index < maximum_teams_per_game && eliminates; ++index) {
            const team_data* team = get_team_data(index);
            bool lost = type == 11 ? counts->carriers[index] == 0 : team && team->flags_held == 0;
            if (team_has_players(team) && lost)
                eliminate_team(index);
        }
        break;
    case 7:
    case 8: {
        const int16_t flags = get_flag_count();
        for (int16_t index = 0; index < maximum_teams_per_game; ++index) {
            const team_data* team = get_team_data(index);
            // The test for more than 0 flags keeps a map without any from ending at once, since
            // holding 0 of 0 would pass the comparison.
            if (team && flags > 0 && team->flags_held >= flags) {
                end_game_now();
                return;
            }
        }
        break;
    }
    case 10:
        if (evaluation->carriers_seen && counts->total_carriers == 0)
            end_game_now();
        break;
    case 12:
        if (counts->total_targets == 0)
            end_game_now();
        break;
    default:
        break;
    }
}

void evaluate_game()
{
    if (!evaluation || !current_game_data)
        return;
    int16_t flag_counts[maximum_teams_per_game] = {};
    refill_player_rows();
    // Also advances how long flags have been held by one period, so it belongs exactly once in
    // each evaluation, and it precedes update_team_flags, which stores its counts.
    bool all_held = update_flag_counts(flag_counts);
    update_team_flags(flag_counts);

    bool alive[maximum_teams_per_game] = {};
    sum_team_rows(alive);
    int16_t survivor = -1, alive_count = 0, teams_with_players = 0;
    for (int16_t index = 0; index < maximum_teams_per_game; ++index) {
        if (!team_has_players(get_team_data(index)))
            continue;
        teams_with_players += 1;
        if (alive[index]) {
            alive_count += 1;
            // Keeps the lowest-numbered living team, which is the sole survivor just when
            // alive_count ends at 1.
            if (survivor == -1)
                survivor = index;
        } else if (!is_campaign_level()) {
            eliminate_team(index);
        }
    }
    // Scores are taken only after the players' sums are in, because type 0 reads the team's damage
    // total from its row.
    for (int16_t index = 0; index < maximum_teams_per_game; ++index)
        if (const team_data* team = get_team_data(index))
            evaluation->team_rows[index].score = score_team(team, &evaluation->team_rows[index]);

    unit_counts counts{};
    count_targets_and_carriers(&counts);

    if (!game_is_over() && !is_campaign_level()) {
        // When just two living teams remain, alliances are broken, so the last pair cannot win
        // side by side.
        if (alive_count == 2)
            break_all_alliances_if_any();
        // A game of two or more teams ends when fewer than two are alive. A lone team plays on
        // while it has units: one team with one alive continues, one team with none alive ends.
        if ((teams_with_players >= 2 && alive_count < 2) ||
            (teams_with_players == 1 && alive_count == 0))
            end_by_survivor(survivor, &counts);
    }
    sort_and_rank_result_rows();
    // Tested again because end_by_survivor may just have ended the game, and the type rules must
    // not act on a finished one.
    if (!game_is_over())
        apply_type_rules(all_held, &counts);
}

// Keeps a winner that is already named, and needs at least one periodic evaluation so that the
// rows are ranked. If the two top rows share a rank the game is a draw and winner_team stays -1.
// With fewer than two teams at the start the top row wins without that comparison.
void decide_winner()
{
    game_data* game = current_game_data;
    if (!evaluation || game->winner_team != -1 || evaluation->evaluation_count == 0)
        return;
    int16_t teams_with_players = 0;
    for (int16_t index = 0; index < maximum_teams_per_game; ++index)
        if (had_players_at_start(index))
            teams_with_players += 1;
    if (teams_with_players < 2 || evaluation->team_rows[0].rank != evaluation->team_rows[1].rank)
        game->winner_team = evaluation->team_rows[0].team;
}

void eliminate_team(int16_t team)
{
    team_data* data = get_team_data(team);
    // The eliminated flag makes the steps below happen once, although evaluations ask again for a
    // team that stays without units. A finished game eliminates nobody, which also covers the
    // final evaluation.
    if (!current_game_data || game_is_over() || !team_has_players(data) ||
        (data->flags & team_flag_eliminated))
        return;
    data->flags |= team_flag_eliminated;
    // A team of one player is announced as a player, a larger one as a team.
    queue_announcement(data->player_count == 1 ? announcement_player_eliminated
                                               : announcement_team_eliminated);
    kill_team_monsters(team);
    // The rest concerns this machine's own team: it stops playing under limited visibility, and in
    // a network game the registered procedure is told.
    if (team != get_local_team_index())
        return;
    clear_limited_visibility();
    if (current_game_data->game_mode == game_mode_network && local_team_eliminated)
        local_team_eliminated();
}
