/*
 * Runs a frame from the caller's view to a finished picture, with its temporary records carved
 * from one memory pool. render_frame empties the pool, completes the view, has the scene filled
 * with nodes, marks the unseen triangles and hands the list on for finishing; only then is the
 * list published to readers. initialize_render must come first, since the pool and the globals it
 * allocates are what the rest works on. The published view and node list point into the pool, so
 * they are dropped whenever a frame or a map starts. Two priority-sorted callback lists sit beside
 * this and outlast map changes.
 */
#include "render/render.h"

#include <cmath>

#include "base/errors.h"
#include "base/geometry.h"
#include "base/heap_sort.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "render/object_rendering.h"
#include "render/render_nodes.h"
#include "render/render_scene.h"
#include "render/screen.h"
#include "render/visible_region.h"
#include "shapes/bitmaps.h"

static post_render_callback post_render_callbacks[maximum_post_render_callbacks];
static int16_t              post_render_callback_count = 0;
static scene_build_callback scene_build_callbacks[maximum_scene_build_callbacks];
static int16_t              scene_build_callback_count = 0;

// ---- The pool ----

constexpr int32_t render_memory_alignment = 16;

constexpr int32_t round_to_pool_alignment(int64_t size)
{
    // Adding 15 and clearing the low four bits rounds up: 33 becomes 48, while 48 stays 48. The
    // sum is made in 64 bits so that a size near the 32-bit limit cannot overflow.
    return int32_t((size + render_memory_alignment - 1) & ~int64_t(render_memory_alignment - 1));
}

// The most a frame needs: the full window with every block split (two
// triangles per cell and a vertex per grid point), 400 unit sprites with a
// shadow and a bar each, and a fixed budget for each effect producer
// (particles, local projectiles, lightning, fire, connectors) so that a heavy
// effects frame never starves the landscape or the units; the interface's
// drag box adds four bars. A shadow is counted at a rectangle node's size.
// The models have a budget of their own (a hut's pass carves about 8 KB).
constexpr int32_t worst_case_landscape_nodes = 2 * visible_window_size * visible_window_size;
constexpr int32_t worst_case_vertices = (visible_window_size + 1) * (visible_window_size + 1);
constexpr int32_t worst_case_units = 400;
constexpr int32_t drag_box_bars = 4;
constexpr int32_t number_of_effect_producers = 5;
constexpr int32_t model_render_budget = 0x30000;
// Each record is rounded on its own because allocate_render_memory rounds each request; rounding
// only the total would come out too small. The units and drag box count 400 * 3 + 4 = 1204
// rectangle nodes, and the five effect budgets take 0x50000 bytes. A new kind of per-frame record
// needs its own term here.
constexpr int32_t render_memory_pool_size =
    round_to_pool_alignment(sizeof(render_view)) + round_to_pool_alignment(sizeof(render_node_list)) +
    round_to_pool_alignment(sizeof(render_visible_region)) +
    round_to_pool_alignment(reserved_visible_spans * sizeof(visible_row_span)) +
    round_to_pool_alignment(visible_window_size * visible_window_size * sizeof(render_vertex*)) +
    round_to_pool_alignment(number_of_render_buckets * sizeof(render_bucket)) +
    worst_case_vertices * round_to_pool_alignment(sizeof(render_vertex)) +
    worst_case_landscape_nodes * round_to_pool_alignment(sizeof(render_triangle_node)) +
    (worst_case_units * 3 + drag_box_bars) * round_to_pool_alignment(sizeof(render_rectangle_node)) +
    number_of_effect_producers * render_effect_budget + model_render_budget;
// Stops the build when a grown record or constant pushes the pool past 0x180000 bytes, or a
// shrunken one brings it to 0xc0000 or less.
static_assert(render_memory_pool_size <= 2 * 0xc0000 && render_memory_pool_size > 0xc0000);

// Overflow warnings are kept to one per this many milliseconds.
constexpr uint32_t pool_warning_interval = 5000;

// node_list and view point into the pool and die with the frame, while previous_view is held by
// value because it must survive the pool's reset.
struct render_globals
{
    bool              active;
    render_node_list* node_list; // of the last frame
    render_view*      view;      // the pool copy of the last frame's view
    int16_t           device_kind;
    bool              has_previous_view; // a frame was drawn since the map started
    render_view       previous_view;     // what the change flags compare with
};

static uint8_t*       render_memory_pool = nullptr;
// Offset of the first free byte; it moves only by rounded sizes, so it stays a multiple of 16.
static int32_t        render_memory_cursor = 0;
static render_memory_statistics pool_statistics = {};
static int32_t        refused_at_last_warning = 0;
static uint32_t       last_pool_warning_time = 0;
static bool           pool_warned = false;
static render_globals* globals = nullptr;
static uint32_t       render_frame_number = 0;

void* allocate_render_memory(int32_t size)
{
    // The raw size is compared before rounding, so a huge request is refused before its rounded
    // value could leave 32 bits. Comparing with the space left, not adding to the cursor, avoids
    // overflow too.
    if (!render_memory_pool || size < 0 ||
        size > render_memory_pool_size - render_memory_cursor) {
        pool_statistics.refused_requests++;
        return nullptr;
    }
    int32_t rounded = round_to_pool_alignment(size);
    if (rounded > render_memory_pool_size - render_memory_cursor) {
        pool_statistics.refused_requests++;
        return nullptr;
    }
    // The piece is not cleared and may hold bytes of an earlier frame, so the caller must set
    // every field it reads. A request of 0 bytes gets a valid address that the next piece will
    // share.
    void* piece = render_memory_pool + render_memory_cursor;
    render_memory_cursor += rounded;
    pool_statistics.used = render_memory_cursor;
    if (render_memory_cursor > pool_statistics.high_water_mark)
        pool_statistics.high_water_mark = render_memory_cursor;
    return piece;
}

int32_t get_render_memory_pool_size()
{
    return render_memory_pool_size;
}

void get_render_memory_statistics(render_memory_statistics* statistics)
{
    *statistics = pool_statistics;
}

// A frame that needed more than the pool drew what fitted; say so, but not
// every frame.
static void warn_of_refused_render_memory()
{
    if (pool_statistics.refused_requests == refused_at_last_warning)
        return;
    uint32_t now = machine_tick_count();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is
    // 512 ms. pool_warned lets the first warning through whatever the counter reads. Returning
    // here leaves the old count in place, so refusals during the quiet interval are added to the
    // next message.
    if (pool_warned && now - last_pool_warning_time < pool_warning_interval)
        return;
    print_warning("render pool full: %d requests refused",
                  pool_statistics.refused_requests - refused_at_last_warning);
    refused_at_last_warning = pool_statistics.refused_requests;
    last_pool_warning_time = now;
    pool_warned = true;
}

// ---- Start-up and maps ----

void initialize_render()
{
    render_memory_pool = static_cast<uint8_t*>(allocate_block(render_memory_pool_size));
    if (!render_memory_pool) {
        report_error(error_out_of_memory, "render", __LINE__,
                     "unable to allocate %d bytes for render_memory_pool",
                     static_cast<int>(render_memory_pool_size));
        // globals stays null after this return, which makes render_frame do nothing and the view
        // and node list getters answer null.
        return;
    }
    globals = static_cast<render_globals*>(allocate_block(sizeof(render_globals)));
    if (!globals) {
        report_error(error_out_of_memory, "render", __LINE__,
                     "unable to allocate %d bytes for render globals", 16);
        return;
    }
    *globals = {};
    initialize_render_scene();
}

bool initialize_render_for_new_map()
{
    empty_ground_overlay_list();
    globals->active = true;
    render_frame_number++;
    globals->node_list = nullptr;
    globals->view = nullptr;
    // With no previous view to compare, the first frame of the map is reported as moved.
    globals->has_previous_view = false;
    start_renderer();
    globals->device_kind = get_screen_globals()->device_kind;
    return true;
}

void dispose_render_for_map()
{
    // A second call, or one without a started map, does nothing, so stop_renderer runs once for
    // each start. The pool and the globals stay allocated for the next map.
    if (!globals->active)
        return;
    globals->active = false;
    globals->view = nullptr;
    globals->node_list = nullptr;
    render_frame_number++;
    stop_renderer();
}

render_view* get_render_view()
{
    return globals ? globals->view : nullptr;
}

render_node_list* get_render_node_list()
{
    // Still null while a frame is being built, culled and finished, unlike the view, which is
    // available as soon as build_render_view has copied it.
    return globals ? globals->node_list : nullptr;
}

uint32_t get_render_frame_number()
{
    return render_frame_number;
}

// ---- The frame ----

void render_frame(render_view* view)
{
    // Without a surface (a headless run) there is nothing to draw into.
    if (!globals || !view->destination)
        return;
    // Frees all pieces of the previous frame at once. The two pointers below must be cleared with
    // it, since new pieces will overwrite what they refer to, and the new frame number tells
    // holders of old nodes that these are gone.
    render_memory_cursor = 0;
    render_frame_number++;
    globals->view = nullptr;
    globals->node_list = nullptr;
    build_render_view(view);
    auto* frame_list = static_cast<render_node_list*>(allocate_render_memory(sizeof(render_node_list)));
    // Either carve can fail; the frame is then skipped and both the picture and the null node list
    // are left alone.
    if (frame_list && globals->view) {
        initialize_render_node_list(frame_list);
        build_render_scene(globals->view, frame_list);
        cull_render_nodes(globals->view, frame_list);
        finish_render_frame(globals->view, frame_list);
        globals->node_list = frame_list;
    }
    // Outside the condition, so that a frame skipped for lack of memory is reported as well.
    warn_of_refused_render_memory();
}

void build_render_view(render_view* view)
{
    const render_view* previous = globals->has_previous_view ? &globals->previous_view : nullptr;
    view->change_flags = 0;
    const bitmap_data* destination = view->destination;
    // The size is compared with the destination's because view->width and view->height are only
    // filled in further down and may still hold an older frame's values.
    if (!previous || previous->width != destination->width ||
        previous->height != destination->height ||
        previous->camera_position.x != view->camera_position.x ||
        previous->camera_position.y != view->camera_position.y ||
        previous->camera_position.z != view->camera_position.z ||
        previous->facing != view->facing || previous->elevation != view->elevation)
        view->change_flags |= view_change_moved;
    if (destination->flags & bitmap_flag_half_resolution)
        view->change_flags |= view_change_half_resolution;

    view->width = destination->width;
    view->height = destination->height;
    view->half_width = static_cast<int16_t>(view->width >> 1);
    view->half_height = static_cast<int16_t>(view->height >> 1);

    // Half the field of view in radians, then in units of 65536 to a turn: 60 degrees gives 0.5236
    // and 5461.
    double half_angle = 2 * pi / 360 * double(view->field_of_view) * 0.5;
    view->half_field_of_view = static_cast<angle>(int32_t(half_angle * 65536 / (2 * pi)));
    // The distance at which half the width spans half the field of view: 320 pixels at 30 degrees
    // give 554.26, stored as 554. Both scales divide the unrounded value, and the vertical one
    // also starts from this horizontal distance.
    double distance = view->half_width / std::tan(half_angle);
    view->projection_distance = static_cast<int16_t>(std::lround(distance));
    view->horizontal_projection_scale =
        static_cast<int16_t>(int32_t(distance / double(view->horizontal_scale) + 0.5));
    view->vertical_projection_scale =
        static_cast<int16_t>(int32_t(distance / double(view->vertical_scale) + 0.5));

    rotation_matrix matrix;
    build_rotation_matrix(&matrix, view->facing, view->elevation);
    // Flattened row by row, so index 5 is rows[1][2]; the point transformation relies on this when
    // it reads r[axis], r[3 + axis] and r[6 + axis].
    for (int16_t index = 0; index < 9; index++)
        view->rotation[index] = matrix.rows[index / 3][index % 3];
    // A cell is 512 world units wide, so x = 1300 lies in column 2.
    view->camera_column = static_cast<int16_t>(view->camera_position.x >> 9);
    view->camera_row = static_cast<int16_t>(view->camera_position.y >> 9);

    auto horizontal_move =
        static_cast<int16_t>(int32_t(view->horizontal_projection_offset * view->width + 0.5f));
    auto vertical_move =
        static_cast<int16_t>(int32_t(view->vertical_projection_offset * view->height + 0.5f));
    // An offset of 0.1 on a width of 640 moves the centre by 64: projection and right clip centres
    // become 384, the left one 256. Vertically the top centre follows the projection centre and
    // the bottom one takes the opposite shift.
    view->projection_centre_x = static_cast<int16_t>(view->half_width + horizontal_move);
    view->left_clip_centre = static_cast<int16_t>(view->half_width - horizontal_move);
    view->right_clip_centre = static_cast<int16_t>(view->half_width + horizontal_move);
    view->projection_centre_y = static_cast<int16_t>(view->half_height + vertical_move);
    view->top_clip_centre = static_cast<int16_t>(view->half_height + vertical_move);
    view->bottom_clip_centre = static_cast<int16_t>(view->half_height - vertical_move);

    // Copied only now, when the projection fields are complete. If it does not fit, globals->view
    // keeps the null set by render_frame.
    auto* copy = static_cast<render_view*>(allocate_render_memory(sizeof(render_view)));
    if (copy) {
        *copy = *view;
        globals->view = copy;
    }
    globals->previous_view = *view;
    globals->has_previous_view = true;
    if (view->device_kind != 0)
        view->flags |= view_flag_accelerated;
}

// Mirrored about the plane z = media height.
static void transform_point_to_view_about(const render_view* view, const world_point3d* point,
                                          render_vertex* out, bool mirrored, int32_t media_height)
{
    // 64 bits: a camera far off the map must not overflow.
    int64_t dx = int64_t(point->x) - view->camera_position.x;
    int64_t dy = int64_t(point->y) - view->camera_position.y;
    int64_t dz = int64_t(point->z) - view->camera_position.z;
    int64_t dz_of_y = dz;
    if (mirrored) {
        // Reflection takes z to 2 * height - z, here relative to the camera. With height 0 and the
        // camera at 300, a point at 100 gets -400 in place of -200 on every axis; a point at -50
        // gets -250 for the view's y only and keeps -350 for x and z.
        int64_t reflected = 2 * int64_t(media_height) - point->z - view->camera_position.z;
        dz_of_y = reflected;
        if (point->z > media_height)
            dz = reflected;
    }
    const int16_t* r = view->rotation;
    auto row = [&](int16_t axis, int64_t z) {
        // The coefficients have 14 fraction bits, so 8192 is one half and a difference of 100
        // contributes 819200 >> 14 = 50. Only the low 16 bits are kept: a result beyond the
        // int16_t range wraps around.
        int64_t sum = int64_t(r[axis]) * dx + int64_t(r[3 + axis]) * dy + int64_t(r[6 + axis]) * z;
        return static_cast<int16_t>(static_cast<uint64_t>(sum >> 14) & 0xFFFF);
    };
    out->x = row(0, dz);
    out->y = row(1, dz_of_y);
    out->z = row(2, dz);
    // Added to the existing flags, not assigned, so the caller must have initialised out->flags
    // before the call.
    out->flags |= vertex_transformed;
}

void transform_point_to_view(const render_view* view, const world_point3d* point,
                             render_vertex* out, bool mirrored)
{
    transform_point_to_view_about(view, point, out, mirrored, 0);
}

void transform_point_to_mirrored_view(const render_view* view, const world_point3d* point,
                                      render_vertex* out, int32_t media_height)
{
    transform_point_to_view_about(view, point, out, true, media_height);
}

// One axis of a projected vertex: a vertex made on an edge takes that
// edge's coordinate; otherwise at or beyond an edge it is outside it.
static int16_t clip_vertex_coordinate(uint16_t* flags, int16_t value, int16_t size,
                                      uint16_t on_low_edge, uint16_t beyond_low_edge,
                                      uint16_t on_high_edge, uint16_t beyond_high_edge)
{
    // The edge flags must be set before projection; they pin the coordinate so that rounding
    // cannot push the vertex outside the edge it was made on. Without them only 1 to size - 1
    // counts as inside: for size 640, both 0 and 640 get a beyond flag.
    if (*flags & on_low_edge)
        value = 0;
    else if (value <= 0)
        *flags |= beyond_low_edge;
    if (*flags & on_high_edge)
        value = size;
    else if (value >= size)
        *flags |= beyond_high_edge;
    return value;
}

void compute_vertex_clip_codes(const render_view* view, render_vertex* vertex)
{
    // Marked projected even when projection fails below, so the attempt is not repeated; readers
    // must test vertex_cannot_be_projected before using the screen position, which is left
    // unwritten in that case.
    vertex->flags |= vertex_transformed | vertex_projected;
    // View z grows toward the viewer, so points in front of the camera have negative z. This also
    // keeps zero out of the divisions.
    if (vertex->z >= 0) {
        vertex->flags |= vertex_cannot_be_projected;
        return;
    }
    // Checked in floating point before conversion: out of 16 bits the vertex
    // cannot be projected.
    double z = vertex->z;
    // The signs follow from z being negative: with scale 554, x = y = 100, z = -1000 and a centre
    // of (320, 240), x becomes 375, to the right, and y becomes 184, higher up the screen.
    double x = std::trunc(view->projection_centre_x -
                          (double(view->horizontal_projection_scale) * vertex->x) / z);
    double y = std::trunc((double(view->vertical_projection_scale) * vertex->y) / z +
                          view->projection_centre_y);
    if (!(x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767)) {
        vertex->flags |= vertex_cannot_be_projected;
        return;
    }
    vertex->screen_y = clip_vertex_coordinate(&vertex->flags, static_cast<int16_t>(y), view->height,
                                              vertex_on_top_edge, vertex_above_screen,
                                              vertex_on_bottom_edge, vertex_below_screen);
    vertex->screen_x = clip_vertex_coordinate(&vertex->flags, static_cast<int16_t>(x), view->width,
                                              vertex_on_left_edge, vertex_left_of_screen,
                                              vertex_on_right_edge, vertex_right_of_screen);
}

static bool triangle_cannot_be_seen(const render_view* view, render_triangle_node* node)
{
    render_vertex* v[3];
    for (int16_t corner = 0; corner < 3; corner++) {
        v[corner] = node->corners[corner].vertex;
        // Triangles can share a vertex, so it is projected by the first one that needs it and
        // reused by the others.
        if (!(v[corner]->flags & vertex_projected))
            compute_vertex_clip_codes(view, v[corner]);
        // One such corner culls the whole triangle, and the corners after it may remain
        // unprojected.
        if (v[corner]->flags & vertex_cannot_be_projected)
            return true;
    }
    // 0x55 selects the four outside bits and ignores the on-edge ones. A bit left after the AND
    // means all corners lie beyond the same edge: 0x01, 0x11, 0x01 leave 0x01 and cull, while
    // 0x01, 0x04, 0x10 leave 0 because the triangle may still cross the screen.
    if (v[0]->flags & v[1]->flags & v[2]->flags & 0x55)
        return true;
    // In 64 bits: differences of 16-bit coordinates reach 65534.
    int64_t cross = int64_t(v[2]->screen_y - v[0]->screen_y) * (v[1]->screen_x - v[0]->screen_x) -
                    int64_t(v[2]->screen_x - v[0]->screen_x) * (v[1]->screen_y - v[0]->screen_y);
    // With y growing downward, corners running clockwise on screen give a positive value: (0,0),
    // (10,0), (0,10) give 100. The reverse order gives -100 and is culled as facing away, as is a
    // triangle without area.
    return cross <= 0;
}

void cull_render_nodes(const render_view* view, render_node_list* list)
{
    for (render_node* node = list->first; node; node = node->next) {
        // Culled nodes stay linked and only carry the flag, so whoever walks the list must test
        // it. The class test is what makes the cast below valid.
        if (node->flags & node_flag_culled || node->node_class != render_node_class_triangle)
            continue;
        if (triangle_cannot_be_seen(view, static_cast<render_triangle_node*>(node)))
            node->flags |= node_flag_culled;
    }
}

// Both callback kinds start with their priority.
template <typename Callback> static int compare_by_descending_priority(const void* a, const void* b)
{
    int32_t first = static_cast<const Callback*>(a)->priority;
    int32_t second = static_cast<const Callback*>(b)->priority;
    // Compared rather than subtracted, since the difference of two distant priorities could
    // overflow.
    return first > second ? -1 : first < second ? 1 : 0;
}

template <typename Callback, typename Procedure>
static bool add_callback(Callback* list, int16_t* count, int16_t capacity, int32_t priority,
                         Procedure procedure, const char* list_name)
{
    // Tested before the write, so a refused registration leaves the list and its count unchanged.
    if (*count >= capacity) {
        report_error(error_array_full, "render", __LINE__, "too many %s callbacks (at most %d)",
                     list_name, static_cast<int>(capacity));
        return false;
    }
    list[(*count)++] = {priority, procedure};
    // Sorting at each registration keeps the list ready for use: 3 added to 5 and 1 gives 5, 3, 1.
    // Equal priorities compare as 0, so callers should not count on their relative order.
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
    // This is the live array, not a copy: only the first *count entries are registered, and a
    // later registration may reorder them in place.
    return post_render_callbacks;
}

const scene_build_callback* get_scene_build_callbacks(int16_t* count)
{
    *count = scene_build_callback_count;
    return scene_build_callbacks;
}
