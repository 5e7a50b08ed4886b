#include "interface/overhead_map.h"

#include "base/stand_ins.h"

void initialize_overhead_map()
{
    announce_stand_in_call("overhead_map", "initialize_overhead_map");
}

void preprocess_overhead_map()
{
    announce_stand_in_call("overhead_map", "preprocess_overhead_map");
}

void dispose_overhead_map_for_map()
{
    announce_stand_in_call("overhead_map", "dispose_overhead_map_for_map");
}

bool handle_overhead_map_click(const input_snapshot*)
{
    announce_stand_in_call("overhead_map", "handle_overhead_map_click");
    return false;
}

void cycle_overhead_map_mode()
{
    announce_stand_in_call("overhead_map", "cycle_overhead_map_mode");
}

void add_overhead_map_drawing(int16_t, int16_t, const overhead_map_point*)
{
    announce_stand_in_call("overhead_map", "add_overhead_map_drawing");
}

void clear_overhead_map_drawing(bool)
{
    announce_stand_in_call("overhead_map", "clear_overhead_map_drawing");
}

void press_overhead_map_button(int16_t)
{
    announce_stand_in_call("overhead_map", "press_overhead_map_button");
}
