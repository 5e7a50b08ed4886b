#include "interface/overhead_map.h"

#include "base/stand_ins.h"
#include "base/world_math.h"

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

// The point ahead units along the facing and aside units to its left.
static world_point2d point_ahead_and_aside(const world_point2d* point, angle facing,
                                           int32_t ahead, int32_t aside)
{
    world_point2d corner = *point;
    translate_point2d(&corner, ahead, facing);
    translate_point2d(&corner, aside, static_cast<angle>(facing + 0x4000));
    return corner;
}

void get_view_trapezoid(const world_point2d* point, angle facing, world_point2d corners[4])
{
    corners[0] = point_ahead_and_aside(point, facing, 15360, 7680);
    corners[1] = point_ahead_and_aside(point, facing, 15360, -7680);
    corners[2] = point_ahead_and_aside(point, facing, 3072, -3584);
    corners[3] = point_ahead_and_aside(point, facing, 3072, 3584);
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

bool overhead_map_is_open()
{
    announce_stand_in_call("overhead_map", "overhead_map_is_open");
    return false;
}
