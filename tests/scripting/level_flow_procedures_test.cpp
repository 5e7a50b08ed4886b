// Procedures of the level's flow that need no units: the lock, the munger,
// the game-state tests, hints and music.
#include "scripting/map_actions.h"

#include "base/stand_ins.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/players.h"
#include "scripting/action_procedures.h"
#include "scripting/procedures/game_state_procedures.h"
#include "sound/movies.h"
#include "units/monster_commands.h"

#include "support/game_modules.h"
#include "map_action_builders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace map_action_tests;

constexpr tag test_proc_tag = 'test';

// Statuses the test procedure answers by action index (0 when not set) and
// its runs in order.
std::map<int16_t, int16_t> statuses;
std::vector<int16_t>       runs;

// Stands in for every action that a procedure under test may trigger. Looking up an index that has
// no entry adds one with the value 0, so an action without a set status answers 0.
int16_t test_procedure(int16_t action_index)
{
    runs.push_back(action_index);
    return statuses[action_index];
}

class LevelFlow : public testing::Test
{
  protected:
    // The status map and the run list are globals that outlive a test, so they are emptied here;
    // action indexes may come round again in the next test.
    void SetUp() override
    {
        start_map_action_test(test_proc_tag, test_procedure);
        statuses.clear();
        runs.clear();
    }
    // Undoes every override a test may have set, whether or not it did: the procedure, the team
    // results and the team count, with -1 for no override. Otherwise they would leak into the next
    // test.
    void TearDown() override
    {
        set_action_proc_for_testing(NONE_TAG, nullptr);
        set_team_results_for_testing(nullptr, 0);
        set_team_count_for_testing(-1);
        dispose_map_actions();
    }

    static int16_t make_action(tag proc_tag = test_proc_tag)
    {
        return make_map_action(proc_tag);
    }
    static void add_integer(int16_t action, tag name, int32_t value)
    {
        add_parameter(action, name, map_action_parameter_integer, 1, &value);
    }
    static void add_flag(int16_t action, tag name)
    {
        const int8_t on = 1;
        add_parameter(action, name, map_action_parameter_flag, 1, &on);
    }
    // Counts how often an action ran since the list was last cleared, for checks where the order
    // does not matter.
    static int32_t runs_of(int16_t action)
    {
        return int32_t(std::count(runs.begin(), runs.end(), action));
    }
    // Tells a missing parameter from an empty one: -1 means not found, while a parameter without
    // elements gives 0, because the search includes empty ones.
    static int16_t parameter_count(int16_t action, tag name, int16_t type)
    {
        map_action_parameter_reference parameter;
        return find_map_action_parameter(&parameter, action, map_action_search_includes_empty, name,
                                         type)
                   ? parameter.count
                   : int16_t{-1};
    }
};

// Follows one lock through successive runs. Its stored '#sta' remembers which keys were on and
// what has fired, so every step depends on the steps before it and their order cannot be changed
// freely.
TEST_F(LevelFlow, LockFollowsItsKeys)
{
    int16_t keys[3], on[3], off[3];
    for (int n = 0; n < 3; n++) {
        keys[n] = make_action();
        on[n] = make_action();
        off[n] = make_action();
        statuses[keys[n]] = map_action_status_succeeded;
    }
    const int16_t three = make_action(), two = make_action(), guard = make_action();

    // Three keys with two activation entries: no state, no key triggered.
    const int16_t broken = make_action('lock');
    add_list(broken, 'keys', {keys[0], keys[1], keys[2]});
    add_list(broken, 'acti', {on[0], on[1]});
    add_list(broken, 'deac', {off[0], off[1], off[2]});
    EXPECT_EQ(execute_map_action(broken), 0);
    EXPECT_TRUE(runs.empty());
    // -1 shows that the state was not even created: the lists are compared before anything is
    // stored or run.
    EXPECT_EQ(parameter_count(broken, '#sta', map_action_parameter_string), -1);

    const int16_t lock = make_action('lock');
    add_list(lock, 'keys', {keys[0], keys[1], keys[2]});
    add_list(lock, 'acti', {on[0], on[1], on[2]});
    add_list(lock, 'deac', {off[0], off[1], off[2]});
    // The field for a count is named by its digit, and the rest of the tag is filled with 0xFF
    // bytes, not spaces: '3' is 0x33, giving 0x33FFFFFF. A literal padded with spaces would name
    // another field.
    ASSERT_EQ(string_to_tag("3"), tag(0x33FFFFFF));
    add_list(lock, string_to_tag("3"), {three});
    // The guard is listed after the action it protects but runs before it, as the steps below
    // show: a guard that succeeds blocks the entry, one that fails lets it run.
    add_list(lock, string_to_tag("2"), {two, guard});

    struct step
    {
        std::vector<int16_t> key_statuses;
        int16_t              guard_status;
        std::vector<int16_t> triggered; // besides the keys
    };
    // A key is on when its status has the bit 0x02. In the third step key 1 goes off, which
    // triggers off[1] and brings the count to 2, but the guard blocks the entry. Since it has not
    // fired, the fourth step tries again with the same count. In the last step 3 still counts as
    // on and 1 as off, so the count stays 2 and nothing more fires.
    const std::vector<step> steps = {
        {{2, 2, 2}, 0, {on[0], on[1], on[2], three}}, // every key turned on, count 3 fires
        {{2, 2, 2}, 0, {}},                           // same count: nothing
        {{2, 0, 2}, 2, {off[1], guard}},              // guard succeeds: '2' blocked
        {{2, 0, 2}, 0, {guard, two}},                 // guard fails: '2' fires
        {{3, 1, 3}, 0, {}},                           // 0x01 alone is off
    };
    for (size_t n = 0; n < steps.size(); n++) {
        SCOPED_TRACE(n);
        for (int key = 0; key < 3; key++)
            statuses[keys[key]] = steps[n].key_statuses[size_t(key)];
        statuses[guard] = steps[n].guard_status;
        runs.clear();
        EXPECT_EQ(execute_map_action(lock), 0);
        // All three keys are evaluated on every run, in list order and ahead of anything they set
        // off, so they lead every expected sequence.
        std::vector<int16_t> expected = {keys[0], keys[1], keys[2]};
        expected.insert(expected.end(), steps[n].triggered.begin(), steps[n].triggered.end());
        EXPECT_EQ(runs, expected);
    }
    EXPECT_EQ(parameter_count(lock, '#sta', map_action_parameter_string), 74);

    // A state of the wrong size is rebuilt: the count fires again.
    uint8_t short_state[73] = {};
    ASSERT_TRUE(set_map_action_parameter(lock, '#sta', map_action_parameter_string, 73, short_state));
    // The keys still stand at {3, 1, 3} and the guard at 0 from the last step. With the old state
    // dropped, key 0 looks newly turned on and the count 2 looks newly reached, so on[0] and two
    // run once more.
    runs.clear();
    execute_map_action(lock);
    EXPECT_EQ(runs_of(two), 1);
    EXPECT_EQ(runs_of(on[0]), 1);
    EXPECT_EQ(parameter_count(lock, '#sta', map_action_parameter_string), 74);
}

TEST_F(LevelFlow, LockWithBadKeysStaysQuiet)
{
    const int16_t key = make_action();
    statuses[key] = map_action_status_succeeded;
    const int16_t lock = make_action('lock');
    const int16_t deleted = make_action();
    const int16_t deleted_identifier = identifier(deleted);
    // The identifier was read before the deletion, so the list below holds one that no longer
    // leads to an action.
    delete_map_action(deleted);
    // Keys of a deleted action and of the lock itself, and more than eight.
    std::vector<int16_t> keys = {deleted_identifier, identifier(lock)};
    // The same good key is added nine times, which makes eleven entries with the two bad ones in
    // front.
    for (int n = 0; n < 9; n++)
        keys.push_back(identifier(key));
    add_parameter(lock, 'keys', map_action_parameter_action_identifier, int16_t(keys.size()),
                  keys.data());
    // Triggered as a pass does, so the lock refuses to run inside itself.
    EXPECT_EQ(trigger_map_action(lock), map_action_status_executed);
    // Only the first eight entries are used. The deleted action and the lock take up two of them
    // without a run of the key, which leaves 8 - 2 = 6.
    EXPECT_EQ(runs_of(key), 6);
    // Bad keys do not stop the state from being made, unlike lists of different lengths.
    EXPECT_EQ(parameter_count(lock, '#sta', map_action_parameter_string), 74);
}

// The action fields ('aact', 'adea', 'asuc', 'adel') act on the actions listed, while the
// parameter fields ('pins', 'prep', 'pdel', 'papp') change the listed action's parameters using
// the one that follows in the editor.
TEST_F(LevelFlow, Munger)
{
    const int16_t a = make_action(), b = make_action(), c = make_action();
    const int16_t munger = make_action('mung');
    add_list(munger, 'aact', {a, b, c});
    execute_map_action(munger);
    for (int16_t action : {a, b, c})
        EXPECT_TRUE(get_map_action(action)->flags & map_action_flag_active);

    struct munger_case
    {
        tag                  field;
        std::vector<int32_t> applied;         // a "integer" 'dist' after the list
        std::vector<int32_t> existing;        // the target's own 'dist' beforehand (empty: none)
        std::vector<std::vector<int32_t>> after; // the target's 'dist' parameters afterwards
    };
    // With {1} there beforehand, 'pins' adds a second parameter of the same name, 'prep' replaces
    // the first, 'pdel' removes it and 'papp' lengthens it. When there is nothing to lengthen,
    // 'papp' creates the parameter.
    const std::vector<munger_case> cases = {
        {'pins', {7, 8}, {1}, {{1}, {7, 8}}},
        {'prep', {7}, {1}, {{7}}},
        {'pdel', {7}, {1}, {}},
        {'papp', {7, 8}, {1}, {{1, 7, 8}}},
        {'papp', {7}, {}, {{7}}},
    };
    for (const munger_case& test : cases) {
        SCOPED_TRACE(tag_to_string(test.field));
        const int16_t target = make_action();
        if (!test.existing.empty())
            add_parameter(target, 'dist', map_action_parameter_integer, int16_t(test.existing.size()),
                          test.existing.data());
        const int16_t editor = make_action('mung');
        // The field has to be added before 'dist', because the parameter to apply is the one after
        // the list.
        add_list(editor, test.field, {target});
        add_parameter(editor, 'dist', map_action_parameter_integer, int16_t(test.applied.size()),
                      test.applied.data());
        EXPECT_EQ(execute_map_action(editor), 0);
        std::vector<std::vector<int32_t>> found;
        map_action_parameter_search       search;
        map_action_parameter_reference    parameter;
        // The search walks all parameters named 'dist', so a second one made by 'pins' shows up as
        // a separate vector instead of being merged with the first.
        begin_map_action_parameter_search(&search, target, map_action_search_includes_empty, 'dist',
                                          map_action_parameter_integer);
        while (next_map_action_parameter(&search, &parameter)) {
            const int32_t* elements = static_cast<const int32_t*>(get_map_action_parameter_data(&parameter));
            // The elements are copied out at once, so the comparison does not depend on the
            // parameter data staying where it is.
            found.emplace_back(elements, elements + parameter.count);
        }
        EXPECT_EQ(found, test.after);
        // The applied parameter stays the editor's own, not a field.
        EXPECT_EQ(parameter_count(editor, 'dist', map_action_parameter_integer),
                  int16_t(test.applied.size()));
    }

    // A parameter field listing two actions gives the parameter to the first.
    const int16_t first = make_action(), second = make_action();
    const int16_t two = make_action('mung');
    // The leading -5 matches no action and is passed over, so the parameter still reaches first,
    // which is the second entry.
    add_list(two, 'pins', {-5, first, second});
    add_integer(two, 'dist', 3);
    execute_map_action(two);
    EXPECT_EQ(parameter_count(first, 'dist', map_action_parameter_integer), 1);
    EXPECT_EQ(parameter_count(second, 'dist', map_action_parameter_integer), -1);

    // Deactivation, success, an unknown field, and an editor deleting itself.
    const int16_t done = make_action();
    // The fields are added to the munger used at the top, whose 'aact' still lists a, b and c.
    // They are handled in order, so a is activated again and then deactivated by the later 'adea'.
    add_list(munger, 'adea', {a});
    add_list(munger, 'asuc', {b});
    add_list(munger, 'what', {c});
    // The munger lists itself ahead of done. Once it has deleted itself it must stop, which is why
    // done is still there afterwards.
    add_list(munger, 'adel', {munger, done});
    std::vector<std::string> warnings;
    // The observer is a lambda without captures. It can use a static pointer without capturing it,
    // but not the local vector itself.
    static std::vector<std::string>* seen = &warnings;
    set_map_action_debug_observer_for_testing([](const char* text) { seen->push_back(text); });
    execute_map_action(munger);
    // The observer is removed before the checks, while the vector it writes to still exists.
    set_map_action_debug_observer_for_testing(nullptr);
    EXPECT_FALSE(get_map_action(a)->flags & map_action_flag_active);
    EXPECT_TRUE(get_map_action(b)->flags & map_action_flag_succeeded);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "bad munger field name what"),
              warnings.end());
    EXPECT_EQ(get_map_action(munger), nullptr);
    EXPECT_NE(get_map_action(done), nullptr);
}

// The first half asks whether team 1 leads with at least 30 points; the second asks about the game
// type and the rules version.
TEST_F(LevelFlow, NetGameTypeTeamResults)
{
    // Rank 0 is the first place. The other fields of the row stay zero.
    auto row = [](int16_t team, int16_t rank, int32_t score) {
        team_result_row result = {};
        result.team = team;
        result.rank = rank;
        result.score = score;
        return result;
    };
    struct team_case
    {
        const char*                  name;
        std::vector<team_result_row> rows;
        bool                         ties;
        bool                         passes;
    };
    // Two teams with rank 0 are a tie, which passes only with the 'ties' flag. That flag does not
    // help a team of rank 1, however high its score, and an empty result table fails too.
    const std::vector<team_case> cases = {
        {"alone first", {row(1, 0, 50), row(0, 1, 10)}, false, true},
        {"score too low", {row(1, 0, 20), row(0, 1, 10)}, false, false},
        {"tied", {row(0, 0, 50), row(1, 0, 50)}, false, false},
        {"tied, ties allowed", {row(0, 0, 50), row(1, 0, 50)}, true, true},
        {"another first", {row(0, 0, 60), row(1, 1, 50)}, true, false},
        {"no teams", {}, false, false},
    };
    for (const team_case& test : cases) {
        SCOPED_TRACE(test.name);
        set_team_results_for_testing(test.rows.data(), int16_t(test.rows.size()));
        const int16_t action = make_action('ngty');
        add_integer(action, 'team', 1);
        add_integer(action, 'scor', 30);
        if (test.ties)
            add_flag(action, 'ties');
        EXPECT_EQ(execute_map_action(action), test.passes ? map_action_status_succeeded : 0);
    }

    // Game types: a list of up to ten, and the rules version.
    current_game_data->game_type = 4;
    current_game_data->game_flags = 1u << 18; // version 3
    // The game type 4 appears only from the eleventh entry on, so a list of 15 must fail like the
    // shorter ones: entries past the tenth are not read.
    const int32_t types[15] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 4, 4, 4, 4, 4};
    struct type_case
    {
        int16_t type_count;
        int32_t version; // 0: none
        bool    passes;
    };
    // A zero leaves the parameter out, and an action without a list accepts every game type. The
    // version has to be reached: 3 passes in a version 3 game and 4 does not.
    for (const type_case& test : {type_case{0, 0, true}, type_case{3, 0, false},
                                  type_case{10, 0, false}, type_case{15, 0, false},
                                  type_case{0, 3, true}, type_case{0, 4, false}}) {
        const int16_t action = make_action('ngty');
        if (test.type_count)
            add_parameter(action, 'type', map_action_parameter_integer, test.type_count, types);
        if (test.version)
            add_integer(action, 'patc', test.version);
        EXPECT_EQ(execute_map_action(action), test.passes ? map_action_status_succeeded : 0)
            << test.type_count << " " << test.version;
    }
    // 11 is the tenth entry, the last that is still read, so together with the list of 15 this
    // fixes the limit from both sides.
    current_game_data->game_type = 11;
    const int16_t listed = make_action('ngty');
    add_parameter(listed, 'type', map_action_parameter_integer, 10, types);
    EXPECT_EQ(execute_map_action(listed), map_action_status_succeeded);
}

TEST_F(LevelFlow, GamePhaseAndPlayerCount)
{
    game_data* game = current_game_data;
    struct phase_case
    {
        std::vector<tag> flags;
        int32_t          seconds; // -1: none
        int16_t          end_state;
        int32_t          countdown;
        bool             passes;
    };
    // 'plan' passes once planning is over, 'deth' from the pre-end state on, and 'over' only at
    // the end. Flags add up: pre-end satisfies 'plan' but not 'over', so the pair fails. Time
    // counts 30 ticks a second: 10 seconds allow a countdown of 300 but not 301. The last row
    // would overflow 32 bits if multiplied plainly, and must still pass.
    const std::vector<phase_case> cases = {
        {{}, -1, end_state_planning, 0, true},
        {{'plan'}, -1, end_state_planning, 0, false},
        {{'plan'}, -1, end_state_timed, 0, true},
        {{'deth'}, -1, end_state_timed, 0, false},
        {{'deth'}, -1, end_state_pre_end, 0, true},
        {{'over'}, -1, end_state_over, 0, true},
        {{'over', 'plan'}, -1, end_state_pre_end, 0, false},
        {{}, 10, end_state_timed, 300, true},
        {{}, 10, end_state_timed, 301, false},
        {{}, 0x7fffffff, end_state_timed, 0x7fffffff, true},
    };
    for (const phase_case& test : cases) {
        const int16_t action = make_action('plan');
        for (tag name : test.flags)
            add_flag(action, name);
        // Negative seconds leave the 'time' parameter out altogether, so the countdown plays no
        // part in those cases.
        if (test.seconds >= 0)
            add_integer(action, 'time', test.seconds);
        game->end_state = test.end_state;
        game->countdown = test.countdown;
        EXPECT_EQ(execute_map_action(action), test.passes ? map_action_status_succeeded : 0)
            << test.seconds << " " << test.end_state;
    }

    // With the team count fixed at 1, 'tc_>' with 1 fails, since the comparison is strict.
    set_team_count_for_testing(1);
    const int16_t more_teams = make_action('plyc');
    add_integer(more_teams, 'tc_>', 1);
    EXPECT_EQ(execute_map_action(more_teams), 0);
    const int16_t one_team = make_action('plyc');
    add_integer(one_team, 'tc_=', 1);
    // Two tests in one action must both hold: 1 equals 1 and 1 is less than 2.
    add_integer(one_team, 'tc_<', 2);
    EXPECT_EQ(execute_map_action(one_team), map_action_status_succeeded);
    // No players: a player count test fails only once the team tests pass.
    const int16_t players = make_action('plyc');
    add_integer(players, 'pc_>', 0);
    EXPECT_EQ(execute_map_action(players), 0);
    const int16_t none = make_action('plyc');
    // Zero players is a proper count, not a missing one: equal to 0 passes where more than 0 has
    // just failed.
    add_integer(none, 'pc_=', 0);
    EXPECT_EQ(execute_map_action(none), map_action_status_succeeded);
}

// Lies outside the test so that the hint callback, a lambda without captures, can reach it.
std::vector<std::string> hint_steps;

TEST_F(LevelFlow, HintsAndMusic)
{
    // Only the forward step is filled in; the other entries stay null, so the action must get by
    // with this one alone.
    command_interface_procedures procedures = {};
    procedures.step_hint_forward = [] { hint_steps.push_back("forward"); };
    set_command_interface_procedures(&procedures);
    hint_steps.clear();
    // Without 'adva' the action still succeeds, but no hint step is taken.
    const int16_t quiet = make_action('miss');
    EXPECT_EQ(execute_map_action(quiet), map_action_status_succeeded);
    EXPECT_TRUE(hint_steps.empty());
    const int16_t hint = make_action('miss');
    add_flag(hint, 'adva');
    EXPECT_EQ(execute_map_action(hint), map_action_status_succeeded);
    EXPECT_EQ(hint_steps, std::vector<std::string>{"forward"});
    // Taking the procedures away also drops the table that lives on this test's stack. The action
    // must then succeed with nobody to call.
    set_command_interface_procedures(nullptr);
    EXPECT_EQ(execute_map_action(hint), map_action_status_succeeded);

    const int16_t music = make_action('cdau');
    add_integer(music, 'trak', 4);
    add_flag(music, 'repe');
    add_flag(music, 'fain');
    EXPECT_EQ(execute_map_action(music), map_action_status_succeeded);
    // The pointer is fetched once and read again after the second action, so it has to point at
    // the live state and not at a snapshot.
    const cd_audio_state* state = get_cd_audio_state();
    EXPECT_EQ(state->track, 4);
    EXPECT_TRUE(state->flags & cd_audio_flag_loop);
    EXPECT_EQ(state->request_state, cd_audio_request_fade_in);
    EXPECT_EQ(state->fade_duration, 90);
    // Without 'repe' the loop flag left by the first track has to be cleared, and the 'faou' flag
    // given here still leads to a plain play request.
    const int16_t plain = make_action('cdau');
    add_integer(plain, 'trak', 5);
    add_flag(plain, 'faou');
    EXPECT_EQ(execute_map_action(plain), map_action_status_succeeded);
    EXPECT_EQ(state->track, 5);
    EXPECT_FALSE(state->flags & cd_audio_flag_loop);
    EXPECT_EQ(state->request_state, cd_audio_request_play);
}

} // namespace
