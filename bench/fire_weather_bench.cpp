// Fire and weather on the demo map. update_fire with all 128 fire cells
// burning on a tick when they spread, among the army so that their alerts
// and the units' steps away run too, next to the 33 ms of a tick; and a
// frame at 1024 × 768 with the densest rain (every particle moved, then
// drawn by the scene's callback) next to the same frame without it, as a
// ratio to a memcpy of the frame.
#include <benchmark/benchmark.h>

#include "demo_map_frames.h"
#include "game/game_data.h"
#include "memcpy_timing.h"
#include "render/render.h"
#include "shapes/bitmaps.h"
#include "world/fire.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/particle_systems.h"

namespace {

constexpr int16_t frame_width = 1024;
constexpr int16_t frame_height = 768;
constexpr int32_t tick_seconds_budget_ms = 33;

// A block of 16 × 8 dry-grass cells over team 0's army (columns 36-37,
// rows 54-57), none burning.
constexpr int16_t block_x = 28, block_y = 50, block_width = 16, block_height = 8;

void prepare_unburnt_block()
{
    for (int16_t y = block_y; y < block_y + block_height; y++)
        for (int16_t x = block_x; x < block_x + block_width; x++) {
            mesh_cell* cell = get_mesh_cell(x, y);
            set_mesh_cell_terrain_types(cell, 4);
            set_cell_flags(cell, static_cast<uint8_t>(get_cell_flags(cell) & ~cell_flag_burning));
        }
}

// All 128 fire cells burning in the block, the next update_fire spreading.
void light_block()
{
    initialize_fire_for_new_map();
    prepare_unburnt_block();
    for (int16_t n = 0; n < maximum_fire_cells; n++) {
        const fire_cell_request request = {static_cast<int16_t>(block_x + n % block_width),
                                           static_cast<int16_t>(block_y + n / block_width),
                                           0xFFFF, -1, -1, -1};
        new_fire_cell(&request);
    }
    while (get_fire_spread_countdown() > 1) {
        current_game_data->game_time++;
        update_fire();
    }
    current_game_data->game_time++;
}

} // namespace

static void BM_UpdateFireWithEveryCellSpreading(benchmark::State& state)
{
    if (!start_demo_map(pixel_format_32)) {
        state.SkipWithError("the demo map could not be started");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        light_block();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        update_fire();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double per_tick = seconds / double(std::max<int64_t>(1, state.iterations()));
    state.counters["ms_per_tick"] = per_tick * 1000;
    state.counters["share_of_tick"] = per_tick * 1000 / tick_seconds_budget_ms;
}
BENCHMARK(BM_UpdateFireWithEveryCellSpreading)->Unit(benchmark::kMillisecond);

static void BM_DensestRainFrame(benchmark::State& state)
{
    const bool with_rain = state.range(0) != 0;
    if (!start_demo_map(pixel_format_32) || !get_particle_system()) {
        state.SkipWithError("the demo map or its weather could not be started");
        return;
    }
    particle_system_globals* globals = get_particle_system_globals_for_writing();
    globals->in_transition = 0;
    globals->start_intensity = globals->target_intensity = 65535;
    set_particle_system_multiplier(32767);
    bitmap_data* frame = new_bitmap(frame_width, frame_height, 0, pixel_format_32, 0);
    frame_camera camera = get_demo_frame_camera();
    const world_point2d camera_point = {camera.position.x, camera.position.y};
    double       seconds = seconds_per_iteration(state, [&](int64_t run) {
        camera.real_ticks = int32_t(run);
        if (with_rain)
            spawn_particles_for_camera(1, &camera_point);
        render_map_frame_with_flags(&camera, frame, with_rain ? 0 : view_flag_no_callbacks);
    });
    state.counters["particles"] = count_particles();
    state.counters["ms_per_frame"] = seconds * 1000;
    state.counters["memcpy_ratio"] =
        seconds / seconds_per_memcpy(size_t(frame_width) * frame_height * 4, 200);
    dispose_bitmap(frame);
}
BENCHMARK(BM_DensestRainFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
