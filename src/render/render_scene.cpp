/*
 * Builds one frame's list of render nodes by running a fixed table of steps over a shared
 * scene_build record. The first two steps find the visible region and get the buckets, and the
 * rest run only when both exist. Callbacks write to lists of their own that go straight into the
 * frame list, while the later producers are handed the view, whose buckets are merged in behind
 * them. The textures are copied and the shadows stamped on at the end. Two spawners also run once
 * per build and add projectiles on water cells when a countdown kept between frames has run out.
 */
#include "render/render_scene.h"

#include "base/stand_ins.h"
#include "base/world_math.h"
#include "render/connector_rendering.h"
#include "render/landscape.h"
#include "render/lightning_rendering.h"
#include "render/local_projectile_drawing.h"
#include "render/particle_drawing.h"
#include "render/model_rendering.h"
#include "render/object_rendering.h"
#include "render/render_debug.h"
#include "render/render_nodes.h"
#include "render/render_shadows.h"
#include "render/visible_region.h"
#include "world/local_projectile_groups.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/particle_systems.h"

// ---- Producers of later modules ----
//
// The effects add their nodes here once they are drawn; until then each
// says once that it was called.

// The debug overlay draws its circles over the finished picture.
constexpr int32_t debug_circles_priority = 1;

// The weather's particles come before every other callback's nodes.
constexpr int32_t particle_drawing_priority = 0;

void initialize_render_scene()
{
    // Both callbacks depend on the landscape maps; when those cannot be set up neither is
    // registered, and the scene is built without them.
    if (initialize_landscape_maps()) {
        add_post_render_callback(debug_circles_priority, draw_debug_circles);
        add_scene_build_callback(particle_drawing_priority, draw_particles);
    }
}

static void add_mesh_effect_nodes(render_view* view, const render_visible_region* region)
{
    render_mesh_effects(view, region);
}

static void add_lightning_nodes(render_view* view, const render_visible_region* region)
{
    render_lightning(view, region);
}

static void add_mirror_group_nodes(render_view* view, const render_visible_region* region)
{
    render_mirror_groups(view, region);
}

// ---- Effects spawned on the water ----

// Calls spawn for every visible cell under media on both triangles.
template <typename Spawn>
static void for_each_visible_water_cell(const render_visible_region* region, Spawn spawn)
{
    for (int32_t row = region->first_row; row < region->end_row; row++) {
        // Rows are counted over the mesh but spans from origin_row: with an origin of 10, row 12
        // reads spans[2]. Both end bounds are exclusive.
        const visible_row_span& span = region->spans[row - region->origin_row];
        for (int32_t column = span.first_column; column < span.last_column; column++) {
            const mesh_cell* cell = get_mesh_cell(column, row);
            // The whole mask has to be set; a plain non-zero test would also take cells with just
            // one triangle under media.
            if ((get_cell_flags(cell) & cell_flags_under_media) == cell_flags_under_media)
                spawn(column, row, cell);
        }
    }
}

void spawn_media_edge_effects(const render_view* view, const render_visible_region* region)
{
    // Without a mesh header there is no media record, and the group is asked for with null.
    const mesh_header* header = get_mesh_header();
    const media_definition* media = header ? get_media_definition(header->media_index) : nullptr;
    const int16_t group = get_media_effect_group(media);
    // Leaving here keeps the countdown as it was, as no ticks are taken off without a group.
    if (group == -1)
        return;
    int32_t* countdown = get_media_effect_countdown();
    *countdown -= view->ticks_since_previous_view;
    // The countdown has to fall below zero. With a period of 10 and 4 ticks a view it goes 6, 2,
    // -2 and spawns on the third view; it then restarts at 10, so the overshoot is dropped.
    if (*countdown >= 0)
        return;
    for_each_visible_water_cell(region, [media, group](int32_t column, int32_t row,
                                                       const mesh_cell* cell) {
        for (int16_t attempt = 0; attempt < media->ambient_effect_attempts_per_cell; attempt++) {
            // Each attempt draws for itself, so one cell can spawn several projectiles or none.
            // The cast keeps the stored probability unsigned in the comparison.
            if (local_random() >= uint16_t(media->ambient_effect_probability))
                continue;
            world_point3d point;
            // Cells are 512 units wide, so nine random bits fill the part below the cell's corner
            // and the OR acts as an addition: column 3 gives 1536 to 2047.
            point.x = ((local_random() >> 7) & 511) | column * 512;
            point.y = ((local_random() >> 7) & 511) | row * 512;
            point.z = cell->media_height;
            add_local_projectile_at(group, &point);
        }
    });
    *countdown = media->ambient_effect_period;
}

void spawn_particle_splashes(const render_view* view, const render_visible_region* region)
{
    const particle_system_definition* system = get_particle_system();
    particle_system_globals*          globals = get_particle_system_globals_for_writing();
    // Any one of these missing ends the call before the countdown is touched.
    if (!system || !globals || globals->splash_group == -1)
        return;
    globals->splash_countdown -= view->ticks_since_previous_view;
    if (globals->splash_countdown >= 0)
        return;
    const int16_t group = static_cast<int16_t>(globals->splash_group);
    for_each_visible_water_cell(region, [system, group](int32_t column, int32_t row,
                                                        const mesh_cell* cell) {
        // The middle of the cell, 1280 for column 2. The zero height serves the intensity lookup
        // and is replaced before a projectile is added.
        const world_point3d centre = {column * 512 + 256, row * 512 + 256, 0};
        // Looked up once per cell, so all tries in the cell share the same chance.
        const uint16_t      chance = get_particle_intensity(&centre);
        for (int16_t attempt = 0; attempt < system->splash_tries; attempt++) {
            if (local_random() >= chance)
                continue;
            world_point3d point = centre;
            // A 16-bit draw shifted by 7 gives 0 to 511, so the offset runs from -256 to 255 and
            // the point stays inside its cell.
            point.x += -256 + (local_random() >> 7);
            point.y += -256 + (local_random() >> 7);
            point.z = cell->media_height;
            add_local_projectile_at(group, &point);
        }
    });
    globals->splash_countdown = system->splash_interval;
}

// ---- The scene build ----

// Everything a step may need: the view, the frame's list and region.
struct scene_build
{
    render_view*           view;
    render_node_list*      frame_list;
    // Null until start_frame_list has run, and still null afterwards when no region could be
    // built.
    render_visible_region* region;
};

static void start_frame_list(scene_build* scene)
{
    initialize_render_node_list(scene->frame_list);
    scene->region = build_render_fill_queue(scene->view);
    if (scene->region) {
        scene->view->texture_origin_column = scene->region->first_column;
        scene->view->texture_origin_row = scene->region->first_row;
    }
}

static void prepare_buckets(scene_build* scene)
{
    scene->view->buckets = new_render_buckets();
    // Shadow records are carved for one frame, so a list head left from the previous frame would
    // lead into memory that has been given out again.
    scene->view->shadows = nullptr;
    scene->view->lights = nullptr;
}

// Their nodes come first in the frame list and so are drawn after
// everything else.
static void run_scene_build_callbacks(scene_build* scene)
{
    if (scene->view->flags & view_flag_no_callbacks)
        return;
    int16_t                     count;
    const scene_build_callback* callbacks = get_scene_build_callbacks(&count);
    for (int16_t index = 0; index < count; index++) {
        render_node_list nodes;
        // Each callback fills a fresh list, which keeps it from touching nodes that are already in
        // the frame list.
        initialize_render_node_list(&nodes);
        callbacks[index].procedure(scene->view, scene->region, &nodes);
        append_render_node_list(scene->frame_list, &nodes);
    }
}

static void spawn_effects(scene_build* scene)
{
    spawn_media_edge_effects(scene->view, scene->region);
    spawn_particle_splashes(scene->view, scene->region);
}

static void empty_buckets(scene_build* scene)
{
    // Whatever the earlier steps left in the buckets is dropped here, so a producer that fills
    // buckets has to run after this step.
    clear_render_buckets(scene->view->buckets);
}

static void add_effect_nodes(scene_build* scene)
{
    add_mesh_effect_nodes(scene->view, scene->region);
    add_lightning_nodes(scene->view, scene->region);
    render_connectors(scene->view, scene->region);
    render_local_projectile_groups(scene->view, scene->region);
    if (get_mesh_flags() & mesh_flag_fire)
        add_mirror_group_nodes(scene->view, scene->region);
}

static void add_objects(scene_build* scene)
{
    if (!(scene->view->flags & view_flag_no_objects))
        add_object_render_nodes(scene->view, scene->region);
}

static void add_models(scene_build* scene)
{
    if (scene->view->flags & view_flag_no_models)
        return;
    // Leaving the models out skips their animation shadow maps as well.
    add_model_render_nodes(scene->view, scene->region);
    apply_model_animation_shadow_maps(scene->region);
}

static void add_landscape(scene_build* scene)
{
    add_landscape_render_nodes(scene->view, scene->region);
}

static void merge_buckets(scene_build* scene)
{
    // The buckets are read once, here; a node added to them by a later step would miss the frame
    // list.
    merge_render_buckets(scene->frame_list, scene->view->buckets);
}

static void copy_textures_and_shadows(scene_build* scene)
{
    // The copy has to come first, or it would overwrite the stamped shadows. Lights follow shadows
    // because the results differ: a value darkened to the floor of 64 and lit by 100 ends at 164,
    // while lighting first and darkening fully would end at 64.
    copy_landscape_textures(scene->view, scene->region);
    composite_render_shadows(scene->view->shadows, shadow_composite_darken);
    composite_render_shadows(scene->view->lights, shadow_composite_brighten);
}

// The order is the picture's: callbacks first in the list, the buckets
// emptied after the effects that only spawn, the landscape last so that it
// sits behind the sorted nodes of its bucket.
typedef void (*scene_build_step)(scene_build* scene);

// The first two entries must stay in front, as build_render_scene runs them by index before it
// checks their results.
static const scene_build_step scene_build_steps[] = {
    start_frame_list,
    prepare_buckets,
    run_scene_build_callbacks,
    spawn_effects,
    empty_buckets,
    add_effect_nodes,
    add_objects,
    add_models,
    add_landscape,
    merge_buckets,
    copy_textures_and_shadows,
};

void build_render_scene(render_view* view, render_node_list* frame_list)
{
    scene_build scene = {view, frame_list, nullptr};
    // Steps 1 and 2 carve what the rest needs; without it the frame is empty.
    scene_build_steps[0](&scene);
    scene_build_steps[1](&scene);
    if (!scene.region || !view->buckets)
        return;
    for (size_t index = 2; index < sizeof scene_build_steps / sizeof *scene_build_steps; index++)
        scene_build_steps[index](&scene);
}
