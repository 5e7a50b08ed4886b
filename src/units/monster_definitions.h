// Monster definitions: what a kind of unit looks like, how it moves and
// fights.
#pragma once

// New map: loads the artwork of every kind of unit on the map.
void preload_monster_shapes();
