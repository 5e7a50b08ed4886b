// Opens the overhead map and steps its fade to the end with idle snapshots,
// for the overhead map's tests and benchmark.
#pragma once

#include "interface/action_queue.h"
#include "interface/overhead_map.h"

inline void open_overhead_map_fully()
{
    set_overhead_map_open(true);
    input_snapshot idle = {};
    idle.typed_character = -1;
    idle.key_code = -1;
    for (int n = 0; n < 16; n++)
        handle_overhead_map_click(&idle);
}
