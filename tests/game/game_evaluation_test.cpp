// The game evaluation and its statistics: the game types' scores and ends,
// the timing of evaluations and of the history, row order and ranks, the
// winner, eliminations, damage statistics, rankings over two games, the
// results record, the post-game text, the countdown text and the overlay's
// choices.
#include "game/game_evaluation.h"

#include "game/announcements.h"
#include "game/game_results.h"
#include "game/game_status.h"
#include "game/shell.h"
#include "game/tick_loop.h"
#include "render/fonts.h"
#include "render/render.h"
#include "tags/string_lists.h"
#include "support/demo_installation.h"
#include "support/drawing_bitmaps.h"
#include "units/monster_initializers.h"
#include "units/units_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace unit_tests;

// Holds the announced ids in the order they came. The recorder is a plain function without access
// to the fixture, so the list lives outside it, and SetUp empties it for each test.
std::vector<int16_t>& announcements()
{
    static std::vector<int16_t> ids;
    return ids;
}

void record_announcement(int16_t id)
{
    announcements().push_back(id);
}

int dialogs_opened = 0;

void count_dialogs()
{
    dialogs_opened++;
}

// Stands in for the flags on the map. A test writes the number held by each team and whether all
// are held, and the next evaluation reads them through report_fake_flags.
struct fake_flags
{
    int16_t counts[16];
    bool    all_held;
};
fake_flags flags_now;

// Fills all sixteen counts of the caller's array, so teams a test does not mention hold zero. The
// other two arguments make no difference here.
bool report_fake_flags(int16_t* counts, uint32_t, int16_t)
{
    std::memcpy(counts, flags_now.counts, sizeof flags_now.counts);
    return flags_now.all_held;
}

// The fixture's map: players 0 ("Dark", captain) and 1 on team 0, player 2
// (local) on team 1, each with a copy of one melee unit type of cost 100
// whose body has a vitality of 50.
class Evaluation : public UnitMarkers
{
  protected:
    void SetUp() override
    {
        // The base fixture comes first, since the markers, unit definitions and current_game_data
        // used below depend on it.
        UnitMarkers::SetUp();
        for (auto& entry : palette)
            resolve_unit_marker(&entry);
        kind = get_monster_definition(resolve_definition_index(&monster_definition_group, 'mel1'));
        // A cost of 100 and a vitality of 50 keep the sums simple: damage of 50 is worth 100 × (50
        // × 256 / 50) = 25600.
        kind->cost = 100;
        // The lookup returns a const definition, so the cast is needed to give the body a known
        // vitality.
        const_cast<object_definition*>(get_object_definition(kind->object_definition_index))
            ->vitality = 50;
        game_data* game = current_game_data;
        game->game_mode = game_mode_network;
        game->game_flags = 0;
        game->runtime_flags = 0;
        game->winner_team = -1;
        game->end_state = end_state_no_time_limit;
        game->game_time = 0;
        game->outcome = 0;
        initialize_game_evaluation();
        // Rankings are meant to last from one game to the next, so they are reset explicitly to
        // keep one test's places out of another's.
        reset_player_rankings();
        initialize_game_evaluation_for_new_map();
        flags_now = {};
        flags_now.all_held = true;
        set_flag_owner_procedure_for_testing(report_fake_flags);
        announcements().clear();
        set_announcement_recorder_for_testing(record_announcement);
    }
    void TearDown() override
    {
        // The hooks are removed before the map is disposed of, so that nothing during the teardown
        // reaches the test's recorder or fake flags.
        set_announcement_recorder_for_testing(nullptr);
        set_flag_owner_procedure_for_testing(nullptr);
        dispose_game_evaluation_for_map();
        UnitMarkers::TearDown();
    }
    // Returns the first unit slot that belongs to the player. The failure it adds does not stop
    // the test, so the caller carries on with -1, which record_damage takes as no attacker.
    static int16_t copy_of(int16_t player)
    {
        for (int16_t slot = 0; slot < maximum_unit_rows; ++slot)
            if (const unit_definition* unit = get_unit_definition(slot))
                if (unit->player == player)
                    return slot;
        ADD_FAILURE() << "no copy for player " << player;
        return -1;
    }
    // Units join every player; team 1's are then killed by team 0 when
    // asked.
    void give_units(int16_t per_player, bool team_1_dead)
    {
        for (int16_t player = 0; player < 3; ++player)
            adjust_player_unit_totals(copy_of(player), per_player, 50);
        // Player 2 is the whole of team 1, so per_player kills leave that team with nothing. Each
        // kill by player 0 adds 25600 to the damage.
        if (team_1_dead)
            for (int16_t unit = 0; unit < per_player; ++unit)
                record_damage(copy_of(0), copy_of(2), 50, true, false, false, 2);
    }
    // A new game on the same map and players.
    void restart()
    {
        game_data* game = current_game_data;
        game->runtime_flags = 0;
        game->winner_team = -1;
        game->end_state = end_state_no_time_limit;
        game->countdown = 0;
        game->game_time = 0;
        // Scores and the eliminated flag are cleared by hand for the two teams in play, so an
        // elimination in one row of a table does not carry into the next. Rankings are left alone,
        // which the test over two games needs.
        for (int16_t team = 0; team < 2; ++team) {
            clear_team_score(team);
            get_team_data(team)->flags = 0;
        }
        initialize_game_evaluation_for_new_map();
    }
    // One evaluation as the tick loop runs it.
    static void tick()
    {
        // The evaluation runs before the time moves on, so the first tick is evaluated at game
        // time 0 and leaves the time at 1.
        update_game_evaluation();
        current_game_data->game_time += 1;
    }
    // The one definition behind every player's units. A change to its cost or class therefore
    // applies to attackers and victims alike.
    monster_definition* kind = nullptr;
};

TEST_F(Evaluation, EachGameTypeScoresEndsAndNamesItsWinner)
{
    // In type 9 one held flag scores the 15 ticks between two evaluations, and when the game ends
    // with 3000 ticks left those are added, giving 3015. In type 0 two kills make 2 × 25600 / 100
    // = 512. Type 12 ends without a winner when no point was scored, whereas type 13 names the
    // surviving team.
    const struct
    {
        int16_t type;
        bool    team_1_dead;
        int16_t flags_team_0, flags_team_1;
        bool    all_held;
        int32_t countdown;
        int32_t score_team_0;
        bool    team_1_eliminated;
        bool    over;
        int16_t winner;
        bool    pre_end;
    } cases[] = {
        // Both alive: damage / 100 (team 0 hurt team 1 by 100 × 256 per kill
        // below), flags held, holding ticks.
        {0, false, 0, 0, true, 0, 0, false, false, -1, false},
        {1, false, 2, 1, false, 0, 2, false, false, -1, true},
        {1, false, 3, 0, true, 0, 3, false, false, -1, false},
        {5, false, 1, 0, false, 0, 1, true, false, -1, true},
        {6, false, 0, 1, false, 0, 0, false, false, -1, true},
        {9, false, 1, 0, false, 0, 15, false, false, -1, false},
        {11, false, 0, 0, true, 0, 0, true, false, -1, false},
        {13, false, 2, 0, true, 0, 2, false, false, -1, false},
        // Team 1 lost every unit.
        {0, true, 0, 0, true, 0, 2 * 25600 / 100, true, true, 0, false},
        {1, true, 0, 0, true, 0, 0, true, true, 0, false},
        {9, true, 1, 0, true, 3000, 15 + 3000, true, true, 0, false},
        {12, true, 0, 0, true, 0, 0, true, true, -1, false},
        {13, true, 0, 0, true, 0, 0, true, true, 0, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << " dead " << row.team_1_dead);
        restart();
        current_game_data->game_type = row.type;
        // Set after restart, which puts the countdown back to 0. The game type is also in place
        // before give_units, because record_damage scores kills by type.
        current_game_data->countdown = row.countdown;
        flags_now.counts[0] = row.flags_team_0;
        flags_now.counts[1] = row.flags_team_1;
        flags_now.all_held = row.all_held;
        give_units(2, row.team_1_dead);
        update_game_evaluation();
        const team_result_row* rows = get_team_results();
        // The rows are sorted by rank, so team 0 can be in either of the first two. The teams
        // without players come after them.
        const team_result_row* team_0 = rows[0].team == 0 ? &rows[0] : &rows[1];
        EXPECT_EQ(team_0->score, row.score_team_0);
        EXPECT_EQ(bool(get_team_data(1)->flags & team_flag_eliminated), row.team_1_eliminated);
        EXPECT_EQ(bool(current_game_data->runtime_flags & runtime_flag_game_over), row.over);
        EXPECT_EQ(current_game_data->winner_team, row.winner);
        EXPECT_EQ(bool(current_game_data->runtime_flags & runtime_flag_pre_end_requested),
                  row.pre_end);
    }
}

TEST_F(Evaluation, ACampaignLevelNeitherEliminatesNorEndsBySurvivors)
{
    // The same losses in type 13 end the game for team 0 in the table above. Only the campaign
    // flag makes the difference here.
    current_game_data->game_flags = game_flag_campaign_level;
    current_game_data->game_type = 13;
    give_units(1, true);
    update_game_evaluation();
    EXPECT_EQ(get_team_data(1)->flags & team_flag_eliminated, 0);
    EXPECT_FALSE(current_game_data->runtime_flags & runtime_flag_game_over);
}

TEST_F(Evaluation, AtTheTimeLimitType1WaitsInThePreEndStateUntilOneTeamHoldsAll)
{
    current_game_data->game_type = 1;
    give_units(1, false);
    // One flag each and not all held, so neither team can be named the winner when end_game is
    // called.
    flags_now.counts[0] = flags_now.counts[1] = 1;
    flags_now.all_held = false;
    update_game_evaluation();
    end_game();
    EXPECT_EQ(current_game_data->end_state, end_state_pre_end);
    EXPECT_FALSE(current_game_data->runtime_flags & runtime_flag_game_over);
    flags_now.counts[0] = 2;
    flags_now.counts[1] = 0;
    flags_now.all_held = true;
    // Brings the new flag counts into the results before end_game is asked again.
    // update_game_evaluation would not serve, as it evaluates only when the tick is due.
    reevaluate_game();
    end_game();
    EXPECT_EQ(current_game_data->end_state, end_state_over);
}

TEST_F(Evaluation, EvaluationsFallFifteenTicksApartFromTheMapLoad)
{
    give_units(1, false);
    update_game_evaluation(); // the map load's own call
    EXPECT_EQ(get_evaluation_counter(), 1);
    // The tick run at game time 14 makes the second evaluation and leaves the time at 15, where 1
    // + 15 / 15 = 2. The tick at time 0 must not count again after the map load's call. After 45
    // ticks the counter stands at 4.
    for (int32_t time = 0; time < 45; ++time) {
        tick();
        EXPECT_EQ(get_evaluation_counter(), 1 + current_game_data->game_time / 15)
            << "after game time " << current_game_data->game_time;
    }
}

TEST_F(Evaluation, TheHistorySamplesAndCompactsOverTime)
{
    give_units(2, false);
    // The number of samples is ticks / interval + 1: 5999 / 300 gives 19 and so 20 samples. At
    // 6000 a 21st would be due, so the interval doubles to 600 and 6000 / 600 + 1 leaves 11. The
    // next one comes at 6600.
    const struct
    {
        int32_t ticks;
        int16_t samples, interval;
    } cases[] = {{299, 1, 300}, {300, 2, 300}, {5999, 20, 300}, {6000, 11, 600}, {6599, 11, 600},
                 {6600, 12, 600}, {7000, 12, 600}};
    // Kept across the rows, so the tick numbers in the table are totals since the start and not
    // lengths of separate runs.
    int32_t done = 0;
    for (const auto& row : cases) {
        // A kill in the first sample, to see it survive the compaction.
        while (done < row.ticks) {
            if (done == 10)
                record_damage(copy_of(0), copy_of(2), 50, true, false, false, 2);
            tick();
            ++done;
        }
        int16_t samples = 0, interval = 0;
        const score_matrix* history = get_score_history(&samples, &interval, nullptr);
        EXPECT_EQ(samples, row.samples) << row.ticks;
        EXPECT_EQ(interval, row.interval) << row.ticks;
        // Columns 0 to 15 of a matrix row hold damage by victim and columns 16 to 31 kills, so
        // this is player 0's kill of player 2. It must still be one after the samples were merged.
        EXPECT_EQ(history[0].rows[0][16 + 2], 1) << row.ticks;
    }
}

TEST_F(Evaluation, OnceOverOneFinalEvaluationAndNothingAfter)
{
    current_game_data->game_mode = game_mode_replay;
    give_units(1, false);
    update_game_evaluation();
    // Set by hand after a normal evaluation, so the next update is the one that has to notice the
    // end.
    current_game_data->runtime_flags |= runtime_flag_game_over;
    dialogs_opened = 0;
    set_replay_over_procedure(count_dialogs);
    for (int tick = 0; tick < 40; ++tick)
        update_game_evaluation();
    set_replay_over_procedure(nullptr);
    EXPECT_EQ(dialogs_opened, 1);
    EXPECT_EQ(get_game_evaluation_data()->game_over_evaluated, 1);
    // The final evaluation does not advance the counter, which stays at the 1 from the update
    // before the game was over.
    EXPECT_EQ(get_evaluation_counter(), 1);
}

TEST_F(Evaluation, TeamRowsRankByScoreAndTiesByType)
{
    // Nobody has damaged anyone, so the scores are level and the order comes from the times and
    // counts given here. Type 13 has different times as well but looks at none of them, and both
    // teams share a rank.
    const struct
    {
        int16_t type;
        int32_t last_capture[2], last_point[2];
        int16_t highest[2];
        int32_t highest_time[2];
        int16_t first;
        bool    same_rank;
    } cases[] = {
        {1, {10, 20}, {0, 0}, {0, 0}, {0, 0}, 1, false},  // the later capture first
        {3, {10, 20}, {0, 0}, {0, 0}, {0, 0}, 0, false},  // the earlier capture first
        {7, {0, 0}, {0, 0}, {3, 2}, {10, 20}, 0, false},  // the most held first
        {7, {0, 0}, {0, 0}, {3, 3}, {10, 20}, 1, false},  // then the later time
        {10, {0, 0}, {40, 30}, {0, 0}, {0, 0}, 1, false}, // the earlier point first
        {13, {10, 20}, {40, 30}, {0, 0}, {0, 0}, 0, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.type);
        restart();
        current_game_data->game_type = row.type;
        give_units(1, false);
        // Written after give_units and before the sorting, directly into the team data the
        // ordering reads.
        for (int16_t team = 0; team < 2; ++team) {
            team_data* data = get_team_data(team);
            data->last_capture_time = row.last_capture[team];
            data->last_point_time = row.last_point[team];
            data->highest_flags_held = row.highest[team];
            data->highest_hold_time = row.highest_time[team];
        }
        sort_and_rank_result_rows();
        evaluate_game();
        const team_result_row* rows = get_team_results();
        // On a shared rank the order of the two rows is left open, so only the equal ranks are
        // checked. Row 2 must have rank 2 in both cases, since two places lie above it.
        if (row.same_rank) {
            EXPECT_EQ(rows[0].rank, rows[1].rank);
        } else {
            EXPECT_EQ(rows[0].team, row.first);
            EXPECT_EQ(rows[0].rank, 0);
            EXPECT_EQ(rows[1].rank, 1);
        }
        // Teams without players come last, ranked by the places above them.
        EXPECT_EQ(rows[2].rank, 2);
    }
}

TEST_F(Evaluation, AWinnerSetInTheGameIsAlwaysFirst)
{
    current_game_data->game_type = 0;
    give_units(2, false);
    record_damage(copy_of(0), copy_of(2), 50, false, false, false, 2); // team 0 leads
    // Team 0 has 25600 of damage and team 1 none, so without this team 0 would come first. The
    // winner already set outweighs the score.
    current_game_data->winner_team = 1;
    evaluate_game();
    EXPECT_EQ(get_team_results()[0].team, 1);
}

TEST_F(Evaluation, PlayerRowsPutCaptainsFirstThenKillsThenDamage)
{
    give_units(3, false);
    // Player 1 (not a captain) kills more than captain 0; player 2 leads
    // team 1 and kills least.
    record_damage(copy_of(1), copy_of(2), 50, true, false, false, 2);
    record_damage(copy_of(1), copy_of(2), 50, true, false, false, 2);
    // Worth 100 × 51 = 5100 and not a kill. It separates the two captains, who would otherwise be
    // level with no kills and no damage.
    record_damage(copy_of(2), copy_of(0), 10, false, false, false, 0);
    evaluate_game();
    const player_result_row* rows = get_player_results();
    EXPECT_TRUE(rows[0].player == 0 || rows[0].player == 2);
    EXPECT_TRUE(rows[1].player == 0 || rows[1].player == 2);
    EXPECT_EQ(rows[0].player, 2); // both captains, 0 kills each, 2 did damage
    EXPECT_EQ(rows[2].player, 1);
    EXPECT_EQ(rows[2].sums.kills, 2);
    // Rows of players and teams are ordered separately: player 2 leads the player rows although
    // team 0, with two kills, leads the teams.
    EXPECT_EQ(get_team_results()[0].team, 0);
}

TEST_F(Evaluation, TheWinnerIsDecidedOnlyWhenTheFirstRanksDiffer)
{
    current_game_data->game_type = 0;
    give_units(1, false);
    update_game_evaluation(); // tied
    // Both teams stand at zero and share the first rank, so no winner is set and the game keeps
    // -1.
    decide_winner();
    EXPECT_EQ(current_game_data->winner_team, -1);
    record_damage(copy_of(2), copy_of(0), 50, false, false, false, 0);
    // The damage changes the totals, but the ranks decide_winner compares are refreshed by an
    // evaluation.
    reevaluate_game();
    decide_winner();
    EXPECT_EQ(current_game_data->winner_team, 1);
}

TEST_F(Evaluation, EliminatingATeamAnnouncesKillsAndOnlyOnce)
{
    give_units(1, false);
    eliminate_team(0);
    eliminate_team(0);
    eliminate_team(1);
    eliminate_team(5); // no such team
    // The id depends on the side: 10 for the other team, 9 for the local player's team 1. The
    // repeated call for team 0 and the call for a team that does not exist add nothing.
    EXPECT_EQ(announcements(), (std::vector<int16_t>{10, 9}));
    EXPECT_TRUE(get_team_data(0)->flags & team_flag_eliminated);
    current_game_data->runtime_flags |= runtime_flag_game_over;
    // The flag is taken away by hand so that the last call would have something to do. Once the
    // game is over it must leave the team unmarked.
    get_team_data(0)->flags = 0;
    eliminate_team(0);
    EXPECT_EQ(get_team_data(0)->flags, 0);
}

TEST_F(Evaluation, DamageIsCountedByPlayerAndUnitType)
{
    give_units(2, false);
    const int16_t dark = copy_of(0), grey = copy_of(1), light = copy_of(2);
    // value = cost 100 × (damage × 256 / vitality 50)
    const struct
    {
        // An attacker of -1 stands for damage without a unit behind it and is counted in matrix
        // row 16, after the sixteen players. A matrix_row of -1 means that the matrix must not
        // change.
        int16_t attacker, victim;
        int32_t damage;
        bool    killed, not_counted;
        int16_t matrix_row, victim_player;
        int32_t value;
        bool    attacker_credited;
    } cases[] = {
        {dark, light, 10, false, false, 0, 2, 100 * 51, true},
        {-1, light, 25, true, false, 16, 2, 100 * 128, false},
        {grey, dark, 5, true, false, 1, 0, 100 * 25, false}, // same team
        {light, grey, 10, false, true, -1, 1, 100 * 51, true},
    };
    // The division drops the fraction before the cost is applied: 10 × 256 / 50 is 51.2, so 5100
    // and not 5120. Damage within a team enters the matrix and the victim's losses but brings the
    // attacker no credit. Damage that is not counted skips the matrix, yet still credits the
    // attacker.
    for (const auto& row : cases) {
        // The matrix and rows are copied, as record_damage changes the originals in place and the
        // checks compare differences.
        const score_matrix  before = *get_score_totals();
        const unit_statistics_row attacker_before =
            row.attacker == -1 ? unit_statistics_row{} : get_unit_statistics()[row.attacker];
        const unit_statistics_row victim_before = get_unit_statistics()[row.victim];
        record_damage(row.attacker, row.victim, row.damage, row.killed, false, row.not_counted, -1);
        const score_matrix& after = *get_score_totals();
        if (row.matrix_row >= 0) {
            EXPECT_EQ(after.rows[row.matrix_row][row.victim_player] -
                          before.rows[row.matrix_row][row.victim_player], row.value);
            EXPECT_EQ(after.rows[row.matrix_row][16 + row.victim_player] -
                          before.rows[row.matrix_row][16 + row.victim_player], row.killed ? 1 : 0);
        } else {
            // The whole matrix is compared, so the damage cannot have slipped into another row
            // either.
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        }
        if (row.attacker != -1) {
            const unit_statistics_row& attacker = get_unit_statistics()[row.attacker];
            EXPECT_EQ(attacker.damage_dealt - attacker_before.damage_dealt,
                      row.attacker_credited ? row.value : 0);
        }
        const unit_statistics_row& victim = get_unit_statistics()[row.victim];
        EXPECT_EQ(victim.value_and_damage_taken - victim_before.value_and_damage_taken, row.value);
        EXPECT_EQ(victim_before.units_remaining - victim.units_remaining, row.killed ? 1 : 0);
    }
}

TEST_F(Evaluation, TheLocalPlayersLossesAreAnnouncedExceptTheQuietClasses)
{
    give_units(5, false);
    // Class 6 stays quiet even when an enemy kills it. Classes 2 and 5 are quiet when the local
    // player's own unit does the killing, while class 2 is announced when player 0 does it. A loss
    // without an attacker is announced as well.
    const struct
    {
        int16_t victim_class;
        int16_t attacker_player;
        bool    announced;
    } cases[] = {{0, 0, true}, {6, 0, false}, {2, 0, true}, {2, 2, false}, {5, 2, false},
                 {1, -1, true}};
    for (const auto& row : cases) {
        announcements().clear();
        kind->monster_class = row.victim_class;
        record_damage(row.attacker_player == -1 ? int16_t{-1} : copy_of(row.attacker_player),
                      copy_of(2), 1, true, false, false, 2);
        EXPECT_EQ(announcements().size(), row.announced ? 1u : 0u) << row.victim_class;
    }
    // The class was changed in the definition all units share, so it is put back after the last
    // row.
    kind->monster_class = 0;
}

TEST_F(Evaluation, KillsScoreInTypes11And12)
{
    give_units(5, false);
    // In type 11 a scoring kill of an enemy gives the attacker's team a point, and one within the
    // team takes a point away. Without the scoring argument the kill changes nothing in either
    // type.
    const struct
    {
        int16_t type, attacker, victim, previous_owner;
        bool    scoring;
        int16_t team, change;
    } cases[] = {
        {11, 0, 2, 2, true, 0, 1},
        {11, 0, 1, 1, true, 0, -1},
        {11, 2, 0, 0, false, 1, 0},
        {12, 2, 0, 0, true, 1, 1},
        {12, 2, 0, 0, false, 1, 0},
    };
    for (const auto& row : cases) {
        current_game_data->game_type = row.type;
        // Scores add up from row to row, so the change is measured against the value just before
        // the kill.
        int16_t before = get_team_data(row.team)->score;
        record_damage(copy_of(row.attacker), copy_of(row.victim), 1, true, row.scoring, false,
                      row.previous_owner);
        EXPECT_EQ(get_team_data(row.team)->score - before, row.change) << row.type;
    }
}

TEST_F(Evaluation, DamageValuesStayDefinedForBadData)
{
    give_units(1, false);
    kind->cost = 32767;
    auto* body =
        const_cast<object_definition*>(get_object_definition(kind->object_definition_index));
    body->vitality = 1;
    // The value would be 32767 × (32767 × 256 / 1), about 2.7 × 10^11, far beyond 32 bits, so it
    // must be held at INT32_MAX. The second call checks that adding to a full total does not wrap
    // round to a negative number.
    record_damage(copy_of(0), copy_of(2), 32767, false, false, false, 2);
    record_damage(copy_of(0), copy_of(2), 32767, false, false, false, 2);
    EXPECT_EQ(get_score_totals()->rows[0][2], INT32_MAX);
    // A vitality of 0 would be a division by zero in the value. The total must simply stay where
    // it is.
    body->vitality = 0;
    record_damage(copy_of(0), copy_of(2), 32767, false, false, false, 2);
    EXPECT_EQ(get_score_totals()->rows[0][2], INT32_MAX);
    // Attackers, victims and a previous owner outside their ranges. Nothing is compared
    // afterwards, so these two calls pass by returning without a crash.
    record_damage(-7, 600, 10, true, true, false, 16);
    record_damage(511, -2, 10, true, true, false, -1);
}

TEST_F(Evaluation, RankingsAddUpOverConsecutiveGames)
{
    give_units(1, true);
    current_game_data->game_type = 0;
    update_game_evaluation(); // team 0 first
    // Adds the places of the finished game to the rankings. It is called once per game and after
    // the evaluation, because it takes the ranks from the team rows.
    update_rankings();
    restart(); // the next game keeps the rows
    give_units(1, false);
    record_damage(copy_of(2), copy_of(0), 50, true, false, false, 0);
    // Team 0 second of two: rank 1; then one more with three ranks is not
    // possible here, so rank 2 is made by hand.
    evaluate_game();
    // The row of team 0 has no fixed position, so all sixteen are searched. This follows
    // evaluate_game, which would otherwise overwrite the rank set here.
    for (team_result_row* row = get_game_evaluation_data()->team_rows;
         row < get_game_evaluation_data()->team_rows + 16; ++row)
        if (row->team == 0)
            row->rank = 2;
    update_rankings();
    int16_t count = 0;
    const player_ranking_row* rankings = get_player_rankings(&count);
    ASSERT_EQ(count, 3);
    bool found = false;
    for (int16_t index = 0; index < count; ++index) {
        if (rankings[index].player_index != 0)
            continue;
        found = true;
        // A place is worth 65536 divided by rank + 1: the first gives 65536 and the third 65536 /
        // 3 = 21845, without the fraction. Together that is 87381.
        EXPECT_EQ(rankings[index].points, 65536 + 21845);
        EXPECT_EQ(rankings[index].first_places, 1);
        EXPECT_EQ(rankings[index].third_places, 1);
    }
    EXPECT_TRUE(found);
    // The rows must come in falling order of points, which is also why player 0 had to be looked
    // up by player_index.
    for (int16_t index = 1; index < count; ++index)
        EXPECT_GE(rankings[index - 1].points, rankings[index].points);
    reset_player_rankings();
    restart();
    EXPECT_EQ(get_player_rankings(&count)[0].points, 0);
}

TEST_F(Evaluation, TheResultsRecordMatchesItsStoredForm)
{
    game_setup* setup = get_game_setup();
    *setup = game_setup{};
    setup->player_count = 3;
    setup->local_player = 2;
    for (int16_t player = 0; player < 3; ++player) {
        setup->players[player].player_identifier = player;
        // Three different values, so the record shows that each player's own value was taken. The
        // local player's 0x102 must appear a second time in the header.
        setup->players[player].status_values[2] = 0x100 + player;
    }
    current_game_data->game_type = 0;
    current_game_data->time_limit = 9000;
    current_game_data->game_flags = 1u << 18; // rules version 3
    current_game_data->game_time = 450;
    give_units(2, true);
    update_game_evaluation(); // team 1 is gone: the game ends
    ASSERT_TRUE(current_game_data->runtime_flags & runtime_flag_game_over);

    // A copy is converted, so the game's own results stay in machine order.
    game_results stored = *get_game_results();
    byte_swap_data(game_results_definition.name, &stored, sizeof stored, 1,
                   game_results_definition.codes);
    // 24 bytes of header, sixteen teams of 12 bytes from 24 and sixteen players of 28 bytes from
    // 216 make 664. Places not written below must be zero, including the unused teams and players.
    std::string bytes(664, '\0');
    auto put16 = [&](size_t at, uint16_t value) { bytes.replace(at, 2, big_endian_16(value)); };
    auto put32 = [&](size_t at, uint32_t value) { put_big_endian_32(bytes, at, value); };
    put16(0, 0);        // code: the game ended
    put16(2, 0);        // type
    put32(4, 3 + 256);  // rules version + 256
    put32(8, 9000);     // time limit
    put32(12, 450);     // game time
    put32(16, 0x102);   // the local player's value at +24
    put16(20, 3);       // players
    put16(22, 2);       // teams
    // Team 0: rank 0, captain 0, had players, not eliminated, first field -1.
    put16(24, 0); put16(26, 0); put16(28, 1); put16(30, 0); put32(32, 0xFFFFFFFF);
    // Team 1: rank 1, captain 2, had players, eliminated.
    put16(36, 1); put16(38, 2); put16(40, 1); put16(42, 1); put32(44, 0xFFFFFFFF);
    // Player 0: team 0, played, id 0, 2 kills, 0 lost, damage 2 × 12800 × 256 / 256 / 256.
    put16(216, 0); put16(218, 1); put32(220, 0); put32(224, 2); put32(228, 0);
    // Two kills of 25600 are stored as 51200 / 256 = 200, the damage in units of cost. The same
    // 200 appears as the losses of player 2, whose two units cost 100 each.
    put32(232, 2 * 25600 / 256); put32(236, 0); put32(240, 0x100);
    // Player 1: team 0, played, id 1, nothing done.
    put16(244, 0); put16(246, 1); put32(248, 1); put32(268, 0x101);
    // Player 2: team 1, played, id 2, 2 lost costing 200.
    put16(272, 1); put16(274, 1); put32(276, 2); put32(280, 0); put32(284, 2);
    put32(288, 0); put32(292, 200); put32(296, 0x102);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stored), sizeof stored), bytes);
    EXPECT_EQ(byte_swap_program_size(game_results_definition.codes), 664);
    EXPECT_EQ(current_game_data->winner_team, 0);
}

TEST_F(Evaluation, NoLocalPlayerLeavesTheResultsEmpty)
{
    player_information players[2] = {};
    players[0].player_identifier = 1;
    players[1].player_identifier = 2;
    players[1].team = 1;
    // The -1 says that none of the two players is local. The results are then expected to be zero
    // throughout, not filled in for the other players.
    build_players_and_teams(2, players, -1);
    build_game_results(0);
    const game_results empty{};
    EXPECT_EQ(std::memcmp(get_game_results(), &empty, sizeof empty), 0);
}

TEST_F(Evaluation, ThePostGameTextStaysInsideItsBuffer)
{
    give_units(3, true);
    build_post_game_text();
    const post_game_text* text = get_post_game_text();
    EXPECT_LE(text->used_length, post_game_text_size);
    EXPECT_TRUE(text->section_mask & 0x04) << "the local team's unit types";
    // Walks the text from string to string until null is returned. Ending exactly at used_length
    // shows that the length matches what was written.
    int32_t offset = 0, strings = 0;
    while (next_post_game_text_string(text, &offset))
        ++strings;
    EXPECT_EQ(offset, text->used_length);
    EXPECT_GT(strings, 0);
    // A text whose length claims more than the buffer is read only up to it.
    post_game_text broken{};
    // Filled without a NUL, so the reader finds no end of string and has to stop at the size of
    // the buffer.
    std::memset(broken.text, 'x', sizeof broken.text);
    broken.used_length = 4000;
    offset = 0;
    EXPECT_NE(next_post_game_text_string(&broken, &offset), nullptr);
    // The offset moves by the length of the string plus one for its terminator, so one string as
    // long as the buffer leads to the size plus one. That lies past the limit, and the next read
    // returns null.
    EXPECT_EQ(offset, post_game_text_size + 1);
    EXPECT_EQ(next_post_game_text_string(&broken, &offset), nullptr);
}

// The post-game text as the report reads it: per section in the mask its
// title, then line_counts lines of one string per cell of the section's
// layout. Anything left unread or missing is a fault of the writer.
struct report_section
{
    int16_t                               section;
    std::string                           title;
    std::vector<std::vector<std::string>> lines;
};

std::vector<report_section> read_as_report(const post_game_text* text)
{
    // On a missing string the function adds a failure and returns the sections read so far, so the
    // caller can still compare them.
    std::vector<report_section> sections;
    int32_t                     offset = 0;
    // The text carries no section numbers. The reader takes the sections in rising order and uses
    // the mask to tell which are there, so the writer must follow the same order.
    for (int16_t section = 0; section < post_game_text_sections; ++section) {
        if (!(text->section_mask & (1u << section)))
            continue;
        const char* title = next_post_game_text_string(text, &offset);
        if (!title) {
            ADD_FAILURE() << "section " << section << " without a title";
            return sections;
        }
        report_section read = {section, title, {}};
        for (int16_t line = 0; line < text->line_counts[section]; ++line) {
            std::vector<std::string> cells;
            // The number of cells comes from the layout table and not from the text. If the writer
            // put out one string too many, the strings after it would move into the wrong cells.
            for (int16_t cell = 0; cell < post_game_text_layout[section].count; ++cell) {
                const char* string = next_post_game_text_string(text, &offset);
                if (!string) {
                    ADD_FAILURE() << "section " << section << " line " << line << " cut short";
                    return sections;
                }
                cells.emplace_back(string);
            }
            read.lines.push_back(cells);
        }
        sections.push_back(read);
    }
    EXPECT_EQ(offset, text->used_length) << "strings the report never reads";
    return sections;
}

TEST_F(Evaluation, ThePostGameTextListsTheVeteransAfterASuccessInTheReportsOrder)
{
    // Two carried veterans in list order; the second's stored name fills all
    // 18 bytes, of which the last is forced to NUL.
    std::string veterans = record_bytes(0, 0, 'uni1', 'mel1', 40, 2, 0, 0, "Ash") +
                           record_bytes(0, 1, 'uni1', 'mel1', 7, 1, 0, 0, "EighteenLetterName");
    // Section 3 appears when veterans are carried and the outcome is 1 or 2. The missing digit in
    // the expected string shows that the other sections stay as they are without it.
    const struct
    {
        int16_t     outcome;
        bool        carried;
        const char* sections; // the section numbers present
    } cases[] = {
        {1, true, "012345"},
        {2, true, "012345"},
        {0, true, "01245"},   // a failure lists none
        {3, true, "01245"},
        {1, false, "01245"},  // nothing carried: no section
    };
    // The lines' formats come from the demo installation's 'in03'.
    folder.write_file("data/tags/international small install",
                      read_file(get_demo_installation() + "/tags/international small install"));
    // The tag files are opened after the file has been put into the test's folder, and the string
    // definitions are set up after that, since the formats are read from it.
    ASSERT_TRUE(open_tag_files(-1));
    register_string_definitions();
    begin_string_definitions();
    give_units(3, true);
    update_game_evaluation();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "outcome " << c.outcome << " carried " << c.carried);
        // The carried veterans are set or cleared for every row, because a row without them would
        // otherwise still see those of the row before.
        if (c.carried)
            unpack_monster_initializers(veterans.data(), int32_t(veterans.size()));
        else
            clear_monster_initializers();
        current_game_data->outcome = c.outcome;
        build_post_game_text();
        std::vector<report_section> read = read_as_report(get_post_game_text());
        std::string                 present;
        for (const report_section& section : read)
            present += char('0' + section.section);
        EXPECT_EQ(present, c.sections);
        for (const report_section& section : read) {
            if (section.section == 3) {
                EXPECT_EQ(section.title, "Veterans");
                // The column headings count as a line of the section, so two veterans make three
                // lines. The long name comes back with 17 characters, its last one having given
                // way to the NUL.
                const std::vector<std::vector<std::string>> lines = {
                    {"Name", "Experience"}, {"Ash", "40"}, {"EighteenLetterNam", "7"}};
                EXPECT_EQ(section.lines, lines);
            }
            if (section.section == 1) {
                // The section describes the local player's team 1: rank 1 is shown as place 2,
                // with its three units lost and no kills.
                EXPECT_EQ(section.title, "Place 2");
                const std::vector<std::vector<std::string>> lines = {
                    {"Units 3"}, {"Lost 3"}, {"Kills 0"}};
                EXPECT_EQ(section.lines, lines);
            }
            if (section.section == 5) {
                EXPECT_EQ(section.title, "Damage score 0");
                // No kills against three losses gives 0 / 3, printed with two decimals.
                const std::vector<std::vector<std::string>> lines = {{"Kills per loss 0.00"}};
                EXPECT_EQ(section.lines, lines);
            }
        }
    }
    dispose_string_definitions();
}

TEST_F(Evaluation, TheCountdownIsWrittenByEndState)
{
    // At 30 ticks a second a minute is 1800 ticks, an hour 108000 and a day 2592000. So 2592000 +
    // 5400 + 120 reads as one day, three minutes and four seconds, with hours left out when there
    // are none. Without a time limit the elapsed game time is shown instead of the countdown.
    const struct
    {
        int16_t     end_state;
        int32_t     countdown, game_time, real_ticks;
        const char* text;
    } cases[] = {
        {end_state_timed, 3 * 2592000 + 2 * 108000, 0, 0, "3 days 2:00:00\r"},
        {end_state_timed, 2592000 + 1800 * 3 + 30 * 4, 0, 0, "1 day 3:04\r"},
        {end_state_timed, 59 * 30, 0, 0, "0:59\r"},
        {end_state_no_time_limit, 0, 1800 * 2, 0, "2:00\r"},
        {end_state_pre_end, 0, 0, 0x100, ""},
    };
    for (const auto& row : cases) {
        current_game_data->end_state = row.end_state;
        current_game_data->countdown = row.countdown;
        current_game_data->game_time = row.game_time;
        current_game_data->real_ticks = row.real_ticks;
        char text[64];
        format_time_remaining(text, sizeof text);
        EXPECT_STREQ(text, row.text);
    }
}

TEST_F(Evaluation, TheOverlayShowsByStateAndTime)
{
    give_units(1, false);
    update_game_evaluation();
    // The table shows early in the game, on the key or once it is over, but not in single player
    // or in shell state 3. The title shows in the last minutes' marks: a countdown of 8999, just
    // under five minutes, has it, and 8849, five seconds later, does not. Entering the pre-end
    // state shows it regardless of such a mark.
    const struct
    {
        int16_t  shell_state;
        uint32_t game_flags, runtime_flags;
        int16_t  end_state;
        int32_t  countdown, game_time;
        bool     key;
        bool     title, table;
    } cases[] = {
        {2, 0, 0, end_state_no_time_limit, 0, 1000, false, false, false},
        {2, 0, 0, end_state_no_time_limit, 0, 100, false, false, true},
        {2, 0, 0, end_state_no_time_limit, 0, 1000, true, false, true},
        {2, game_flag_single_player, 0, end_state_over, 0, 100, true, false, false},
        {3, 0, 0, end_state_over, 0, 100, true, false, false},
        {2, 0, 0, end_state_timed, 899, 5000, false, true, false},
        {2, 0, 0, end_state_timed, 1800 * 5 - 1, 5000, false, true, false},
        {2, 0, 0, end_state_timed, 1800 * 5 - 151, 5000, false, false, false},
        {2, 0, runtime_flag_pre_end_entered, end_state_timed, 1000, 5000, false, true, false},
        {2, 0, runtime_flag_game_over, end_state_over, 0, 5000, false, true, true},
    };
    for (const auto& row : cases) {
        game_data* game = current_game_data;
        game->shell_state = row.shell_state;
        game->game_flags = row.game_flags;
        game->runtime_flags = row.runtime_flags;
        game->end_state = row.end_state;
        game->countdown = row.countdown;
        // Far above the countdowns in the table, so the rows are not near the start of their time
        // limit.
        game->time_limit = 100000;
        game->game_time = row.game_time;
        game_status_display display = decide_game_status_display(row.key);
        EXPECT_EQ(display.title, row.title) << row.countdown << " " << row.game_time;
        EXPECT_EQ(display.table, row.table) << row.countdown << " " << row.game_time;
    }
    game_data* game = current_game_data;
    game->shell_state = 2;
    game->game_flags = 0;
    game->game_time = 100;
}

std::vector<std::string> overlay_lines;

// The length is used because the text need not end there. Lines drawn as shadows are left out, so
// a string counts once in the comparison.
void record_overlay_line(const char* text, int32_t length, int32_t, int32_t, bool shadow)
{
    if (!shadow)
        overlay_lines.emplace_back(text, static_cast<size_t>(length));
}

// In the demo installation's small font: the title and the time, then a
// row per team led by a person (the background game's captain is one, the
// computer is not asked here) with its name, share in play and score, and
// below team 0 of two players a row for each.
TEST_F(Evaluation, TheOverlayDrawsItsRowsInsideTheView)
{
    folder.write_file("data/tags/international small install",
                      read_file(get_demo_installation() + "/tags/international small install"));
    ASSERT_TRUE(open_tag_files(-1));
    // Fonts are registered once the tag files are open and made ready for the map before the small
    // one is looked up by its tag.
    register_fonts();
    initialize_fonts_for_new_map();
    set_game_status_font_for_testing(get_font_index('smal'));
    set_text_line_observer_for_testing(record_overlay_line);
    give_units(2, false);
    // One of player 2's two units is lost, which gives the 50% in the expected rows, while team 0
    // keeps all of its units and shows 100%.
    record_damage(copy_of(0), copy_of(2), 50, true, false, false, 2);
    update_game_evaluation();
    game_data* game = current_game_data;
    game->shell_state = 2;
    game->game_time = 10; // the table shows at the start, the title in the last minute
    game->end_state = end_state_timed;
    game->time_limit = 5000;
    game->countdown = 600;
    // The first pass draws the overlay and the second must leave the bitmap untouched. The braces
    // give both values the same type, without which the list could not be deduced.
    for (uint32_t flags : {0u, uint32_t{game_flag_single_player}}) {
        game->game_flags = flags;
        overlay_lines.clear();
        owned_bitmap bitmap = make_bitmap(640, 480, 2);
        render_view  view{};
        view.destination = bitmap.get();
        draw_game_status(&view);
        std::string drawn = list_pixels_not(bitmap.get(), 0);
        if (flags) {
            EXPECT_EQ(drawn, "");
            EXPECT_TRUE(overlay_lines.empty());
            continue;
        }
        EXPECT_NE(drawn, "");
        // The type's name comes from a list this fixture has not loaded;
        // the time ends in a line break. Team 0 scores 100 × 256 / 100 for
        // its kill.
        const std::vector<std::string> expected = {"",     "0:20", "",     "Dark", "100%", "256",
                                                   "Dark", "100%", "Grey", "100%", "Light",
                                                   "50%",  "0"};
        // A countdown of 600 ticks is 20 seconds. The order is also checked: the title line, then
        // a team followed by its players. Team 1 has a single player and so gets no rows below its
        // own.
        EXPECT_EQ(overlay_lines, expected);
    }
    // The observer and the chosen font are taken back before the fonts are disposed of, so neither
    // outlasts this test.
    set_text_line_observer_for_testing(nullptr);
    set_game_status_font_for_testing(-1);
    dispose_fonts_for_map();
    game->game_flags = 0;
    game->end_state = end_state_no_time_limit;
}

TEST_F(Evaluation, ScoresTakeTheirTypesForm)
{
    // Bits 0 and 2 are set, which type 3 writes as the numbers 1 and 3.
    get_team_data(0)->goal_flags = 0x5;
    // Type 3 takes its text from the goal flags and pads it with blanks, which are part of the
    // expected string. Type 9 counts ticks: 30 × 75 is 75 seconds and reads 01:15. A score of 0 is
    // written as 0 in type 0 and left empty in types 1 and 10.
    const struct
    {
        int16_t     type;
        int32_t     score;
        const char* text;
        int16_t     width;
    } cases[] = {{0, 0, "0", 50},   {1, 0, "", 20},          {5, 2, get_check_mark_text(), 20},
                 {3, 2, "1 3      ", 130}, {9, 30 * 75, "01:15", 60}, {10, 0, "", 40},
                 {12, 4, "4", 35},  {7, 1, "1", 50}};
    for (const auto& row : cases) {
        char text[32];
        format_team_score(row.type, 0, row.score, text, sizeof text);
        EXPECT_STREQ(text, row.text) << row.type;
        EXPECT_EQ(get_score_column_width(row.type), row.width) << row.type;
    }
}

TEST(GameSetups, UnknownGameTypesAreRefused)
{
    // The values lie directly outside the types 0 to 13. The player count, local player and mode
    // are within their limits, so the type is what makes the setup fail.
    for (int16_t type : {int16_t{14}, int16_t{-1}}) {
        game_setup setup{};
        setup.player_count = 1;
        setup.local_player = 0;
        setup.parameters.game_mode = game_mode_single_player;
        setup.parameters.game_type = type;
        EXPECT_FALSE(validate_game_setup(&setup)) << type;
        // A refusal leaves an error pending, which would otherwise reach the next round or a later
        // test.
        clear_error();
    }
}

} // namespace
