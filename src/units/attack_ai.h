// The attack AI: orders the units that map actions hand it against the
// spatial groups of their enemies. The map-action hooks start, reset and
// dispose it.
#pragma once

#include <cstdint>

void initialize_attack_ai();
void initialize_attack_ai_for_new_map();
void dispose_attack_ai();

struct world_rectangle2d;

// Every 32 ticks the map actions empty the groups, fill them and run the AI.
void clear_attack_ai_groups();
void add_player_units_to_attack_ai(int16_t team);
void update_attack_ai();
// Procedures hand units to the attack AI as a group, and set an area to
// attack (from a rectangle, or from an action's parameters).
void add_attack_ai_group(const int16_t* unit_indexes, int16_t count, int16_t issuer);
void initialize_attack_area(const world_rectangle2d* area);
void initialize_attack_area_from_action(world_rectangle2d* area, int16_t action_index);
