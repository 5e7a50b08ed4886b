// The worst burst of orders a network game can deliver in one tick: 30
// movement commands of 30 units each, in formation, all due at the same
// tick, run by execute_monster_commands (set it beside the 33 ms of a tick);
// and layout_formation for 30 units in each of the ten formations.
#include <benchmark/benchmark.h>

#include <cstring>

#include "idle_army.h"

#include "game/command_queues.h"
#include "units/formations.h"
#include "units/monster_commands.h"

namespace {

using namespace idle_units;

constexpr int16_t commands_per_tick = 30;

// Moves each command's group of 30 units to its own corner of the map in
// lines of four.
void queue_movement_burst(int32_t tick)
{
    for (int16_t n = 0; n < commands_per_tick; ++n) {
        int16_t units[maximum_command_units];
        for (int16_t k = 0; k < maximum_command_units; ++k)
            units[k] = static_cast<int16_t>((n * maximum_command_units + k) % maximum_monsters_per_map);
        const movement_command_data data = {0x08, 0, 0, 0};
        const world_point2d waypoint = {4096 + 1024 * (n % 8) + (tick & 1) * 512,
                                        4096 + 4096 * (n / 8)};
        issue_movement_command(-1, &data, maximum_command_units, units, 1, &waypoint);
        command_buffer        buffer;
        const command_header* command = dequeue_outgoing_command();
        std::memcpy(&buffer, command, size_t(command->size));
        buffer.header.player = 0;
        buffer.header.time = tick;
        enqueue_incoming_command(&buffer);
    }
}

void execute_monster_commands_formation_burst(benchmark::State& state)
{
    static idle_army army;
    static bool      started = false;
    if (!started) {
        started = true;
        start_modules(&army);
        allocate_command_queues();
        allocate_player_formations();
    }
    place_army(&army);
    initialize_player_formations();
    reset_command_queues();
    current_game_data->end_state = end_state_timed;
    int32_t tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        queue_movement_burst(++tick);
        state.ResumeTiming();
        execute_monster_commands(tick);
    }
    state.counters["commands"] = commands_per_tick;
    end_army();
}
BENCHMARK(execute_monster_commands_formation_burst)->Unit(benchmark::kMicrosecond);

void layout_formation_30_units(benchmark::State& state)
{
    initialize_world_math();
    const int16_t       formation = static_cast<int16_t>(state.range(0));
    const world_point2d center = {20000, 20000};
    world_point2d       positions[maximum_command_units];
    angle               facings[maximum_command_units];
    angle               facing = 0;
    for (auto _ : state) {
        layout_formation(-1, formation, &center, positions, facings, facing += 0x111,
                         maximum_command_units);
        benchmark::DoNotOptimize(positions);
    }
}
BENCHMARK(layout_formation_30_units)->DenseRange(0, 9)->Unit(benchmark::kNanosecond);

} // namespace
