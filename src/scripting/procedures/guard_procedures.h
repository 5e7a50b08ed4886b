// Procedures that keep units guarding a point, fighting in melee bands and
// meandering between waypoints; and the small helpers the squad procedures
// (groups, legions, platoons) share with them.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "base/world_types.h"
#include "scripting/map_actions.h"
#include "units/monsters.h"

// Map-action procedures: the action's index in, its status out.
int16_t guard_action_proc(int16_t action_index);
int16_t melee_action_proc(int16_t action_index);
int16_t meander_action_proc(int16_t action_index);

// The action's "world_distance" parameter of that name (element element), or
// otherwise.
world_distance get_map_action_distance(int16_t action_index, tag name, world_distance otherwise,
                                       int16_t element = 0);
// The action's "integer" parameter of that name (element element), or
// otherwise.
int32_t get_map_action_integer(int16_t action_index, tag name, int32_t otherwise,
                               int16_t element = 0);
// Sets the first "integer" parameter of that name, links followed, to one
// element holding value; without one the action gets its own. A state kept
// this way lands on the action a 'link' shares it with.
void set_map_action_integer(int16_t action_index, tag name, int32_t value);
// The index of the action that element 0 of the "action_identifier"
// parameter of that name names; -1 without one.
int16_t get_map_action_named_action(int16_t action_index, tag name);
// Elements of the first parameter of that name and type, links followed,
// empty ones found; -1 when there is none.
int16_t count_map_action_parameter_elements(int16_t action_index, tag name, int16_t type);

// Whether an enemy spatial group near the point calls the units of team: one
// inside the inner radius of the action's 2-element 'radi' at once, one in
// the band beyond it while the alarm is up or, with one global_random draw,
// by a chance falling from one in four at the inner radius to 0 at 8192
// beyond it. False (and "no guard radius") without both radii.
bool is_point_threatened(int16_t action_index, const world_point2d& point, int16_t team,
                         bool alarm_up);

// Orders the units to one point in commands of at most 30.
struct movement_command_data;
void order_units_to_point(int32_t issuer, const movement_command_data& data, const int16_t* units,
                          int16_t count, const world_point2d& destination);

// A unit's position on the ground.
world_point2d get_unit_position2d(int16_t unit);
// Whether a spatial group's team is an enemy of team: another team that team
// is not allied with.
bool is_enemy_team(int16_t team, int16_t other_team);

// The distance that counts for bands of units: the longer axis plus half the
// shorter.
int64_t octagonal_distance(const world_point2d& p, const world_point2d& q);
// The point at radius from centre in the direction from centre to from,
// turned by turn.
world_point2d point_around(const world_point2d& centre, const world_point2d& from,
                           world_distance radius, int32_t turn);
// The turn (at most 4096, and 4096 for a radius too small to measure) that
// walks an arc of 1024 on a circle of that radius.
int32_t arc_turn(world_distance radius);

// A unit a procedure brings into play from its marker when its start delay
// has run out.
struct marker_unit_entry
{
    int16_t unit;       // -1 until in play
    int16_t identifier; // the marker's, then the unit's
    int16_t countdown;
    int16_t start_delay;
};
// Brings the units whose delay has run out into play and drops the entries
// whose unit cannot be made or is gone, activating the actions of the lost
// parameter (NONE_TAG none) once for each unit lost in play; the count kept.
int16_t refresh_marker_unit_entries(int16_t action_index, marker_unit_entry* entries,
                                    int16_t count, tag lost);

// Keeps, in order, the entries (with their unit and identifier) whose unit
// still exists, activating the actions of the lost parameter once for each
// one gone; the count kept.
template <typename Entry>
int16_t keep_present_units(int16_t action_index, Entry* entries, int16_t count, tag lost)
{
    int16_t kept = 0;
    for (int16_t n = 0; n < count; n++) {
        const monster_data* monster = get_monster(entries[n].unit);
        if (monster && monster->identifier == uint16_t(entries[n].identifier))
            entries[kept++] = entries[n];
        else
            for_each_map_action_in_parameter(activate_map_action, action_index, lost);
    }
    return kept;
}

// The action's 'wayp' points, at most maximum; -1 (and "too many waypoints
// in search group!") when it has more.
int32_t get_map_action_search_points(int16_t action_index, world_point2d* points, int32_t maximum);
