// The weather drawn into in-memory frames of the demo map: the raindrops
// where their particles were placed, in every copy of the tile. Expected
// places come from the camera's geometry, not from the drawing code.
#include "render/particle_drawing.h"

#include "camera_view.h"
#include "demo_map_frames.h"
#include "render/render_nodes.h"
#include "render/render_scene.h"
#include "render/visible_region.h"
#include "shapes/bitmaps.h"
#include "support/drawing_bitmaps.h"
#include "world/local_projectile_groups.h"
#include "world/local_projectiles.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/mirror_groups.h"
#include "world/particle_systems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int16_t frame_width = 640, frame_height = 480;

// Where a world point lands in a 640 × 480 view from camera looking along +x
// without elevation: the 50-degree field (320 / tan 25° = 686), the centre
// moved up by a seventh (row 172); larger y is further left.
struct screen_point
{
    double x, y;
};

screen_point project_ahead(const world_point3d& camera, const world_point3d& point)
{
    const double depth = point.x - camera.x;
    return {320 - 686.0 * (point.y - camera.y) / depth, 172 - 686.0 * (point.z - camera.z) / depth};
}

// A frame of the demo map from camera looking along +x, without objects and
// models (the weather's callback on unless flags turn it off).
owned_bitmap draw_frame(const world_point3d& camera, uint8_t flags = 0)
{
    owned_bitmap destination = make_bitmap(frame_width, frame_height, pixel_format_32);
    render_view  view = make_camera_view(destination.get(), camera, 0, 0);
    view.flags = static_cast<uint8_t>(view_flag_no_objects | view_flag_no_models | flags);
    render_frame(&view);
    return destination;
}

// Pixels of two frames that differ, as a mask in row order, and their count.
std::vector<bool> find_changed_pixels(const bitmap_data* before, const bitmap_data* after,
                                      int32_t* count)
{
    const std::vector<uint32_t> a = read_all_pixels(before), b = read_all_pixels(after);
    std::vector<bool>           changed(a.size());
    *count = 0;
    for (size_t i = 0; i < a.size(); i++) {
        changed[i] = a[i] != b[i];
        *count += changed[i];
    }
    return changed;
}

// Whether any pixel of the mask lies within reach of (x, y) (a square).
bool has_pixel_near(const std::vector<bool>& mask, double x, double y, int32_t reach)
{
    const int32_t cx = static_cast<int32_t>(std::lround(x)), cy = static_cast<int32_t>(std::lround(y));
    for (int32_t py = std::max(0, cy - reach); py <= std::min(frame_height - 1, cy + reach); py++)
        for (int32_t px = std::max(0, cx - reach); px <= std::min(frame_width - 1, cx + reach); px++)
            if (mask[size_t(py) * frame_width + size_t(px)])
                return true;
    return false;
}

// Marks the square within reach of (x, y) in the mask.
void mark_pixels_near(std::vector<bool>* mask, double x, double y, int32_t reach)
{
    const int32_t cx = static_cast<int32_t>(std::lround(x)), cy = static_cast<int32_t>(std::lround(y));
    for (int32_t py = std::max(0, cy - reach); py <= std::min(frame_height - 1, cy + reach); py++)
        for (int32_t px = std::max(0, cx - reach); px <= std::min(frame_width - 1, cx + reach); px++)
            (*mask)[size_t(py) * frame_width + size_t(px)] = true;
}

// The demo's local effects gone, all but the rain's splash group.
void delete_local_effects_but_splashes()
{
    for (int16_t index = 0; index < maximum_local_projectile_groups; index++)
        if (index != get_particle_splash_group())
            delete_local_projectile_group(index);
}

// The weather at its heaviest from now on, as the state machine would hold it.
void hold_heavy_rain(int16_t multiplier = 256)
{
    particle_system_globals* globals = get_particle_system_globals_for_writing();
    globals->in_transition = 0;
    globals->start_intensity = globals->target_intensity = 65535;
    set_particle_system_multiplier(multiplier);
}

// Every particle, moved far enough to fall below the ending height, starts
// again at the appearing height at its place in the tile: a height known to
// the test, whatever each one's speed.
TEST(ParticleDrawing, RaindropsShowWhereTheirParticlesLieInEveryCopyOfTheTile)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        delete_local_effects_but_splashes();
        const particle_system_definition* system = get_particle_system();
        if (!system)
            return std::string("no weather");
        hold_heavy_rain();
        // Over the west field looking east across the map, a little above
        // the drops, so that each copy lies below the horizon by its depth.
        const world_point3d camera = {2 * 512, 40 * 512 + 100, system->appearing_height + 200};
        const world_point2d camera_point = {camera.x, camera.y};
        spawn_particles_for_camera(1800, &camera_point);
        const owned_bitmap without = draw_frame(camera, view_flag_no_callbacks);
        const owned_bitmap with = draw_frame(camera);
        int32_t            changed_count = 0;
        const std::vector<bool> changed = find_changed_pixels(without.get(), with.get(), &changed_count);

        // Each copy's streak reaches from its point at most the length of a
        // tick's fall or wind (64 world units) in the view. The drawing's
        // budget holds a few hundred drops: the nearest copies over visible
        // ground are drawn.
        std::vector<bool>                 allowed(changed.size(), false);
        std::vector<std::pair<int32_t, bool>> near_copies; // depth, drawn
        int32_t                           wrong_height = 0;
        const int32_t                     tile = get_particle_system_globals()->tile_world_size;
        for (int16_t index = 0; index < maximum_particles; index++) {
            const particle_data* particle = get_particle(index);
            if (!particle)
                continue;
            wrong_height += particle->height != system->appearing_height;
            for (int32_t x = particle->x; x < 64 * 512; x += tile)
                for (int32_t y = particle->y; y < 64 * 512; y += tile) {
                    const world_point3d at = {x, y, particle->height};
                    const int32_t       depth = at.x - camera.x;
                    if (depth <= system->near_distance)
                        continue;
                    const screen_point p = project_ahead(camera, at);
                    const int32_t      reach = 3 + 64 * 686 / depth;
                    mark_pixels_near(&allowed, p.x, p.y, reach);
                    const world_point2d under = {x, y};
                    const world_point3d ground = {x, y, get_mesh_height(&under, mesh_height_ground)};
                    if (p.x >= 20 && p.x < frame_width - 20 &&
                        project_ahead(camera, ground).y < frame_height - 10)
                        near_copies.push_back({depth, has_pixel_near(changed, p.x, p.y, reach)});
                }
        }
        int32_t stray = 0;
        for (size_t i = 0; i < changed.size(); i++)
            stray += changed[i] && !allowed[i];
        std::sort(near_copies.begin(), near_copies.end());
        int32_t nearest_drawn = 0;
        for (size_t i = 0; i < std::min<size_t>(40, near_copies.size()); i++)
            nearest_drawn += near_copies[i].second;
        return "particles " + std::to_string(count_particles()) + ", at another height " +
               std::to_string(wrong_height) + ", changed " +
               (changed_count > 100 ? std::string("many") : std::to_string(changed_count)) +
               ", stray " + std::to_string(stray) + ", of the 40 nearest copies drawn " +
               (nearest_drawn >= 36 ? std::string("nine in ten at least") : std::to_string(nearest_drawn));
    });
    EXPECT_EQ(report, "particles 256, at another height 0, changed many, stray 0, of the 40 nearest copies "
                      "drawn nine in ten at least");
}

}  // namespace
