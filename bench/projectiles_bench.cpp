// The projectile step with 1000 projectiles in flight (the array holds 1024),
// per tick, to set beside the 33 ms of a tick; and one object's physics step.
// The world is a flat 64 × 64-cell mesh held in memory; the projectiles fly
// weightless across it and bounce off its edges, so none comes to rest.
#include <benchmark/benchmark.h>

#include "flat_world.h"
#include "projectile_writer.h"

namespace {

// The flat world with a weightless projectile definition.
int16_t start_world()
{
    start_flat_world();
    object_definition body = *get_object_definition(-1);
    body.gravity = 0;
    body.elasticity = 256;
    int16_t body_index = add_definition(&object_definition_group, 'wtls', &body);
    mark_definition_ready(&object_definition_group, body_index);
    projectile_definition flier = unreferenced_projectile_definition(NONE_TAG, -1, 'wtls');
    flier.lifetime = 0; // 65536 ticks
    flier.local_projectile_group_index = flier.geometry_index = -1;
    flier.projectile_group_index = flier.lightning_system_index = -1;
    flier.artifact_index = flier.detonation_group_index = -1;
    flier.contrail_index = flier.removal_group_index = -1;
    flier.remains_index = flier.flight_sound_index = -1;
    flier.contact_sound_index = -1;
    flier.collection_index = flier.shading_table_index = -1;
    flier.object_definition_index = body_index;
    int16_t flier_index = add_definition(&projectile_definition_group, 'flyr', &flier);
    mark_definition_ready(&projectile_definition_group, flier_index);
    return flier_index;
}

void launch_fliers(int16_t flier, int32_t count)
{
    set_random_seed(7);
    for (int32_t n = 0; n < count; n++) {
        projectile_launch launch = {};
        launch.definition_index = flier;
        launch.origin = {2000 + int32_t(global_random() % 28000),
                         2000 + int32_t(global_random() % 28000), 300};
        launch.velocity = {static_cast<int16_t>(int32_t(global_random() % 121) - 60),
                           static_cast<int16_t>(int32_t(global_random() % 121) - 60), 0};
        launch.owner = launch.parent = launch.source_object = launch.target_unit = -1;
        new_projectile(&launch);
    }
}

void update_projectiles_in_flight(benchmark::State& state)
{
    launch_fliers(start_world(), 1000);
    for (auto _ : state)
        update_projectiles();
    state.counters["projectiles"] = 1000;
    end_flat_world();
}
BENCHMARK(update_projectiles_in_flight)->Unit(benchmark::kMicrosecond);

void update_object_physics_per_step(benchmark::State& state)
{
    launch_fliers(start_world(), 1);
    int16_t object = -1;
    for (int16_t index = 0; index < maximum_objects && object == -1; index++)
        if (get_object(index))
            object = index;
    for (auto _ : state)
        benchmark::DoNotOptimize(update_object_physics(object));
    end_flat_world();
}
BENCHMARK(update_object_physics_per_step);

} // namespace
