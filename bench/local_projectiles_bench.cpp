// The local effects at 1024 × 768 in the 16-bit 5-6-5 and 32-bit formats:
// a frame of the demo map with all 512 local projectiles in view (swirling
// motes and glowing fireflies as sprites with their lights, sparks as
// billboards, each group advanced a tick and drawn) next to the same
// frame without them, as a ratio to a memcpy of the frame; their difference
// is the local projectiles' share.
#include <benchmark/benchmark.h>

#include "demo_map_frames.h"
#include "memcpy_timing.h"
#include "shapes/bitmaps.h"
#include "world/local_projectile_groups.h"
#include "world/local_projectiles.h"
#include "world/mesh_queries.h"

namespace {

constexpr int16_t frame_width = 1024;
constexpr int16_t frame_height = 768;
constexpr tag     drawn_groups[] = {'swrl', 'ffly', 'fuse', 'swrl', 'ffly', 'fuse', 'swrl', 'ffly'};

// Over flat grass west of the wall, looking east and down.
const world_point2d grass = {10 * 512 + 256, 40 * 512 + 256};

frame_camera effects_camera()
{
    return {{grass.x - 3000, grass.y, get_mesh_height(&grass, mesh_height_ground) + 1500},
            0,
            61000,
            true,
            0};
}

void delete_every_local_projectile_group()
{
    for (int16_t index = 0; index < maximum_local_projectile_groups; index++)
        delete_local_projectile_group(index);
}

// Eight hand-fed groups of 64 projectiles each in a square ahead of the
// camera; the ones that died (sparks fall) are put back.
void fill_local_projectiles(int16_t* groups)
{
    const int32_t ground = get_mesh_height(&grass, mesh_height_ground);
    for (int16_t n = 0; n < 8; n++) {
        if (!get_local_projectile_group(groups[n])) {
            local_projectile_group_request request = {};
            request.definition = get_local_projectile_group_definition_index(drawn_groups[n]);
            request.point = {grass.x, grass.y, ground};
            request.followed_object = request.followed_object_identifier = -1;
            request.source_object = request.source_object_identifier = -1;
            request.opacity = 0xFFFF;
            request.color_table = -1;
            groups[n] = new_local_projectile_group(&request);
            set_local_projectile_group_wanted_count(groups[n], -1);
        }
        const local_projectile_group_data* group = get_local_projectile_group(groups[n]);
        for (int32_t i = group ? group->current_count : 64; i < 64; i++) {
            const int32_t       k = n * 64 + i;
            const world_point3d at = {grass.x + (k % 23) * 60, grass.y + (k / 23 - 11) * 60,
                                      ground + 80};
            add_local_projectile_at(groups[n], &at);
        }
    }
}

} // namespace

static void BM_LocalProjectilesFrame(benchmark::State& state)
{
    auto format = static_cast<int16_t>(state.range(0));
    bool with_effects = state.range(1) != 0;
    if (!start_demo_map(format)) {
        state.SkipWithError("the demo map could not be started");
        return;
    }
    delete_every_local_projectile_group();
    int16_t groups[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bitmap_data* frame = new_bitmap(frame_width, frame_height, 0, format, 0);
    frame_camera camera = effects_camera();
    double       seconds = seconds_per_iteration(state, [&](int64_t run) {
        if (with_effects) {
            fill_local_projectiles(groups);
            // The tick the frame advances them by (the frame's own view
            // has none elapsed).
            for (int16_t group : groups) {
                local_projectile_group_step step;
                bool                        hidden;
                step_local_projectile_group(group, 1, &step, &hidden);
            }
        }
        camera.real_ticks = int32_t(run);
        render_map_frame(&camera, frame, false);
    });
    state.counters["projectiles"] = get_local_projectile_array()->slots.count;
    state.counters["ms_per_frame"] = seconds * 1000;
    state.counters["memcpy_ratio"] =
        seconds / seconds_per_memcpy(size_t(frame_width) * frame_height *
                                         (format == pixel_format_32 ? 4 : 2),
                                     200);
    delete_every_local_projectile_group();
    dispose_bitmap(frame);
}
BENCHMARK(BM_LocalProjectilesFrame)
    ->Args({pixel_format_16_565, 1})
    ->Args({pixel_format_16_565, 0})
    ->Args({pixel_format_32, 1})
    ->Args({pixel_format_32, 0})
    ->Unit(benchmark::kMillisecond);
