// Drawing the local projectiles on the demo map, in a started program with
// the demo's effects: what one projectile adds to the frame's buckets and
// its shadow and light lists, how a group draws over reflective cells, the
// pool with all 512 projectiles in view, and the frame's statistics.
#include "render/local_projectile_drawing.h"

#include "camera_view.h"
#include "demo_map_frames.h"
#include "render/render_debug.h"
#include "render/render_nodes.h"
#include "render/render_shadows.h"
#include "render/visible_region.h"
#include "shapes/bitmaps.h"
#include "support/drawing_bitmaps.h"
#include "world/local_projectile_groups.h"
#include "world/local_projectiles.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Flat grass west of the wall, and a cell of the pond.
constexpr world_point2d grass = {10 * 512 + 256, 40 * 512 + 256};
constexpr world_point2d pond_cell = {18 * 512 + 256, 18 * 512 + 256};

int32_t ground_at(world_point2d point)
{
    return get_mesh_height(&point, mesh_height_ground);
}

// A view looking along world +x, with its buckets and lists emptied and its
// visible region, for drawing by hand.
struct effect_view
{
    owned_bitmap           destination = make_bitmap(320, 240, pixel_format_16_555);
    render_view            view = {};
    render_visible_region* region = nullptr;

    explicit effect_view(world_point3d camera, uint8_t flags = view_flag_no_callbacks)
    {
        view = make_camera_view(destination.get(), camera, 0, 0);
        view.flags = flags;
        render_frame(&view);
        build_render_view(&view);
        view.buckets = new_render_buckets();
        view.shadows = view.lights = nullptr;
        region = build_render_fill_queue(&view);
    }

    // The nodes, nearest first ("sprite", "quad"; "~" when reflected, with
    // the transparency level), then the shadows and lights.
    std::string describe() const
    {
        render_node_list list;
        initialize_render_node_list(&list);
        merge_render_buckets(&list, view.buckets);
        std::string text;
        for (const render_node* node = list.first; node; node = node->next) {
            const bool reflected = node->flags & node_flag_reflected;
            if (node->kind == render_node_sprite)
                text += std::string(reflected ? "sprite~" : "sprite") +
                        std::to_string(static_cast<const render_rectangle_node*>(node)->transparency >> 12) +
                        " ";
            else if (node->kind == render_node_textured_quad_triangle)
                text += reflected ? "quad~ " : "quad ";
            else
                text += "other ";
        }
        for (const render_shadow* shadow = view.shadows; shadow; shadow = shadow->next)
            text += "shadow " + std::to_string(shadow->intensity) + " ";
        for (const render_shadow* light = view.lights; light; light = light->next)
            text += "light " + std::to_string(light->intensity) + " ";
        return text;
    }
};

// The group's first projectile moved to a world point with a velocity (in
// world units per tick, 16.16), unflipped and young, in its first frame.
int16_t place_first_projectile(int16_t group_index, world_point3d at, int32_t velocity_y = 0)
{
    const local_projectile_group_data* group = get_local_projectile_group(group_index);
    local_projectile_data*             projectile = get_local_projectile(group->first_projectile);
    projectile->offset = {at.x - group->position.x, at.y - group->position.y,
                          at.z - group->position.z};
    projectile->motion = {};
    projectile->motion.velocity[1] = velocity_y;
    projectile->flags = 0;
    projectile->age = 0;
    projectile->frame = 0;
    return group->first_projectile;
}

// What drawing the group's projectile at a point adds to a fresh view.
std::string draw_one(world_point3d camera, tag group_tag, world_point3d at, bool mirrored)
{
    delete_every_local_projectile_group();
    // The view first: its frame steps every group, which would move the
    // placed projectile.
    effect_view   frame(camera);
    const int16_t group_index = start_demo_group(group_tag, {at.x, at.y, ground_at({at.x, at.y})});
    if (group_index == -1)
        return "no group";
    // Only a spark flies: a billboard stretches along its flight.
    const int16_t projectile =
        place_first_projectile(group_index, at, group_tag == 'fuse' ? 0x40000 : 0);
    const local_projectile_group_data* group = get_local_projectile_group(group_index);
    draw_local_projectile(&frame.view, frame.region, mirrored, group, projectile, &group->position,
                          get_local_projectile_group_definition(group->definition), 0xFFFF, -1, -1);
    return frame.describe();
}

TEST(LocalProjectileDrawing, OneProjectileAddsItsNodesShadowAndLight)
{
    std::string report = run_on_demo_map(pixel_format_16_555, [] {
        const int32_t       ground = ground_at(grass);
        const world_point3d camera = {grass.x - 2000, grass.y, ground + 300};
        const struct
        {
            const char*   name;
            tag           group;
            world_point3d at;
            bool          mirrored;
        } cases[] = {
            {"in view", 'smok', {grass.x, grass.y, ground + 100}, false},
            {"behind the camera", 'smok', {camera.x - 3000, grass.y, ground + 100}, false},
            {"below the ground", 'smok', {grass.x, grass.y, ground - 50}, false},
            {"at depth -34", 'smok', {camera.x + 34, camera.y, camera.z}, false},
            {"at depth -35", 'smok', {camera.x + 35, camera.y, camera.z}, false},
            {"a firefly on the ground", 'ffly', {grass.x, grass.y, ground}, false},
            {"a firefly at 512", 'ffly', {grass.x, grass.y, ground + 512}, false},
            {"a firefly at 1536", 'ffly', {grass.x + 4000, grass.y, ground + 1536}, false},
            {"its reflection", 'ffly', {grass.x, grass.y, ground}, true},
            {"a spark", 'fuse', {grass.x, grass.y, ground + 100}, false},
        };
        std::string text;
        for (const auto& c : cases)
            text += std::string(c.name) + ": " + draw_one(camera, c.group, c.at, c.mirrored) + "\n";
        return text;
    });
    // The reflection: no light, and half seen through the pond's media.
    EXPECT_EQ(report, "in view: sprite0 \n"
                      "behind the camera: \n"
                      "below the ground: \n"
                      "at depth -34: \n"
                      "at depth -35: sprite0 \n"
                      "a firefly on the ground: sprite0 light 65279 \n"
                      "a firefly at 512: sprite0 light 32640 \n"
                      "a firefly at 1536: sprite0 \n"
                      "its reflection: sprite~8 \n"
                      "a spark: quad quad \n");
}

// A whole group's drawing: fireflies show mirrored over reflective cells
// only while reflections are on; ripples lie only mirrored on the water.
TEST(LocalProjectileDrawing, GroupsDrawMirroredOverReflectiveCells)
{
    std::string report = run_on_demo_map(pixel_format_16_555, [] {
        std::string text;
        const struct
        {
            const char*   name;
            tag           group;
            world_point2d place;
            bool          reflective;
            uint8_t       view_flags;
        } cases[] = {
            {"fireflies over grass", 'ffly', grass, false, view_flag_no_callbacks},
            {"fireflies over the pond", 'ffly', pond_cell, true, view_flag_no_callbacks},
            {"without reflections", 'ffly', pond_cell, true,
             view_flag_no_callbacks | view_flag_no_reflections},
            {"ripples", 'ripl', pond_cell, true, view_flag_no_callbacks},
        };
        for (const auto& c : cases) {
            delete_every_local_projectile_group();
            mesh_cell*    cell = get_mesh_cell(c.place.x >> 9, c.place.y >> 9);
            const uint8_t kept = get_cell_flags(cell);
            set_cell_flags(cell, c.reflective ? uint8_t(kept | cell_flag_reflective)
                                              : uint8_t(kept & ~cell_flag_reflective));
            const int32_t surface = get_mesh_height(&c.place, mesh_height_surface);
            const int16_t group = start_demo_group(c.group, {c.place.x, c.place.y, surface});
            if (group == -1)
                return std::string("no group");
            const world_point3d at = {c.place.x, c.place.y, surface + 60};
            if (get_local_projectile_group(group)->first_projectile == -1)
                add_local_projectile_at(group, &at);
            // Every projectile of the group at one point, so all stay over
            // the cell.
            for (int16_t index = get_local_projectile_group(group)->first_projectile; index != -1;
                 index = get_local_projectile(index)->next) {
                local_projectile_data* projectile = get_local_projectile(index);
                const world_point3d    position = get_local_projectile_group(group)->position;
                projectile->offset = {at.x - position.x, at.y - position.y, at.z - position.z};
                projectile->motion = {};
            }
            effect_view frame({c.place.x - 2500, c.place.y, surface + 600}, c.view_flags);
            render_local_projectile_groups(&frame.view, frame.region);
            int plain = 0, mirrored = 0, lights = 0;
            render_node_list list;
            initialize_render_node_list(&list);
            merge_render_buckets(&list, frame.view.buckets);
            for (const render_node* node = list.first; node; node = node->next)
                (node->flags & node_flag_reflected ? mirrored : plain)++;
            for (const render_shadow* light = frame.view.lights; light; light = light->next)
                lights++;
            text += std::string(c.name) + ": " + std::to_string(plain) + " plain, " +
                    std::to_string(mirrored) + " mirrored, " + std::to_string(lights) + " lights\n";
            set_cell_flags(cell, kept);
        }
        return text;
    });
    EXPECT_EQ(report, "fireflies over grass: 10 plain, 0 mirrored, 10 lights\n"
                      "fireflies over the pond: 10 plain, 10 mirrored, 10 lights\n"
                      "without reflections: 10 plain, 0 mirrored, 10 lights\n"
                      "ripples: 0 plain, 1 mirrored, 0 lights\n");
}

// All 512 local projectiles in view: their drawing stops at its budget, so
// that the worst-case landscape still carves from the pool after them
// without a refused request; the frame's statistics count their sprites.
TEST(LocalProjectileDrawing, AllProjectilesInViewLeaveTheLandscapeItsPool)
{
    std::string report = run_on_demo_map(pixel_format_16_555, [] {
        delete_every_local_projectile_group();
        const int32_t       ground = ground_at(grass);
        const world_point3d camera = {grass.x - 3000, grass.y, ground + 1500};
        owned_bitmap        destination = make_bitmap(640, 480, pixel_format_16_555);
        render_view         view = make_camera_view(destination.get(), camera, 0, 61000);
        view.flags = view_flag_no_callbacks | view_flag_no_models;
        const render_statistics without = draw_counted_frame(&view);
        // Fireflies (sprites with lights), sparks (billboards) and smoke,
        // hand-fed in a square ahead of the camera.
        const tag kinds[] = {'ffly', 'fuse', 'smok', 'ffly', 'fuse', 'smok', 'ffly', 'fuse'};
        int32_t   added = 0;
        for (int16_t n = 0; n < 8; n++) {
            const int16_t group = start_demo_group(kinds[n], {grass.x, grass.y, ground});
            if (group == -1)
                return std::string("no group");
            for (int16_t index = get_local_projectile_group(group)->first_projectile; index != -1;
                 index = get_local_projectile(index)->next)
                added++;
            for (int32_t i = 0; added < 64 * (n + 1); i++, added++) {
                const world_point3d at = {grass.x + (added % 23) * 60, grass.y + (added / 23 - 11) * 60,
                                          ground + 80};
                add_local_projectile_at(group, &at);
            }
        }
        if (get_local_projectile_array()->slots.count != 512)
            return "projectiles " + std::to_string(get_local_projectile_array()->slots.count);
        const render_statistics with = draw_counted_frame(&view);
        std::string text = carve_worst_case_landscape();
        text += with.drawn.rectangles > without.drawn.rectangles + 100 ? ", more rectangles"
                                                                        : ", rectangles " +
                                                                              std::to_string(with.drawn.rectangles);
        text += with.drawn.triangles > without.drawn.triangles ? ", billboards" : ", no billboards";
        return text;
    });
    EXPECT_EQ(report, "refused 0, more rectangles, billboards");
}

} // namespace
