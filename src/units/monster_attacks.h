// Unit attacks and the choice of targets.
#pragma once

#include <cstdint>

#include "base/world_types.h"

struct monster_attack;

// The attack index naming the attack of the unit's held artifact.
constexpr int16_t held_artifact_attack = -69;

// The unit an automatic search finds, -1 none.
int16_t find_monster_target(int16_t unit, int16_t mode);

// Takes the target; false when refused.
bool set_monster_target(int16_t unit, int16_t target, int16_t mode);

// Fires the final attack of a stopped special ability.
void use_monster_final_attack(int16_t unit);

// The attack to use (-1 none); modes 0 best for the current target, 1 in
// range now, 2 special ability, 3 final attack.
int16_t choose_monster_attack(int16_t unit, int16_t mode);

// A unit closing on its target shoots when it can; true when an attack
// started.
bool monster_try_attack(int16_t unit);

// Aiming is done: the attack begins.
void enter_monster_attack(int16_t unit);

// A shot from above reaches further: maximum grows with the height
// advantage dz for the launch speeds' sum, never below minimum.
void extend_range_for_height(int32_t dz, int32_t speed_sum, int32_t minimum, int32_t* maximum);

// The unit's attack of that index (held_artifact_attack: its held artifact's);
// null when it has none.
const monster_attack* get_monster_attack(int16_t unit, int16_t index);

// The sequence an attack plays for a launch elevation, -1 none.
int16_t choose_attack_sequence(const monster_attack* attack, angle elevation);

// Mode 0 decides and aims, 1 fires on the key frame, 2 fires wildly; false
// when nothing came of it.
bool use_monster_attack(int16_t unit, int16_t index, int16_t mode);
