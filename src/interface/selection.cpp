#include "interface/selection.h"

#include "base/stand_ins.h"
#include "render/observer.h"
#include "units/formations.h"

void initialize_selection()
{
    announce_stand_in_call("selection", "initialize_selection");
    allocate_player_formations();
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

void initialize_selection_for_new_map()
{
    announce_stand_in_call("selection", "initialize_selection_for_new_map");
    initialize_player_formations();
}

void dispose_selection_for_map()
{
    announce_stand_in_call("selection", "dispose_selection_for_map");
    dispose_player_formations();
}

void set_unit_group(int16_t, int16_t, const int16_t*)
{
    announce_stand_in_call("selection", "set_unit_group");
}
