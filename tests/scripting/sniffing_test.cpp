// The trigger watch: which snapshots count and match, how a miss empties a
// snapshot, the verdicts that travel as type-17 commands, the codes table of
// commands, repeat checks, the games in which the watch judges at all, and
// commands whose bytes cannot be trusted.
#include "scripting/sniffing.h"

#include "base/world_math.h"
#include "game/command_queues.h"
#include "game/game_data.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "units/monster_commands.h"

#include "support/game_modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the watch with hand-built snapshots and command bytes and checks what passes, what is
// emptied or dropped, and which successes and errors are reported. The fixture arms the watch for
// one map action at game time 100. Input judgements leave as queued commands, so run_verdicts must
// dispatch them before a test looks at their effect, while sniff_command reports at once. Reports
// arrive through an observer and gather in this list, which tests clear between cases. Tests move
// the game time by hand to make repeat checks due.
std::vector<std::string> reports; // "succeeded" and "error", in order

void keep_report(const char*, const char* function)
{
    // The observer is handed the reporting function's name, and names other than these two are
    // ignored. An entry therefore shows that the function was called, not that an action was found
    // to receive the result.
    const std::string name = function;
    if (name == "map_action_succeeded")
        reports.push_back("succeeded");
    else if (name == "map_action_error")
        reports.push_back("error");
}

// A command from its type and big-endian payload bytes.
std::vector<uint8_t> command_bytes(uint8_t type, std::vector<uint8_t> payload)
{
    // The size field counts the header as well as the payload: six payload bytes after the 8-byte
    // header give 14. The header stays in host byte order and only the payload is big-endian. The
    // time stays 0, so callers that queue the command must stamp it.
    command_header header = {int16_t(sizeof(command_header) + payload.size()), type,
                             command_player_none, 0};
    std::vector<uint8_t> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Copies the bytes into a zeroed, full-size command buffer and passes their real count as the
// limit, so the bytes must fit a command_buffer. The result is true when the command may go on to
// its handler and false when it is dropped.
bool sniff_bytes(const std::vector<uint8_t>& bytes)
{
    command_buffer buffer = {};
    std::memcpy(buffer.bytes, bytes.data(), bytes.size());
    return sniff_command(&buffer.header, int32_t(bytes.size()));
}

class Sniffing : public testing::Test
{
  protected:
    int16_t action = -1;

    void SetUp() override
    {
        // The order matters: the action can be created only once map actions are set up for a new
        // map, and the reports are cleared before the observer goes in, so that each test starts
        // with an empty list. The fixed seed makes random draws repeatable, and game time 100 is
        // the base of every due time below.
        start_game_modules();
        set_random_seed(0x1234);
        initialize_map_actions();
        initialize_map_actions_for_new_map();
        initialize_sniffing();
        reset_command_queues();
        current_game_data->game_mode = game_mode_single_player;
        current_game_data->end_state = end_state_timed;
        current_game_data->game_time = 100;
        action = new_map_action(-1);
        reports.clear();
        set_map_action_report_observer_for_testing(keep_report);
    }
    void TearDown() override
    {
        // The observer goes first, so that nothing reported during disposal lands in the list. The
        // interface procedures are reset here because one test installs its own, which must not
        // stay for the next test.
        set_map_action_report_observer_for_testing(nullptr);
        set_command_interface_procedures(nullptr);
        dispose_sniffing();
        dispose_map_actions();
    }

    // Arms the watch for the fixture's action, replacing whatever it watched before. With the
    // defaults the first repeat check falls at 100 + 150 = 250, so tests that leave the game time
    // at 100 see no errors from misses. A false answer from arm_sniff is expected, as only the
    // overhead map request answers true.
    void arm(int32_t code, uint16_t flags = sniff_request_clears_on_match, int32_t first_delay = 150,
             int32_t interval = 150, int32_t variance = 0)
    {
        const sniff_request request = {flags, get_map_action_identifier(action), code,
                                       first_delay, interval, variance};
        EXPECT_FALSE(arm_sniff(&request));
    }

    // Runs the queued verdicts in the tick, as the tick loop stamps and
    // dispatches the local player's commands; answers their outcomes.
    static std::vector<int16_t> run_verdicts()
    {
        std::vector<int16_t> outcomes;
        // The outgoing queue is emptied completely before anything runs, so several verdicts for
        // the same watch execute in one tick, one after the other.
        while (const command_header* queued = dequeue_outgoing_command()) {
            command_buffer command = {};
            std::memcpy(command.bytes, queued, size_t(queued->size));
            command.header.time = current_game_data->game_time;
            EXPECT_EQ(command.header.type, monster_command_sniff);
            // The payload starts at byte 8 with the outcome as a big-endian 16-bit value, so byte
            // 9 is its low half, which is enough for these small values.
            outcomes.push_back(int16_t(command.bytes[9]));
            EXPECT_TRUE(enqueue_incoming_command(&command));
        }
        execute_monster_commands(current_game_data->game_time);
        return outcomes;
    }
};

// The mouse position and character are deliberately not what an emptied snapshot holds, so a test
// can tell the two apart by mouse_x alone: 10 means passed through, 0 means emptied. A key code of
// -1 stands for no key.
input_snapshot snapshot_with(std::vector<int16_t> flags, int16_t key_code = -1)
{
    input_snapshot snapshot = {77, {0, 0}, 10, 20, 'a', key_code};
    for (int16_t flag : flags)
        set_action_flag(&snapshot, flag);
    return snapshot;
}

TEST_F(Sniffing, SnapshotsCountMatchOrAreEmptied)
{
    enum expected
    {
        untouched, // not player input, or nothing watched
        matches,   // passes unchanged, a match verdict goes out
        emptied    // a miss: nothing of it reaches the handlers after the watch
    };
    // Codes 50 to 55 each accept their own group of actions, and any other counted input is a
    // miss. The orbit case also carries a mouse button, which does not count by itself but is
    // wiped with the rest of the snapshot. Cases left untouched must neither match nor be emptied.
    const struct
    {
        const char*          name;
        int32_t              code;
        std::vector<int16_t> flags;
        int16_t              key_code;
        expected             result;
    } cases[] = {
        {"forward under 52", 52, {move_forward_action}, -1, matches},
        {"backward under 52", 52, {move_backward_action}, -1, matches},
        {"orbit under 52", 52, {orbit_left_action, left_button_action}, -1, emptied},
        {"the overhead map under 50", 50, {overhead_map_action}, -1, matches},
        {"orbit right under 51", 51, {orbit_right_action}, -1, matches},
        {"turn right under 53", 53, {turn_right_action}, -1, matches},
        {"slide left under 54", 54, {slide_left_action}, -1, matches},
        {"zoom out under 55", 55, {zoom_out_action}, -1, matches},
        {"zoom in under 50", 50, {zoom_in_action}, -1, emptied},
        {"the escape flag counts", 52, {escape_action}, -1, emptied},
        {"a letter key counts", 52, {}, 40, emptied},
        {"mouse buttons alone do not count", 52, {left_button_action, right_press_action}, -1,
         untouched},
        {"the escape key code does not count", 52, {}, 0, untouched},
        {"function keys do not count", 52, {}, 15, untouched},
        {"a battle key flag alone does not count", 52, {stop_action}, -1, untouched},
        {"a command code ignores snapshots", 105, {orbit_left_action}, -1, untouched},
        {"code 0 watches nothing", 0, {orbit_left_action}, -1, untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the watch afresh, so that the matched flag or cleared code of the previous case
        // cannot affect this one.
        initialize_sniffing();
        arm(c.code);
        const input_snapshot before = snapshot_with(c.flags, c.key_code);
        input_snapshot       snapshot = before;
        sniff_player_input(&snapshot);
        // An emptied snapshot is not all zeros: the last two fields, the character and the key
        // code, become -1, since key code 0 is the escape key.
        const input_snapshot empty = {0, {0, 0}, 0, 0, -1, -1};
        const input_snapshot want = c.result == emptied ? empty : before;
        EXPECT_EQ(std::memcmp(&snapshot, &want, sizeof want), 0);
        // The watch itself has not changed until the verdict runs.
        EXPECT_EQ(get_sniff_watch()->flags, sniff_request_clears_on_match | sniff_watch_repeat_checks);
        // An emptied snapshot sends no verdict here because its repeat check is not due: the game
        // time is 100 and the check waits for 250. Only a match queues a command.
        EXPECT_EQ(run_verdicts(), c.result == matches ? std::vector<int16_t>{sniff_outcome_match}
                                                      : std::vector<int16_t>{});
        EXPECT_EQ(reports, c.result == matches ? std::vector<std::string>{"succeeded"}
                                               : std::vector<std::string>{});
        // Arming used the clears-on-match flag, so a match sets the code to 0 once its verdict has
        // run. A miss leaves the code in place and the watch goes on swallowing input.
        EXPECT_EQ(get_sniff_watch()->code, c.result == matches ? 0 : c.code);
        reports.clear();
    }
}

TEST_F(Sniffing, LaterMatchesWithoutClearingCreditOnce)
{
    // A match sets the matched flag and removes the repeat-check flag unless the request asked to
    // keep it. The code goes to 0 only with the clears-on-match flag.
    const struct
    {
        const char* name;
        uint16_t    flags;
        int32_t     code_after;
        int32_t     flags_after;
    } cases[] = {
        {"clears at the first match", sniff_request_clears_on_match, 0,
         sniff_request_clears_on_match | sniff_watch_matched},
        {"keeps watching", 0, 52, sniff_watch_matched},
        {"keeps watching and its repeat checks", sniff_request_keeps_repeats, 52,
         sniff_request_keeps_repeats | sniff_watch_matched | sniff_watch_repeat_checks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        arm(52, c.flags);
        // Three matching snapshots must give one success. When the first match clears the code,
        // the later snapshots are no longer watched; when the code stays, the matched flag is
        // already set and no second success is reported.
        for (int n = 0; n < 3; n++) {
            input_snapshot forward = snapshot_with({move_forward_action});
            sniff_player_input(&forward);
            run_verdicts();
        }
        EXPECT_EQ(reports, std::vector<std::string>{"succeeded"});
        EXPECT_EQ(get_sniff_watch()->code, c.code_after);
        EXPECT_EQ(get_sniff_watch()->flags, c.flags_after);
        // Misses are still swallowed while the code is kept.
        input_snapshot orbit = snapshot_with({orbit_left_action});
        sniff_player_input(&orbit);
        EXPECT_EQ(orbit.mouse_x, c.code_after ? 0 : 10);
    }
}

TEST_F(Sniffing, InputRepeatChecksComeDueAfterTheirTickAndRunOnce)
{
    // Armed at 100 with a first delay of 50, the check is set for 150. At 150 a miss still asks
    // for nothing; at 151 it does, because the time must have passed the mark.
    arm(52, sniff_request_clears_on_match, 50, 200, 0);
    const int32_t armed_at = current_game_data->game_time; // next check at 150
    EXPECT_EQ(get_sniff_watch()->next_check, armed_at + 50);
    current_game_data->game_time = armed_at + 50;
    input_snapshot orbit = snapshot_with({orbit_left_action});
    sniff_player_input(&orbit);
    EXPECT_EQ(run_verdicts(), std::vector<int16_t>{}); // due only after that tick
    current_game_data->game_time = armed_at + 51;
    // Two misses before the verdict runs: the second verdict finds the
    // check already made.
    for (int n = 0; n < 2; n++) {
        orbit = snapshot_with({orbit_left_action});
        sniff_player_input(&orbit);
    }
    // Both misses queue a verdict, since the watch does not change until one runs. The first
    // reports the error and moves the next check to 151 + 200 = 351; the second then finds the
    // check not due and does nothing.
    EXPECT_EQ(run_verdicts(), (std::vector<int16_t>{sniff_outcome_repeat_check,
                                                    sniff_outcome_repeat_check}));
    EXPECT_EQ(reports, std::vector<std::string>{"error"});
    // The interval counts from the tick in which the check ran, 151, and not from the planned 150,
    // so a late check pushes back the ones after it.
    EXPECT_EQ(get_sniff_watch()->next_check, armed_at + 51 + 200);
    // A variance draws once per check.
    arm(52, sniff_request_clears_on_match, 0, 100, 0x10000);
    current_game_data->game_time += 1;
    set_random_seed(7);
    // Takes the draw the watch is about to make, then the seed is set again so that the watch gets
    // the same number. With a variance of 0x10000 the 16-bit draw is added whole, which makes the
    // next check now + 100 + draw. A second draw anywhere on the way would break the equality.
    const uint16_t draw = global_random();
    set_random_seed(7);
    orbit = snapshot_with({orbit_left_action});
    sniff_player_input(&orbit);
    run_verdicts();
    EXPECT_EQ(get_sniff_watch()->next_check, current_game_data->game_time + 100 + draw);
}

TEST_F(Sniffing, CommandCodesTable)
{
    const std::vector<uint8_t> stop = {0, 0, 0, 0, 0, 0};    // kind 0, no units
    const std::vector<uint8_t> scatter = {0, 0, 0, 1, 0, 0}; // kind 1
    const std::vector<uint8_t> retreat = {0, 0, 0, 2, 0, 0};
    // Flags, formation, facing, reserved; no units, no waypoints.
    const std::vector<uint8_t> plain_move = {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    // Flag 8 says that a formation is given. The plain move above also holds formation 2 but lacks
    // the flag, so code 160 accepts this payload and refuses that one.
    const std::vector<uint8_t> formation_2 = {0, 8, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> formation_8 = {0, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    // Flags, then attackers and targets (counted identifiers).
    const std::vector<uint8_t> plain_attack = {0, 0, 0, 1, 0x80, 1, 0, 1, 0x80, 2};
    // Flag 2 marks the attacks that codes 150 to 152 look at. Here the attackers 0x8001 and 0x8002
    // both occur among the targets, and the extra target 0x8003 does not stop code 150 from
    // matching. In the next payload 0x8002 is missing from the targets, which suits code 151
    // instead.
    const std::vector<uint8_t> same_lists = {0, 2, 0, 2, 0x80, 1, 0x80, 2,
                                             0, 3, 0x80, 1, 0x80, 2, 0x80, 3};
    const std::vector<uint8_t> other_lists = {0, 2, 0, 2, 0x80, 1, 0x80, 2,
                                              0, 2, 0x80, 1, 0x80, 3};
    const std::vector<uint8_t> location = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> pick_up = {0, 0, 0, 0, 0, 5, 0x80, 5, 0, 0};
    const struct
    {
        int32_t              code;
        uint8_t              type;
        std::vector<uint8_t> payload;
        bool                 passes;
    } cases[] = {
        {100, monster_command_general, stop, true},
        {100, monster_command_general, scatter, false},
        {101, monster_command_general, scatter, true},
        {102, monster_command_general, retreat, true},
        {104, monster_command_general, retreat, false},
        {105, monster_command_movement, plain_move, true},
        {105, monster_command_attack, plain_attack, false},
        {106, monster_command_attack, plain_attack, true},
        {106, monster_command_movement, plain_move, false},
        {107, monster_command_attack_location, location, true},
        {108, monster_command_pick_up, pick_up, true},
        {108, monster_command_rename, {0, 0, 0, 0, 0}, false},
        {109, monster_command_general, stop, true},
        {109, monster_command_general, scatter, false},
        {109, monster_command_movement, plain_move, true},
        {109, monster_command_attack, plain_attack, true},
        {150, monster_command_attack, same_lists, true},
        {151, monster_command_attack, same_lists, false},
        {151, monster_command_attack, other_lists, true},
        {150, monster_command_attack, plain_attack, false}, // no flag 0x02
        {152, monster_command_attack, other_lists, true},
        {152, monster_command_attack, plain_attack, false},
        {160, monster_command_movement, formation_2, true},
        {160, monster_command_movement, plain_move, false}, // formation 2 but not given
        {161, monster_command_movement, formation_8, true},
        {161, monster_command_movement, formation_2, false},
        {162, monster_command_movement, formation_8, true},
        {162, monster_command_movement, plain_move, false},
        {130, monster_command_movement, plain_move, false}, // in the range, never matches
        {105, monster_command_empty, {}, true},
        {105, monster_command_sync_check, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {99, monster_command_rename, {0, 0, 0, 0, 0}, true},  // watches no command
        {163, monster_command_rename, {0, 0, 0, 0, 0}, true},
        {52, monster_command_rename, {0, 0, 0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " type " + std::to_string(c.type));
        reports.clear();
        arm(c.code);
        EXPECT_EQ(sniff_bytes(command_bytes(c.type, c.payload)), c.passes);
        // Passing and being credited differ. Codes outside 100 to 162 let commands through without
        // judging them, and the empty and sync-check commands pass under a command code without
        // counting as its match.
        const bool credited = c.passes && c.code >= 100 && c.code <= 162 && c.type > 1;
        EXPECT_EQ(reports, credited ? std::vector<std::string>{"succeeded"}
                                    : std::vector<std::string>{});
    }
}

TEST_F(Sniffing, CommandRepeatChecksRunOnMissesOnly)
{
    // No verdicts are dispatched in this test: for commands, sniff_command makes the check and the
    // report itself, so the list is read straight after each call.
    const std::vector<uint8_t> move = command_bytes(monster_command_movement,
                                                    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<uint8_t> stop = command_bytes(monster_command_general, {0, 0, 0, 0, 0, 0});
    arm(105, 0, 0, 30, 0); // next check now: due once the game time has passed it
    EXPECT_FALSE(sniff_bytes(stop));
    EXPECT_EQ(reports, std::vector<std::string>{});
    current_game_data->game_time += 1;
    // At time 101 the check set for 100 is due, so the first miss reports an error and sets the
    // next check to 131. The second miss in the same tick is dropped without another report.
    EXPECT_FALSE(sniff_bytes(stop));
    EXPECT_FALSE(sniff_bytes(stop));
    EXPECT_EQ(reports, std::vector<std::string>{"error"});
    EXPECT_EQ(get_sniff_watch()->next_check, current_game_data->game_time + 30);
    // Time 201 is well past the check at 131, yet the matching move reports only its success: a
    // match does not make up for an overdue check.
    current_game_data->game_time += 100;
    EXPECT_TRUE(sniff_bytes(move));
    EXPECT_EQ(reports, (std::vector<std::string>{"error", "succeeded"}));
    // After the match (without 'keep') misses are dropped without checks.
    EXPECT_FALSE(sniff_bytes(stop));
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(Sniffing, OnlyGamesOneMachineDecidesAreJudged)
{
    const std::vector<uint8_t> stop = command_bytes(monster_command_general, {0, 0, 0, 0, 0, 0});
    const struct
    {
        int16_t mode;
        bool    judged;
    } cases[] = {{game_mode_single_player, true},
                 {game_mode_background, true},
                 {game_mode_network, false},
                 {game_mode_replay, false}}; // a replay of no single-player film
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        current_game_data->game_mode = c.mode;
        arm(105);
        // In a mode that is not judged, the stop command passes although code 105 wants a move,
        // and the orbit snapshot below keeps its mouse position of 10.
        EXPECT_EQ(sniff_bytes(stop), !c.judged);
        arm(52);
        input_snapshot orbit = snapshot_with({orbit_left_action});
        sniff_player_input(&orbit);
        EXPECT_EQ(orbit.mouse_x, c.judged ? 0 : 10);
    }
}

TEST_F(Sniffing, TheDispatcherJudgesCommandsAndDropsVerdictsFromTheNetwork)
{
    const auto queue = [](const std::vector<uint8_t>& bytes) {
        command_buffer buffer = {};
        std::memcpy(buffer.bytes, bytes.data(), bytes.size());
        buffer.header.time = current_game_data->game_time;
        ASSERT_TRUE(enqueue_incoming_command(&buffer));
    };
    // Static, because a lambda without captures is needed to serve as a plain function pointer and
    // it can still reach this list.
    static std::vector<int> handled;
    set_monster_command_observer_for_testing(
        [](const command_header* command, int32_t) { handled.push_back(command->type); });
    arm(100);
    queue(command_bytes(monster_command_general, {0, 0, 0, 1, 0, 0}));        // scatter: dropped
    queue(command_bytes(monster_command_general, {0, 0, 0, 0, 0, 0}));        // stop: runs
    execute_monster_commands(current_game_data->game_time);
    // The observer sees only the stop: the scatter was dropped by the watch before it reached the
    // point where commands are observed.
    EXPECT_EQ(handled, std::vector<int>{monster_command_general});
    EXPECT_EQ(reports, std::vector<std::string>{"succeeded"});
    // A verdict in a network game's stream never runs.
    handled.clear();
    reports.clear();
    arm(52);
    current_game_data->game_mode = game_mode_network;
    // The payload is the outcome 0, code 52, action identifier 0x8000 and a reserved word. The
    // code fits the armed watch, but in network mode the dispatcher drops the command before the
    // observer or the watch sees it.
    queue(command_bytes(monster_command_sniff, {0, 0, 0, 52, 0x80, 0, 0, 0}));
    execute_monster_commands(current_game_data->game_time);
    EXPECT_EQ(handled, std::vector<int>{});
    EXPECT_EQ(get_sniff_watch()->flags & sniff_watch_matched, 0);
    // TearDown does not remove this observer, so the test must do it before it ends.
    set_monster_command_observer_for_testing(nullptr);
}

TEST_F(Sniffing, VerdictsTheWatchHasMovedPastDoNothing)
{
    // Read while the action still exists, because the verdict sent after its deletion has to carry
    // the same identifier.
    const uint16_t armed_by = get_map_action_identifier(action);
    const auto verdict = [](int16_t outcome, int16_t code, uint16_t identifier) {
        command_buffer  buffer;
        command_builder builder;
        begin_command(&builder, &buffer, monster_command_sniff);
        const sniff_command_data data = {outcome, code, identifier, 0};
        // A verdict is four 16-bit fields, the same layout as the start of a movement command, so
        // the movement codes serve to put it into big-endian order.
        EXPECT_TRUE(append_command_data(&builder, sizeof data, &data, movement_data_codes));
        handle_sniff_command(&buffer.header, -1);
    };
    arm(52, 0);
    // Each of these verdicts fails in one respect only: the code, the identifier, the due time
    // (100 against 250) or the outcome number. The watch must refuse each for that reason alone.
    verdict(sniff_outcome_match, 53, armed_by);                  // another code
    verdict(sniff_outcome_match, 52, uint16_t(armed_by + 1));   // another action
    verdict(sniff_outcome_repeat_check, 52, armed_by);          // not due yet
    verdict(7, 52, armed_by);                                   // no such outcome
    EXPECT_EQ(reports, std::vector<std::string>{});
    // A command code carried as a snapshot's verdict is refused.
    arm(105, 0);
    verdict(sniff_outcome_match, 105, armed_by);
    EXPECT_EQ(reports, std::vector<std::string>{});
    // The arming action deleted meanwhile: the watch moves on, nobody is
    // credited.
    arm(52);
    delete_map_action(action);
    verdict(sniff_outcome_match, 52, armed_by);
    EXPECT_EQ(get_sniff_watch()->code, 0);
    EXPECT_EQ(reports, std::vector<std::string>{"succeeded"}); // reported, found nothing
    // A verdict cut short is refused.
    arm(52);
    command_buffer short_verdict = {};
    // Size 10 is the 8-byte header and the outcome, with no code or identifier behind it. The code
    // still being 52 afterwards shows that the watch did not act on it.
    short_verdict.header = {10, monster_command_sniff, command_player_none, 0};
    handle_sniff_command(&short_verdict.header, -1);
    EXPECT_EQ(get_sniff_watch()->code, 52);
}

TEST_F(Sniffing, CommandsAreCopiedNoFurtherThanTheirBytes)
{
    arm(105);
    // The size field claims 0x7fff bytes where 20 lie: the copy takes the 20.
    std::vector<uint8_t> move = command_bytes(monster_command_movement,
                                              {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const int16_t claimed = 0x7fff;
    std::memcpy(move.data(), &claimed, sizeof claimed);
    // The vector is exactly 20 bytes long and the call passes that length, so a copy that trusted
    // the size field would read past the allocation and be caught by the address sanitizer.
    std::vector<uint8_t> exact(move.begin(), move.end()); // no slack behind it for ASan
    EXPECT_TRUE(sniff_command(reinterpret_cast<const command_header*>(exact.data()),
                              int32_t(exact.size())));
    // A movement block cut short cannot be read: dropped, and no check runs.
    arm(105, sniff_request_clears_on_match, 0);
    current_game_data->game_time += 5;
    // The payload has 3 bytes where a movement block starts with 8. The check set for 100 is
    // overdue at 105, but the list still holds only the earlier success, so an unreadable command
    // is dropped without counting as a miss.
    EXPECT_FALSE(sniff_bytes(command_bytes(monster_command_movement, {0, 8, 0})));
    EXPECT_EQ(reports, std::vector<std::string>{"succeeded"});
    // A size below the header's is dropped.
    std::vector<uint8_t> tiny = command_bytes(monster_command_movement, {});
    tiny[0] = 0;
    tiny[1] = 0;
    EXPECT_FALSE(sniff_command(reinterpret_cast<const command_header*>(tiny.data()), 8));
}

TEST_F(Sniffing, TheOverheadMapCodeAnswersAndLeavesTheWatch)
{
    arm(52, 0, 10);
    // A copy, not a pointer, because get_sniff_watch gives access to the live watch. The byte
    // comparison further down proves that a code 1 request changes nothing in it.
    const sniff_watch before = *get_sniff_watch();
    sniff_request map_request = {0, 0x8123, 1, 0, 0, 0};
    // Without interface procedures the map's state cannot be asked for, so the answer is false.
    // With them it follows overhead_map_is_open.
    EXPECT_FALSE(arm_sniff(&map_request)); // no interface installed
    static bool open = true;
    command_interface_procedures services = {};
    services.overhead_map_is_open = [] { return open; };
    set_command_interface_procedures(&services);
    EXPECT_TRUE(arm_sniff(&map_request));
    EXPECT_EQ(std::memcmp(get_sniff_watch(), &before, sizeof before), 0);

    // Through the procedure: 'case' 1 succeeds at once.
    const int16_t snif = new_map_action(-1);
    const int32_t code = 1;
    map_action_parameter_reference parameter;
    ASSERT_TRUE(new_map_action_parameter(&parameter, snif, 'case', map_action_parameter_integer));
    ASSERT_TRUE(append_map_action_parameter_elements(&parameter, 1, &code));
    // With the map open the procedure reports success in the same call. Once it is closed the
    // procedure returns 0, the same value it gives after arming a watch.
    EXPECT_EQ(sniff_action_proc(snif), map_action_status_succeeded);
    open = false;
    EXPECT_EQ(sniff_action_proc(snif), 0);
}

TEST_F(Sniffing, TheProcedureArmsTheWatchFromItsParameters)
{
    // In the flags, 0x01 is clears-on-match, 0x02 keeps the repeat checks and 0x08 says that
    // checks are running. No flag parameters give 0x09, while 'nclr' and 'keep' together give
    // 0x0A. The 'time' parameter is used only when it holds exactly two values, interval then
    // variance; any other count leaves 150 and 0.
    const struct
    {
        const char*          name;
        int32_t              code;
        std::vector<int32_t> time;
        bool                 nclr, keep;
        int32_t              flags, interval, variance;
    } cases[] = {
        {"defaults", 52, {}, false, false, 0x09, 150, 0},
        {"two timing values", 105, {300, 40}, true, true, 0x0A, 300, 40},
        {"one timing value keeps the defaults", 52, {300}, false, false, 0x09, 150, 0},
        {"three timing values keep the defaults", 52, {1, 2, 3}, false, false, 0x09, 150, 0},
        {"case 0", 0, {}, false, false, 0x09, 150, 0},
        {"case -5", -5, {}, false, false, 0x09, 150, 0},
        {"case 1000", 1000, {}, false, false, 0x09, 150, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int16_t snif = new_map_action(-1);
        // The assertions inside return only from this lambda, so a parameter that cannot be added
        // fails the test but does not stop the case.
        const auto add = [&](tag name, int16_t type, int16_t count, const void* data) {
            map_action_parameter_reference parameter;
            ASSERT_TRUE(new_map_action_parameter(&parameter, snif, name, type));
            ASSERT_TRUE(append_map_action_parameter_elements(&parameter, count, data));
        };
        const uint8_t flag = 1;
        add('case', map_action_parameter_integer, 1, &c.code);
        if (!c.time.empty())
            add('time', map_action_parameter_integer, int16_t(c.time.size()), c.time.data());
        if (c.nclr)
            add('nclr', map_action_parameter_flag, 1, &flag);
        if (c.keep)
            add('keep', map_action_parameter_flag, 1, &flag);
        EXPECT_EQ(sniff_action_proc(snif), 0);
        const sniff_watch* watch = get_sniff_watch();
        EXPECT_EQ(watch->code, c.code);
        EXPECT_EQ(watch->flags, c.flags);
        EXPECT_EQ(watch->action_identifier, get_map_action_identifier(snif));
        EXPECT_EQ(watch->interval, c.interval);
        EXPECT_EQ(watch->variance, c.variance);
        // The first check comes 150 ticks after arming in every case, also where 'time' sets the
        // interval to 300 and the variance to 40; those apply from the second check on.
        EXPECT_EQ(watch->next_check, current_game_data->game_time + 150);
        // Codes that watch nothing let everything through.
        if (c.code != 52 && c.code != 105) {
            // Codes 0, -5 and 1000 are stored as given but lie outside the ranges that are judged,
            // so a rename, which a code such as 105 would drop, passes, and so does the orbit
            // input.
            EXPECT_TRUE(sniff_bytes(command_bytes(monster_command_rename, {0, 0, 0, 0, 0})));
            input_snapshot orbit = snapshot_with({orbit_left_action});
            sniff_player_input(&orbit);
            EXPECT_EQ(orbit.mouse_x, 10);
        }
    }
}

} // namespace
