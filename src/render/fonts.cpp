#include "render/fonts.h"

#include "base/stand_ins.h"

void register_fonts()
{
    announce_stand_in_call("fonts", "register_fonts");
}

void initialize_fonts_for_new_map()
{
    announce_stand_in_call("fonts", "initialize_fonts_for_new_map");
}

void dispose_fonts_for_map()
{
    announce_stand_in_call("fonts", "dispose_fonts_for_map");
}
