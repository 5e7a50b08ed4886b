#include "interface/interface.h"

#include "base/stand_ins.h"

void initialize_interface()
{
    announce_stand_in_call("interface", "initialize_interface");
}

bool initialize_interface_for_new_map(tag)
{
    announce_stand_in_call("interface", "initialize_interface_for_new_map");
    return true;
}

void dispose_interface_for_map()
{
    announce_stand_in_call("interface", "dispose_interface_for_map");
}

int16_t get_interface_font(int16_t)
{
    announce_stand_in_call("interface", "get_interface_font");
    return -1;
}

void draw_cursor(bitmap_data*)
{
    announce_stand_in_call("interface", "draw_cursor");
}
