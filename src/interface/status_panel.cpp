#include "interface/status_panel.h"

#include "base/stand_ins.h"

void new_status_panel()
{
    announce_stand_in_call("status_panel", "new_status_panel");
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
}
