// The scrolling text of the narration and ending screens, which redraw it
// every frame: a 640 × 480 window of a mask full of wrapped text (the demo
// installation's dialog font) drawn in the 16-bit 5-6-5 and 32-bit formats,
// one row further each frame. Reports the ratio to a memcpy of the window's
// pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "demo_installation.h"
#include "interface/controls/scrolling_text_control.h"
#include "memcpy_timing.h"
#include "render/fonts.h"
#include "shapes/bitmaps.h"

namespace {

constexpr int16_t window_width = 640;
constexpr int16_t window_height = 480;

// The mask as the control renders it: 255 everywhere, the text's ink below.
bitmap_data* make_text_mask(int16_t font)
{
    bitmap_data* mask =
        new_bitmap(window_width, scrolling_text_mask_rows, window_width, pixel_format_8_index, 0);
    if (!mask)
        return nullptr;
    for (int32_t row = 0; row < scrolling_text_mask_rows; row++)
        std::memset(bitmap_row_address(mask, row), 255, window_width);
    std::string text;
    while (text.size() < 8000)
        text += "The hill, the pond and the walled field wait for the armies. ";
    rectangle2d area = {0, 0, scrolling_text_mask_rows, window_width};
    draw_text(mask, nullptr, &area, nullptr, font, -1, &rgb_white, text.c_str(), text_wrapped, 0);
    return mask;
}

} // namespace

static void BM_DrawScrollingText(benchmark::State& state)
{
    static const int16_t font = [] {
        if (!get_installation().ready || !start_map_modules(register_fonts))
            return int16_t{-1};
        begin_map_definitions();
        initialize_fonts_for_new_map();
        return get_font_index('dial');
    }();
    const auto     format = static_cast<int16_t>(state.range(0));
    const int16_t  bytes_per_pixel = format == pixel_format_32 ? 4 : 2;
    bitmap_data*   target = new_bitmap(window_width, window_height,
                                       static_cast<int16_t>(window_width * bytes_per_pixel), format, 0);
    bitmap_data*   mask = font == -1 ? nullptr : make_text_mask(font);
    if (!target || !mask) {
        state.SkipWithError("the dialog font or the bitmaps could not be had");
        return;
    }
    const rectangle2d bounds = {0, 0, window_height, window_width};
    const rgb_color   color = {65535, 60000, 40000, 0};
    double            seconds = seconds_per_iteration(state, [&](int64_t run) {
        draw_scrolling_text_mask(target, &bounds, mask, static_cast<int32_t>(run % 1000), 255,
                                 &color);
    });
    state.counters["memcpy_ratio"] =
        seconds /
        seconds_per_memcpy(size_t(window_width) * window_height * size_t(bytes_per_pixel), 2000);
    dispose_bitmap(mask);
    dispose_bitmap(target);
}
BENCHMARK(BM_DrawScrollingText)->Arg(pixel_format_16_565)->Arg(pixel_format_32);
