// The two ground effects' steps per tick, to set beside the 33 ms of a tick:
// update_mesh_effects with all 16 waves of radius 2048 under way and
// update_lightning with all 32 bolts sweeping, each striking the ground with
// area damage every 128 units of head travel among 400 resting objects. The
// world is the flat 64 × 64-cell mesh of the benchmarks; a wave or bolt that
// ends is started again outside the timing, so the arrays stay full.
#include <benchmark/benchmark.h>

#include "flat_world.h"
#include "world/lightning.h"
#include "world/mesh_effects.h"

namespace {

// 400 plain objects at rest on a grid, for the waves to re-seat and the
// bolts' damage to find.
void place_resting_objects()
{
    for (int32_t row = 0; row < 20; row++)
        for (int32_t column = 0; column < 20; column++) {
            object_placement placement = {};
            placement.definition_index = -1;
            placement.owner_kind = object_owner_scenery;
            placement.owner_index = -1;
            placement.scale = 256;
            placement.position = {1000 + column * 1500, 1000 + row * 1500, 0};
            placement.collection = -1;
            const int16_t index = create_object(&placement);
            if (object_data* object = get_object(index))
                object->flags |= object_flag_at_rest;
        }
}

int16_t add_wave_definition()
{
    mesh_effect_definition wave = {};
    wave.amplitude = 409;
    wave.radius = 2048;
    wave.sharpness = 256;
    wave.speed = 102;
    wave.camera_shake = -1;
    wave.ring_sequence = -1;
    wave.ring_segments = 32;
    wave.collection_reference_index = wave.collection_index = wave.color_table = -1;
    const int16_t slot = add_definition(&mesh_effect_definition_group, 'wave', &wave);
    mark_definition_ready(&mesh_effect_definition_group, slot);
    return slot;
}

// Waves over a 4 × 4 grid of centres, one in each free slot.
void start_waves(int16_t definition)
{
    for (int32_t n = 0; n < maximum_mesh_effects; n++) {
        const mesh_effect_request request = {definition,
                                             {4000 + (n % 4) * 8000, 4000 + (n / 4) * 8000}};
        new_mesh_effect(&request);
    }
}

bool every_wave_runs()
{
    for (int16_t index = 0; index < maximum_mesh_effects; index++)
        if (!get_mesh_effect(index))
            return false;
    return true;
}

void update_sixteen_waves(benchmark::State& state)
{
    start_flat_world();
    place_resting_objects();
    initialize_mesh_effects();
    initialize_mesh_effects_for_new_map();
    const int16_t definition = add_wave_definition();
    for (auto _ : state) {
        if (!every_wave_runs()) {
            state.PauseTiming();
            start_waves(definition);
            state.ResumeTiming();
        }
        update_mesh_effects();
    }
    state.counters["waves"] = maximum_mesh_effects;
    dispose_mesh_effects_for_map();
    end_flat_world();
}
BENCHMARK(update_sixteen_waves)->Unit(benchmark::kMicrosecond);

// The demo's system without its artwork: speed 102, a tail of 2560, area
// damage of radius 128 along the path.
int16_t add_lightning_system()
{
    lightning_system_definition system = {};
    system.flags = lightning_has_length | lightning_damages;
    system.arrived_ticks = 90;
    system.ending_ticks = 90;
    system.length = 2560;
    system.branch_sequence = system.bolt_sequence = system.ground_mark_sequence = -1;
    system.speed = 102;
    system.damage = {0, damage_flag_area, 4, 4, 128, 0, 0, 0};
    system.strands = 2;
    system.collection_reference_index = system.collection_index = system.color_table = -1;
    const int16_t slot = add_definition(&lightning_system_definition_group, 'zap ', &system);
    mark_definition_ready(&lightning_system_definition_group, slot);
    return slot;
}

// A fresh array of bolts across the map, 24000 units long, in every slot.
void start_bolts()
{
    dispose_lightning_for_map();
    initialize_lightning_for_new_map();
    const int16_t system = add_lightning_system();
    for (int32_t n = 0; n < maximum_lightning_bolts; n++) {
        const int32_t           y = 1000 + n * 900;
        const lightning_request request = {system, -1, -1, 0, {2000, y, 200}, {26000, 31000 - y, 200}};
        new_lightning(&request);
    }
}

bool every_bolt_sweeps()
{
    for (int16_t index = 0; index < maximum_lightning_bolts; index++) {
        const lightning_data* bolt = get_lightning(index);
        if (!bolt || bolt->state != lightning_travelling)
            return false;
    }
    return true;
}

void update_thirty_two_bolts(benchmark::State& state)
{
    start_flat_world();
    place_resting_objects();
    initialize_lightning();
    initialize_lightning_for_new_map();
    set_random_seed(7);
    for (auto _ : state) {
        if (!every_bolt_sweeps()) {
            state.PauseTiming();
            start_bolts();
            state.ResumeTiming();
        }
        update_lightning();
    }
    state.counters["bolts"] = maximum_lightning_bolts;
    dispose_lightning_for_map();
    end_flat_world();
}
BENCHMARK(update_thirty_two_bolts)->Unit(benchmark::kMicrosecond);

} // namespace
