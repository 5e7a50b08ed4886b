// Projectile groups: what happens where a projectile detonates or something
// enters media (splashes, explosions, further projectiles).
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// The "projectile group" definition of a 'prgr' tag, or -1.
int16_t get_projectile_group_definition_index(tag group_tag);
