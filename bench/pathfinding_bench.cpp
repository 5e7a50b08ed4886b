// find_path on open meshes of 64, 128 and 256 cells a side, built in memory:
// an open field with a far goal, a wall with a gap, and an unreachable goal
// that uses up the 1024 nodes. Time and nodes per call stand beside each
// other by map size; the 128-cell search window should flatten the curve.
// And the local steering with 0, 16 and 64 obstacles in its list.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/world_math.h"
#include "units/pathfinding.h"
#include "world/mesh.h"

namespace {

enum map_kind
{
    open_field = 0,
    wall_with_gap = 1,
    unreachable_goal = 2
};

constexpr uint16_t wall_mask = 1 << 5;
constexpr uint16_t wall = 0x55;

struct bench_mesh
{
    mesh_header            header = {};
    std::vector<mesh_cell> cells;
};

void build_mesh(bench_mesh* mesh, int32_t size, map_kind kind)
{
    mesh->header.width_blocks = mesh->header.height_blocks = static_cast<int16_t>(size / 32);
    mesh->cells.assign(size_t(size) * size, mesh_cell{0, 0, 0, -1, 0, -1});
    auto cell = [&](int32_t x, int32_t y) -> mesh_cell& { return mesh->cells[size_t(x + y * size)]; };
    if (kind == wall_with_gap)
        for (int32_t y = 0; y < size; y++)
            if (y != size - 3)
                cell(size / 2, y).flags_and_types = wall;
    if (kind == unreachable_goal)
        for (int32_t y = size - 6; y <= size - 4; y++)
            for (int32_t x = size - 6; x <= size - 4; x++)
                if (x != size - 5 || y != size - 5)
                    cell(x, y).flags_and_types = wall;
    set_mesh_for_writing(&mesh->header, mesh->cells.data(), nullptr);
}

void find_path_by_map_size(benchmark::State& state)
{
    static bool started = false;
    if (!started) {
        initialize_world_math();
        initialize_pathfinding();
        started = true;
    }
    const int32_t size = static_cast<int32_t>(state.range(0));
    bench_mesh    mesh;
    build_mesh(&mesh, size, static_cast<map_kind>(state.range(1)));
    initialize_pathfinding_for_new_map();
    const world_point2d start = {3 * 512 + 256, 3 * 512 + 256};
    const world_point2d goal = {(size - 5) * 512 + 256, (size - 5) * 512 + 256};
    int64_t             nodes = 0;
    for (auto _ : state) {
        path_query query = {0, wall_mask, 0, start, goal, 0, 0, 0, 0};
        int16_t    index = find_path(0, &query);
        nodes += get_path_node_count();
        benchmark::DoNotOptimize(index);
        delete_path(&index);
    }
    state.counters["nodes_per_call"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kAvgIterations);
    dispose_pathfinding();
    set_mesh_for_writing(nullptr, nullptr, nullptr);
}

BENCHMARK(find_path_by_map_size)
    ->ArgNames({"cells", "kind"})
    ->ArgsProduct({{64, 128, 256}, {open_field, wall_with_gap, unreachable_goal}});

// Obstacles scattered ahead of the unit, one standing on its line.
void steer_around_obstacles_by_count(benchmark::State& state)
{
    initialize_world_math();
    bench_mesh mesh;
    build_mesh(&mesh, 64, open_field);
    const int32_t       count = static_cast<int32_t>(state.range(0));
    const world_point2d origin = {8000, 8000};
    begin_path_obstacles(0, 64, 32);
    for (int32_t n = 0; n < count; n++) {
        const path_obstacle obstacle = {0, {9000 + (n % 8) * 400, 7000 + (n / 8) * 300}, 100, 1};
        add_path_obstacle(&obstacle);
    }
    for (auto _ : state) {
        world_point2d goal = {16000, 8000};
        benchmark::DoNotOptimize(steer_around_obstacles(&origin, &goal, wall_mask));
        benchmark::DoNotOptimize(goal);
    }
    set_mesh_for_writing(nullptr, nullptr, nullptr);
}

BENCHMARK(steer_around_obstacles_by_count)->ArgName("obstacles")->Arg(0)->Arg(16)->Arg(64);

} // namespace
