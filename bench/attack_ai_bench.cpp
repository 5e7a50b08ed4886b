// The map-action pass's army reasoning with 400 units (the array's capacity)
// in two armies of 200: the idle army's 20 × 20 grid with its east half on
// team 1. Building the spatial groups and the attack AI's update are timed
// apart, per pass, to set beside the 33 ms of a tick (the pass runs every 32
// ticks). Every unit is handed to the attack AI; its orders are counted and
// dropped, so that the armies stand still from pass to pass.
#include <benchmark/benchmark.h>

#include "idle_army.h"
#include "scripting/spatial_groups.h"
#include "units/attack_ai.h"

namespace {

using namespace idle_units;

int64_t orders_issued = 0;

void count_order(int32_t, const attack_command_data*, int16_t, const int16_t*, int16_t,
                 const int16_t*)
{
    ++orders_issued;
}

void start_two_armies()
{
    static idle_army army;
    static bool      started = false;
    if (!started) {
        started = true;
        start_modules(&army);
        initialize_spatial_groups();
        initialize_attack_ai();
    }
    place_army(&army);
    // The units have no artwork, so their objects start hidden, which would
    // keep them out of every group.
    for (int16_t unit = 0; unit < maximum_monsters_per_map; ++unit)
        if (monster_data* monster = get_monster(unit)) {
            monster->team = int8_t(unit % 20 >= 10);
            get_object(monster->object)->flags &= ~uint32_t{object_flag_no_shape};
        }
    initialize_spatial_groups_for_new_map();
    initialize_attack_ai_for_new_map();
    set_attack_ai_order_procedure_for_testing(count_order);
}

void build_spatial_groups_two_armies(benchmark::State& state)
{
    start_two_armies();
    for (auto _ : state)
        build_spatial_groups();
    int32_t groups = 0;
    for (const spatial_group* group = first_spatial_group; group; group = group->next)
        ++groups;
    state.counters["groups"] = groups;
    end_army();
}
BENCHMARK(build_spatial_groups_two_armies)->Unit(benchmark::kMicrosecond);

void update_attack_ai_two_armies(benchmark::State& state)
{
    start_two_armies();
    build_spatial_groups();
    orders_issued = 0;
    for (auto _ : state) {
        clear_attack_ai_groups();
        add_player_units_to_attack_ai(-1);
        update_attack_ai();
    }
    state.counters["orders per pass"] =
        benchmark::Counter(double(orders_issued), benchmark::Counter::kAvgIterations);
    end_army();
}
BENCHMARK(update_attack_ai_two_armies)->Unit(benchmark::kMicrosecond);

} // namespace
