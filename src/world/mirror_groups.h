// Mirror groups: a local projectile group shown at another place with an
// opacity and a life of its own (the flames and smoke of burning cells),
// advanced in the game tick.
#pragma once

// Per tick: fades every mirror group in, ages it and ends it.
void update_mirror_groups();
