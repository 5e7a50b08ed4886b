#include "world/markers.h"

#include "base/stand_ins.h"

void initialize_markers()
{
    announce_stand_in_call("markers", "initialize_markers");
}

void reset_markers()
{
    announce_stand_in_call("markers", "reset_markers");
}

void place_markers_for_new_map()
{
    announce_stand_in_call("markers", "place_markers_for_new_map");
}
