// Units: the records of every unit on the map, their creation from markers
// and their per-tick update.
#pragma once

#include <cstdint>

#include "world/markers.h"

// Start-up: registers the unit groups and allocates the unit array.
void initialize_monsters();
void initialize_monsters_for_new_map();
void dispose_monsters();

// Per tick: every unit's update.
void update_monsters();

// Flags of a unit palette entry, read only through get_unit_palette_flags.
enum : uint32_t
{
    unit_palette_flag_shared_in_game_type_13 = 0x1,
    unit_palette_flag_player_0 = 0x10,
    unit_palette_flag_no_sight = 0x1000,   // does not respawn, survives its team
    unit_palette_flag_scoring = 0x2000,
    unit_palette_flag_not_orderable = 0x10000,
    unit_palette_flag_carried = 0x40000,
    unit_palette_flag_out_of_play_carried = 0x80000
};

// The entry's 32 flag bits: bits 0-15 its stored flags, bits 16-31 the two
// bytes stored after its team (read big-endian, kept as stored).
uint32_t get_unit_palette_flags(const marker_palette_entry* entry);

// The unit marker type's procedures: the palette entry's unit definition
// (every player of its team gets a copy of its own, the captain's is the
// entry's), and the unit a marker places (-1 none).
void    resolve_unit_marker(marker_palette_entry* entry);
int16_t new_monster(marker_data* marker);

struct damage_definition;
struct damage_request;

// What projectiles and damage ask of a unit: its object, definition and
// identifier (-1 for a unit that does not exist), its power (taken: the
// unit's becomes 0), its return to play, and the damage it takes.
int16_t get_monster_object(int16_t unit);
int16_t get_monster_definition_index(int16_t unit);
int16_t get_monster_identifier(int16_t unit);
int16_t take_monster_power(int16_t unit);
void    return_monster_to_play(int16_t unit);
void    damage_monster(const damage_definition* definition, damage_request* request, int16_t unit);

// Called with a unit that leaves the game.
typedef void (*monster_removal_callback)(int16_t unit);
void add_monster_removal_callback(monster_removal_callback callback);
