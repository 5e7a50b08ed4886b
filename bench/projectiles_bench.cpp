// The projectile step with 1000 projectiles in flight (the array holds 1024),
// per tick, to set beside the 33 ms of a tick; and one object's physics step.
// The world is a flat 64 × 64-cell mesh held in memory; the projectiles fly
// weightless across it and bounce off its edges, so none comes to rest.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/errors.h"
#include "base/machine.h"
#include "base/world_math.h"
#include "projectile_writer.h"
#include "tags/definitions.h"
#include "tags/tag_files.h"
#include "world/explosions.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"
#include "world/projectiles.h"

namespace {

constexpr int32_t cells_per_side = 64;

struct flat_world
{
    mesh_header            header = {};
    std::vector<mesh_cell> cells;
    std::vector<uint16_t>  lod;
    int16_t                flier = -1; // a weightless projectile definition
};

flat_world& start_world()
{
    static flat_world world;
    static bool       started = false;
    if (!started) {
        started = true;
        read_system_version();
        initialize_errors("Vosk II");
        initialize_tag_files(); // definitions built in memory still name their tags
        initialize_world_math();
        build_precalculated_normal_table();
        clear_definition_groups();
        initialize_objects();
        initialize_projectiles();
        initialize_explosions();
        world.header.width_blocks = world.header.height_blocks = 2;
        world.header.media_index = -1;
        world.cells.assign(size_t(cells_per_side * cells_per_side), mesh_cell{0, 0, 0, -1, 0, -1});
        world.lod.assign(size_t(32 * 32), 0);
        set_mesh_for_writing(&world.header, world.cells.data(), world.lod.data());
        recalculate_mesh_cells(0, 0, cells_per_side, cells_per_side);
    }
    initialize_objects_for_new_map();
    initialize_projectiles_for_new_map();
    initialize_explosions_for_new_map();
    rebuild_cell_object_lists();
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
    world.flier = add_definition(&projectile_definition_group, 'flyr', &flier);
    mark_definition_ready(&projectile_definition_group, world.flier);
    return world;
}

void end_world()
{
    dispose_explosions_for_map();
    dispose_projectiles_for_map();
    dispose_objects();
}

void launch_fliers(const flat_world& world, int32_t count)
{
    set_random_seed(7);
    for (int32_t n = 0; n < count; n++) {
        projectile_launch launch = {};
        launch.definition_index = world.flier;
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
    flat_world& world = start_world();
    launch_fliers(world, 1000);
    for (auto _ : state)
        update_projectiles();
    state.counters["projectiles"] = 1000;
    end_world();
}
BENCHMARK(update_projectiles_in_flight)->Unit(benchmark::kMicrosecond);

void update_object_physics_per_step(benchmark::State& state)
{
    flat_world& world = start_world();
    launch_fliers(world, 1);
    int16_t object = -1;
    for (int16_t index = 0; index < maximum_objects && object == -1; index++)
        if (get_object(index))
            object = index;
    for (auto _ : state)
        benchmark::DoNotOptimize(update_object_physics(object));
    end_world();
}
BENCHMARK(update_object_physics_per_step);

} // namespace
