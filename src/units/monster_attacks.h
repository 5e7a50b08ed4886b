// Unit attacks and the choice of targets: which enemy a unit goes for (a
// search of the cells ahead of it every 64 ticks, on collisions, when its
// target dies, when idle), which of its attacks it uses, how it aims (a
// ballistic or direct solution, the line of fire against the ground and
// bodies in the way) and the shot it launches on the attack's key frame.
// The actions call in here; projectiles carry the shot and its damage.
#pragma once

#include <cstdint>

#include "base/world_types.h"

struct monster_attack;

// The attack index naming the attack of the unit's held artifact.
constexpr int16_t held_artifact_attack = -69;

// Modes of choose_monster_attack.
enum : int16_t
{
    attack_choice_best = 0,     // the best for the current target
    attack_choice_in_range = 1, // usable from where the unit stands
    attack_choice_special = 2,
    attack_choice_final = 3
};

// Modes of use_monster_attack.
enum : int16_t
{
    attack_use_aim = 0,         // decide and aim; enters the aiming action
    attack_use_fire = 1,        // the key frame's shot
    attack_use_interrupted = 2  // a shot gone wild as the attack is broken off
};

// Bits of set_monster_target's mode.
enum : int16_t
{
    target_mode_forced = 0x1, // overrides an ordered target
    target_mode_alert = 0x2,  // alerts the unit's allies
    target_mode_collision = 0x4,
    target_mode_automatic = 0x8
};

// Modes of find_monster_target.
enum : int16_t
{
    target_search_periodic = 0,
    target_search_near_unit = 1,   // the target died: near the unit
    target_search_near_target = 2, // the target died: near where it was
    target_search_idle = 3
};

// The unit's attack of that index (held_artifact_attack: its held
// artifact's); null when it has none.
const monster_attack* get_monster_attack(int16_t unit, int16_t attack_index);

// Experience, plus a level per 256 points of lost vitality for definitions
// whose wounds raise it; at most 5.
int16_t get_monster_experience_level(int16_t unit);

// The attack's sequences (not -1) whose elevation mask matches the
// elevation (4 up for 0x1000-0x7fff, 2 down for 0x8000-0xfbff, else 1
// level; the level ones when none match): their count, written to out (4).
int16_t get_attack_sequences(const monster_attack* attack, angle elevation, int16_t* out);

// A random one of those, -1 when the attack has none.
int16_t choose_attack_sequence(const monster_attack* attack, angle elevation);

// The attack index the unit uses in a mode, -1 none.
int16_t choose_monster_attack(int16_t unit, int16_t mode);

// Aims (mode 0) or fires (modes 1, 2) the attack; false when it will not.
bool use_monster_attack(int16_t unit, int16_t attack_index, int16_t mode);

// While approaching: tries an attack from where the unit stands.
bool monster_try_attack(int16_t unit);

// Aiming is done: the attack starts (and its target may dodge it).
void enter_monster_attack(int16_t unit);

// Fires the final attack of a stopped special ability.
void use_monster_final_attack(int16_t unit);

// Takes the target; false when refused (true when it already was the
// target).
bool set_monster_target(int16_t unit, int16_t target, int16_t mode);

// The unit an automatic search finds, -1 none.
int16_t find_monster_target(int16_t unit, int16_t mode);

// The unit's allies of its class nearby take up the target.
void alert_nearby_monsters(int16_t unit, int16_t target);

// Whether the other teams' vitality within the radius of the point is at
// least three times that of the team and its allies.
bool sum_vitality_near_point(const world_point3d* point, int16_t team, int32_t radius);

// Solutions of a shot of the projectile definition from one point to
// another at a launch speed (before the projectile's speed factor). The
// ballistic one picks the low arc unless high_arc (or the low one takes less
// than a tick); a target out of reach is pulled back to the longest shot
// along the same direction and the answer is false. Flight time in ticks.
bool compute_ballistic_solution(int16_t projectile_definition, const world_point3d* from,
                                world_point3d* to, int16_t launch_speed, int16_t* flight_time,
                                angle* elevation, bool high_arc);

// A shot at a fixed elevation: the launch speed it needs (at most the one
// given, at least 25/256 of it) and the flight time; false when there is
// none.
bool compute_fixed_speed_solution(int16_t projectile_definition, const world_point3d* from,
                                  const world_point3d* to, int16_t* launch_speed,
                                  int16_t* flight_time, angle elevation);

// A target dz above (or below) reaches further (nearer) by a shot of the
// given speed sum; never below the minimum.
void extend_range_for_height(int32_t dz, int32_t speed_sum, int32_t minimum, int32_t* maximum);

// The first solid visible object (not self) that the segment from `from`
// (cut to length) passes within its radius + 256 (+ 512 when wide) of; with
// test_heights, one whose vertical extent the rising line misses is passed
// (units are never passed when units_exempt). -1 none.
int16_t find_first_object_on_line(int16_t self, const world_point3d* from,
                                  const world_point3d* to, int32_t length, angle elevation,
                                  bool test_heights, bool units_exempt, bool wide);

// Whether the ground blocks a shot rising at the elevation from one point
// to the other.
bool line_of_fire_hits_ground(const world_point3d* from, const world_point3d* to,
                              angle elevation);

// The removal callback of the units: a unit that leaves is nobody's last
// attacker; those that targeted it look for another.
void forget_removed_monster(int16_t unit);
