// The map-action engine: the pass, results by expiration mode, scheduling,
// triggers with their tests and lists, the re-entry guards, actions deleted
// by their own procedure, and the procedure table with 'acli' and 'snif'.
#include "scripting/map_actions.h"

#include "base/errors.h"
#include "base/stand_ins.h"
#include "base/world_math.h"
#include "scripting/action_procedures.h"

#include "support/game_modules.h"
#include "map_action_builders.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace map_action_engine_file {
namespace {

using namespace map_action_tests;

constexpr tag test_proc_tag = 'test';

// What the test procedure does: its body runs, the runs are counted by
// action index.
std::function<int16_t(int16_t)> test_body;
// Indices are stored in the order the runs begin, so tests read both the number of runs and their
// order from this one list.
std::vector<int16_t>            runs;
std::vector<std::string>        stand_in_calls;

// The procedure table takes a plain function, which can't capture, so this one forwards to
// test_body, where a test puts a lambda that uses its own locals. The index is stored before the
// body is called, so a body already finds its own run counted: during the first run runs.size() is
// 1. With no body set the status is 0.
int16_t test_procedure(int16_t action_index)
{
    runs.push_back(action_index);
    return test_body ? test_body(action_index) : 0;
}

// Only the function name is kept, as the test that installs this observer just needs to know that
// nothing was reached.
void keep_stand_in_call(const char*, const char* function)
{
    stand_in_calls.push_back(function);
}

// The procedure's body and the two records are globals shared by the tests, so SetUp empties them
// for each test and TearDown takes the observer and the test procedure out again.
class MapActionEngine : public testing::Test
{
  protected:
    void SetUp() override
    {
        start_map_action_test(test_proc_tag, test_procedure);
        test_body = nullptr;
        runs.clear();
        stand_in_calls.clear();
    }
    void TearDown() override
    {
        set_stand_in_observer_for_testing(nullptr);
        set_action_proc_for_testing(NONE_TAG, nullptr);
        // The lambda may hold references to locals of the test that has just ended, so it is
        // dropped before the actions are disposed of.
        test_body = nullptr;
        dispose_map_actions();
        clear_error();
    }

    // A new action running the test procedure, no delays; its index.
    static int16_t make_action(uint32_t flags = 0, int16_t mode = map_action_never_expires,
                               tag proc_tag = test_proc_tag)
    {
        // The no-delay flags are in the new record besides those passed here; tests of delays
        // clear them afterwards through get_map_action.
        return make_map_action(proc_tag, flags, mode);
    }
    // True as soon as one bit of the mask is set, so a combined mask asks for any of its bits. The
    // index must belong to an existing action, as the record is read without a null check.
    static bool has(int16_t action, uint32_t flag)
    {
        return get_map_action(action)->flags & flag;
    }
    // The clock is set first because the update reads it to decide whether a pass is due: times
    // that are multiples of 32 give a pass, others such as 5 do not.
    static void pass_at(int32_t time)
    {
        current_game_data->game_time = time;
        update_map_actions();
    }
};

// Runs one pass for each of the 30 pairs of five statuses and six modes, then compares the active
// and succeeded flags with the table.
TEST_F(MapActionEngine, ResultsByExpirationModeAndStatus)
{
    struct result_case
    {
        // Bit 0x01 is added by the engine once the action has executed, 0x02 is the procedure's
        // success. For 0x03 the procedure therefore returns 0x02.
        int16_t status;
        // Bit 0x04 ends the action in every mode, as the rows 0x05 and 0x07 show. Without it the
        // mode decides: mode 3 survives the first three rows, mode 4 ends on 0x01 but not on 0x03.
        bool    kept[6]; // by expiration mode 0-5
    };
    // Status 0 comes from an inhibited trigger; the others from the procedure.
    const result_case cases[] = {
        {0x00, {false, true, true, true, true, false}},
        {0x01, {false, false, true, true, false, false}},
        {0x03, {false, false, false, true, true, false}},
        {0x05, {false, false, false, false, false, false}},
        {0x07, {false, false, false, false, false, false}},
    };
    for (const result_case& test : cases)
        for (int16_t mode = 0; mode < 6; mode++) {
            // Empties the map, so that neither the flags nor the lists of the previous pair can
            // influence this one.
            initialize_map_actions_for_new_map();
            // Marked as succeeded but never activated, so it inhibits the other action without
            // running itself.
            const int16_t blocker = make_action(map_action_flag_succeeded);
            const int16_t action = make_action(map_action_flag_initially_active, mode);
            if (test.status == 0)
                add_list(action, 'inhi', {blocker});
            // Bit 0x01 is masked out because the engine has to supply it; 0x07 becomes 0x06 here.
            test_body = [&](int16_t) { return int16_t(test.status & ~0x01); };
            pass_at(0);
            SCOPED_TRACE(testing::Message() << "status " << test.status << " mode " << mode);
            EXPECT_EQ(has(action, map_action_flag_active), test.kept[mode]);
            // Success needs both bits, executed and succeeded. Status 0x07 gives it even though
            // the action is no longer active, while 0x05 does not.
            EXPECT_EQ(has(action, map_action_flag_succeeded), (test.status & 0x03) == 0x03);
        }
}

TEST_F(MapActionEngine, PassRunsDueActionsEvery32Ticks)
{
    const int16_t action = make_action(map_action_flag_initially_active);
    // Only the repeat flag is cleared. The activation flag stays, so the first run comes at once
    // and the delay of 64 counts from there.
    get_map_action(action)->flags &= ~uint32_t{map_action_flag_no_delay_on_repeat};
    get_map_action(action)->delay = 64;
    pass_at(5); // not a pass
    EXPECT_FALSE(has(action, map_action_flag_active));
    pass_at(0); // activates and runs (no delay on activation)
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(get_map_action(action)->next_trigger_tick, 64);
    // The next trigger tick is 0 + 64 = 64, so the pass at 32 finds the action not yet due.
    pass_at(32);
    EXPECT_EQ(runs.size(), 1u);
    pass_at(64); // due exactly at the pass
    EXPECT_EQ(runs.size(), 2u);
}

// In the background game a pass still activates the initially active actions but runs no
// procedure.
TEST_F(MapActionEngine, PassOrderAndTheBackgroundGame)
{
    set_stand_in_observer_for_testing(keep_stand_in_call);
    set_team_count_for_testing(3);
    current_game_data->game_mode = game_mode_background;
    const int16_t action = make_action(map_action_flag_initially_active);
    // 64 and 96 are multiples of 32, so these are real passes and the empty runs come from the
    // game mode, not from the time.
    pass_at(64);
    EXPECT_TRUE(has(action, map_action_flag_active));
    EXPECT_TRUE(runs.empty());
    // The groups and the attack AI it runs are real: no stand-in is reached
    // (the team it hands the attack AI is tested with units there).
    EXPECT_TRUE(stand_in_calls.empty());
    set_team_count_for_testing(0);
    pass_at(96);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(stand_in_calls.empty());
}

TEST_F(MapActionEngine, ActionCreatedByAProcedureRunsInTheSamePass)
{
    const int16_t first = make_action(map_action_flag_initially_active);
    test_body = [&](int16_t index) {
        // The run is counted before the body is called, so the size is 1 during the first run only
        // and just one action is created. It is activated without delay and is thus due at the
        // time of the pass that is still going on.
        if (index == first && runs.size() == 1)
            activate_map_action(make_action());
        return int16_t(0);
    };
    pass_at(0);
    EXPECT_EQ(runs.size(), 2u);
}

// The random generator is shared game state, so an unneeded draw would change the numbers that
// come after it. The test reads the seed after each call without variance or delay to see that it
// has not moved.
TEST_F(MapActionEngine, SchedulingDrawsOnlyForVariance)
{
    const int16_t action = make_action();
    map_action*   record = get_map_action(action);
    // Clears the no-delay flags the action was made with, so that delay and variance take part.
    record->flags = 0;
    record->delay = 100;
    record->variance = 30;
    current_game_data->game_time = 64;
    // The seed is set twice: the first draw tells the test which number the scheduler will get,
    // the second setting lets the scheduler draw that same number.
    set_random_seed(77);
    const int32_t r = global_random();
    set_random_seed(77);
    // The draw is scaled by the variance in 16.16 manner. A draw of 32768 would add 32768 * 30 /
    // 65536 = 15 ticks, giving 64 + 100 + 15 = 179.
    EXPECT_EQ(schedule_map_action(action, true), 64 + 100 + ((r * 30) >> 16));
    record->variance = 0;
    set_random_seed(77);
    EXPECT_EQ(schedule_map_action(action, false), 164);
    EXPECT_EQ(get_random_seed(), 77u); // no draw
    record->flags = map_action_flag_no_delay_on_repeat;
    record->variance = 30;
    // The second argument is false for a repeat, so the no-delay flag applies: the result is the
    // current time 64 and the variance of 30 is not drawn for.
    EXPECT_EQ(schedule_map_action(action, false), 64);
    EXPECT_EQ(get_random_seed(), 77u);
    // Far delays stay in the future instead of wrapping into the past.
    record->flags = 0;
    // 64 + 0x7fffffff already exceeds a 32-bit signed integer, and the variance can add more. The
    // result has to stop at 0x7fffffff; a wrapped sum would be negative and the action due at
    // once.
    record->delay = 0x7fffffff;
    record->variance = 0x7fffffff;
    EXPECT_EQ(schedule_map_action(action, true), 0x7fffffff);
}

// An action triggers those in its 'trsi' list before it runs its own procedure, and the nesting is
// limited to four.
TEST_F(MapActionEngine, TriggerChainNestsFourDeep)
{
    std::vector<int16_t> chain;
    for (int n = 0; n < 5; n++)
        chain.push_back(make_action());
    // Links each of the first four actions to the next, so chain[4] would be a fifth level.
    for (int n = 0; n < 4; n++)
        add_list(chain[n], 'trsi', {chain[n + 1]});
    // The outer trigger still reports that it executed, although the one for chain[4] was refused.
    EXPECT_EQ(trigger_map_action(chain[0]), 0x01);
    // The innermost action runs first: chain[3] is the fourth level and chain[4] is missing from
    // the list.
    EXPECT_EQ(runs, (std::vector<int16_t>{chain[3], chain[2], chain[1], chain[0]}));
    // A ring A -> B -> A: B's trigger refuses A, both run once.
    runs.clear();
    const int16_t a = make_action(), b = make_action();
    add_list(a, 'trsi', {b});
    add_list(b, 'trsi', {a});
    EXPECT_EQ(trigger_map_action(a), 0x01);
    EXPECT_EQ(runs.size(), 2u);
    // An index without an action is answered with status 0, not with an error.
    EXPECT_EQ(trigger_map_action(-1), 0);
}

TEST_F(MapActionEngine, InhibitorsAndPrerequisites)
{
    const int16_t yes = make_action(map_action_flag_succeeded);
    const int16_t no = make_action();
    struct test_case
    {
        // Each inner vector becomes one parameter, so an action can carry several 'inhi' or 'prer'
        // lists. One succeeded entry in any 'inhi' list inhibits, while each 'prer' list needs at
        // least one succeeded entry of its own.
        std::vector<std::vector<int16_t>> inhibitors, prerequisites;
        int16_t                           status;
        const char*                       reason; // list that runs: 'acin', 'acmp' or none
    };
    const test_case cases[] = {
        {{}, {}, 0x01, nullptr},
        {{{no}, {no, yes}}, {}, 0, "acin"}, // any succeeded inhibits
        {{{no}, {no}}, {}, 0x01, nullptr},
        {{}, {{yes}, {no}}, 0, "acmp"}, // each list must hold
        {{}, {{no, yes}, {yes}}, 0x01, nullptr},
        {{{-5}}, {}, 0x01, nullptr}, // unknown identifiers are skipped
    };
    for (const test_case& test : cases) {
        // New actions are made in each round, since the flags of the two reason actions would
        // otherwise carry over; yes and no are only read and can be shared.
        const int16_t action = make_action();
        const int16_t on_inhibit = make_action(), on_missing = make_action();
        for (const auto& list : test.inhibitors)
            add_list(action, 'inhi', list);
        for (const auto& list : test.prerequisites)
            add_list(action, 'prer', list);
        add_list(action, 'acin', {on_inhibit});
        add_list(action, 'acmp', {on_missing});
        EXPECT_EQ(trigger_map_action(action), test.status);
        // std::string can't be built from a null pointer, so a case without a reason gets a text
        // that equals neither name, and both actions must then stay inactive.
        const std::string reason = test.reason ? test.reason : "";
        EXPECT_EQ(has(on_inhibit, map_action_flag_active), reason == "acin");
        EXPECT_EQ(has(on_missing, map_action_flag_active), reason == "acmp");
    }
}

// The success, failure and error functions are called directly, so each set of lists is seen by
// itself, without a pass or an expiration mode in between.
TEST_F(MapActionEngine, ListsRunBeforeTheProcedureAndOnResults)
{
    const int16_t action = make_action();
    const int16_t before = make_action(), before_too = make_action();
    // The actions to be stopped start with the active flag set, otherwise their deactivation could
    // not be seen.
    const int16_t on_success = make_action(), to_stop = make_action(map_action_flag_active);
    const int16_t on_failure = make_action(), on_error = make_action();
    const int16_t stopped_on_error = make_action(map_action_flag_active);
    add_list(action, 'acot', {before});
    add_list(action, 'acoe', {before_too});
    add_list(action, 'acos', {on_success});
    add_list(action, 'deos', {to_stop});
    add_list(action, 'acof', {on_failure});
    add_list(action, 'acer', {on_error});
    add_list(action, 'deer', {stopped_on_error});
    test_body = [&](int16_t) {
        // Checked inside the procedure, as afterwards it could no longer be told whether the two
        // lists ran before it or after it.
        EXPECT_TRUE(has(before, map_action_flag_active) && has(before_too, map_action_flag_active));
        return int16_t(0);
    };
    trigger_map_action(action);
    map_action_succeeded(action);
    EXPECT_TRUE(has(on_success, map_action_flag_active));
    EXPECT_FALSE(has(to_stop, map_action_flag_active));
    map_action_failed(action);
    EXPECT_FALSE(has(action, map_action_flag_succeeded));
    EXPECT_TRUE(has(on_failure, map_action_flag_active));
    map_action_error(action);
    EXPECT_TRUE(has(on_error, map_action_flag_active));
    EXPECT_FALSE(has(stopped_on_error, map_action_flag_active));
    // With no list there is nothing to test, and the third argument comes back as the result.
    EXPECT_EQ(test_map_action_list(nullptr, 0, 0), 0);
    EXPECT_EQ(test_map_action_list(nullptr, 0, 1), 1);
}

TEST_F(MapActionEngine, OwnSuccessMarkIsClearedAndSetAgainFromTheStatus)
{
    const int16_t action = make_action(map_action_flag_initially_active);
    const int16_t on_success = make_action();
    add_list(action, 'acos', {on_success});
    int16_t answer = 0;
    test_body = [&](int16_t index) {
        // The procedure marks its own action as succeeded while it runs. The status it returns has
        // the last word: with 0 the mark is gone after the pass, with the succeeded bit it is set.
        map_action_succeeded(index);
        return answer;
    };
    pass_at(0);
    EXPECT_FALSE(has(action, map_action_flag_succeeded));
    answer = map_action_status_succeeded;
    pass_at(32);
    EXPECT_TRUE(has(action, map_action_flag_succeeded));
}

TEST_F(MapActionEngine, ActivationRules)
{
    const int16_t action = make_action();
    const int16_t listed = make_action();
    add_list(action, 'acoa', {listed});
    // With this flag cleared the delay counts from the activation, so the first trigger comes at 0
    // + 90.
    get_map_action(action)->flags &= ~uint32_t{map_action_flag_no_delay_on_activation};
    get_map_action(action)->delay = 90;
    activate_map_action(action);
    EXPECT_TRUE(has(action, map_action_flag_active | map_action_flag_has_been_activated));
    EXPECT_EQ(get_map_action(action)->next_trigger_tick, 90);
    // Switched off by hand, so that a second run of the 'acoa' list would show by switching it on
    // again.
    deactivate_map_action(listed);
    // A new schedule would give 32 + 90 = 122, which the check for 90 tells apart from the old
    // one.
    current_game_data->game_time = 32;
    activate_map_action(action); // already active: no lists, no new schedule
    EXPECT_FALSE(has(listed, map_action_flag_active));
    EXPECT_EQ(get_map_action(action)->next_trigger_tick, 90);

    const int16_t once = make_action(map_action_flag_activate_once);
    activate_map_action(once);
    deactivate_map_action(once);
    // The first activation left its mark in the record and deactivation does not remove it, so an
    // action with the activate-once flag stays off.
    activate_map_action(once);
    EXPECT_FALSE(has(once, map_action_flag_active));
}

// An action that lists itself, and two that list each other, would recurse without end if an
// action already being activated or deactivated ran its lists again.
TEST_F(MapActionEngine, SelfListingActivationsEnd)
{
    const int16_t a = make_action(), b = make_action();
    add_list(a, 'acoa', {a, b});
    activate_map_action(a);
    EXPECT_TRUE(has(a, map_action_flag_active));
    EXPECT_TRUE(has(b, map_action_flag_active));

    const int16_t c = make_action(map_action_flag_active), d = make_action(map_action_flag_active);
    add_list(c, 'deod', {d});
    add_list(d, 'deod', {c});
    deactivate_map_action(c);
    EXPECT_FALSE(has(c, map_action_flag_active));
    EXPECT_FALSE(has(d, map_action_flag_active));
}

// The procedure deletes its own action and a new one takes the same index. Neither the expiration
// nor the success of the old action may then be applied to that index, nor may its 'acos' list
// run.
TEST_F(MapActionEngine, ActionDeletedByItsProcedureIsLeftAlone)
{
    const int16_t action = make_action(map_action_flag_initially_active, map_action_expires_on_trigger);
    const int16_t on_success = make_action();
    add_list(action, 'acos', {on_success});
    int16_t replacement = -1;
    test_body = [&](int16_t index) {
        if (index != action)
            return int16_t(0);
        delete_map_action(index);
        // The replacement carries the flags that the follow-up work on the old action would
        // change, so such a change would show.
        replacement = make_action(map_action_flag_active | map_action_flag_fresh_activation);
        return int16_t(map_action_status_succeeded);
    };
    pass_at(0);
    // The checks below mean something only if the index was reused, so the test stops here if it
    // was not.
    ASSERT_EQ(replacement, action); // the freed slot was taken
    EXPECT_TRUE(has(replacement, map_action_flag_active | map_action_flag_fresh_activation));
    EXPECT_FALSE(has(replacement, map_action_flag_succeeded));
    EXPECT_FALSE(has(on_success, map_action_flag_active));
}

TEST_F(MapActionEngine, ActionsWithoutProcedureExecuteAsFailures)
{
    for (tag proc_tag : {NONE_TAG, tag('zzzz'), tag('prta')}) {
        const int16_t action = make_action(map_action_flag_succeeded, 3, proc_tag);
        // The action counts as executed, bit 0x01, but the succeeded bit 0x02 is absent.
        EXPECT_EQ(trigger_map_action(action), 0x01);
    }
}

TEST(ActionProcTable, EveryTagAnswersItsProcedure)
{
    // The order matters: positions 8 and 9, 'plmo' and 'plsc', share one procedure, and the checks
    // below refer to them by position.
    const char* tags[] = {"guar", "grou", "rout", "spup", "gene", "move", "atta", "plat",
                          "plmo", "plsc", "squa", "mung", "soun", "endg", "tuni", "ctrl",
                          "wand", "acli", "surr", "look", "obmo", "part", "snif", "goal",
                          "plan", "ngty", "pick", "lead", "obco", "legi", "geom", "moef",
                          "knot", "lock", "ambi", "foll", "mece", "sham", "suic", "mele",
                          "lpgr", "girl", "assa", "invi", "mean", "ligh", "dela", "moma",
                          "cdau", "anim", "miss", "plyc", "chic", "deer", "soar", "peas"};
    std::vector<map_action_proc> procedures;
    for (const char* text : tags) {
        map_action_proc procedure = get_action_proc(string_to_tag(text));
        EXPECT_NE(procedure, nullptr) << text;
        // Stored even when null, so that the positions stay in step with tags.
        procedures.push_back(procedure);
    }
    EXPECT_EQ(procedures[8], procedures[9]);
    // Compares each pair once, 56 * 55 / 2 = 1540 pairs, of which the shared one is left out.
    for (size_t n = 0; n < procedures.size(); n++)
        for (size_t m = n + 1; m < procedures.size(); m++)
            if (n != 8 || m != 9) {
                EXPECT_NE(procedures[n], procedures[m]) << tags[n] << " " << tags[m];
            }
    EXPECT_EQ(get_action_proc('acli'), action_list_action_proc);
    EXPECT_EQ(get_action_proc('snif'), sniff_action_proc);
    EXPECT_EQ(get_action_proc('prta'), nullptr);
}

// A duplicate tag ends the whole process, so the check runs in a forked child and the parent
// examines its exit code and its message.
TEST(ActionProcTable, DuplicateTagIsFatal)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Text still buffered at the fork would exist in both processes and could be written twice.
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        start_game_modules();
        // The two equal tags are not neighbours and one has no procedure, so the check must
        // compare all tags and look at the tag alone.
        const map_action_proc_definition table[] = {
            {'acli', action_list_action_proc}, {'snif', sniff_action_proc}, {'acli', nullptr}};
        verify_action_proc_table_for_testing(table, 3);
        // Reached only if the duplicate was accepted. _exit leaves without the exit handlers
        // inherited from the test program, and code 0 fails the check for 16.
        _exit(0);
    }
    // While the parent keeps its own write end open, read never reports the end of the data and
    // the loop would hang.
    close(pipe_ends[1]);
    std::string output;
    char        buffer[512];
    // The pipe is emptied before waiting, since a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, size_t(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 16) << output;
    EXPECT_NE(output.find("duplicate action tag 'acli'"), std::string::npos) << output;
}

TEST_F(MapActionEngine, ActionListProcedure)
{
    // Three targets; each case sets the list's flags and chances.
    struct acli_case
    {
        const char*          name;
        // Either flag limits the list to one target: 'only' takes the first that can still be
        // activated, 'rand' begins the search at a drawn position.
        bool                 only, random;
        std::vector<fixed>   chances;      // 'acch'
        std::vector<uint32_t> target_flags; // before
        uint16_t             seed;
        std::vector<bool>    activated;
        int16_t              status;
    };
    // With seed s the first draw decides a 'rand' start.
    auto first_draw = [](uint16_t seed) {
        set_random_seed(seed);
        return global_random();
    };
    // Together these flags describe an action that has used up its single activation, so the list
    // has to pass over it.
    const uint32_t spent = map_action_flag_activate_once | map_action_flag_has_been_activated;
    // The same draw the procedure will make from seed 5, reduced to one of the three positions;
    // the expected results are built from it and not written out.
    const int32_t  start = first_draw(5) % 3;
    std::vector<bool> from_start(3, false);
    from_start[size_t(start)] = true;
    std::vector<bool> after_spent(3, false);
    // The search goes on to the next position and wraps: from a start of 2 it reaches 0.
    after_spent[size_t((start + 1) % 3)] = true;
    std::vector<uint32_t> start_spent(3, 0);
    start_spent[size_t(start)] = spent;
    const acli_case cases[] = {
        {"all", false, false, {}, {0, 0, 0}, 5, {true, true, true}, 2},
        {"only", true, false, {}, {spent, 0, 0}, 5, {false, true, false}, 2},
        {"only, all spent", true, false, {}, {spent, spent, spent}, 5, {false, false, false}, 0},
        {"rand", false, true, {}, {0, 0, 0}, 5, from_start, 2},
        {"rand wraps past spent", false, true, {}, start_spent, 5, after_spent, 2},
        {"chances 1.0 and 0", false, false, {0x10000, 0, 0x10000}, {0, 0, 0}, 5, {true, false, true}, 2},
        {"chance count differs", false, false, {0, 0}, {0, 0, 0}, 5, {true, true, true}, 2},
    };
    for (const acli_case& test : cases) {
        SCOPED_TRACE(test.name);
        initialize_map_actions_for_new_map();
        const int16_t action = make_action(0, 3, 'acli');
        std::vector<int16_t> targets;
        for (uint32_t flags : test.target_flags)
            targets.push_back(make_action(flags));
        add_list(action, 'acti', targets);
        const uint8_t present = 1;
        if (test.only)
            add_parameter(action, 'only', map_action_parameter_flag, 1, &present);
        if (test.random)
            add_parameter(action, 'rand', map_action_parameter_flag, 1, &present);
        if (!test.chances.empty())
            add_parameter(action, 'acch', map_action_parameter_fixed, int16_t(test.chances.size()),
                          test.chances.data());
        // Set directly before the call, because any draw in between would move the start away from
        // the one predicted above.
        set_random_seed(test.seed);
        // The procedure is called without the engine, so bit 0x01 is missing: 2 means a target was
        // activated and 0 that none could be.
        EXPECT_EQ(action_list_action_proc(action), test.status);
        for (size_t n = 0; n < targets.size(); n++)
            EXPECT_EQ(has(targets[n], map_action_flag_active), test.activated[n]) << n;
    }
}

TEST_F(MapActionEngine, ActionListDeactivatesAndSkipsUnknowns)
{
    const int16_t action = make_action(0, 3, 'acli');
    EXPECT_EQ(action_list_action_proc(action), 0); // nothing listed
    const int16_t kept = make_action(map_action_flag_active);
    const int16_t stopped = make_action(map_action_flag_active);
    add_list(action, 'deac', {kept, stopped, -3});
    // Chances belong to the identifiers by position, and the unknown -3 needs one too, as a
    // differing count would make the list ignore them. The 0 keeps the first action active.
    const fixed chances[] = {0, 0x10000, 0x10000};
    add_parameter(action, 'dech', map_action_parameter_fixed, 3, chances);
    EXPECT_EQ(action_list_action_proc(action), 2);
    EXPECT_TRUE(has(kept, map_action_flag_active));
    EXPECT_FALSE(has(stopped, map_action_flag_active));
    // A list of 40 identifiers: the first 32 are read.
    const int16_t big = make_action(0, 3, 'acli');
    std::vector<int16_t> listed;
    for (int n = 0; n < 40; n++)
        listed.push_back(make_action());
    add_list(big, 'acti', listed);
    EXPECT_EQ(action_list_action_proc(big), 2);
    // Index 31 is the last identifier read and 32 the first left out.
    EXPECT_TRUE(has(listed[31], map_action_flag_active));
    EXPECT_FALSE(has(listed[32], map_action_flag_active));
}

TEST_F(MapActionEngine, SniffProcedureNeedsACase)
{
    const int16_t action = make_action(0, 3, 'snif');
    EXPECT_EQ(sniff_action_proc(action), 0);
    const int32_t code = 52;
    add_parameter(action, 'case', map_action_parameter_integer, 1, &code);
    EXPECT_EQ(sniff_action_proc(action), 0);
}

} // namespace
} // namespace map_action_engine_file
