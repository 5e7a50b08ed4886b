// The screen's per-frame copies at 1024 × 768 in the 16-bit 5-6-5 and 32-bit
// formats: doubling a half-resolution world view in place, and presenting a
// whole frame through an off-screen surface into a 32-bit window surface
// (SDL's blit, and its scaled blit at factor 2 as full screen does). Each
// reports the ratio to a memcpy of the frame.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "render/drawing_primitives.h"
#include "shapes/bitmaps.h"

namespace {

constexpr int16_t frame_width = 1024;
constexpr int16_t frame_height = 768;

int16_t bytes_per_pixel(int16_t format)
{
    return format == pixel_format_32 ? 4 : 2;
}

Uint32 sdl_format(int16_t format)
{
    return format == pixel_format_32 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565;
}

// Seconds for one memcpy of a frame of the format, averaged over many.
double seconds_per_frame_memcpy(int16_t format)
{
    size_t            bytes = size_t(frame_width) * frame_height * bytes_per_pixel(format);
    std::vector<char> from(bytes, 1), to(bytes);
    constexpr int     passes = 500;
    auto              start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; pass++) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes;
}

// Runs copy once per iteration and reports the ratio to a frame's memcpy.
template <typename Copy>
void measure_frame_copy(benchmark::State& state, int16_t format, Copy copy)
{
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        copy();
        benchmark::ClobberMemory();
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["memcpy_ratio"] = seconds / seconds_per_frame_memcpy(format);
}

} // namespace

static void BM_DoubleHalfResolutionView(benchmark::State& state)
{
    int16_t      format = static_cast<int16_t>(state.range(0));
    bitmap_data* frame = new_bitmap(frame_width, frame_height,
                                    static_cast<int16_t>(frame_width * bytes_per_pixel(format)),
                                    format, 0);
    if (!frame) {
        state.SkipWithError("the frame could not be had");
        return;
    }
    bitmap_data half, whole;
    narrow_bitmap_view(&half, frame, frame_width / 2, frame_height / 2, frame_width / 2,
                       frame_height / 2);
    narrow_bitmap_view(&whole, frame, 0, 0, frame_width, frame_height);
    measure_frame_copy(state, format, [&] { double_bitmap(&half, &whole); });
    dispose_bitmap(frame);
}
BENCHMARK(BM_DoubleHalfResolutionView)->Arg(pixel_format_16_565)->Arg(pixel_format_32);

// range(1) is the scale: 1 a plain blit, 2 the scaled blit of full screen.
static void BM_PresentThroughOffScreenSurface(benchmark::State& state)
{
    int16_t      format = static_cast<int16_t>(state.range(0));
    int          factor = static_cast<int>(state.range(1));
    SDL_Surface* picture =
        SDL_CreateRGBSurfaceWithFormat(0, frame_width, frame_height, 32, sdl_format(format));
    SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, frame_width * factor,
                                                         frame_height * factor, 32,
                                                         SDL_PIXELFORMAT_RGB888);
    if (!picture || !window) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
    SDL_Rect area = {0, 0, frame_width, frame_height};
    measure_frame_copy(state, format, [&] {
        SDL_Rect shown = {0, 0, frame_width * factor, frame_height * factor};
        if (factor == 1)
            SDL_BlitSurface(picture, &area, window, &shown);
        else
            SDL_BlitScaled(picture, &area, window, &shown);
    });
    SDL_FreeSurface(window);
    SDL_FreeSurface(picture);
}
BENCHMARK(BM_PresentThroughOffScreenSurface)
    ->Args({pixel_format_16_565, 1})
    ->Args({pixel_format_32, 1})
    ->Args({pixel_format_16_565, 2})
    ->Args({pixel_format_32, 2});
