// Models on screen at 1024 × 768 in the 16-bit 5-6-5 and 32-bit formats:
// the demo frame looking at the hut at the foot of the hill, in
// milliseconds and as a ratio to a memcpy of the frame, and the models'
// share: the difference to the same frame drawn without models; and the model-triangle
// rasterizer alone over the whole frame, opaque, blended and with 16-bit
// alpha texels, in megapixels per second next to memcpy's bytes per second
// over the same area.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "demo_map_frames.h"
#include "frame_writer.h"
#include "memcpy_timing.h"
#include "render/render.h"
#include "render/model_rasterizer.h"
#include "render/render_nodes.h"
#include "shapes/bitmaps.h"
#include "shapes/shading_tables.h"

namespace {

constexpr int16_t frame_width = 1024;
constexpr int16_t frame_height = 768;

size_t frame_bytes(int16_t format)
{
    return size_t(frame_width) * frame_height * (format == pixel_format_32 ? 4 : 2);
}

// South of the foot hut, looking north at its front.
frame_camera hut_camera()
{
    return {{28672, 23500, 1200}, 0x4000, 62500, false, 0};
}

double seconds_per_frame(const frame_camera& camera, bitmap_data* frame, uint8_t view_flags, int32_t frames)
{
    auto start = std::chrono::steady_clock::now();
    for (int32_t n = 0; n < frames; n++) {
        render_map_frame_with_flags(&camera, frame, view_flags);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

} // namespace

static void BM_ModelFrame(benchmark::State& state)
{
    auto format = static_cast<int16_t>(state.range(0));
    if (!start_demo_map(format)) {
        state.SkipWithError("the demo map could not be started");
        return;
    }
    bitmap_data* frame = new_bitmap(frame_width, frame_height, 0, format, 0);
    frame_camera camera = hut_camera();
    // The same frame without its models: the difference is theirs.
    double       without_models = seconds_per_frame(camera, frame, view_flag_no_models, 50);
    auto         start = std::chrono::steady_clock::now();
    int64_t      frames = 0;
    for (auto _ : state) {
        render_map_frame_with_flags(&camera, frame, 0);
        benchmark::ClobberMemory();
        frames++;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     double(frames);
    double copy = seconds_per_memcpy(frame_bytes(format), 200);
    state.counters["ms_per_frame"] = seconds * 1000;
    state.counters["memcpy_ratio"] = seconds / copy;
    state.counters["models_memcpy_ratio"] = (seconds - without_models) / copy;
    dispose_bitmap(frame);
}
BENCHMARK(BM_ModelFrame)->Arg(pixel_format_16_565)->Arg(pixel_format_32)->Unit(benchmark::kMillisecond);

enum : int64_t
{
    opaque_texels = 0,
    blended_texels = 1,
    alpha_texels = 2
};

static void BM_ModelTriangleRasterizer(benchmark::State& state)
{
    auto format = static_cast<int16_t>(state.range(0));
    auto kind = state.range(1);
    if (!start_demo_map(format)) {
        state.SkipWithError("the demo map could not be started");
        return;
    }
    bitmap_data* frame = new_bitmap(frame_width, frame_height, 0, format, 0);
    bool         wide = kind == alpha_texels;
    bitmap_data* texture = new_bitmap(64, 64, 0, wide ? pixel_format_16_alpha_index : pixel_format_8_index,
                                      wide ? uint16_t{bitmap_flag_alpha_index_other} : uint16_t{0});
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++) {
            uint32_t index = 1 + uint32_t(x * 7 + y * 3) % 200;
            if (wide)
                reinterpret_cast<uint16_t*>(bitmap_row_address(texture, y))[x] = uint16_t(index | (x & 15) << 8);
            else
                bitmap_row_address(texture, y)[x] = uint8_t(index);
        }
    std::vector<uint32_t> shading(256);
    for (uint32_t i = 0; i < 256; i++)
        shading[i] = format == pixel_format_32 ? 0xff000000u | i * 0x010305u : i * 0x0421u;
    std::vector<uint16_t> narrow(shading.begin(), shading.end());
    model_triangle_tables tables = {
        texture, format == pixel_format_32 ? static_cast<const void*>(shading.data()) : narrow.data(),
        {get_transparency_table(0), get_transparency_table(1)}};
    // Two triangles over the whole frame, the texture 16 times across.
    render_vertex        corners[4];
    render_triangle_node nodes[2];
    cover_frame_with_triangles(frame_width, frame_height, render_node_model_triangle, 16 * 65536, 12 * 65536,
                               corners, nodes);
    for (render_triangle_node& node : nodes)
        node.transparency = kind == blended_texels ? 0x8000 : 0;
    auto    start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        draw_model_triangle(format, frame, &nodes[0], &tables);
        draw_model_triangle(format, frame, &nodes[1], &tables);
        benchmark::ClobberMemory();
        frames++;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     double(frames);
    size_t bytes = frame_bytes(format);
    state.counters["megapixels_per_second"] = double(frame_width) * frame_height / seconds / 1e6;
    state.counters["memcpy_megabytes_per_second"] = double(bytes) / seconds_per_memcpy(bytes, 200) / 1e6;
    state.counters["rasterizer_megabytes_per_second"] = double(bytes) / seconds / 1e6;
    dispose_bitmap(texture);
    dispose_bitmap(frame);
}
BENCHMARK(BM_ModelTriangleRasterizer)
    ->Args({pixel_format_16_565, opaque_texels})
    ->Args({pixel_format_16_565, blended_texels})
    ->Args({pixel_format_16_565, alpha_texels})
    ->Args({pixel_format_32, opaque_texels})
    ->Args({pixel_format_32, blended_texels})
    ->Args({pixel_format_32, alpha_texels});
