// The driver's debug check of the world's links after a tick: units and
// their objects point at each other, every free-standing object sits in
// exactly its own cell's list, targets and paths name live units, waypoint
// counts stay within the four slots.
#pragma once

#include <string>

// The first broken link found, "" when every link holds.
std::string check_world_links();
