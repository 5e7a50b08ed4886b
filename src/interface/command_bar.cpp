#include "interface/command_bar.h"

#include "base/stand_ins.h"

void new_command_bar(bool)
{
    announce_stand_in_call("command_bar", "new_command_bar");
}

void dispose_command_bar()
{
    announce_stand_in_call("command_bar", "dispose_command_bar");
}

void show_command_bar(bool)
{
    announce_stand_in_call("command_bar", "show_command_bar");
}

bool get_command_bar_rect(rectangle2d*)
{
    announce_stand_in_call("command_bar", "get_command_bar_rect");
    return false;
}

void update_command_bar()
{
    announce_stand_in_call("command_bar", "update_command_bar");
}
