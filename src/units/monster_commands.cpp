#include "units/monster_commands.h"

#include "game/command_queues.h"
#include "game/game_data.h"
#include "game/players.h"
#include "game/tick_loop.h"
#include "units/command_execution.h"

static const byte_swap_code sync_check_data_codes[] = {
    _begin_bs_array, 1, _2byte, 2, _4byte, _4byte, _end_bs_array}; // zero, seed, tick

const byte_swap_definition sync_check_data_definition = {
    "sync check data", sizeof(sync_check_data), sync_check_data_codes};

typedef void (*monster_command_handler)(const command_header* command, int16_t issuer);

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
};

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

void handle_sync_check_command(const command_header* command, int16_t)
{
    const game_data* game = current_game_data;
    command_reader   reader;
    sync_check_data  data;
    if (!begin_reading_command(&reader, command) ||
        !read_command_data(&reader, sizeof data, sync_check_data_codes, &data))
        return;
    if (data.tick == game->sync_tick && data.seed != game->sync_seed &&
        !(game->runtime_flags & runtime_flag_out_of_sync))
        mark_game_out_of_sync();
}

// A command's player byte is signed, 255 (-1) meaning none; any other
// negative value or an index past the game's players names nobody.
static bool names_known_player(uint8_t player)
{
    int8_t index = static_cast<int8_t>(player);
    return index == -1 || (index >= 0 && index < get_player_count());
}

// The orders that move or fight, which wait for the planning phase to end.
static bool moves_or_fights(uint8_t type)
{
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

void execute_monster_commands(int32_t tick)
{
    while (const command_header* command = dequeue_incoming_command(tick)) {
        if (command->time != tick)
            mark_game_out_of_sync();
        if (!names_known_player(command->player))
            continue;
        if (current_game_data->end_state == end_state_planning && moves_or_fights(command->type))
            continue;
        if (command->type >= number_of_monster_command_types || !command_handlers[command->type])
            continue;
        command_handlers[command->type](command, -1);
    }
}
