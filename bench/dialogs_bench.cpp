// A 640 × 480 dialog like the main menu (the nine-piece background, a
// picture and eight buttons with text) redrawn whole every frame, as a menu
// over its background game does, in the 16-bit 5-6-5 and 32-bit formats
// with the demo installation's dialog art. Reports milliseconds per frame and
// the ratio to a memcpy of the 640 × 480 frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/machine.h"
#include "demo_installation.h"
#include "memcpy_timing.h"
#include "interface/controls/standard_controls.h"
#include "interface/dialogs.h"
#include "interface/game_controls.h"
#include "interface/interface.h"
#include "render/fonts.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "shapes/shapes.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"

namespace {

constexpr int16_t frame_width = 640;
constexpr int16_t frame_height = 480;

// The menu-like dialog over the demo installation; null when it cannot be had.
dialog_record* get_menu_dialog()
{
    static dialog_record* dialog = [] {
        if (!get_installation().ready)
            return static_cast<dialog_record*>(nullptr);
        start_font_modules([] {
            initialize_shapes();
            initialize_interface();
        });
        initialize_shapes_for_new_map(false);
        initialize_interface_for_new_map('stin'); // the button text's font
        register_game_dialog_controls();
        dialog_record* menu = new_dialog('bnch', nullptr, nullptr, -1, dialog_redraw_every_frame);
        if (!menu)
            return menu;
        rectangle2d bounds = {0, 0, frame_height, frame_width};
        move_dialog(menu, &bounds);
        set_dialog_background(menu, load_collection(dialog_art_collection), 5);
        rectangle2d picture = {40, 170, 160, 470};
        add_dialog_control(menu, picture_control_kind, 1, &picture, "");
        set_bitmap_control_picture(menu, 1, load_collection(dialog_art_collection), 11, 0);
        for (int16_t button = 0; button < 8; button++) {
            auto        top = static_cast<int16_t>(180 + button * 34);
            rectangle2d box = {top, 260, static_cast<int16_t>(top + 22), 380};
            add_dialog_control(menu, button_control_kind, static_cast<int16_t>(2 + button), &box, "Menu item");
        }
        show_dialog(menu, true);
        return menu;
    }();
    return dialog;
}


} // namespace

static void BM_RedrawMenuDialog(benchmark::State& state)
{
    dialog_record* dialog = get_menu_dialog();
    auto           format = static_cast<int16_t>(state.range(0));
    int16_t        bytes_per_pixel = format == pixel_format_32 ? 4 : 2;
    set_shapes_screen_format(format);
    bitmap_data* frame = new_bitmap(frame_width, frame_height,
                                    static_cast<int16_t>(frame_width * bytes_per_pixel), format, 0);
    if (!dialog || !frame) {
        state.SkipWithError("the dialog or the frame could not be had");
        if (frame)
            dispose_bitmap(frame);
        return;
    }
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        invalidate_dialog(dialog);
        draw_dialogs(frame);
        benchmark::ClobberMemory();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
        / static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = seconds * 1e3;
    state.counters["memcpy_ratio"] =
        seconds / seconds_per_memcpy(size_t(frame_width) * frame_height * size_t(bytes_per_pixel), 2000);
    dispose_bitmap(frame);
}
BENCHMARK(BM_RedrawMenuDialog)->Arg(pixel_format_16_565)->Arg(pixel_format_32);
