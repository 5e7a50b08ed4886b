// Unit damage, death and change of owner: how a unit answers a hit (stun,
// affliction, wounds, knock-down, panic, stagger, conversion, confusion),
// whom it turns on, the experience its killer gains, its death with the
// death effects, the ammunition and held object it drops and its respawn;
// and the change of a unit's owner and the marking of units by scripts.
// The damage code of the world calls damage_monster (declared with the
// units); afflictions, scripts and team elimination call the rest.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

struct damage_definition;
struct monster_data;
struct damage_request;
struct monster_definition;

// Kinds of death.
enum : int16_t
{
    death_kind_normal = 38,
    death_kind_violent = 39,
    death_kind_fade = 40 // the team was eliminated
};

// Starts the local projectile group of the tag at the unit's object,
// following it; the group, or -1.
int16_t start_monster_effect_group(const monster_data* monster, tag group_tag);
// Stops the unit's effect group while its slot still carries the identifier
// the unit kept, and forgets it.
void stop_monster_effect_group(monster_data* monster);
// New map: finds the 'nobd' and 'coef' local projectile groups the units
// start, when the map's tags have them.
void resolve_monster_effect_groups();

// Kills the unit: its death effects (the damage definition and request may
// be null), what it drops, its removal and, under newer rules, its respawn.
void kill_monster(int16_t unit, const damage_definition* definition,
                  const damage_request* request, int16_t death_kind);

// The killer of a unit of the definition gains the absolute value of its
// experience value (experience at most 127) and shows it.
void give_monster_kill_experience(int16_t killer, const monster_definition* victim_definition);

// Gives the unit to the player's copy of its unit type, keeping vitality and
// colour position; false when nothing changed.
bool change_monster_owner(int16_t unit, int16_t player, bool quiet);

// The team was eliminated: its units fade away, except those whose palette
// entry outlives the team.
void kill_team_monsters(int16_t team);

// Marks (on) or unmarks the unit for the map scripts: the local team sees
// the mark, other teams do not see the unit drawn.
void set_monster_marked(int16_t unit, bool on);
