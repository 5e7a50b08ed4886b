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

// The unit marker type's procedures: the palette entry's unit definition,
// and the unit a marker places (-1 none).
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
