// Unit commands: the types of the commands every machine applies on the same
// tick, the per-tick dispatcher that hands each command due to the handler of
// its type, and the synchronisation check that compares the random seed
// checkpoints of all machines. The tick loop calls the dispatcher and issues
// the checks; the handlers of the other types are in command_execution.
#pragma once

#include <cstdint>

#include "game/commands.h"

enum monster_command_type : uint8_t
{
    monster_command_empty                = 0,
    monster_command_sync_check           = 1,
    monster_command_general              = 2,
    monster_command_movement             = 3,
    monster_command_attack               = 4,
    monster_command_attack_location      = 5,
    monster_command_pick_up              = 6,
    monster_command_rename               = 7,
    monster_command_rotation             = 8,
    monster_command_player_left          = 9,
    monster_command_chat_message         = 10,
    monster_command_detach               = 11,
    monster_command_unit_trading         = 12,
    monster_command_overhead_map_drawing = 13,
    monster_command_alliance             = 14,
    monster_command_unit_group           = 15,
    monster_command_formation_settings   = 16,
    number_of_monster_command_types      = 17
};

// The payload of a sync check, 12 bytes big-endian: the seed checkpoint and
// the game time at which it was stored.
struct sync_check_data
{
    int16_t  zero;
    int16_t  reserved;
    uint32_t seed;
    int32_t  tick;
};
static_assert(sizeof(sync_check_data) == 12);

extern const byte_swap_definition sync_check_data_definition;

// Builds in buffer a sync check carrying game_data's seed checkpoint and its
// tick; answers the command.
const command_header* build_sync_check_command(command_buffer* buffer);

// Puts a new sync check on the outgoing queue (dropped when it is full).
void issue_sync_check_command();

// Runs, in queue order, every incoming command due at or before tick: one
// due earlier marks the game out of sync and still runs; commands of an
// unknown player or type, and orders that move or fight while the game is
// planning, are dropped.
void execute_monster_commands(int32_t tick);

// Type 1: marks the game out of sync when the command's checkpoint tick is
// the local one and its seed differs.
void handle_sync_check_command(const command_header* command, int16_t issuer);
