/*
 * Turns orders into command buffers and runs them. An issuing function writes a header, a data
 * block and, where needed, unit lists, arrays or a string; a local player's command is then
 * queued, while another issuer's goes straight to its handler. On each tick the incoming queue is
 * drained, and what passes the tests is dispatched through a table indexed by type. Handlers must
 * read the parts in the order they were written, then turn unit identifiers back into indexes and
 * drop the units that may not obey. The codes used to write a part must be those used to read it.
 */
#include "units/monster_commands.h"

#include <cstdio>

#include "game/command_queues.h"
#include "game/game_data.h"
#include "game/players.h"
#include "game/tick_loop.h"
#include "scripting/sniffing.h"
#include "units/command_execution.h"
#include "units/formations.h"
#include "units/monsters.h"
#include "world/objects.h"

// The number after _begin_bs_array repeats the pattern; a later bare number passes over that many
// bytes unswapped. Here that gives 2 + 2 + 4 + 4 = 12 bytes, which must match
// sizeof(sync_check_data), so a changed field needs its code changed too.
static const byte_swap_code sync_check_data_codes[] = {
    _begin_bs_array, 1, _2byte, 2, _4byte, _4byte, _end_bs_array}; // zero, seed, tick

const byte_swap_definition sync_check_data_definition = {
    "sync check data", sizeof(sync_check_data), sync_check_data_codes};

// These tables describe layouts, not commands, so several commands share one: changing a table for
// one block changes the wire format of every other block sent with it.
const byte_swap_code one_word_codes[] = {_begin_bs_array, 1, _2byte, _end_bs_array};
const byte_swap_code two_words_codes[] = {_begin_bs_array, 1, _2byte, _2byte, _end_bs_array};
// Three swapped words and two untouched bytes, 8 in all; movement and sniff blocks both use it.
const byte_swap_code movement_data_codes[] = {
    _begin_bs_array, 1, _2byte, _2byte, _2byte, 2, _end_bs_array};
const byte_swap_code attack_location_codes[] = {
    _begin_bs_array, 1, _2byte, 2, _4byte, _4byte, _4byte, _end_bs_array};
const byte_swap_code skip_and_two_words_codes[] = {
    _begin_bs_array, 1, _2byte, 2, _2byte, _2byte, _end_bs_array};
const byte_swap_code rotation_data_codes[] = {
    _begin_bs_array, 1, _2byte, _2byte, _4byte, _4byte, _end_bs_array};
const byte_swap_code waypoint_codes[] = {_begin_bs_array, 1, _4byte, _4byte, _end_bs_array};
// Two single bytes have no byte order, so the whole point is passed over unswapped.
const byte_swap_code drawing_point_codes[] = {_begin_bs_array, 1, 2, _end_bs_array};

// The formation definition travels as one nested block.
static const byte_swap_code formation_settings_codes[] = {
    _begin_bs_array, 1, _begin_bs_array, 19, _2byte, _end_bs_array, 2, _end_bs_array};

// The issuer tells a handler on whose behalf it acts; the player who gave the order is in the
// header's player byte instead.
typedef void (*monster_command_handler)(const command_header* command, int32_t issuer);

// The handler of every command type; the empty command does nothing.
static const monster_command_handler command_handlers[number_of_monster_command_types] = {
    nullptr,                             // 0 empty
    handle_sync_check_command,           // 1
    handle_general_command,              // 2
    handle_movement_command,             // 3
    handle_attack_command,               // 4
    handle_attack_location_command,      // 5
    handle_pick_up_command,              // 6
    handle_rename_command,               // 7
    handle_rotation_command,             // 8
    handle_player_left_command,          // 9
    handle_chat_message_command,         // 10
    handle_detach_command,               // 11
    handle_unit_trading_command,         // 12
    handle_overhead_map_drawing_command, // 13
    handle_alliance_command,             // 14
    handle_unit_group_command,           // 15
    handle_formation_settings_command,   // 16
    handle_sniff_command,                // 17
};

// Records the seed and tick as they stand now, so it has to be built while both belong to the same
// moment. The result points into the caller's buffer and lasts no longer than that.
const command_header* build_sync_check_command(command_buffer* buffer)
{
    const game_data* game = current_game_data;
    sync_check_data  data = {0, 0, game->sync_seed, game->sync_tick};
    command_builder  builder;
    begin_command(&builder, buffer, monster_command_sync_check);
    append_command_data(&builder, sizeof data, &data, sync_check_data_codes);
    return &buffer->header;
}

void issue_sync_check_command()
{
    command_buffer buffer;
    enqueue_outgoing_command(build_sync_check_command(&buffer));
}

// Compares a received seed with this machine's own. A block that cannot be read is ignored and
// leaves the game's state alone.
void handle_sync_check_command(const command_header* command, int32_t)
{
    const game_data* game = current_game_data;
    command_reader   reader;
    sync_check_data  data;
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, sync_check_data_codes, &data))
        return;
    // Seeds can be compared for the same tick alone: a check made at tick 500 and handled at tick
    // 501 proves nothing and is passed over. The flag test keeps a game already out of sync from
    // being marked again.
    if (data.tick == game->sync_tick && data.seed != game->sync_seed &&
        !(game->runtime_flags & runtime_flag_out_of_sync))
        mark_game_out_of_sync();
}

// A command's player byte is signed, 255 (-1) meaning none; any other
// negative value or an index past the game's players names nobody.
static bool names_known_player(uint8_t player)
{
    // With 4 players, bytes 0 to 3 pass and 4 fails; 255 becomes -1 and passes, while 200 becomes
    // -56 and fails.
    int8_t index = static_cast<int8_t>(player);
    return index == -1 || (index >= 0 && index < get_player_count());
}

// The orders that move or fight, which wait for the planning phase to end.
static bool moves_or_fights(uint8_t type)
{
    // Types not listed, such as rename, detach, chat and unit trading, still run during planning.
    // A new command type that moves units or makes them fight has to be added here.
    switch (type) {
    case monster_command_general:
    case monster_command_movement:
    case monster_command_attack:
    case monster_command_attack_location:
    case monster_command_pick_up:
    case monster_command_rotation:
        return true;
    default:
        return false;
    }
}

static monster_command_observer command_observer = nullptr;

// Null turns observing off.
void set_monster_command_observer_for_testing(monster_command_observer observer)
{
    command_observer = observer;
}

// Every command that reaches its handler passes here.
static void run_command_handler(const command_header* command, int32_t issuer)
{
    // The observer comes first, so it sees the game before the command has changed it.
    if (command_observer)
        command_observer(command, issuer);
    // The type indexes the table directly, so it must already be below
    // number_of_monster_command_types; execute_monster_commands tests this before calling.
    if (monster_command_handler handler = command_handlers[command->type])
        handler(command, issuer);
}

// Drains the queue for this tick until it yields no more. Each test that fails drops that one
// command and goes on with the next, so one bad command does not hold up the rest.
void execute_monster_commands(int32_t tick)
{
    while (const command_header* command = dequeue_incoming_command(tick)) {
        // A command stamped 120 but taken at tick 121 marks the game out of sync, yet it still
        // goes through the tests below and may run.
        if (command->time != tick)
            mark_game_out_of_sync();
        if (!names_known_player(command->player))
            continue;
        // The command has already left the queue, so skipping it here discards it; it is not tried
        // again once planning ends.
        if (current_game_data->end_state == end_state_planning && moves_or_fights(command->type))
            continue;
        // The range test must come before the table lookup, since the type comes from the command
        // itself. Type 0 stops here too, its entry being null.
        if (command->type >= number_of_monster_command_types || !command_handlers[command->type])
            continue;
        // The watch's verdicts are one machine's own: a peer never sends one.
        if (command->type == monster_command_sniff &&
            current_game_data->game_mode == game_mode_network)
            continue;
        // The watch judges a command when it runs, so that a replay drops
        // the same commands the game did.
        if (command->type != monster_command_sniff && !sniff_command(command, command->size))
            continue;
        // Everything from the queue runs under the local player issuer, whichever player sent it.
        // Handlers therefore take it as a player's order and check ownership against the header's
        // player.
        run_command_handler(command, command_issuer_local_player);
    }
}

// Building and issuing.

// A command of the local player waits for its stamp on the outgoing queue;
// any other issuer's runs here and now.
static void issue_command(command_buffer* buffer, int32_t issuer)
{
    // The direct path skips the tests of execute_monster_commands: an order from another issuer
    // runs even during planning and is not judged by sniff_command. Its handler has finished when
    // this returns.
    if (issuer == command_issuer_local_player)
        enqueue_outgoing_command(&buffer->header);
    else
        run_command_handler(&buffer->header, issuer);
}

// The units in use among the first 30 indexes, as identifiers.
static bool append_unit_list(command_builder* builder, int16_t count, const int16_t* units)
{
    // The array holds maximum_command_units entries, so the count is limited before the conversion
    // fills it: -3 becomes 0, and 45 becomes 30. The conversion's own count then replaces it, so
    // that units left out do not leave stale entries in the list.
    int16_t identifiers[maximum_command_units];
    int16_t taken = count < 0 ? 0 : count > maximum_command_units ? maximum_command_units : count;
    taken = monster_indexes_to_identifiers(units, identifiers, taken);
    return append_command_array(builder, taken, sizeof(int16_t), identifiers, one_word_codes);
}

// Starts a command with its block and its unit list; false when it must be
// dropped.
static bool begin_unit_command(command_builder* builder, command_buffer* buffer, uint8_t type,
                               int16_t size, const void* data, const byte_swap_code* codes,
                               int16_t count, const int16_t* units)
{
    // The block goes first and the units second, and a failed step stops the rest. After false the
    // buffer holds an incomplete command and must not be issued.
    begin_command(builder, buffer, type);
    return append_command_data(builder, size, data, codes) &&
           append_unit_list(builder, count, units);
}

// A command of one block and one unit list.
static void issue_unit_command(int32_t issuer, uint8_t type, int16_t size, const void* data,
                               const byte_swap_code* codes, int16_t count, const int16_t* units)
{
    // A command that does not fit together is dropped without notice, as the caller gets no
    // result.
    command_buffer  buffer;
    command_builder builder;
    if (begin_unit_command(&builder, &buffer, type, size, data, codes, count, units))
        issue_command(&buffer, issuer);
}

void issue_general_command(int32_t issuer, const general_command_data* data, int16_t count,
                           const int16_t* units)
{
    issue_unit_command(issuer, monster_command_general, sizeof *data, data, two_words_codes,
                       count, units);
}

void issue_movement_command(int32_t issuer, const movement_command_data* data, int16_t count,
                            const int16_t* units, int16_t waypoint_count,
                            const world_point2d* waypoints)
{
    command_buffer  buffer;
    command_builder builder;
    // A path that is too long loses its last waypoints; the command still goes out with the first
    // ones.
    int16_t taken = waypoint_count > maximum_command_waypoints ? maximum_command_waypoints
                                                               : waypoint_count;
    if (begin_unit_command(&builder, &buffer, monster_command_movement, sizeof *data, data,
                           movement_data_codes, count, units) &&
        append_command_array(&builder, taken, sizeof(world_point2d), waypoints, waypoint_codes))
        issue_command(&buffer, issuer);
}

// Both lists have the same format, so their order alone tells attackers from targets. Each is
// limited to maximum_command_units separately.
void issue_attack_command(int32_t issuer, const attack_command_data* data,
                          int16_t attacker_count, const int16_t* attackers,
                          int16_t target_count, const int16_t* targets)
{
    command_buffer  buffer;
    command_builder builder;
    if (begin_unit_command(&builder, &buffer, monster_command_attack, sizeof *data, data,
                           one_word_codes, attacker_count, attackers) &&
        append_unit_list(&builder, target_count, targets))
        issue_command(&buffer, issuer);
}

void issue_attack_location_command(int32_t issuer, const attack_location_command_data* data,
                                   int16_t count, const int16_t* units)
{
    issue_unit_command(issuer, monster_command_attack_location, sizeof *data, data,
                       attack_location_codes, count, units);
}

void issue_pick_up_command(int32_t issuer, const pick_up_command_data* data, int16_t count,
                           const int16_t* units)
{
    issue_unit_command(issuer, monster_command_pick_up, sizeof *data, data,
                       skip_and_two_words_codes, count, units);
}

// The units are given as indexes and travel as identifiers; the name follows them as the last
// part.
void issue_rename_command(int32_t issuer, const rename_command_data* data, int16_t count,
                          const int16_t* units, const char* name)
{
    command_buffer  buffer;
    command_builder builder;
    if (begin_unit_command(&builder, &buffer, monster_command_rename, sizeof *data, data,
                           one_word_codes, count, units) &&
        append_command_string(&builder, name, maximum_rename_length))
        issue_command(&buffer, issuer);
}

void issue_rotation_command(int32_t issuer, const rotation_command_data* data, int16_t count,
                            const int16_t* units)
{
    issue_unit_command(issuer, monster_command_rotation, sizeof *data, data, rotation_data_codes,
                       count, units);
}

void issue_detach_command(int32_t issuer, const detach_command_data* data, int16_t count,
                          const int16_t* units)
{
    issue_unit_command(issuer, monster_command_detach, sizeof *data, data, two_words_codes, count,
                       units);
}

// A command of one block alone.
static void issue_block_command(int32_t issuer, uint8_t type, int16_t size, const void* data,
                                const byte_swap_code* codes)
{
    command_buffer  buffer;
    command_builder builder;
    begin_command(&builder, &buffer, type);
    if (append_command_data(&builder, size, data, codes))
        issue_command(&buffer, issuer);
}

void issue_alliance_command(int32_t issuer, const alliance_command_data* data)
{
    issue_block_command(issuer, monster_command_alliance, sizeof *data, data,
                        skip_and_two_words_codes);
}

// The whole definition is sent, not a reference to one: the codes cover 19 * 2 + 2 = 40 bytes.
void issue_formation_settings_command(int32_t issuer, const formation_definition* definition)
{
    issue_block_command(issuer, monster_command_formation_settings, sizeof *definition,
                        definition, formation_settings_codes);
}

// Always queued, never run at once. In a network game execute_monster_commands discards it on
// arrival; elsewhere it runs without being judged by sniff_command itself.
void issue_sniff_command(const sniff_command_data* data)
{
    issue_block_command(command_issuer_local_player, monster_command_sniff, sizeof *data, data,
                        movement_data_codes);
}

// There is no issuer to choose: chat goes through the queue like any order of the local player.
void issue_chat_message_command(const chat_message_command_data* data, const char* text)
{
    command_buffer  buffer;
    command_builder builder;
    begin_command(&builder, &buffer, monster_command_chat_message);
    if (append_command_data(&builder, sizeof *data, data, one_word_codes) &&
        append_command_string(&builder, text, maximum_chat_message_length))
        issue_command(&buffer, command_issuer_local_player);
}

// A command of one block and one counted array, always queued.
static void issue_array_command(uint8_t type, int16_t size, const void* data,
                                const byte_swap_code* codes, int16_t count, int16_t element_size,
                                const void* elements, const byte_swap_code* element_codes)
{
    // The count is passed on as given, with no limit applied here; if the array is refused, the
    // whole command is dropped.
    command_buffer  buffer;
    command_builder builder;
    begin_command(&builder, &buffer, type);
    if (append_command_data(&builder, size, data, codes) &&
        append_command_array(&builder, count, element_size, elements, element_codes))
        issue_command(&buffer, command_issuer_local_player);
}

void issue_overhead_map_drawing_command(const overhead_map_drawing_command_data* data,
                                        int16_t count, const overhead_map_point* points)
{
    issue_array_command(monster_command_overhead_map_drawing, sizeof *data, data, one_word_codes,
                        count, sizeof(overhead_map_point), points, drawing_point_codes);
}

// Takes identifiers, unlike the unit orders above, which take indexes and convert them. Passing
// indexes here would send them unconverted.
void issue_unit_group_command(const unit_group_command_data* data, int16_t count,
                              const int16_t* identifiers)
{
    issue_array_command(monster_command_unit_group, sizeof *data, data, two_words_codes, count,
                        sizeof(int16_t), identifiers, one_word_codes);
}

// The values are sent as plain words with no conversion, so any unit among them must already be in
// the form the handler expects.
void issue_unit_trading_command(const unit_trading_command_data* data, int16_t count,
                                const int16_t* values)
{
    issue_array_command(monster_command_unit_trading, sizeof *data, data, one_word_codes, count,
                        sizeof(int16_t), values, one_word_codes);
}

// Builds a command of a header alone and leaves the sending to the caller. Player and time are set
// after begin_command so that these values stand, with the time taken from real_ticks and not from
// sync_tick.
static const command_header* build_real_time_command(command_buffer* buffer, uint8_t type,
                                                     uint8_t player)
{
    command_builder builder;
    begin_command(&builder, buffer, type);
    buffer->header.player = player;
    buffer->header.time = current_game_data->real_ticks;
    return &buffer->header;
}

const command_header* build_empty_command(command_buffer* buffer)
{
    return build_real_time_command(buffer, monster_command_empty, command_player_none);
}

// The player is cut to a byte: 3 stays 3, and -1 becomes 255, which reads back as none.
const command_header* build_player_left_command(command_buffer* buffer, int16_t player)
{
    return build_real_time_command(buffer, monster_command_player_left,
                                   static_cast<uint8_t>(player));
}

// Reading unit lists.

bool read_command_unit_list(command_reader* reader, command_unit_list* list)
{
    // The list holds identifiers after this; take_command_monsters or take_orderable_monsters must
    // turn them into indexes before they are used as units. The maximum keeps a long list from
    // overrunning the array.
    return read_command_array(reader, &list->count, sizeof(int16_t), one_word_codes, list->units,
                              maximum_command_units);
}

// Converts in place, and the count may shrink. Call it once per list: a second call would take the
// indexes for identifiers.
int16_t take_command_monsters(command_unit_list* list)
{
    list->count = monster_identifiers_to_indexes(list->units, list->units, list->count);
    return list->count;
}

// Identifiers must become indexes before the filter can look the units up. The log comes last and
// so shows the units that will obey; a result of 0 means nobody is left to carry out the order.
int16_t take_orderable_monsters(const command_header* command, command_unit_list* list,
                                int32_t issuer, const char* name)
{
    take_command_monsters(list);
    list->count = filter_orderable_monsters(command, list->count, list->units, issuer);
    log_monster_command(command, list->units, list->count, name);
    return list->count;
}

// Second flags under which a unit obeys nobody: a running timed effect, panic.
static constexpr uint16_t unorderable_flags2 = monster_flag2_timed_effect | 0x4000;

// Keeps the units that may obey, packed at the front in their old order, and returns their number;
// entries past it are leftovers. It also changes the units themselves, setting the controlled flag
// and the credited issuer, so it is no mere query.
int16_t filter_orderable_monsters(const command_header* command, int16_t count, int16_t* units,
                                  int32_t issuer)
{
    const bool    from_player = issuer == command_issuer_local_player;
    const int16_t player = static_cast<int8_t>(command->player);
    // A captain may order the whole team: if player 2 is captain of team 1, units of player 2 and
    // all units of team 1 count as owned. The value -1 means no captaincy, and is tested below so
    // that a unit with team -1 does not match it.
    int16_t       captained_team = -1;
    if (from_player) {
        const player_data* data = get_player_data(player);
        if (data && data->team >= 0 && get_team_captain(data->team) == player)
            captained_team = data->team;
    }
    int16_t kept = 0;
    for (int16_t index = 0; index < count; index++) {
        monster_data* monster = get_monster(units[index]);
        if (!monster)
            continue;
        // This test applies to every issuer, so a script cannot order a panicked unit either.
        bool keep = !(monster->flags2 & unorderable_flags2);
        bool credit = true;
        if (from_player) {
            const bool owned = (player >= 0 && monster->player == player) ||
                               (captained_team != -1 && monster->team == captained_team);
            const bool passes = owned && !(monster->flags & monster_flag_not_orderable) &&
                                monster->action != monster_action_knocked_down;
            // Set even for a unit that its second flags keep out of the list, because the flag
            // depends on ownership and orderability alone.
            if (passes)
                monster->flags |= monster_flag_player_controlled;
            // A player's command must not reset the credits of units a
            // script may be waiting on.
            credit = passes;
            keep = keep && passes;
        }
        // Credit and obedience are separate. A script's order to a panicked unit records the
        // script as issuer although the unit is dropped; a player's order to somebody else's unit
        // leaves the old value in place.
        if (credit)
            monster->succeeded_action = issuer;
        // kept never exceeds index, so this write cannot overwrite a unit still to be examined.
        if (keep)
            units[kept++] = units[index];
    }
    return kept;
}

// The debug log.

static bool monster_command_debug = false;

// Starts with no procedures, so messages go nowhere until some are installed.
static command_interface_procedures interface_procedures = {};

// The structure is copied, so the caller need not keep it; null removes all procedures.
void set_command_interface_procedures(const command_interface_procedures* procedures)
{
    interface_procedures = procedures ? *procedures : command_interface_procedures{};
}

// Never null, but its members may be. It points at the live copy, which a later set call changes.
const command_interface_procedures* get_command_interface_procedures()
{
    return &interface_procedures;
}

void post_command_log_message(const char* text)
{
    if (interface_procedures.post_interface_message)
        interface_procedures.post_interface_message(0, text);
}

// Selection is read from the object's bars-drawn flag, and one such unit is enough. Units or
// objects that cannot be found are passed over.
static bool is_any_monster_selected(const int16_t* units, int16_t count)
{
    for (int16_t index = 0; index < count; index++) {
        const monster_data* monster = get_monster(units[index]);
        const object_data*  object = monster ? get_object(monster->object) : nullptr;
        if (object && (object->flags & object_flag_bars_drawn))
            return true;
    }
    return false;
}

void log_monster_command(const command_header* command, const int16_t* units, int16_t count,
                         const char* name)
{
    // The cheap tests come first, so the units are searched only in a replay with the log turned
    // on.
    if (!monster_command_debug || current_game_data->game_mode != game_mode_replay || count < 1 ||
        !is_any_monster_selected(units, count))
        return;
    // Time is printed in hexadecimal and the size with at least two digits: time 300, player 1,
    // type 3, size 8 gives "012c #1 #3 #08" and the name. The signed cast shows no player as -1,
    // and a long name is cut to fit.
    char line[256];
    std::snprintf(line, sizeof line, "%04x #%d #%d #%02d %s", static_cast<unsigned>(command->time),
                  static_cast<int8_t>(command->player), command->type, command->size, name);
    post_command_log_message(line);
}

// The new state is posted in any game mode, although the log itself writes during replays alone.
void toggle_monster_command_debug()
{
    monster_command_debug = !monster_command_debug;
    char line[64];
    std::snprintf(line, sizeof line, "monster command debug %s",
                  monster_command_debug ? "ON" : "OFF");
    post_command_log_message(line);
}
