#include "interface/selection.h"

#include "base/stand_ins.h"
#include "render/observer.h"

void initialize_selection()
{
    announce_stand_in_call("selection", "initialize_selection");
}

void initialize_selection_for_new_map()
{
    announce_stand_in_call("selection", "initialize_selection_for_new_map");
}

void dispose_selection_for_map()
{
    announce_stand_in_call("selection", "dispose_selection_for_map");
}

// The camera takes every snapshot first.
void handle_battlefield_input(const input_snapshot* snapshot)
{
    update_observer(snapshot);
    announce_stand_in_call("selection", "handle_battlefield_input");
}

void sort_unit_types_by_name()
{
    announce_stand_in_call("selection", "sort_unit_types_by_name");
}

void highlight_team_units(bool)
{
    announce_stand_in_call("selection", "highlight_team_units");
}

bool get_drag_rectangle(rectangle2d*)
{
    announce_stand_in_call("selection", "get_drag_rectangle");
    return false;
}

bool get_facing_drag_points(world_point3d*, world_point3d*)
{
    announce_stand_in_call("selection", "get_facing_drag_points");
    return false;
}
