// Local projectile groups: sets of local projectiles started together
// (weather, ambient effects), stepped and drawn once per frame.
#pragma once

#include <cstdint>

// Advances every group by ticks after the world was fast-forwarded.
void prewarm_local_projectile_groups(int32_t ticks);
