/*
 * Holds one static watch and judges player input and commands against it. Once arm_sniff has
 * filled the watch, key codes are judged in sniff_player_input, which only issues a verdict
 * command, and command codes in sniff_command, which acts at once. Both ways end in apply_match or
 * run_repeat_check, the key path by way of handle_sniff_command when its verdict command runs.
 * Commands are judged only after initialize_sniffing has made the copy buffer; without it
 * sniff_command lets everything through.
 */
#include "scripting/sniffing.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "game/game_data.h"
#include "game/recording.h"
#include "scripting/map_actions.h"
#include "units/monster_commands.h"

static const char* const sniffing_source = "scripting/sniffing";

// Room for the copy of the command being judged.
constexpr int32_t command_copy_size = 4096;

constexpr int32_t first_input_code = 50, last_input_code = 55;
constexpr int32_t first_command_code = 100, last_command_code = 162;

static sniff_watch watch = {};
static uint8_t*    command_copy = nullptr;

const sniff_watch* get_sniff_watch()
{
    return &watch;
}

static int32_t game_time()
{
    return current_game_data ? current_game_data->game_time : 0;
}

// With no game data the mode reads as a network game, which neither judging test below accepts, so
// the watch stays idle.
static int16_t game_mode()
{
    return current_game_data ? current_game_data->game_mode : int16_t{game_mode_network};
}

// The watch acts on the world from one machine's input: only where that
// machine alone decides (never in a network game), and in a replay only on
// what the film holds.
static bool watch_judges_snapshots()
{
    return game_mode() == game_mode_single_player || game_mode() == game_mode_background;
}

// Replays are judged for commands but not for snapshots: the film already holds the key verdicts
// as commands, and judging live keys would add verdicts the recorded game never had.
static bool watch_judges_commands()
{
    return watch_judges_snapshots() ||
           (game_mode() == game_mode_replay && replay_recorded_single_player());
}

static bool is_input_code(int32_t code)
{
    return code >= first_input_code && code <= last_input_code;
}

// The watch is reset before the early return, so a repeated call still clears it while keeping the
// buffer already allocated.
void initialize_sniffing()
{
    watch = {};
    if (command_copy)
        return;
    command_copy = static_cast<uint8_t*>(allocate_block(command_copy_size));
    if (!command_copy)
        report_error(error_out_of_memory, sniffing_source, __LINE__,
                     "couldn't allocate #%d bytes for command header", command_copy_size);
}

void dispose_sniffing()
{
    if (command_copy)
        free_block(command_copy);
    command_copy = nullptr;
    watch = {};
}

bool arm_sniff(const sniff_request* request)
{
    // Code 1 is answered on the spot and leaves the present watch untouched. The interface may
    // have no such procedure, which counts as a closed map.
    if (request->code == 1) {
        bool (*is_open)() = get_command_interface_procedures()->overhead_map_is_open;
        return is_open && is_open();
    }
    // Assigned rather than merged, so a match recorded for an earlier arming is forgotten and the
    // new action can be credited. Repeat checks start switched on for every arming.
    watch.flags = request->flags | sniff_watch_repeat_checks;
    watch.action_identifier = uint16_t(request->action_identifier);
    watch.code = request->code;
    watch.interval = request->interval;
    watch.variance = request->variance;
    watch.next_check = add_ticks_with_variance(game_time(), request->first_delay, 0);
    return false;
}

// The watch's state changes before the action's lists run, so that nothing
// they start can see the watch half changed.
static void apply_match()
{
    // Both values are taken before the watch changes. Only the first match finds the matched flag
    // clear, so a watch that stays armed goes on matching without crediting its action again.
    const bool credit = !(watch.flags & sniff_watch_matched);
    const int16_t action = find_map_action_by_identifier(watch.action_identifier);
    if (watch.flags & sniff_request_clears_on_match)
        watch.code = 0;
    if (!(watch.flags & sniff_request_keeps_repeats))
        watch.flags &= ~sniff_watch_repeat_checks;
    watch.flags |= sniff_watch_matched;
    if (credit)
        map_action_succeeded(action);
}

// The comparison is strict: with next_check at 100 the check is first due at time 101. A
// next_check of -1 is due at once.
static bool repeat_check_due()
{
    return (watch.flags & sniff_watch_repeat_checks) &&
           (watch.next_check == -1 || watch.next_check < game_time());
}

static void run_repeat_check()
{
    // The next time is set before the error lists run. If they arm a new watch, a later write here
    // would overwrite its first check time.
    watch.next_check = add_ticks_with_variance(game_time(), watch.interval, watch.variance);
    map_action_error(find_map_action_by_identifier(watch.action_identifier));
}

// ---- Snapshots ----

// The action flags each input code waits for, codes 50 to 55.
static const int16_t watched_input_flags[][2] = {
    {overhead_map_action, overhead_map_action}, {orbit_left_action, orbit_right_action},
    {move_forward_action, move_backward_action}, {turn_left_action, turn_right_action},
    {slide_left_action, slide_right_action},     {zoom_in_action, zoom_out_action}};

// Camera keys, the map and Escape, or a battle key; the mouse buttons alone,
// Escape's key code and the function keys do not count.
static bool counts_as_player_input(const input_snapshot* snapshot)
{
    // Relies on the camera actions being numbered without a break from orbit_left_action to
    // zoom_out_action; an unrelated action placed between them would count as player input.
    for (int16_t flag = orbit_left_action; flag <= zoom_out_action; flag++)
        if (test_action_flag(snapshot, flag))
            return true;
    return test_action_flag(snapshot, overhead_map_action) ||
           test_action_flag(snapshot, escape_action) ||
           snapshot->key_code >= number_of_program_key_codes;
}

// The verdict names the watch's code and action so that handle_sniff_command can tell whether the
// same watch still stands when the command runs.
static void hand_over_verdict(int16_t outcome)
{
    const sniff_command_data data = {outcome, int16_t(watch.code), watch.action_identifier, 0};
    issue_sniff_command(&data);
}

void sniff_player_input(input_snapshot* snapshot)
{
    // The code must be known to lie in 50 to 55 before it is used as an index into
    // watched_input_flags below.
    if (!watch_judges_snapshots() || !is_input_code(watch.code) ||
        !counts_as_player_input(snapshot))
        return;
    // Code 52 gives row 2, so either move_forward_action or move_backward_action is a match.
    const int16_t* flags = watched_input_flags[watch.code - first_input_code];
    // A match returns with the snapshot intact, so the awaited key still has its effect; other
    // player input falls through and is emptied.
    if (test_action_flag(snapshot, flags[0]) || test_action_flag(snapshot, flags[1])) {
        hand_over_verdict(sniff_outcome_match);
        return;
    }
    if (repeat_check_due())
        hand_over_verdict(sniff_outcome_repeat_check);
    *snapshot = {0, {0, 0}, 0, 0, -1, -1};
}

void handle_sniff_command(const command_header* command, int32_t)
{
    command_reader     reader;
    sniff_command_data data;
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, movement_data_codes, &data))
        return;
    if (!is_input_code(data.code) || data.code != watch.code ||
        data.action_identifier != watch.action_identifier)
        return;
    // Several snapshots may each issue a repeat check before the first one runs. Testing again
    // here lets the first move next_check on, and the rest then find nothing due.
    if (data.outcome == sniff_outcome_match)
        apply_match();
    else if (data.outcome == sniff_outcome_repeat_check && repeat_check_due())
        run_repeat_check();
}

// ---- Commands ----

enum command_verdict
{
    command_misses,
    command_matches,
    command_refused
};

static command_verdict verdict(bool matches)
{
    return matches ? command_matches : command_misses;
}

// Codes 100 to 104 stand for kinds 0 to 4, so code 102 matches kind 2. Code 109 is wider: a stop
// matches it here, and so does any readable movement or attack command in the judges below.
static command_verdict judge_general_command(int32_t code, command_reader* reader)
{
    general_command_data data;
    if (!read_command_data(reader, sizeof data, two_words_codes, &data))
        return command_refused;
    if (code == 109)
        return verdict(data.kind == general_command_stop);
    return verdict(code >= 100 && code <= 104 && data.kind == code - 100);
}

static command_verdict judge_movement_command(int32_t code, command_reader* reader)
{
    movement_command_data data;
    if (!read_command_data(reader, sizeof data, movement_data_codes, &data))
        return command_refused;
    // The formation number counts only when the flag is set, so codes 160 and 161 test both and
    // code 162 the flag alone.
    const bool in_formation = (data.flags & movement_flag_formation) != 0;
    switch (code) {
    case 105:
    case 109:
        return command_matches;
    case 160:
        return verdict(in_formation && data.formation == 2);
    case 161:
        return verdict(in_formation && data.formation == 8);
    case 162:
        return verdict(in_formation);
    default:
        return command_misses;
    }
}

// Codes 150 and 151 compare the attacker and target lists over the length of
// the shorter one.
static command_verdict judge_attack_command(int32_t code, command_reader* reader)
{
    attack_command_data data;
    if (!read_command_data(reader, sizeof data, one_word_codes, &data))
        return command_refused;
    if (code == 106 || code == 109)
        return command_matches;
    if (code < 150 || code > 152 || !(data.flags & attack_flag_special_ability))
        return command_misses;
    if (code == 152)
        return command_matches;
    // Both lists come from the one reader, attackers first, so the order of these calls must
    // follow the order in the command.
    command_unit_list attackers, targets;
    if (!read_command_unit_list(reader, &attackers) || !read_command_unit_list(reader, &targets))
        return command_refused;
    // Attackers 4, 7 and targets 4, 7, 9 are compared over two entries and found equal: code 150
    // matches and 151 misses. An empty list also compares equal.
    const int16_t shorter = std::min(attackers.count, targets.count);
    const bool    equal = std::equal(attackers.units, attackers.units + shorter, targets.units);
    return verdict(equal == (code == 150));
}

static command_verdict judge_command(int32_t code, const command_header* command)
{
    command_reader reader;
    if (!begin_reading_command(&reader, command))
        return command_refused;
    switch (command->type) {
    case monster_command_general:
        return judge_general_command(code, &reader);
    case monster_command_movement:
        return judge_movement_command(code, &reader);
    case monster_command_attack:
        return judge_attack_command(code, &reader);
    case monster_command_attack_location:
        return verdict(code == 107);
    case monster_command_pick_up:
        return verdict(code == 108);
    default:
        return command_misses;
    }
}

bool sniff_command(const command_header* command, int32_t length)
{
    if (!watch_judges_commands() || watch.code < first_command_code ||
        watch.code > last_command_code || !command_copy)
        return true;
    if (command->type == monster_command_empty || command->type == monster_command_sync_check)
        return true;
    // The size field comes from a film or the queue: the copy holds no more
    // than the bytes that are there, and the readers see the copy's length.
    const int32_t size = std::min({int32_t{command->size}, length, command_copy_size});
    // A size too small for a header, a negative one included, drops the command before anything is
    // copied.
    if (size < int32_t{sizeof(command_header)})
        return false;
    std::memcpy(command_copy, command, size_t(size));
    auto* copy = reinterpret_cast<command_header*>(command_copy);
    copy->size = int16_t(size);
    // A miss drops the command but may run the repeat check directly, as this is already inside
    // the tick. A refused command is dropped without one.
    switch (judge_command(watch.code, copy)) {
    case command_matches:
        apply_match();
        return true;
    case command_misses:
        if (repeat_check_due())
            run_repeat_check();
        return false;
    default:
        return false;
    }
}
