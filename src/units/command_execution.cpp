#include "units/command_execution.h"

#include "base/stand_ins.h"

void handle_general_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_general_command");
}

void handle_movement_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_movement_command");
}

void handle_attack_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_attack_command");
}

void handle_attack_location_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_attack_location_command");
}

void handle_pick_up_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_pick_up_command");
}

void handle_rename_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_rename_command");
}

void handle_rotation_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_rotation_command");
}

void handle_player_left_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_player_left_command");
}

void handle_chat_message_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_chat_message_command");
}

void handle_detach_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_detach_command");
}

void handle_unit_trading_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_unit_trading_command");
}

void handle_overhead_map_drawing_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_overhead_map_drawing_command");
}

void handle_alliance_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_alliance_command");
}

void handle_unit_group_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_unit_group_command");
}

void handle_formation_settings_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_formation_settings_command");
}
