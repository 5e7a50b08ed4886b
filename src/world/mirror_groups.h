// Mirror groups: a local projectile group shown at another place with an
// opacity and a life of its own (the flames and smoke of burning cells),
// advanced in the game tick.
#pragma once

#include <cstdint>

#include "base/world_types.h"

// Per tick: fades every mirror group in, ages it and ends it.
void update_mirror_groups();

// A new projectile of the template group at offset: each mirror group of it
// with decals left stamps the template's decal there.
void stamp_mirror_group_decals(int16_t template_group, const world_point3d* offset);

// Frees every mirror group showing the template (when it is deleted).
void delete_mirror_groups_of(int16_t template_group);
