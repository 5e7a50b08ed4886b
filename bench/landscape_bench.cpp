// The landscape at 1024 × 768 in the 16-bit 5-6-5 and 32-bit formats: the
// terrain-only frame of the demo map with the camera still (smoothed, only
// the shadow map copied) and moving (the colour map copied too), as a ratio
// to a memcpy of the frame; and the landscape rasterizer alone, in
// megapixels per second next to memcpy's bytes per second over the same
// area. The program starts as vosk2-render does, on the demo installation.
#include <benchmark/benchmark.h>

#include <cstring>

#include "demo_frames.h"
#include "memcpy_timing.h"
#include "render/landscape.h"
#include "render/render_nodes.h"
#include "shapes/bitmaps.h"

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
    double seconds = seconds_per_iteration(state, [&](int64_t frames) {
        // One unit each way: the view changes, the picture hardly.
        if (moving)
            camera.position.x += frames % 2 ? -1 : 1;
        render_map_frame(&camera, frame, true);
    });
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
    render_vertex corners[4] = {};
    const int16_t xy[4][2] = {{0, 0}, {frame_width, 0}, {frame_width, frame_height}, {0, frame_height}};
    for (int i = 0; i < 4; i++) {
        corners[i].screen_x = xy[i][0];
        corners[i].screen_y = xy[i][1];
    }
    render_triangle_node nodes[2] = {};
    const int            order[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (int n = 0; n < 2; n++) {
        nodes[n].kind = render_node_landscape_triangle;
        nodes[n].flags = smoothed ? uint32_t{node_flag_smoothed} : 0u;
        for (int c = 0; c < 3; c++) {
            int i = order[n][c];
            nodes[n].corners[c] = {&corners[i], xy[i][0] * 40 / frame_width, xy[i][1] * 30 / frame_height};
        }
    }
    rasterizer_procedure rasterize = get_active_rasterizer_set()->rasterize_mesh_triangle;
    double seconds = seconds_per_iteration(state, [&](int64_t) {
        rasterize(frame, &nodes[0]);
        rasterize(frame, &nodes[1]);
    });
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
