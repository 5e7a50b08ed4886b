// The weather and the fire drawn into in-memory frames of the demo map: the
// raindrops where their particles were placed, in every copy of the tile; a
// mirror group's flames at its place and opacity; splashes on the pond where
// they were fed; and the pool with the densest rain and every mirror group
// in view. Expected places come from the camera's geometry, not from the
// drawing code.
#include "render/particle_drawing.h"

#include "camera_view.h"
#include "demo_map_frames.h"
#include "render/render_debug.h"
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

// A group of the demo's 'lpgr' at point, every projectile of it (one at
// least) at the group's own place and at rest; -1 when it cannot be made.
int16_t start_gathered_group(tag group_tag, const world_point3d& point)
{
    const int16_t group = start_demo_group(group_tag, point);
    if (group == -1)
        return -1;
    if (get_local_projectile_group(group)->first_projectile == -1)
        add_local_projectile_at(group, &point);
    for (int16_t index = get_local_projectile_group(group)->first_projectile; index != -1;
         index = get_local_projectile(index)->next) {
        get_local_projectile(index)->offset = {};
        get_local_projectile(index)->motion = {};
    }
    return group;
}

// A mirror group of the template at point, alive at the opacity; its index.
int16_t place_mirror_group(int16_t template_group, const world_point3d& point, uint16_t opacity)
{
    const mirror_group_request request = {template_group, point, -1, 0, 0};
    const int16_t              index = new_mirror_group(&request);
    if (mirror_group_data* mirror = get_mirror_group(index)) {
        mirror->state = mirror_group_alive;
        mirror->opacity = opacity;
    }
    return index;
}

// The sum over all pixels of how far each channel moved.
int64_t measure_change(const bitmap_data* before, const bitmap_data* after)
{
    const std::vector<uint32_t> a = read_all_pixels(before), b = read_all_pixels(after);
    int64_t                     sum = 0;
    for (size_t i = 0; i < a.size(); i++)
        for (int shift = 0; shift < 24; shift += 8)
            sum += std::abs(int32_t(a[i] >> shift & 0xFF) - int32_t(b[i] >> shift & 0xFF));
    return sum;
}

// A flame mirror straight ahead shows its template's flames standing on its
// point, while the template itself stands behind the camera; half opaque
// it changes the ground less.
TEST(MirrorGroupDrawing, AMirrorShowsItsTemplatesFlamesOnItsPointAtItsOpacity)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        delete_local_effects_but_splashes();
        const world_point2d place = {20 * 512 + 256, 36 * 512 + 256};
        const world_point3d at = {place.x, place.y, get_mesh_height(&place, mesh_height_ground)};
        const world_point3d camera = {at.x - 600, at.y, at.z + 60};
        const int16_t       flames = start_gathered_group('fire', {camera.x - 3000, at.y, at.z});
        if (flames == -1)
            return std::string("no flames");
        const owned_bitmap without = draw_frame(camera, view_flag_no_callbacks);
        const int16_t      mirror = place_mirror_group(flames, at, 65534);
        if (mirror == -1)
            return std::string("no mirror");
        const owned_bitmap opaque = draw_frame(camera, view_flag_no_callbacks);
        get_mirror_group(mirror)->opacity = 0x8000;
        const owned_bitmap half = draw_frame(camera, view_flag_no_callbacks);

        // The point lands in the middle column; the flames rise from its
        // row (their sprites reach a little below it).
        const screen_point foot = project_ahead(camera, at);
        int32_t            changed_count = 0, outside = 0;
        const std::vector<bool> changed = find_changed_pixels(without.get(), opaque.get(), &changed_count);
        double column_sum = 0;
        for (size_t i = 0; i < changed.size(); i++) {
            if (!changed[i])
                continue;
            const int32_t x = int32_t(i % frame_width), y = int32_t(i / frame_width);
            column_sum += x;
            outside += std::abs(x - foot.x) > 40 || y > foot.y + 12 || y < foot.y - 160;
        }
        const double middle = changed_count ? column_sum / changed_count : 0;
        const int64_t full_change = measure_change(without.get(), opaque.get());
        const int64_t half_change = measure_change(without.get(), half.get());
        return std::string(changed_count >= 20 ? "drawn" : "changed " + std::to_string(changed_count)) +
               ", outside " + std::to_string(outside) + ", middle " +
               (std::abs(middle - foot.x) <= 4 ? std::string("on the point")
                                               : std::to_string(middle) + " not " + std::to_string(foot.x)) +
               ", half opaque " +
               (half_change > 0 && half_change * 10 < full_change * 9 ? std::string("fainter")
                                                                     : std::to_string(half_change) + " of " +
                                                                           std::to_string(full_change));
    });
    EXPECT_EQ(report, "drawn, outside 0, middle on the point, half opaque fainter");
}

// Splashes are fed only on water the view sees, lying on its surface, and
// the frame changes only around the points they were fed at.
TEST(ParticleDrawing, SplashesAreFedOnTheVisiblePondAndShowWhereTheyLie)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        delete_local_effects_but_splashes();
        hold_heavy_rain();
        const int16_t splashes = get_particle_splash_group();
        if (splashes == -1)
            return std::string("no splash group");
        // West of the pond (cells around (18, 18)), looking east over it.
        const world_point3d camera = {18 * 512 + 256 - 4000, 18 * 512 + 256, 1200};
        const owned_bitmap  before = draw_frame(camera, view_flag_no_callbacks);
        owned_bitmap        scratch = make_bitmap(frame_width, frame_height, pixel_format_32);
        render_view         view = make_camera_view(scratch.get(), camera, 0, 0);
        view.flags = view_flag_no_callbacks;
        render_frame(&view);
        build_render_view(&view);
        render_visible_region* region = build_render_fill_queue(&view);
        if (!region)
            return std::string("no region");
        view.ticks_since_previous_view = 1;
        get_particle_system_globals_for_writing()->splash_countdown = 0;
        spawn_particle_splashes(&view, region);

        // Where each was fed, and whether that is on the water's surface.
        std::vector<screen_point> fed;
        int32_t                   off_the_water = 0, unseen = 0;
        const local_projectile_group_data* group = get_local_projectile_group(splashes);
        for (int16_t index = group->first_projectile; index != -1;
             index = get_local_projectile(index)->next) {
            const world_point3d& offset = get_local_projectile(index)->offset;
            const world_point3d  point = {group->position.x + offset.x, group->position.y + offset.y,
                                          group->position.z + offset.z};
            const world_point2d  point2d = {point.x, point.y};
            const mesh_cell*     cell = get_mesh_cell(point.x >> 9, point.y >> 9);
            off_the_water += !cell ||
                             (get_cell_flags(cell) & cell_flags_under_media) != cell_flags_under_media ||
                             point.z != cell->media_height;
            unseen += !point_in_visible_region(&point2d, region);
            fed.push_back(project_ahead(camera, point));
        }
        const owned_bitmap after = draw_frame(camera, view_flag_no_callbacks);
        int32_t            changed_count = 0, stray = 0;
        const std::vector<bool> changed = find_changed_pixels(before.get(), after.get(), &changed_count);
        std::vector<bool>       allowed(changed.size(), false);
        for (const screen_point& p : fed)
            mark_pixels_near(&allowed, p.x, p.y, 12);
        for (size_t i = 0; i < changed.size(); i++)
            stray += changed[i] && !allowed[i];
        return std::string(fed.size() >= 10 ? "fed" : "fed " + std::to_string(fed.size())) +
               ", off the water " + std::to_string(off_the_water) + ", unseen " +
               std::to_string(unseen) + ", " + (changed_count > 20 ? "drawn" : "changed " + std::to_string(changed_count)) +
               ", stray " + std::to_string(stray);
    });
    EXPECT_EQ(report, "fed, off the water 0, unseen 0, drawn, stray 0");
}

// The densest rain (every particle the array holds) and all 256 mirror
// groups of flames and smoke in view: their drawing stops at its budgets, so
// that the worst-case landscape still carves from the pool after them.
TEST(ParticleDrawing, TheDensestRainAndEveryMirrorGroupLeaveTheLandscapeItsPool)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        delete_local_effects_but_splashes();
        hold_heavy_rain(32767);
        const world_point2d place = {20 * 512 + 256, 36 * 512 + 256};
        const int32_t       ground = get_mesh_height(&place, mesh_height_ground);
        const world_point3d camera = {place.x - 3000, place.y, ground + 1500};
        const world_point2d camera_point = {camera.x, camera.y};
        spawn_particles_for_camera(1, &camera_point);
        const int16_t templates[2] = {start_gathered_group('fire', {camera.x - 3000, place.y, ground}),
                                      start_gathered_group('smff', {camera.x - 3000, place.y, ground})};
        if (templates[0] == -1 || templates[1] == -1)
            return std::string("no templates");
        for (int16_t template_group : templates)
            for (int32_t n = 0; n < 63; n++) {
                const world_point3d at = {camera.x - 3000, place.y, ground};
                add_local_projectile_at(template_group, &at);
            }
        owned_bitmap destination = make_bitmap(1024, 768, pixel_format_32);
        render_view  view = make_camera_view(destination.get(), camera, 0, 61000);
        view.flags = view_flag_no_models | view_flag_no_callbacks;
        const render_statistics without = draw_counted_frame(&view);
        int32_t mirrors = 0;
        for (int32_t n = 0; n < maximum_mirror_groups; n++) {
            const world_point3d at = {place.x + (n % 16) * 120, place.y + (n / 16 - 8) * 120, ground};
            mirrors += place_mirror_group(templates[n % 2], at, 65534) != -1;
        }
        if (count_particles() != maximum_particles || mirrors != maximum_mirror_groups)
            return "particles " + std::to_string(count_particles()) + ", mirrors " + std::to_string(mirrors);
        view.flags = view_flag_no_models;
        const render_statistics with = draw_counted_frame(&view);
        return carve_worst_case_landscape() +
               (with.drawn.rectangles > without.drawn.rectangles + 100 ? ", flames" : ", no flames") +
               (with.drawn.triangles > without.drawn.triangles + 20 ? ", rain" : ", no rain");
    });
    EXPECT_EQ(report, "refused 0, flames, rain");
}

}  // namespace
