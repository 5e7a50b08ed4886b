// The renderer's frame on the demo map 'thkm' at 1024 × 768 with an empty
// scene (no producer makes pixels yet): the visible region's fill, the
// vertices, the buckets, their merge and the passes. Reports the ratio to a
// memcpy of the 32-bit frame and the pool bytes a frame carves.
#include <benchmark/benchmark.h>

#include <chrono>

#include "demo_installation.h"
#include "memcpy_timing.h"
#include "render/render.h"
#include "shapes/bitmaps.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

namespace {

constexpr int16_t frame_width = 1024;
constexpr int16_t frame_height = 768;

// The demo map loaded and the renderer started for it, once per program.
bool start_demo_map()
{
    static bool started = false;
    if (started)
        return true;
    demo_installation& installation = get_installation();
    if (!installation.ready)
        return false;
    if (!start_map_modules())
        return false;
    begin_map_definitions();
    if (!initialize_mesh_for_new_map('thkm'))
        return false;
    initialize_render();
    started = initialize_render_for_new_map();
    return started;
}

} // namespace

// The camera of a game's start: over the map's middle, looking ahead and a
// little down, as the observer places it.
static void BM_EmptySceneFrame(benchmark::State& state)
{
    if (!start_demo_map()) {
        state.SkipWithError("the demo map could not be loaded");
        return;
    }
    bitmap_data* frame = new_bitmap(frame_width, frame_height, frame_width * 4, pixel_format_32, 0);
    if (!frame) {
        state.SkipWithError("the frame could not be had");
        return;
    }
    world_distance middle = get_mesh_width() * mesh_cell_world_size / 2;
    world_point2d  below = {middle / 2, middle};
    render_view    view = {};
    view.destination = frame;
    view.field_of_view = 50;
    view.vertical_scale = view.horizontal_scale = 1;
    view.vertical_projection_offset = -1.0f / 7;
    view.camera_position = {below.x, below.y, get_mesh_height(&below, mesh_height_ground) + 3000};
    view.elevation = 0xF000;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        render_frame(&view);
        benchmark::ClobberMemory();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
    state.counters["memcpy_ratio"] =
        seconds / seconds_per_memcpy(size_t(frame_width) * frame_height * 4, 500);
    render_memory_statistics pool;
    get_render_memory_statistics(&pool);
    state.counters["pool_bytes"] = pool.used;
    dispose_bitmap(frame);
}
BENCHMARK(BM_EmptySceneFrame)->Unit(benchmark::kMicrosecond);
