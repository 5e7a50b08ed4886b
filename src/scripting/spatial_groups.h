// Spatial groups: every 32 ticks the map-action pass clusters the units on
// the map into groups (nearby units of one unit type and team, at most about
// 30) and the groups into supergroups (touching groups of one team). The
// attack AI and the map-action procedures read both lists until the next
// rebuild. The map-action hooks start, reset and dispose the module.
//
// Both lists live in one buffer allocated at start-up. Whether a record still
// fits is decided by the sizes the records have in the stored design (a group
// 56 bytes plus 2 per member, a supergroup 32) against 0x6000 bytes, so that
// the same maps overflow on every machine; the buffer itself is sized for the
// larger records of this machine.
#pragma once

#include <cstdint>

#include "base/world_types.h"

struct attack_ai_assignment_node;
struct spatial_supergroup;

// Flags of a spatial group.
enum : int16_t
{
    spatial_group_taken = 0x01 // into a supergroup
};

struct spatial_group
{
    int16_t       flags; // spatial_group_...
    int16_t       team;
    int16_t       unit_type;          // the members' unit definition index
    int16_t       monster_definition; // the unit type's monster definition
    world_point2d centre;             // mean of the members' positions
    int16_t       radius;             // largest extent from the centre, at most 32767
    angle         facing;             // of the summed facing vectors
    int32_t       strength;           // members × the definition's strength
    int16_t       reach;              // the definition's value after its strength
    int16_t       velocity[2];        // mean horizontal velocity
    // The attack AI's, reset at each of its updates: the strength of the
    // units sent against the group, that over the group's strength in 16.16,
    // and the units sent, newest first.
    int32_t                    assigned_strength;
    fixed                      assigned_ratio;
    attack_ai_assignment_node* assigned_units;
    spatial_group*             next;
    spatial_supergroup*        supergroup; // the one that took it
    int16_t                    member_count;
    int16_t                    members[]; // unit indexes
};

struct spatial_supergroup
{
    int16_t             team;
    int16_t             first_unit;  // first member of its first group
    world_point2d       centre;      // strength-weighted over the counted groups
    int16_t             radius;      // at most 32767
    angle               facing;      // of the strength-weighted facing vectors
    int32_t             strength;    // sum over the counted groups
    int16_t             unit_count;  // sum over the counted groups
    int16_t             reach;       // at most 32767
    int16_t             velocity[2]; // strength-weighted mean
    spatial_supergroup* next;
};

// The lists as last built, in order of building; null while empty.
extern spatial_group*      first_spatial_group;
extern spatial_supergroup* first_spatial_supergroup;

// Start-up: allocates the buffer (fatal when it cannot). New map: empties
// both lists. Dispose does nothing.
void initialize_spatial_groups();
void initialize_spatial_groups_for_new_map();
void dispose_spatial_groups();

// Rebuilds both lists from the units on the map. A buffer that runs out
// stops the building with a line in the message log.
void build_spatial_groups();

// The first group after which the point lies in about the same direction
// (45 degrees) as from the reference group, but nearer (its squared distance
// less its radius below the reference's squared distance), whose unit type
// has class 0 and which is of the reference's team, that team being neither
// the given team nor allied with it; null when there is none.
spatial_group* find_spatial_group_in_direction(const world_point2d* point,
                                               const spatial_group* reference, int16_t team);
