#include "render/render.h"

#include "base/stand_ins.h"

void initialize_render()
{
    announce_stand_in_call("render", "initialize_render");
}

bool initialize_render_for_new_map()
{
    announce_stand_in_call("render", "initialize_render_for_new_map");
    return true;
}

void dispose_render_for_map()
{
    announce_stand_in_call("render", "dispose_render_for_map");
}

void render_frame(render_view*)
{
    announce_stand_in_call("render", "render_frame");
}

void add_post_render_callback(int16_t, post_render_procedure)
{
    announce_stand_in_call("render", "add_post_render_callback");
}
