// Text drawing at 1024 × 768 in the 16-bit 5-6-5 and 32-bit formats with the
// demo installation's dialog font: a 60-character line, and a 1 KB paragraph
// wrapped into a 600-pixel box. Each reports nanoseconds per glyph and the
// ratio to a memcpy of the pixel area the glyphs cover. Dialog text is
// redrawn whenever it changes and the main menu redraws every frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/machine.h"
#include "demo_installation.h"
#include "memcpy_timing.h"
#include "render/fonts.h"
#include "shapes/bitmaps.h"
#include "shapes/shading_tables.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"

namespace {

constexpr int16_t screen_width = 1024;
constexpr int16_t screen_height = 768;

// The dialog font of the demo installation in a map begun; -1 when it
// cannot be had.
int16_t get_dialog_font()
{
    static int16_t font = [] {
        if (!get_installation().ready)
            return int16_t{-1};
        start_font_modules();
        return get_font_index('dial');
    }();
    return font;
}

std::string make_line(size_t length)
{
    static const char words[] = "The quick brown fox jumps over the lazy dog, again and again. ";
    std::string       text;
    while (text.size() < length)
        text += words[text.size() % (sizeof words - 1)];
    return text;
}


void run_text_benchmark(benchmark::State& state, const std::string& text, rectangle2d box,
                        uint16_t flags, int32_t covered_rows)
{
    int16_t      font = get_dialog_font();
    int16_t      format = static_cast<int16_t>(state.range(0));
    int16_t      bytes_per_pixel = format == pixel_format_32 ? 4 : 2;
    bitmap_data* bitmap =
        new_bitmap(screen_width, screen_height,
                   static_cast<int16_t>(screen_width * bytes_per_pixel), format, 0);
    if (font == -1 || !bitmap) {
        state.SkipWithError("the dialog font or the bitmap could not be had");
        return;
    }
    int64_t glyphs = 0;
    for (const char character : text)
        glyphs += get_font_character(font, -1, static_cast<uint8_t>(character)) != nullptr;
    rgb_color color = {65535, 52000, 20000, 0};
    auto      start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        draw_text(bitmap, nullptr, &box, nullptr, font, -1, &color, text.c_str(), flags, 0);
        benchmark::ClobberMemory();
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    int32_t covered_width =
        flags & text_wrapped ? box.right - box.left : get_text_width(font, -1, text.c_str());
    size_t covered_bytes = size_t(covered_width) * size_t(covered_rows) * size_t(bytes_per_pixel);
    state.counters["ns_per_glyph"] = seconds * 1e9 / static_cast<double>(glyphs);
    state.counters["memcpy_ratio"] = seconds / seconds_per_memcpy(covered_bytes, 20000);
    dispose_bitmap(bitmap);
}

} // namespace

static void BM_DrawTextLine(benchmark::State& state)
{
    static const std::string line = make_line(60);
    run_text_benchmark(state, line, {100, 20, 130, 1000}, 0,
                       get_font_line_height(get_dialog_font()));
}
BENCHMARK(BM_DrawTextLine)->Arg(pixel_format_16_565)->Arg(pixel_format_32);

static void BM_DrawWrappedParagraph(benchmark::State& state)
{
    static const std::string paragraph = make_line(1024);
    int16_t                  font = get_dialog_font();
    int16_t                  height = 0;
    get_wrapped_text_height(paragraph.c_str(), font, 600, &height);
    run_text_benchmark(state, paragraph, {20, 20, 760, 620}, text_wrapped, height);
}
BENCHMARK(BM_DrawWrappedParagraph)->Arg(pixel_format_16_565)->Arg(pixel_format_32);
