// The collision tests against the demo hut per call for 2048-unit segments
// that cross it, beside the walk over the cells of the same segments; and
// placing and deleting the hut.
#include <benchmark/benchmark.h>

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
#include "world/markers.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/models.h"

namespace {

// Filled once by prepare_scene and then read by every benchmark here through a const pointer.
// starts[i] and ends[i] belong together, so the two vectors grow in step.
struct hut_scene
{
    // Doubles as the sign of success: while it is -1 the scene is unusable.
    int16_t                    hut = -1;        // the model at the hill's foot
    int16_t                    definition = -1; // its definition
    world_point3d              position = {};
    std::vector<world_point3d> starts, ends;    // 2048-unit segments through it
};

// The demo map loaded with its models, and 1024 segments crossing the first
// hut at random heights and angles.
const hut_scene* prepare_scene()
{
    static hut_scene scene;
    static bool      prepared = false;
    // Later calls reuse the first result, good or bad: a failed preparation left hut at -1 and
    // gives nullptr again.
    if (prepared)
        return scene.hut == -1 ? nullptr : &scene;
    // Set before the work, so that a failure further down is not tried again on half-started
    // modules.
    prepared = true;
    demo_installation& installation = get_installation();
    if (!installation.ready)
        return nullptr;
    if (!start_map_modules([] {
            initialize_markers(nullptr);
            initialize_models();
        }))
        return nullptr;
    begin_map_definitions();
    initialize_models_for_new_map();
    if (!initialize_mesh_for_new_map('thkm'))
        return nullptr;
    reset_markers();
    // The markers must be placed before the search below, which reaches the model through its
    // marker's created_index.
    place_markers_for_new_map();
    marker_iterator iterator;
    begin_marker_iteration(&iterator, marker_type_model, -1, -1);
    const marker_data* marker = next_marker(&iterator);
    const model_data*  model = marker ? get_model(marker->created_index) : nullptr;
    if (!model)
        return nullptr;
    // Written only after the last early return, so a hut other than -1 means that the segments get
    // filled in too.
    scene.hut = marker->created_index;
    scene.definition = model->definition_index;
    scene.position = model->position;
    // A fixed seed gives the same segments in every run, which keeps timings comparable. The draws
    // use the high bits, as the low bits of such a generator repeat quickly. The first seed is
    // 1015568748, so the first facing is 15496.
    uint32_t seed = 1;
    for (int i = 0; i < 1024; i++) {
        seed = seed * 1664525u + 1013904223u;
        const angle facing = static_cast<angle>(seed >> 16);
        seed = seed * 1664525u + 1013904223u;
        const int32_t height = static_cast<int32_t>(seed >> 22); // 0 to 1023
        const int32_t dx = cosine_of(facing) >> 4, dy = sine_of(facing) >> 4; // 1024 long
        const world_point3d centre = {model->position.x, model->position.y,
                                      model->position.z + height};
        // Both ends share the centre's z, so each segment is level, and the centre is its
        // midpoint: 1024 units to either side make the 2048.
        scene.starts.push_back({centre.x - dx, centre.y - dy, centre.z});
        scene.ends.push_back({centre.x + dx, centre.y + dy, centre.z});
    }
    return &scene;
}

} // namespace

namespace {

// Asks every segment of the scene once per iteration.
template <typename segment_test>
void measure_segments(benchmark::State& state, segment_test test)
{
    // Prepared ahead of the timed loop, so loading the map is not measured.
    const hut_scene* scene = prepare_scene();
    if (!scene) {
        state.SkipWithError("the demo map could not be loaded");
        return;
    }
    for (auto _ : state)
        for (size_t i = 0; i < scene->starts.size(); i++)
            benchmark::DoNotOptimize(test(scene, scene->starts[i], scene->ends[i]));
    // One iteration is 1024 calls; counting segments as items makes the reported rate one of
    // single calls.
    state.SetItemsProcessed(state.iterations() * int64_t(scene->starts.size()));
}

bool visit_cell(int16_t, int16_t, const world_point2d*, const world_point2d*)
{
    return false;
}

} // namespace

static void BM_TestMoveAgainstModels(benchmark::State& state)
{
    // end is taken by value: whatever the call writes through &end stays out of the scene, and the
    // next iteration starts from the same segment.
    measure_segments(state, [](const hut_scene*, const world_point3d& start, world_point3d end) {
        vector3d normal;
        int16_t  model;
        return test_move_against_models(&start, &end, &normal, &model, 32);
    });
}
BENCHMARK(BM_TestMoveAgainstModels);

// Names the hut itself, where the move test above is given no model and has one to report.
static void BM_TestSegmentAgainstModel(benchmark::State& state)
{
    measure_segments(state,
                     [](const hut_scene* scene, const world_point3d& start, world_point3d end) {
                         vector3d normal;
                         return test_segment_against_model(scene->hut, &start, &end, &normal, 0);
                     });
}
BENCHMARK(BM_TestSegmentAgainstModel);

static void BM_WalkMeshCellsAlongLine(benchmark::State& state)
{
    measure_segments(state, [](const hut_scene*, const world_point3d& start,
                               const world_point3d& end) {
        // The walk takes flat points, so the segment's height plays no part in it.
        const world_point2d from = {start.x, start.y}, to = {end.x, end.y};
        return walk_mesh_cells_along_line(&from, &to, visit_cell);
    });
}
BENCHMARK(BM_WalkMeshCellsAlongLine);

static void BM_NewAndDeleteModel(benchmark::State& state)
{
    const hut_scene* scene = prepare_scene();
    if (!scene) {
        state.SkipWithError("the demo map could not be loaded");
        return;
    }
    // A spot of open field away from both huts.
    const model_request request = {scene->definition, 0, {8 * 512, 40 * 512, 256}, 0x4000,
                                   0xC000,            -1};
    // Each pass deletes the model it placed, so models do not pile up over the iterations; the
    // time is that of the pair.
    for (auto _ : state) {
        int16_t index = new_model(&request);
        delete_model(index);
    }
}
BENCHMARK(BM_NewAndDeleteModel);
