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

void draw_text(bitmap_data*, point2d*, const rectangle2d*, const rectangle2d*, int16_t, int16_t,
               const rgb_color*, const char*, uint16_t, uint16_t)
{
    announce_stand_in_call("fonts", "draw_text");
}

int16_t get_text_width(int16_t, int16_t, const char*)
{
    announce_stand_in_call("fonts", "get_text_width");
    return 0;
}
