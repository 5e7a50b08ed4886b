// Command execution: what each unit command does when it comes due, on every
// machine at the same tick. The dispatcher of monster_commands calls these
// handlers with the command and its issuer (-1 for a command from the queue).
#pragma once

#include <cstdint>

#include "game/commands.h"

void handle_general_command(const command_header* command, int16_t issuer);
void handle_movement_command(const command_header* command, int16_t issuer);
void handle_attack_command(const command_header* command, int16_t issuer);
void handle_attack_location_command(const command_header* command, int16_t issuer);
void handle_pick_up_command(const command_header* command, int16_t issuer);
void handle_rename_command(const command_header* command, int16_t issuer);
void handle_rotation_command(const command_header* command, int16_t issuer);
void handle_player_left_command(const command_header* command, int16_t issuer);
void handle_chat_message_command(const command_header* command, int16_t issuer);
void handle_detach_command(const command_header* command, int16_t issuer);
void handle_unit_trading_command(const command_header* command, int16_t issuer);
void handle_overhead_map_drawing_command(const command_header* command, int16_t issuer);
void handle_alliance_command(const command_header* command, int16_t issuer);
void handle_unit_group_command(const command_header* command, int16_t issuer);
void handle_formation_settings_command(const command_header* command, int16_t issuer);
