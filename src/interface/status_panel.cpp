#include "interface/status_panel.h"

#include "base/stand_ins.h"
#include "interface/overhead_map.h"
#include "world/mesh.h"

// Until the panel exists it still opens the overhead map on a map's first
// tick, so that the player sees it.
static bool first_tick_seen = false;

void new_status_panel()
{
    announce_stand_in_call("status_panel", "new_status_panel");
    first_tick_seen = false;
}

void dispose_status_panel()
{
    announce_stand_in_call("status_panel", "dispose_status_panel");
}

void show_status_panel(bool)
{
    announce_stand_in_call("status_panel", "show_status_panel");
}

bool get_status_panel_rect(rectangle2d*)
{
    announce_stand_in_call("status_panel", "get_status_panel_rect");
    return false;
}

bool press_game_menu_button()
{
    announce_stand_in_call("status_panel", "press_game_menu_button");
    return false;
}

void press_tips_button()
{
    announce_stand_in_call("status_panel", "press_tips_button");
}

void update_status_panel()
{
    announce_stand_in_call("status_panel", "update_status_panel");
    if (first_tick_seen)
        return;
    first_tick_seen = true;
    if (!(get_mesh_flags() & mesh_flag_no_overhead_map_at_start))
        set_overhead_map_open(true);
}
