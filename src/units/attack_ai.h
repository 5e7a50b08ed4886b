// The attack AI: orders the units that map actions hand it (or, in the
// background game, a whole team) against the spatial groups of their
// enemies. Every 32 ticks the map-action pass empties its groups, lets them be
// added, and runs update_attack_ai: each unit picks the enemy group that
// suits it best, spreading the units by the groups' strength, then the member
// of that group it prefers, and the choices go out as attack commands carried
// out at once. The map-action hooks start, reset and dispose it.
//
// Groups and assignments share one buffer per pass. Whether a record still
// fits is decided by the sizes the records have in the stored design (a
// group 28 bytes plus 2 per unit, an assignment 8) against 8192 bytes, so
// that every machine drops the same records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/world_types.h"

// Flags of an attack area.
enum : uint32_t
{
    attack_area_unlimited = 0x01
};

// Where a group may look for enemies: spatial groups whose edge lies within
// the radius of the centre, or anywhere when unlimited.
struct attack_area
{
    uint32_t       flags; // attack_area_...
    world_point2d  centre;
    world_distance radius;
};

// Start-up: allocates the globals (fatal when it cannot). New map: no groups,
// and the preferences are recomputed at the next update. Dispose does
// nothing.
void initialize_attack_ai();
void initialize_attack_ai_for_new_map();
void dispose_attack_ai();

// Every 32 ticks the map actions empty the groups, fill them and run the AI.
void clear_attack_ai_groups();
// Every unit in use and in play of the team (all teams for -1), in index
// order, as one group without a limit.
void add_player_units_to_attack_ai(int16_t team);
void update_attack_ai();

// Hands count units to the attack AI for this pass as the newest group;
// nothing for a count below 1, and a group that does not fit is dropped with
// a line in the message log.
void add_attack_ai_group(const int16_t* unit_indexes, int16_t count, const attack_area* area);

// An area without a limit; and the same limited to the radius that the
// action's two-element 'radi' world distance gives (its second element),
// when the action (-1 none) has one. The caller sets the centre.
void initialize_attack_area(attack_area* area);
void initialize_attack_area_from_action(attack_area* area, int16_t action_index);

// One line per group from the newest, "#<units> units @(<x>,<y>) r==<radius>"
// in cells, each ended by a carriage return; the text is cut to its size.
void describe_attack_ai_groups(char* text, size_t size);

// The preference of an attacker's monster definition for a target's, as last
// computed; 0 outside the table.
int32_t get_attack_preference(int16_t attacker_definition, int16_t target_definition);

// Tests and benchmarks take the AI's attack orders in place of
// issue_attack_command, with the same arguments; null restores the command.
struct attack_command_data;
typedef void (*attack_ai_order_procedure)(int32_t issuer, const attack_command_data* data,
                                          int16_t attacker_count, const int16_t* attackers,
                                          int16_t target_count, const int16_t* targets);
void set_attack_ai_order_procedure_for_testing(attack_ai_order_procedure procedure);
