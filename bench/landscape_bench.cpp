// The landscape at 1024 × 768 in the 16-bit 5-6-5 and 32-bit formats: the
// terrain-only frame of the demo map with the camera still (smoothed, only
// the shadow map copied) and moving (the colour map copied too), as a ratio
// to a memcpy of the frame; and the landscape rasterizer alone, in
// megapixels per second next to memcpy's bytes per second over the same
// area. The program starts as vosk2-render does, on the demo installation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "demo_map_frames.h"
#include "frame_writer.h"
#include "memcpy_timing.h"
#include "render/landscape.h"
#include "render/render_nodes.h"
#include "shapes/bitmaps.h"

namespace {

constexpr int16_t frame_width = 1024;
constexpr int16_t frame_height = 768;

int32_t bytes_per_pixel(int16_t format)
{
    return format == pixel_format_32 ? 4 : 2;
}

} // namespace

static void BM_TerrainFrame(benchmark::State& state)
{
    auto format = static_cast<int16_t>(state.range(0));
    bool moving = state.range(1) != 0;
    if (!start_demo_map(format)) {
        state.SkipWithError("the demo map could not be started");
        return;
    }
    bitmap_data* frame = new_bitmap(frame_width, frame_height, 0, format, 0);
    frame_camera camera = get_demo_frame_camera();
    camera.at_rest = !moving;
    auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        // One unit each way: the view changes, the picture hardly.
        if (moving)
            camera.position.x += frames % 2 ? -1 : 1;
        render_map_frame(&camera, frame, true);
        benchmark::ClobberMemory();
        frames++;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     double(frames);
    state.counters["ms_per_frame"] = seconds * 1000;
    state.counters["memcpy_ratio"] =
        seconds / seconds_per_memcpy(size_t(frame_width) * frame_height * bytes_per_pixel(format), 200);
    dispose_bitmap(frame);
}
BENCHMARK(BM_TerrainFrame)
    ->Args({pixel_format_16_565, 0})
    ->Args({pixel_format_16_565, 1})
    ->Args({pixel_format_32, 0})
    ->Args({pixel_format_32, 1})
    ->Unit(benchmark::kMillisecond);

static void BM_MeshTriangleRasterizer(benchmark::State& state)
{
    auto format = static_cast<int16_t>(state.range(0));
    bool smoothed = state.range(1) != 0;
    if (!start_demo_map(format)) {
        state.SkipWithError("the demo map could not be started");
        return;
    }
    for (int32_t t = 0; t < volatile_map_size * volatile_map_size; t++) {
        get_volatile_color_map()[t] = uint8_t(1 + t % 7);
        get_volatile_shadow_map()[t] = uint8_t(t * 13);
    }
    bitmap_data* frame = new_bitmap(frame_width, frame_height, 0, format, 0);
    // Two triangles over the whole frame, 40 × 30 cells of the maps.
    render_vertex        corners[4];
    render_triangle_node nodes[2];
    cover_frame_with_triangles(frame_width, frame_height, render_node_landscape_triangle, 40, 30, corners, nodes);
    for (render_triangle_node& node : nodes)
        node.flags = smoothed ? uint32_t{node_flag_smoothed} : 0u;
    rasterizer_procedure rasterize = get_active_rasterizer_set()->rasterize_mesh_triangle;
    auto    start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        rasterize(frame, &nodes[0]);
        rasterize(frame, &nodes[1]);
        benchmark::ClobberMemory();
        frames++;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     double(frames);
    size_t bytes = size_t(frame_width) * frame_height * bytes_per_pixel(format);
    state.counters["megapixels_per_second"] = double(frame_width) * frame_height / seconds / 1e6;
    state.counters["memcpy_megabytes_per_second"] = double(bytes) / seconds_per_memcpy(bytes, 200) / 1e6;
    state.counters["rasterizer_megabytes_per_second"] = double(bytes) / seconds / 1e6;
    dispose_bitmap(frame);
}
BENCHMARK(BM_MeshTriangleRasterizer)
    ->Args({pixel_format_16_565, 0})
    ->Args({pixel_format_16_565, 1})
    ->Args({pixel_format_32, 0})
    ->Args({pixel_format_32, 1});
