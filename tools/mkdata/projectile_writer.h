// A projectile definition in machine order that names nothing but its
// artwork and its object definition, with full chances and neutral scales:
// the start of every demo projectile, and of the tests' own.
#pragma once

#include <cstdint>

#include "world/projectiles.h"

projectile_definition unreferenced_projectile_definition(tag collection, int16_t flight_sequence,
                                                         tag object_definition);
