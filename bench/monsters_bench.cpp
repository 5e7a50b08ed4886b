// The units' per-tick update with 400 idle units (the array's capacity) on a
// flat 4 × 4-block map held in memory, per tick, to set beside the 33 ms of a
// tick. The units have no artwork; the target search, movement and the
// action handlers are still stand-ins, so this measures the two passes'
// own bookkeeping and the objects' animation.
#include <benchmark/benchmark.h>

#include "idle_army.h"

namespace {

using namespace idle_units;

void update_monsters_idle_army(benchmark::State& state)
{
    static idle_army army;
    static bool      started = false;
    if (!started) {
        started = true;
        start_modules(&army);
    }
    place_army(&army);
    int32_t units = 0;
    for (int16_t unit = 0; unit < maximum_monsters_per_map; ++unit)
        units += get_monster(unit) != nullptr;
    current_game_data->game_time = 0;
    for (auto _ : state) {
        update_monsters();
        ++current_game_data->game_time;
    }
    state.counters["units"] = units;
    end_army();
}
BENCHMARK(update_monsters_idle_army)->Unit(benchmark::kMicrosecond);

} // namespace
