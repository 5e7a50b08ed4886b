// The battlefield input on the benchmark map 'b400' (4 × 4 blocks, 400
// units) in a 1024 × 768 frame over the armies: a snapshot of a drag box
// over most of the view (a rectangle pick and the box's selection rebuilt
// every snapshot, as while dragging) and a select-visible press, each as a
// ratio to the 33 ms of a tick.
#include <benchmark/benchmark.h>

#include "demo_map_frames.h"
#include "game/input_snapshots.h"
#include "interface/selection.h"
#include "memcpy_timing.h"
#include "shapes/bitmaps.h"
#include "world/mesh_queries.h"

namespace {

constexpr int16_t frame_width = 1024;
constexpr int16_t frame_height = 768;
constexpr double  tick_seconds = 1.0 / 30;

frame_camera battle_camera()
{
    const world_point2d ground = {64 * 512 - 7000, 64 * 512};
    return {{ground.x, ground.y, get_mesh_height(&ground, mesh_height_ground) + 3500},
            0,
            60500,
            true,
            0};
}

input_snapshot snapshot_at(int32_t tick, int16_t x, int16_t y, std::initializer_list<int16_t> flags)
{
    input_snapshot snapshot = {};
    snapshot.tick = tick;
    snapshot.mouse_x = x;
    snapshot.mouse_y = y;
    snapshot.typed_character = -1;
    snapshot.key_code = -1;
    for (int16_t flag : flags)
        set_action_flag(&snapshot, flag);
    return snapshot;
}

// The frame the picks read; false when the map cannot be started.
bool draw_battle_frame(bitmap_data** frame)
{
    if (!start_demo_map(pixel_format_16_565, 'b400'))
        return false;
    *frame = new_bitmap(frame_width, frame_height, 0, pixel_format_16_565, 0);
    frame_camera camera = battle_camera();
    render_map_frame(&camera, *frame, false);
    return true;
}

} // namespace

static void BM_DragBoxSnapshot(benchmark::State& state)
{
    bitmap_data* frame = nullptr;
    if (!draw_battle_frame(&frame)) {
        state.SkipWithError("the benchmark map could not be started");
        return;
    }
    int32_t        tick = 0;
    input_snapshot release = snapshot_at(tick++, 10, 10, {});
    handle_battlefield_input(&release);
    input_snapshot press = snapshot_at(tick++, 10, 10, {left_button_action, left_press_action});
    handle_battlefield_input(&press);
    double seconds = seconds_per_iteration(state, [&](int64_t run) {
        input_snapshot drag = snapshot_at(tick++, int16_t(frame_width - 10 - run % 2),
                                          frame_height - 10, {left_button_action});
        handle_battlefield_input(&drag);
    });
    state.counters["ms_per_snapshot"] = seconds * 1000;
    state.counters["tick_ratio"] = seconds / tick_seconds;
    state.counters["selected"] = get_selection_count();
    release = snapshot_at(tick++, 10, 10, {});
    handle_battlefield_input(&release);
    dispose_bitmap(frame);
}
BENCHMARK(BM_DragBoxSnapshot)->Unit(benchmark::kMillisecond);

static void BM_SelectVisiblePress(benchmark::State& state)
{
    bitmap_data* frame = nullptr;
    if (!draw_battle_frame(&frame)) {
        state.SkipWithError("the benchmark map could not be started");
        return;
    }
    int32_t tick = 0;
    double  seconds = seconds_per_iteration(state, [&](int64_t) {
        input_snapshot press = snapshot_at(tick++, 500, 400, {select_visible_action});
        handle_battlefield_input(&press);
    });
    state.counters["ms_per_snapshot"] = seconds * 1000;
    state.counters["tick_ratio"] = seconds / tick_seconds;
    dispose_bitmap(frame);
}
BENCHMARK(BM_SelectVisiblePress)->Unit(benchmark::kMillisecond);
