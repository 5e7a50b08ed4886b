// Unit attacks and the choice of targets.
#pragma once

#include <cstdint>

// The unit an automatic search finds, -1 none.
int16_t find_monster_target(int16_t unit, int16_t mode);

// Takes the target; false when refused.
bool set_monster_target(int16_t unit, int16_t target, int16_t mode);

// Fires the final attack of a stopped special ability.
void use_monster_final_attack(int16_t unit);
