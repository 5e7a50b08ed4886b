// Loading the demo map 'thkm' (its mesh, media and their artwork) set beside
// reading the same tags' bytes with plain pread; and the two hot queries of
// the world, the height and the terrain type under a point, per call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/errors.h"
#include "base/machine.h"
#include "base/world_math.h"
#include "demo_installation.h"
#include "shapes/shapes.h"
#include "sound/sound_definitions.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

namespace {

constexpr tag demo_map = 'thkm';

const char* const base_file_names[] = {"small install", "medium install", "large install",
                                       "international small install",
                                       "international large install"};

// The groups a map load uses, registered once with the tags opened.
bool start_modules(const demo_installation& installation)
{
    static bool started = false;
    if (started || !installation.ready)
        return started;
    started = start_map_modules();
    return started;
}

bool load_map()
{
    begin_map_definitions();
    bool loaded = initialize_mesh_for_new_map(demo_map);
    dispose_mesh();
    end_definition_group(&media_definition_group);
    dispose_sound_definitions();
    dispose_string_definitions();
    dispose_shapes_for_map();
    return loaded;
}

// Where a tag's bytes lie in its base file.
struct tag_bytes
{
    std::string path;
    int32_t     offset, size;
};

std::vector<tag_bytes> find_map_tag_bytes(const demo_installation& installation)
{
    const tag              tags[][2] = {{'mesh', demo_map}, {'medi', demo_map}, {'.256', demo_map},
                                        {'core', demo_map}, {'stli', demo_map}};
    std::vector<tag_bytes> found;
    for (const auto& [group, tag_id] : tags) {
        int32_t  index = find_tag(group, tag_id);
        tag_info info;
        if (index == -1 || !get_tag_info(index, &info))
            continue;
        const tag_group* row = get_tag_group_definition(group);
        found.push_back({(installation.folder / "demo/tags" / base_file_names[row->kind]).string(),
                         get_tag_data_offset(index), info.size});
    }
    return found;
}

int64_t read_tags_plainly(const std::vector<tag_bytes>& tags)
{
    static std::vector<char> bytes(16 << 20);
    int64_t                  total = 0;
    for (const tag_bytes& entry : tags) {
        int descriptor = open(entry.path.c_str(), O_RDONLY);
        total += pread(descriptor, bytes.data(), size_t(entry.size), entry.offset);
        close(descriptor);
    }
    return total;
}

} // namespace

// The counter plain_read_ratio is a load's time over the time of reading the
// bytes of the same tags with pread.
static void BM_LoadDemoMap(benchmark::State& state)
{
    demo_installation& installation = get_installation();
    if (!start_modules(installation) || !load_map()) {
        state.SkipWithError("the demo map could not be loaded");
        return;
    }
    std::vector<tag_bytes> tags = find_map_tag_bytes(installation);
    constexpr int          passes = 200;
    auto                   start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; pass++)
        benchmark::DoNotOptimize(read_tags_plainly(tags));
    double plain =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes;
    start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(load_map());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["plain_read_ratio"] =
        seconds / static_cast<double>(state.iterations()) / plain;
}
BENCHMARK(BM_LoadDemoMap)->Unit(benchmark::kMillisecond);

namespace {

// A million points inside the map, away from its last row and column, with
// the demo map loaded for the queries.
const std::vector<world_point2d>* prepare_query_points()
{
    static std::vector<world_point2d> points;
    static bool                       loaded = false;
    if (!loaded) {
        demo_installation& installation = get_installation();
        if (!start_modules(installation))
            return nullptr;
        begin_map_definitions();
        loaded = initialize_mesh_for_new_map(demo_map);
        if (!loaded)
            return nullptr;
        world_distance extent = (get_mesh_width() - 1) * mesh_cell_world_size;
        uint32_t       seed = 1;
        for (int i = 0; i < 1000000; i++) {
            seed = seed * 1664525u + 1013904223u;
            world_distance x = static_cast<world_distance>((seed >> 8) % uint32_t(extent));
            seed = seed * 1664525u + 1013904223u;
            world_distance y = static_cast<world_distance>((seed >> 8) % uint32_t(extent));
            points.push_back({x, y});
        }
    }
    return &points;
}

} // namespace

namespace {

// Asks every point once per iteration.
template <typename point_query>
void measure_point_queries(benchmark::State& state, point_query ask)
{
    const std::vector<world_point2d>* points = prepare_query_points();
    if (!points) {
        state.SkipWithError("the demo map could not be loaded");
        return;
    }
    for (auto _ : state)
        for (const world_point2d& point : *points)
            benchmark::DoNotOptimize(ask(&point));
    state.SetItemsProcessed(state.iterations() * int64_t(points->size()));
}

} // namespace

static void BM_MeshHeight(benchmark::State& state)
{
    measure_point_queries(state, [](const world_point2d* point) {
        return get_mesh_height(point, mesh_height_surface);
    });
}
BENCHMARK(BM_MeshHeight)->Unit(benchmark::kMillisecond);

static void BM_TerrainType(benchmark::State& state)
{
    measure_point_queries(state, get_terrain_type);
}
BENCHMARK(BM_TerrainType)->Unit(benchmark::kMillisecond);
