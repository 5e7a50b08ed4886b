#include "world/fire.h"

#include "base/stand_ins.h"

void initialize_fire()
{
    announce_stand_in_call("fire", "initialize_fire");
}

void initialize_fire_for_new_map()
{
    announce_stand_in_call("fire", "initialize_fire_for_new_map");
}

void dispose_fire_for_map()
{
    announce_stand_in_call("fire", "dispose_fire_for_map");
}

void update_fire()
{
    announce_stand_in_call("fire", "update_fire");
}

static burning_cell_test burning_cells_for_testing = nullptr;

void set_burning_cells_for_testing(burning_cell_test test)
{
    burning_cells_for_testing = test;
}

bool cell_is_burning(int16_t cell_x, int16_t cell_y)
{
    announce_stand_in_call("fire", "cell_is_burning");
    return burning_cells_for_testing && burning_cells_for_testing(cell_x, cell_y);
}

void start_fire(const world_point3d*, int16_t, int16_t, int16_t)
{
    announce_stand_in_call("fire", "start_fire");
}

void collect_fire_ambient_sounds(void*, int16_t*, fire_ambient_sound_procedure)
{
    announce_stand_in_call("fire", "collect_fire_ambient_sounds");
}
