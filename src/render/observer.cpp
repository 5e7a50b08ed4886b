#include "render/observer.h"

#include "base/stand_ins.h"
#include "interface/selection.h"

void initialize_observer()
{
    announce_stand_in_call("observer", "initialize_observer");
}

bool initialize_observer_for_new_map(tag)
{
    announce_stand_in_call("observer", "initialize_observer_for_new_map");
    initialize_selection_for_new_map();
    return true;
}

void dispose_observer_for_map()
{
    announce_stand_in_call("observer", "dispose_observer_for_map");
    dispose_selection_for_map();
}

void build_observer_view(render_view*, int32_t)
{
    announce_stand_in_call("observer", "build_observer_view");
}

void set_observer_speed_factors(float, float, float, float, float)
{
    announce_stand_in_call("observer", "set_observer_speed_factors");
}

void set_observer_position(const observer_location*, int32_t)
{
    announce_stand_in_call("observer", "set_observer_position");
}

void resolve_observer_marker(marker_palette_entry*)
{
    announce_stand_in_call("observer", "resolve_observer_marker");
}
