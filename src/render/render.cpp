#include "render/render.h"

#include "base/errors.h"
#include "base/heap_sort.h"
#include "base/stand_ins.h"

static post_render_callback post_render_callbacks[maximum_post_render_callbacks];
static int16_t              post_render_callback_count = 0;
static scene_build_callback scene_build_callbacks[maximum_scene_build_callbacks];
static int16_t              scene_build_callback_count = 0;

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

// Both callback kinds start with their priority.
template <typename Callback> static int compare_by_descending_priority(const void* a, const void* b)
{
    int32_t first = static_cast<const Callback*>(a)->priority;
    int32_t second = static_cast<const Callback*>(b)->priority;
    return first > second ? -1 : first < second ? 1 : 0;
}

template <typename Callback, typename Procedure>
static bool add_callback(Callback* list, int16_t* count, int16_t capacity, int32_t priority,
                         Procedure procedure, const char* list_name)
{
    if (*count >= capacity) {
        report_error(error_array_full, "render", __LINE__, "too many %s callbacks (at most %d)",
                     list_name, static_cast<int>(capacity));
        return false;
    }
    list[(*count)++] = {priority, procedure};
    heap_sort(list, *count, sizeof *list, compare_by_descending_priority<Callback>);
    return true;
}

bool add_post_render_callback(int32_t priority, post_render_procedure procedure)
{
    return add_callback(post_render_callbacks, &post_render_callback_count,
                        maximum_post_render_callbacks, priority, procedure, "post-render");
}

bool add_scene_build_callback(int32_t priority, scene_build_procedure procedure)
{
    return add_callback(scene_build_callbacks, &scene_build_callback_count,
                        maximum_scene_build_callbacks, priority, procedure, "scene-build");
}

const post_render_callback* get_post_render_callbacks(int16_t* count)
{
    *count = post_render_callback_count;
    return post_render_callbacks;
}

const scene_build_callback* get_scene_build_callbacks(int16_t* count)
{
    *count = scene_build_callback_count;
    return scene_build_callbacks;
}
