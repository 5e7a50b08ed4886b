/*
 * Collects damage, kills and unit counts while a game runs and turns them into player rows,
 * rankings, a results record and the post-game text. The running numbers live in the evaluation
 * state, which is fetched through state(); the results record and the text are statics here.
 * Damage goes into the score matrices and the unit rows, refill_player_rows sums these into player
 * rows, and team ranks come from sort_and_rank_result_rows. Both build functions sort and rank
 * first and then look rows up by player or team number, because sorting moves them. Damage values
 * carry 8 fraction bits until they are divided by 256 for the record or the text.
 */
#include "game/game_results.h"

#include <cstdio>
#include <cstring>

#include "base/heap_sort.h"
#include "base/string_functions.h"
#include "game/announcements.h"
#include "game/game_data.h"
#include "game/players.h"
#include "game/shell.h"
#include "tags/string_lists.h"
#include "units/monster_definitions.h"
#include "units/monster_initializers.h"
#include "units/monsters.h"
#include "units/unit_definitions.h"
#include "world/mesh.h"
#include "world/objects.h"

// Rebuilt in place by build_game_results, so a pointer from get_game_results sees the next game's
// record after the next build.
static game_results   results;
static post_game_text post_game;

// Classes 5 and 6 stay out of the player rows. Class 6 losses are not announced at all, while
// losses of classes 2 and 5 are silent when the attacker is on the same team.
enum : int16_t
{
    announcement_unit_lost = 7,
    class_not_counted_a = 5,
    class_not_counted_b = 6,
    class_friendly_loss_silent = 2
};

// Can return null. The entry points test for that; add_to_matrices and find_ranking do not and
// rely on their callers having done so.
static game_evaluation_data* state()
{
    return get_game_evaluation_data();
}

// Reads current_game_data without a test, so the pointer must be checked first, as record_damage
// does earlier in the same condition.
static bool game_is_over()
{
    return current_game_data->runtime_flags & runtime_flag_game_over;
}

void initialize_game_results()
{
    clear_game_results();
}

// Resets the record and the text; the evaluation state with its rankings is left alone.
void clear_game_results()
{
    results = game_results{};
    post_game = post_game_text{};
}

// ---- Unit definitions ----

static bool is_player_index(int32_t player)
{
    return player >= 0 && player < maximum_players_per_game;
}

// What a unit slot leads to, joined from the unit, monster and player tables. A null unit means a
// bad or empty slot, and monster may be null even when unit is set. A team other than -1 implies a
// valid player, but a valid player may have team -1.
struct copy_facts
{
    const unit_definition*    unit;
    const monster_definition* monster;
    int16_t                   player; // 0-15, else -1
    int16_t                   team;   // 0-15, else -1
};

static copy_facts get_copy_facts(int16_t slot)
{
    copy_facts facts{nullptr, nullptr, -1, -1};
    // This range check also protects the callers: a non-null unit proves that the slot is a valid
    // index into unit_rows, and record_damage indexes with it on that ground.
    if (slot < 0 || slot >= maximum_unit_rows)
        return facts;
    facts.unit = get_unit_definition(slot);
    if (!facts.unit)
        return facts;
    facts.monster = get_monster_definition(facts.unit->monster_definition_index);
    if (is_player_index(facts.unit->player)) {
        facts.player = facts.unit->player;
        const player_data* player = get_player_data(facts.player);
        if (player && player->team >= 0 && player->team < maximum_teams_per_game)
            facts.team = player->team;
    }
    return facts;
}

// Gives -1 without a monster, which matches none of the class constants above.
static int16_t monster_class_of(const copy_facts& facts)
{
    return facts.monster ? facts.monster->monster_class : -1;
}

// Filters the player rows only. The unit rows still count classes 5 and 6, so
// build_unit_statistics can list them.
static bool counts_for_player(const copy_facts& facts)
{
    int16_t kind = monster_class_of(facts);
    return facts.monster && kind != class_not_counted_a && kind != class_not_counted_b;
}

// cost × (damage × 256 / maximum vitality), 0 for a maximum of 0 or less.
static int32_t damage_value(const copy_facts& victim, int32_t damage)
{
    if (!victim.monster)
        return 0;
    const object_definition* object =
        get_object_definition(victim.monster->object_definition_index);
    // A missing object definition is treated like a maximum of 0, which also keeps the division
    // below from dividing by zero.
    int32_t maximum = object ? object->vitality : 0;
    if (maximum <= 0)
        return 0;
    // The fraction is cut to whole 256ths before the cost is applied. With cost 50, damage 10 and
    // maximum 30, 2560 / 30 gives 85 and the value is 4250, which is 16 once divided by 256. The
    // 64-bit steps let the result be limited to int32 afterwards instead of overflowing.
    int64_t value = int64_t{victim.monster->cost} * (int64_t{damage} * 256 / maximum);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Gives -1 for a bad index, a missing player or a team out of range, so the result is either -1 or
// a valid team index.
static int16_t team_of_player(int16_t player)
{
    const player_data* data = is_player_index(player) ? get_player_data(player) : nullptr;
    return data && data->team >= 0 && data->team < maximum_teams_per_game ? data->team : -1;
}

// ---- Damage ----

static void add_to_matrices(int16_t row, int16_t victim_player, int32_t value, bool killed)
{
    game_evaluation_data* evaluation = state();
    // The sample being filled is the last one in use, so samples must be at least 1 when damage is
    // recorded.
    score_matrix*         matrices[2] = {&evaluation->history[evaluation->samples - 1],
                                         &evaluation->totals};
    for (score_matrix* matrix : matrices) {
        // Sample and totals get the same amounts, which keeps the totals independent of how the
        // history is divided. A kill by player 3 of a unit of player 5 adds the value to row 3,
        // column 5 and 1 to row 3, column 21.
        add_saturated(&matrix->rows[row][victim_player], value);
        if (killed)
            add_saturated(&matrix->rows[row][16 + victim_player], 1);
    }
}

// Gives team points for a kill in game types 11 and 12; other types gain nothing here. The
// attacker needs both a player and a team.
static void score_kill(const copy_facts& attacker, const copy_facts& victim, bool scoring,
                       bool not_counted, int16_t previous_owner)
{
    if (attacker.player == -1 || attacker.team == -1)
        return;
    switch (current_game_data->game_type) {
    case 11: {
        if (!scoring || not_counted)
            return;
        // A victim slot that belongs to no player is judged by its previous owner's team instead.
        // The result may be -1, which cannot equal the attacker's team since that was ruled out
        // above, so such a kill earns the point.
        int16_t victim_team = victim.player != -1 ? victim.team : team_of_player(previous_owner);
        add_team_score(attacker.team, victim_team == attacker.team ? -1 : 1);
        break;
    }
    case 12:
        // Unlike type 11, neither the victim's team nor not_counted matters here: a scoring kill
        // is worth one point even against the own team.
        if (scoring)
            add_team_score(attacker.team, 1);
        break;
    default:
        break;
    }
}

// Feeds three separate records from one hit: the player matrices, the unit rows of both sides and
// the team score. Each has its own conditions, so a hit may change one and leave the others alone.
// Nothing is recorded once the game is over.
void record_damage(int16_t attacker, int16_t victim, int32_t damage, bool killed, bool scoring,
                   bool not_counted, int16_t previous_owner)
{
    game_evaluation_data* evaluation = state();
    if (!evaluation || !current_game_data || game_is_over())
        return;
    const copy_facts victim_facts = get_copy_facts(victim);
    const copy_facts attacker_facts = get_copy_facts(attacker);
    const int32_t    value = damage_value(victim_facts, damage);
    // Both sides need a player and a real team; two units whose team is -1 do not count as
    // friends.
    const bool       same_team = victim_facts.player != -1 && attacker_facts.player != -1 &&
                           victim_facts.team != -1 && victim_facts.team == attacker_facts.team;
    const int16_t    victim_class = monster_class_of(victim_facts);

    // Damage from a unit without a player goes to the map's row. Friendly damage is entered as
    // well, and refill_player_rows later reads a player's hits on its own units from here.
    if (victim_facts.player != -1 && !not_counted)
        add_to_matrices(attacker_facts.player != -1 ? attacker_facts.player : score_matrix_map_row,
                        victim_facts.player, value, killed);
    // The attacker's row gets no credit for hits on its own team or on class 5 victims.
    // not_counted is not looked at, so such a hit still counts here although the matrices skip it.
    if (attacker_facts.unit && !same_team && victim_class != class_not_counted_a) {
        unit_statistics_row& row = evaluation->unit_rows[attacker];
        add_saturated(&row.damage_dealt, value);
        if (killed)
            add_saturated(&row.kills, 1);
    }
    // The victim's row takes the damage whoever dealt it, friend or map included.
    if (victim_facts.unit) {
        unit_statistics_row& row = evaluation->unit_rows[victim];
        add_saturated(&row.value_and_damage_taken, value);
        if (killed) {
            // The units field stays as it is, so units minus units_remaining is the number lost.
            add_saturated(&row.units_remaining, -1);
            bool silent = victim_class == class_not_counted_b ||
                          ((victim_class == class_friendly_loss_silent ||
                            victim_class == class_not_counted_a) && same_team);
            // Only the local player hears of the loss, and only of its own units.
            if (victim_facts.player != -1 && victim_facts.player == get_local_player_index() &&
                !not_counted && !silent)
                queue_announcement(announcement_unit_lost);
        }
    }
    if (killed && attacker_facts.unit)
        score_kill(attacker_facts, victim_facts, scoring, not_counted, previous_owner);
}

// Moves units and units_remaining together, so the number lost does not change: 5 units with 3
// remaining become 7 and 5 for a count of 2, still 2 lost. The value is added once and not
// multiplied by the count, so it must cover all the units added.
void adjust_player_unit_totals(int16_t unit_definition, int16_t count, int16_t value)
{
    game_evaluation_data* evaluation = state();
    if (!evaluation || unit_definition < 0 || unit_definition >= maximum_unit_rows)
        return;
    unit_statistics_row& row = evaluation->unit_rows[unit_definition];
    add_saturated(&row.units, count);
    add_saturated(&row.units_remaining, count);
    add_saturated(&row.value, value);
    add_saturated(&row.value_and_damage_taken, value);
}

void add_player_extra_count(int16_t player, int32_t amount)
{
    // Column 32 is kept in the totals alone; the history samples do not receive it.
    if (state() && is_player_index(player))
        add_saturated(&state()->totals.rows[player][32], amount);
}

// ---- Rows ----

void refill_player_rows()
{
    // Rebuilds the player rows from nothing out of the unit rows and the totals, so it can be
    // called repeatedly without counting anything twice.
    game_evaluation_data* evaluation = state();
    if (!evaluation)
        return;
    int32_t dealt[maximum_players_per_game] = {};
    // Puts every row back at its own player's index, which the loops below depend on; a sort may
    // have moved them since the last refill.
    for (int16_t player = 0; player < maximum_players_per_game; ++player) {
        evaluation->player_rows[player] = player_result_row{};
        evaluation->player_rows[player].player = player;
    }
    for (int16_t slot = 0; slot < maximum_unit_rows; ++slot) {
        const copy_facts facts = get_copy_facts(slot);
        if (facts.player == -1 || !counts_for_player(facts))
            continue;
        const unit_statistics_row& unit = evaluation->unit_rows[slot];
        player_result_row&         row = evaluation->player_rows[facts.player];
        // Widened to 64 bits so that neither the difference nor its product with the cost
        // overflows before add_saturated limits it.
        const int64_t              lost = int64_t{unit.units} - unit.units_remaining;
        add_saturated(&row.sums.units_lost, lost);
        add_saturated(&row.sums.cost_lost, lost * facts.monster->cost);
        // Units of an eliminated team no longer count as remaining, but they do not become losses
        // either: with 10 units and 4 left, the row shows 6 lost and 0 remaining. A player without
        // a team keeps its remaining units.
        if (facts.team == -1 || !(get_team_data(facts.team)->flags & team_flag_eliminated)) {
            add_saturated(&row.sums.units_remaining, unit.units_remaining);
            add_saturated(&row.sums.cost_remaining,
                          int64_t{unit.units_remaining} * facts.monster->cost);
        }
        add_saturated(&row.sums.kills, unit.kills);
        add_saturated(&dealt[facts.player], unit.damage_dealt);
    }
    const score_matrix& totals = evaluation->totals;
    for (int16_t player = 0; player < maximum_players_per_game; ++player) {
        player_result_row& row = evaluation->player_rows[player];
        // Starts from the damage dealt by the player's units, then takes off what the player did
        // to its own units and what the map did to them. With 5000 dealt, 300 to itself and 200
        // from the map the score is 4500; it can fall below zero.
        row.sums.damage_score = dealt[player];
        add_saturated(&row.sums.damage_score, -int64_t{totals.rows[player][player]});
        add_saturated(&row.sums.damage_score, -int64_t{totals.rows[score_matrix_map_row][player]});
        row.extra_count = totals.rows[player][32];
    }
}

// ---- Rankings ----

void rebuild_player_rankings()
{
    // Carries standings over to the players of a new game. Old rows are matched by identifier,
    // since a player may have another index now; a player without an old row starts at zero.
    game_evaluation_data* evaluation = state();
    if (!evaluation)
        return;
    // The old rows are copied first because the new ones are written over them in place, in a
    // different order.
    player_ranking_row previous[maximum_players_per_game];
    std::memcpy(previous, evaluation->rankings, sizeof previous);
    const int16_t previous_count = evaluation->ranking_count;
    int16_t       count = get_player_count();
    if (count > maximum_players_per_game)
        count = maximum_players_per_game;
    for (int16_t player = 0; player < count; ++player) {
        const player_data* data = get_player_data(player);
        // Compared in 16 bits, the width stored in the ranking row; a player without data gets -1.
        int16_t identifier = data ? static_cast<int16_t>(data->player_identifier) : int16_t{-1};
        player_ranking_row row{};
        for (int16_t index = 0; index < previous_count; ++index)
            if (previous[index].player_identifier == identifier) {
                row = previous[index];
                break;
            }
        // The copied row still holds the index from the earlier game, and find_ranking searches by
        // this field.
        row.player_index = player;
        row.player_identifier = identifier;
        evaluation->rankings[player] = row;
    }
    evaluation->ranking_count = count;
}

// Orders by points, highest first. It compares rather than subtracts, so points at the int32
// limits cannot overflow.
static int compare_rankings(const void* a, const void* b)
{
    int32_t first = static_cast<const player_ranking_row*>(a)->points;
    int32_t second = static_cast<const player_ranking_row*>(b)->points;
    return first == second ? 0 : first > second ? -1 : 1;
}

// Searches by player because the rows are kept in order of points. Gives null for a player beyond
// ranking_count.
static player_ranking_row* find_ranking(int16_t player)
{
    game_evaluation_data* evaluation = state();
    for (int16_t index = 0; index < evaluation->ranking_count; ++index)
        if (evaluation->rankings[index].player_index == player)
            return &evaluation->rankings[index];
    return nullptr;
}

// Adds a finished game to the standings. Every call adds again, so it must run once per game,
// after the team rows have been ranked.
void update_rankings()
{
    game_evaluation_data* evaluation = state();
    if (!evaluation)
        return;
    for (const team_result_row& team : evaluation->team_rows) {
        // Rows without a rank are skipped here; a rank of -1 would otherwise divide by zero and
        // index places out of bounds below.
        if (team.rank < 0)
            continue;
        for (const player_result_row& row : evaluation->player_rows) {
            player_ranking_row* ranking = find_ranking(row.player);
            if (!ranking || team_of_player(row.player) != team.team)
                continue;
            // Points fall with the place: rank 0 gives 65536, rank 1 gives 32768 and rank 2 gives
            // 21845. Each player of a team gets the full amount, and teams that share a rank get
            // the same.
            add_saturated(&ranking->points, 65536 / (team.rank + 1));
            int16_t* places[3] = {&ranking->first_places, &ranking->second_places,
                                  &ranking->third_places};
            // Places beyond the third earn points but have no counter, and a full counter stays at
            // its limit.
            if (team.rank < 3 && *places[team.rank] < INT16_MAX)
                *places[team.rank] += 1;
            add_saturated(&ranking->units_lost, row.sums.units_lost);
            add_saturated(&ranking->kills, row.sums.kills);
            add_saturated(&ranking->cost_lost, row.sums.cost_lost);
        }
    }
    // Sorting must wait until the loops are done, since find_ranking hands out pointers into this
    // array.
    heap_sort(evaluation->rankings, evaluation->ranking_count, sizeof(player_ranking_row),
              compare_rankings);
}

// ---- Results record ----

static const byte_swap_code game_results_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte,                 // code, game type
    _4byte, _4byte, _4byte, _4byte, // rules version, time limit, game time, local value
    _2byte, _2byte,                 // players, teams
    _begin_bs_array, 16, _2byte, _2byte, _2byte, _2byte, _4byte, _end_bs_array,
    _begin_bs_array, 16, _2byte, _2byte, _4byte, _4byte, _4byte, _4byte, _4byte, _4byte,
    _end_bs_array,
    _end_bs_array};

// The codes above must follow the fields of game_results in order and width, so the two have to be
// changed together.
const byte_swap_definition game_results_definition = {"game results", sizeof(game_results),
                                                      game_results_codes};

// Limited by the array size as well as by player_count, and gives null when there is no setup.
static const player_information* find_setup_player(int32_t identifier)
{
    const game_setup* setup = get_game_setup();
    for (int16_t index = 0; setup && index < setup->player_count &&
                            index < maximum_players_per_game; ++index)
        if (setup->players[index].player_identifier == identifier)
            return &setup->players[index];
    return nullptr;
}

// Gives 0 for a missing player or one that the game setup does not list.
static int32_t status_value_of(const player_data* player)
{
    const player_information* information = player ? find_setup_player(player->player_identifier)
                                                   : nullptr;
    return information ? information->status_values[2] : 0;
}

void build_game_results(int16_t code)
{
    // Cleared before the checks, so a call that returns early leaves an empty record and not the
    // previous game's.
    results = game_results{};
    game_evaluation_data* evaluation = state();
    const game_data*      game = current_game_data;
    const int16_t         local = get_local_player_index();
    if (!evaluation || !game || local == -1)
        return;
    // The record must read the final ranking, whoever ends the game.
    sort_and_rank_result_rows();
    results.code = code;
    results.game_type = game->game_type;
    results.rules_version = get_game_rules_version() + 256;
    results.time_limit = game->time_limit;
    results.game_time = game->game_time;
    results.local_status_value = status_value_of(get_player_data(local));
    results.player_count = get_player_count();
    results.team_count = get_team_count();
    for (int16_t index = 0; index < maximum_teams_per_game; ++index) {
        // Teams that started without players keep their initial values, so had_players should be
        // looked at before a row's rank is used.
        const team_data* team = get_team_data(index);
        if (!team || team->start_player_count <= 0)
            continue;
        game_results_team& row = results.teams[index];
        row.rank = -1;
        // The rows are sorted by now, so the team is searched for by number. The rank stays -1
        // when no row names it.
        for (const team_result_row& ranked : evaluation->team_rows)
            if (ranked.team == index)
                row.rank = ranked.rank;
        row.captain = team->captain;
        row.had_players = 1;
        row.eliminated = (team->flags & team_flag_eliminated) ? 1 : 0;
        row.first_field = team->reserved[0];
    }
    for (const player_result_row& ranked : evaluation->player_rows) {
        const player_data* player = get_player_data(ranked.player);
        if (!player)
            continue;
        // Written at the player's own index, whatever place the ranked row has, so the record is
        // in player order.
        game_results_player& row = results.players[ranked.player];
        row.team = player->team;
        row.played = (player->flags & player_flag_watcher) ? 0 : 1;
        row.player_identifier = player->player_identifier;
        row.kills = ranked.sums.kills;
        row.units_lost = ranked.sums.units_lost;
        // Drops the 8 fraction bits, rounding toward zero.
        row.damage_score = ranked.sums.damage_score / 256;
        row.cost_lost = ranked.sums.cost_lost;
        row.status_value = status_value_of(player);
    }
}

// Each output may be null, and none is written when there is no state. The samples value tells how
// many of the returned matrices are in use.
const score_matrix* get_score_history(int16_t* samples, int16_t* interval, int16_t* ticks_in_sample)
{
    const game_evaluation_data* evaluation = state();
    if (!evaluation)
        return nullptr;
    if (samples)
        *samples = evaluation->samples;
    if (interval)
        *interval = evaluation->history_interval;
    if (ticks_in_sample)
        *ticks_in_sample = evaluation->ticks_in_sample;
    return evaluation->history;
}

const score_matrix* get_score_totals()
{
    return state() ? &state()->totals : nullptr;
}

// The rows come in whatever order the last refill or sort left them, so readers must go by the
// player field and not by the index.
const player_result_row* get_player_results()
{
    return state() ? state()->player_rows : nullptr;
}

const team_result_row* get_team_results()
{
    return state() ? state()->team_rows : nullptr;
}

const unit_statistics_row* get_unit_statistics()
{
    return state() ? state()->unit_rows : nullptr;
}

// The count is set to 0 when there is no state, so a caller can loop on it without testing the
// pointer.
const player_ranking_row* get_player_rankings(int16_t* count)
{
    if (count)
        *count = state() ? state()->ranking_count : 0;
    return state() ? state()->rankings : nullptr;
}

const game_results* get_game_results()
{
    return &results;
}

// ---- Unit type statistics ----

int16_t build_unit_statistics(unit_type_statistics* entries, bool local)
{
    // Merges the per-player copies of a unit type into one entry, for the local team or for
    // everyone else. The caller's array needs room for maximum_unit_type_statistics entries, as
    // the count is not limited otherwise.
    game_evaluation_data* evaluation = state();
    if (!evaluation)
        return 0;
    int32_t sums[maximum_unit_type_statistics][6] = {};
    bool    used[maximum_unit_type_statistics] = {};
    const int16_t local_team = get_local_team_index();
    for (int16_t slot = 0; slot < maximum_unit_rows; ++slot) {
        const copy_facts facts = get_copy_facts(slot);
        if (!facts.monster || (facts.monster->flags & 0x08) || facts.player == -1)
            continue;
        int16_t definition = facts.unit->monster_definition_index;
        // Without a local team no slot counts as local, so all of them fall to the other side. The
        // range check keeps the definition a valid index into sums and used.
        if (definition < 0 || definition >= maximum_unit_type_statistics ||
            (facts.team == local_team && local_team != -1) != local)
            continue;
        const unit_statistics_row& row = evaluation->unit_rows[slot];
        used[definition] = true;
        add_saturated(&sums[definition][0], row.units);
        add_saturated(&sums[definition][1], row.kills);
        add_saturated(&sums[definition][2], int64_t{row.units} - row.units_remaining);
        add_saturated(&sums[definition][3], row.damage_dealt);
        add_saturated(&sums[definition][4], row.value);
        add_saturated(&sums[definition][5], row.value_and_damage_taken);
    }
    int16_t count = 0;
    // Entries come out in definition order. A type that was seen is listed even when all its sums
    // are zero.
    for (int16_t definition = 0; definition < maximum_unit_type_statistics; ++definition) {
        if (!used[definition])
            continue;
        const monster_definition* monster = get_monster_definition(definition);
        unit_type_statistics&     entry = entries[count++];
        entry.flags = static_cast<uint16_t>((local ? unit_statistics_local : 0) |
                                            (monster && monster->monster_class == 6
                                                 ? unit_statistics_class_6 : 0));
        entry.definition = definition;
        // The sums are 32-bit but these fields are 16-bit, so 40000 units are stored as 32767
        // instead of wrapping to a negative number.
        entry.units = clamp_to_int16(sums[definition][0]);
        entry.kills = clamp_to_int16(sums[definition][1]);
        entry.units_lost = clamp_to_int16(sums[definition][2]);
        entry.damage_dealt = sums[definition][3];
        entry.value = sums[definition][4];
        entry.value_and_damage_taken = sums[definition][5];
    }
    return count;
}

// ---- Post-game text ----

const post_game_text_columns post_game_text_layout[post_game_text_sections] = {
    {1, {330, 0, 0, 0}},
    {1, {330, 0, 0, 0}},
    {4, {150, 210, 270, 330}},
    {2, {250, 330, 0, 0}},
    {4, {150, 210, 270, 330}},
    {1, {330, 0, 0, 0}},
};

// The 'in03' entries and what each is given.
enum : int16_t
{
    text_map_name = 0,        // %s the map's name
    text_team_rank = 1,       // %d the team's place (1 first)
    text_team_units = 2,      // %d units
    text_team_lost = 3,       // %d units lost
    text_team_kills = 4,      // %d kills
    text_heading_type = 5,    // unit type tables' headings, no arguments
    text_heading_first = 6,
    text_heading_second = 7,
    text_heading_third = 8,
    text_veterans_title = 9,  // the carried veterans' title and headings, no arguments
    text_heading_name = 10,
    text_heading_experience = 11,
    text_damage_score = 13,   // %d damage score
    text_ratio = 14,          // %d kills per loss, whole
    text_unit_types_title = 15, // the unit type tables' title, no arguments
    text_veteran_name = 16,   // %s a veteran's name
    text_type_name = 17,      // %s a unit type's name
    text_number = 18,         // %d a count
    text_experience = 19,     // %d a veteran's experience
    text_damage = 20,         // %d damage dealt
    text_ratio_hundredths = 21, // %d kills per loss, hundredths
    text_no_losses = 22       // the ratio without losses, no arguments
};

// Set by build_post_game_text before anything is formatted; format_cell reads its texts from this
// list.
static int16_t post_game_strings = -1;

// Strings are packed one after another, each with its own terminator, and used_length counts the
// terminators too. The section's mask bit is set here, so it shows that something of the section
// was written.
static void append_string(int16_t section, const char* string)
{
    int32_t length = bounded_string_length(string, post_game_text_size);
    if (post_game.used_length + length + 1 > post_game_text_size)
        return;
    std::memcpy(post_game.text + post_game.used_length, string, static_cast<size_t>(length));
    post_game.text[post_game.used_length + length] = '\0';
    post_game.used_length = static_cast<int16_t>(post_game.used_length + length + 1);
    post_game.section_mask |= 1u << section;
}

// Each section is its title, then its lines of one string a cell, as the
// report reads them; a line that does not fit whole is dropped, and a section
// whose title does not fit is left out.
struct text_cell
{
    int16_t             entry;
    data_format_argument argument;
};

// A conversion of 0 marks a text without an argument, and the formatter is then told that there
// are none.
static void format_cell(char* string, int32_t size, const text_cell& cell)
{
    format_data_text(string, size, get_string_list_text(post_game_strings, cell.entry),
                     &cell.argument, cell.argument.conversion ? 1 : 0);
}

// Appends the strings whole, or nothing when they do not all fit.
static bool append_strings(int16_t section, const char (*strings)[256], int32_t count)
{
    // The space is added up before anything is written, terminators included: cells of 5, 3 and 4
    // characters need 15 bytes. Otherwise a row could lose its last cells and the reader would
    // take the next row's strings for them.
    int32_t needed = 0;
    for (int32_t index = 0; index < count; ++index)
        needed += bounded_string_length(strings[index], 256) + 1;
    if (post_game.used_length + needed > post_game_text_size)
        return false;
    for (int32_t index = 0; index < count; ++index)
        append_string(section, strings[index]);
    return true;
}

static bool append_cells(int16_t section, const text_cell* cells, int32_t count)
{
    // Room for four cells, the widest row in the layout; callers must not pass more.
    char strings[4][256];
    for (int32_t index = 0; index < count; ++index)
        format_cell(strings[index], sizeof strings[index], cells[index]);
    return append_strings(section, strings, count);
}

static bool append_title(int16_t section, const text_cell& title)
{
    return append_cells(section, &title, 1);
}

static void append_line(int16_t section, const text_cell* cells, int32_t count)
{
    // The count goes up only for lines that were really written, and titles are not part of it, so
    // readers can rely on it to find where a section ends.
    if (append_cells(section, cells, count))
        post_game.line_counts[section] += 1;
}

static text_cell number_cell(int16_t entry, int64_t number)
{
    return {entry, {'d', nullptr, number}};
}

static text_cell plain_cell(int16_t entry)
{
    return {entry, {0, nullptr, 0}};
}

static int compare_by_damage(const void* a, const void* b)
{
    int32_t first = static_cast<const unit_type_statistics*>(a)->damage_dealt;
    int32_t second = static_cast<const unit_type_statistics*>(b)->damage_dealt;
    return first == second ? 0 : first > second ? -1 : 1;
}

static int compare_by_units(const void* a, const void* b)
{
    int32_t first = static_cast<const unit_type_statistics*>(a)->units;
    int32_t second = static_cast<const unit_type_statistics*>(b)->units;
    return first == second ? 0 : first > second ? -1 : 1;
}

static void append_unit_types(int16_t section, bool local)
{
    unit_type_statistics entries[maximum_unit_type_statistics];
    int16_t              count = build_unit_statistics(entries, local);
    // The own units are listed by damage dealt, the others by how many there were, highest first
    // in both cases.
    heap_sort(entries, count, sizeof entries[0], local ? compare_by_damage : compare_by_units);
    // Returning on a title that does not fit keeps a table from appearing without its title.
    if (count == 0 || !append_title(section, plain_cell(text_unit_types_title)))
        return;
    const text_cell headings[] = {plain_cell(text_heading_type), plain_cell(text_heading_first),
                                  plain_cell(text_heading_second), plain_cell(text_heading_third)};
    // The headings count as a line of the section, like the rows that follow.
    append_line(section, headings, 4);
    for (int16_t index = 0; index < count; ++index) {
        const unit_type_statistics& entry = entries[index];
        // The columns differ by side: type, kills, losses and damage for the own team; type,
        // units, losses and kills for the others. Damage loses its fraction bits here, after the
        // sort has used the full value.
        const text_cell cells[] = {
            {text_type_name, {'s', get_monster_type_name(entry.definition, entry.units), 0}},
            number_cell(text_number, local ? entry.kills : entry.units),
            number_cell(text_number, entry.units_lost),
            number_cell(local ? text_damage : text_number, local ? entry.damage_dealt / 256
                                                                 : entry.kills)};
        append_line(section, cells, 4);
    }
}

// The carried veterans in the list's order (best first): name and
// experience. A veteran without a name of its own goes by its type's.
static void append_veterans(int16_t section)
{
    int16_t                    count = 0;
    const monster_initializer* veterans = get_monster_initializers(&count);
    if (!veterans || count <= 0 || !append_title(section, plain_cell(text_veterans_title)))
        return;
    const text_cell headings[] = {plain_cell(text_heading_name),
                                  plain_cell(text_heading_experience)};
    append_line(section, headings, 2);
    for (int16_t index = 0; index < count; ++index) {
        // One byte longer than the field and zeroed, so a name that fills the whole field still
        // ends in a terminator.
        char name[sizeof veterans[index].name + 1] = {};
        std::memcpy(name, veterans[index].name, sizeof veterans[index].name);
        const char* shown = name;
        if (name[0] == '\0')
            shown = get_monster_type_name(
                find_definition_index(&monster_definition_group, veterans[index].monster_tag), 1);
        const text_cell cells[] = {{text_veteran_name, {'s', shown, 0}},
                                   number_cell(text_experience, veterans[index].experience)};
        append_line(section, cells, 2);
    }
}

// The ratio of kills to losses in one cell: its whole part, then two digits.
static void append_ratio(int16_t section, int32_t kills, int32_t losses)
{
    // The losses must be above zero, which the caller checks. For 21 kills and 20 losses this
    // gives 105, split into 1 and 5.
    int64_t hundredths = int64_t{kills} * 100 / losses;
    char    whole[120], part[120];
    format_cell(whole, sizeof whole, number_cell(text_ratio, hundredths / 100));
    format_cell(part, sizeof part, number_cell(text_ratio_hundredths, hundredths % 100));
    char line[1][256];
    // A remainder below 10 needs a zero in front, or 1.05 would read as 1.5. Two parts of at most
    // 119 characters and the zero always fit in the line.
    snprintf(line[0], sizeof line[0], "%s%s%s", whole, hundredths % 100 < 10 ? "0" : "", part);
    if (append_strings(section, line, 1))
        post_game.line_counts[section] += 1;
}

void build_post_game_text()
{
    // Cleared first, so the text stays empty when there is no state, no local team or no captain
    // for it.
    post_game = post_game_text{};
    game_evaluation_data* evaluation = state();
    const int16_t         team = get_local_team_index();
    if (!evaluation || team == -1 || get_team_captain(team) == -1)
        return;
    // Has to come before the first append, since every cell is formatted from this list.
    post_game_strings = load_optional_string_list('in03');
    const mesh_header* header = get_mesh_header();
    const char*        map_name = get_string_list_text(header ? header->map_strings_index : -1, 0);
    append_title(0, {text_map_name, {'s', map_name, 0}});

    // The rank read below is only current after this call, and the rows may change places, so the
    // team's row is looked up afterwards.
    sort_and_rank_result_rows();
    const team_result_row* row = nullptr;
    for (const team_result_row& ranked : evaluation->team_rows)
        if (ranked.team == team)
            row = &ranked;
    // Ranks start at 0 and places at 1. Without a row or room for the title, the lines below are
    // left out as well.
    if (row && append_title(1, number_cell(text_team_rank, row->rank + 1))) {
        // The units shown are those remaining plus those lost, added in 64 bits because both sums
        // may be at their limit.
        const text_cell lines[] = {number_cell(text_team_units,
                                               int64_t{row->sums.units_remaining} + row->sums.units_lost),
                                   number_cell(text_team_lost, row->sums.units_lost),
                                   number_cell(text_team_kills, row->sums.kills)};
        for (const text_cell& line : lines)
            append_line(1, &line, 1);
    }
    append_unit_types(2, true);
    // The veterans appear for outcomes 1 and 2 alone; otherwise section 3 stays empty and its mask
    // bit clear.
    if (current_game_data->outcome == 1 || current_game_data->outcome == 2)
        append_veterans(3);
    append_unit_types(4, false);
    if (row && append_title(5, number_cell(text_damage_score, row->sums.damage_score / 256))) {
        // Keeps append_ratio from dividing by zero; a team without losses gets a text of its own
        // in place of the ratio.
        if (row->sums.units_lost > 0) {
            append_ratio(5, row->sums.kills, row->sums.units_lost);
        } else {
            const text_cell none = plain_cell(text_no_losses);
            append_line(5, &none, 1);
        }
    }
}

const post_game_text* get_post_game_text()
{
    return &post_game;
}

// Walks the packed strings: start with an offset of 0 and call until it returns null. For "ab" and
// "c", 5 bytes in all, the offset goes from 0 to 3 to 5 and the next call ends the walk. The end
// is limited to the buffer size whatever used_length says.
const char* next_post_game_text_string(const post_game_text* text, int32_t* offset)
{
    int32_t end = text->used_length < post_game_text_size ? text->used_length : post_game_text_size;
    if (*offset < 0 || *offset >= end)
        return nullptr;
    const char* string = text->text + *offset;
    *offset += bounded_string_length(string, end - *offset) + 1;
    return string;
}

// ---- Countdown ----

void format_time_remaining(char* text, int32_t size)
{
    const game_data* game = current_game_data;
    // Set first, so returning early leaves an empty string; the buffer must hold at least one
    // character.
    text[0] = '\0';
    if (game->end_state == end_state_pre_end || game->end_state == end_state_over) {
        // Makes the text blink before the end: this bit changes every 256 real ticks, and the
        // string stays empty while it is set.
        if (game->end_state == end_state_pre_end && (game->real_ticks & 0x100))
            return;
        game_evaluation_data* evaluation = state();
        format_data_text(text, size,
                         get_string_list_text(evaluation ? evaluation->status_text_list : -1,
                                              game->end_state == end_state_pre_end ? 2 : 3),
                         nullptr, 0);
        return;
    }
    // Without a time limit the clock counts up from the game time; otherwise it shows the
    // countdown.
    int32_t ticks = game->end_state == end_state_no_time_limit ? game->game_time : game->countdown;
    if (ticks < 0)
        ticks = 0;
    // Units are in ticks, 30 to the second. For 200000 ticks the split gives 1 hour, 51 minutes
    // and 6 seconds, written as 1:51:06.
    constexpr int32_t day = 2592000, hour = 108000, minute = 1800, second = 30;
    int32_t days = ticks / day, hours = ticks % day / hour, minutes = ticks % hour / minute,
            seconds = ticks % minute / second;
    int32_t length = 0;
    if (days > 0)
        length = snprintf(text, static_cast<size_t>(size), "%d day%s ", days,
                          days == 1 ? "" : "s");
    // snprintf returns the length it wanted to write, so a result of size or more means the text
    // was cut. Going on would make the remaining size zero or negative, and the cast to size_t
    // would turn a negative one into a huge number.
    if (length < 0 || length >= size)
        return;
    if (hours > 0)
        snprintf(text + length, static_cast<size_t>(size - length), "%d:%02d:%02d\r", hours,
                 minutes, seconds);
    else
        snprintf(text + length, static_cast<size_t>(size - length), "%d:%02d\r", minutes,
                 seconds);
}
