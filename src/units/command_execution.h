// Command execution: what each unit command does when it comes due, on every
// machine at the same tick. The dispatcher of monster_commands calls these
// handlers with the command and its issuer (-1 for a command from the queue).
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "game/commands.h"

void handle_general_command(const command_header* command, int32_t issuer);
void handle_movement_command(const command_header* command, int32_t issuer);
void handle_attack_command(const command_header* command, int32_t issuer);
void handle_attack_location_command(const command_header* command, int32_t issuer);
void handle_pick_up_command(const command_header* command, int32_t issuer);
void handle_rename_command(const command_header* command, int32_t issuer);
void handle_rotation_command(const command_header* command, int32_t issuer);
void handle_player_left_command(const command_header* command, int32_t issuer);
void handle_chat_message_command(const command_header* command, int32_t issuer);
void handle_detach_command(const command_header* command, int32_t issuer);
void handle_unit_trading_command(const command_header* command, int32_t issuer);
void handle_overhead_map_drawing_command(const command_header* command, int32_t issuer);
void handle_alliance_command(const command_header* command, int32_t issuer);
void handle_unit_group_command(const command_header* command, int32_t issuer);
void handle_formation_settings_command(const command_header* command, int32_t issuer);

struct world_point2d;
struct world_point3d;

// The order operations on one unit: each writes the unit's orders (flags,
// waypoints, target, pick-up object) and releases its object when held in
// place; the unit carries them out in its own update. A unit that does not
// exist is left alone.

// Up to 4 waypoints (more are not taken); movement flags: 0x01 loop, 0x02
// back and forth, 0x04 keep the target, 0x20 run. One waypoint where the
// unit stands changes nothing.
void set_monster_movement(int16_t unit, int16_t waypoint_count, const world_point2d* waypoints,
                          uint16_t movement_flags, angle final_facing);
// Attack flags: 0x01 ordered attack, 0x02 special ability, 0x04 only when
// not under a script's attack. Target -1 drops the target unit.
void set_monster_attack_target(int16_t unit, uint16_t attack_flags, int16_t target_unit);
// Attack-location flags: 0x01 special ability, 0x02 skip models.
void set_monster_attack_location(int16_t unit, const world_point3d* point,
                                 uint16_t attack_location_flags);
void set_monster_pick_up(int16_t unit, int16_t object_index, int16_t object_identifier);
// Copies at most 17 characters of the name and marks the name changed.
void rename_monster(int16_t unit, const char* name);

// Fixes the answer of the unit markers' pick-up test for the order tests; -1
// (the start) asks the real test.
void set_object_pick_up_flags_for_testing(int32_t flags);

// Group operations of the movement handler.

// Where each of count units stands at each waypoint and the facing each slot
// ends with: in formation (movement flag 0x08) the layout of every waypoint,
// else every unit keeps its offset from the group's centre. Points are
// clamped to the map.
struct movement_destinations
{
    world_point2d points[4][30]; // by waypoint, then slot
    angle         facings[30];
};

struct movement_command_data;

void compute_movement_destinations(const movement_command_data* data, int16_t player,
                                   const int16_t* units, int16_t count,
                                   const world_point2d* waypoints, int16_t waypoint_count,
                                   movement_destinations* destinations);

// Whether the units may go back into the slots they hold: one formation
// group, every slot once, and on average no more than a quarter turn from
// their new facings. True for no units.
bool formation_can_be_kept(const int16_t* units, int16_t count, const angle* facings);

// Orders a sort of heap_sort by a 64-bit key at the head of each element,
// largest first.
int compare_keys_descending(const void* a, const void* b);

// Tests may lay formations out with a procedure of their own; null restores
// layout_formation.
typedef void (*formation_layout_procedure)(int16_t player, int16_t formation,
                                           const world_point2d* center, world_point2d* positions,
                                           angle* facings, angle facing, int16_t count);
void set_formation_layout_for_testing(formation_layout_procedure procedure);
