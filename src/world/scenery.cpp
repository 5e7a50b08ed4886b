/*
 * Each entry point passes its own name to announce_stand_in_call and uses neither its arguments
 * nor any state kept here. The two that return a value answer with a constant.
 */
#include "world/scenery.h"

#include "base/stand_ins.h"

void initialize_scenery()
{
    announce_stand_in_call("scenery", "initialize_scenery");
}

void initialize_scenery_for_new_map()
{
    announce_stand_in_call("scenery", "initialize_scenery_for_new_map");
}

void dispose_scenery()
{
    announce_stand_in_call("scenery", "dispose_scenery");
}

void update_animated_scenery()
{
    announce_stand_in_call("scenery", "update_animated_scenery");
}

void resolve_scenery_marker(marker_palette_entry*)
{
    announce_stand_in_call("scenery", "resolve_scenery_marker");
}

int16_t place_scenery(marker_data*)
{
    announce_stand_in_call("scenery", "place_scenery");
    // -1 is the "none" answer, so no marker yields an object index.
    return -1;
}

void damage_scenery(const damage_definition*, damage_request*, int16_t)
{
    announce_stand_in_call("scenery", "damage_scenery");
}

uint16_t get_scenery_object_flags(int16_t)
{
    announce_stand_in_call("scenery", "get_scenery_object_flags");
    // With 0, scenery_flag_blocks_cells tests as clear for every object.
    return 0;
}
