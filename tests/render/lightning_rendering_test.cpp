// Bolts and rings in a frame: strands grow from the start and shrink from
// behind, are mirrored over reflective cells, stop at the effects' share of
// the pool and draw only from the local stream; rings close on themselves
// with their blend value.
#include "render/lightning_rendering.h"

#include "camera_view.h"
#include "headless_renderer.h"
#include "render/render_nodes.h"
#include "render/visible_region.h"
#include "world/lightning.h"
#include "world/mesh_effects.h"
#include "world/objects_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace object_tests;

TEST(RingBlend, RisesFromHalfToFullAsTheFrontReachesTheRadius)
{
    struct blend_case
    {
        int32_t  front, radius;
        uint16_t blend;
    };
    for (const blend_case& test :
         {blend_case{0, 2048, 32768}, blend_case{1024, 2048, 49152}, blend_case{2048, 2048, 65535},
          blend_case{4096, 2048, 65535}, blend_case{-4096, 2048, 0}})
        EXPECT_EQ(get_mesh_effect_ring_blend(test.front, test.radius), test.blend) << test.front;
}

class EffectFrames : public WorldTest
{
  protected:
    int16_t                collection = -1;
    int16_t                system = -1;
    render_view            view = {};
    bitmap_data            size_only = {};
    render_visible_region* region = nullptr;

    void SetUp() override
    {
        WorldTest::SetUp();
        start_headless_renderer();
        initialize_lightning();
        initialize_lightning_for_new_map();
        initialize_mesh_effects();
        initialize_mesh_effects_for_new_map();
        collection = load_test_artwork();
        system = add_system(bolt_system(1));
    }

    void TearDown() override
    {
        dispose_mesh_effects_for_map();
        dispose_lightning_for_map();
        WorldTest::TearDown();
    }

    // Strands of the flight bitmap, no branches unless asked.
    lightning_system_definition bolt_system(int16_t strands) const
    {
        lightning_system_definition definition = {};
        definition.speed = 100;
        definition.arrived_ticks = definition.ending_ticks = 1000;
        definition.bolt_sequence = definition.branch_sequence = flight_sequence;
        definition.ground_mark_sequence = -1;
        definition.bolt_width = 20;
        definition.branch_width = 10;
        definition.damage.type = -1;
        definition.strands = strands;
        definition.collection_index = collection;
        definition.color_table = 0;
        return definition;
    }

    static int16_t add_system(const lightning_system_definition& definition)
    {
        dispose_lightning_for_map();
        initialize_lightning_for_new_map();
        int16_t slot = add_definition(&lightning_system_definition_group, 'ligh', &definition);
        mark_definition_ready(&lightning_system_definition_group, slot);
        return slot;
    }

    // Straight down on the map's middle from high above: the whole map is
    // in view and in front.
    void start_frame()
    {
        size_only.width = 640;
        size_only.height = 480;
        view = make_camera_view(&size_only, {8192, 8192, 16000}, 0, 0xC000);
        build_render_view(&view);
        view.buckets = new_render_buckets();
        ASSERT_NE(view.buckets, nullptr);
        region = build_render_fill_queue(&view);
        ASSERT_NE(region, nullptr);
    }

    // The quad triangles the frame's buckets hold, and how many of them are
    // mirrored.
    std::pair<int32_t, int32_t> count_quads()
    {
        render_node_list list = {};
        merge_render_buckets(&list, view.buckets);
        std::pair<int32_t, int32_t> count = {0, 0};
        for (render_node* node = list.first; node; node = node->next)
            if (node->kind == render_node_textured_quad_triangle) {
                count.first++;
                count.second += (node->flags & node_flag_reflected) != 0;
            }
        return count;
    }

    int16_t straight_bolt(int32_t age)
    {
        lightning_request request = {system, -1, -1, 0, {4000, 8192, 100}, {12000, 8192, 100}};
        const int16_t     index = new_lightning(&request);
        lightning_data*   bolt = get_lightning(index);
        bolt->first_control = {6000, 8192, 100};
        bolt->second_control = {10000, 8192, 100};
        bolt->age = age;
        return index;
    }
};

TEST_F(EffectFrames, TheBoltGrowsFromItsStartAndShrinksFromBehind)
{
    // 8000 units: 62 segments; the head at 100 × age.
    struct growth_case
    {
        uint32_t flags;
        int32_t  length, age;
        int32_t  fewest, most; // strand segments shown
    };
    for (const growth_case& test :
         {growth_case{0, 0, 20, 14, 18}, growth_case{0, 0, 1000, 62, 62},
          growth_case{lightning_has_length, 1000, 40, 6, 9},
          growth_case{lightning_has_length, 1000, 95, 0, 0}}) {
        SCOPED_TRACE(test.age);
        lightning_system_definition definition = bolt_system(1);
        definition.flags = test.flags;
        definition.length = test.length;
        system = add_system(definition);
        straight_bolt(test.age);
        start_frame();
        const uint32_t seed = get_random_seed();
        render_lightning(&view, region);
        EXPECT_EQ(get_random_seed(), seed);
        const auto count = count_quads();
        EXPECT_GE(count.first, 2 * test.fewest);
        EXPECT_LE(count.first, 2 * test.most);
        EXPECT_EQ(count.second, 0);
    }
}

TEST_F(EffectFrames, ABoltWhoseStartIsItsEndDrawsNothing)
{
    lightning_request request = {system, -1, -1, 0, {4000, 4000, 0}, {4000, 4000, 0}};
    get_lightning(new_lightning(&request))->age = 100;
    EXPECT_EQ(get_lightning(0)->segments, 0);
    start_frame();
    render_lightning(&view, region);
    EXPECT_EQ(count_quads().first, 0);
}

TEST_F(EffectFrames, ReflectiveCellsMirrorTheStrand)
{
    for (mesh_cell& cell : cells)
        set_cell_flags(&cell, cell_flag_reflective);
    straight_bolt(1000);
    start_frame();
    render_lightning(&view, region);
    const auto count = count_quads();
    EXPECT_EQ(count.first, 4 * 62);
    EXPECT_EQ(count.second, 2 * 62);
}

TEST_F(EffectFrames, BranchesGrowHalfTheSegmentPerStep)
{
    lightning_system_definition definition = bolt_system(1);
    definition.branch_segments = 3;
    definition.branch_spread = 0;
    system = add_system(definition);
    straight_bolt(1000);
    start_frame();
    render_lightning(&view, region);
    const int32_t triangles = count_quads().first;
    // Every branch adds three segments of its own to the bolt's 62.
    EXPECT_EQ((triangles / 2 - 62) % 3, 0);
    EXPECT_GT(triangles / 2, 62);
    EXPECT_LT(triangles / 2, 62 + 3 * 40);
}

TEST_F(EffectFrames, ManyStrandsAndBranchesStopAtTheEffectsShare)
{
    lightning_system_definition definition = bolt_system(32767);
    definition.branch_segments = 32767;
    definition.branch_segments_random = 32767;
    system = add_system(definition);
    straight_bolt(1000);
    start_frame();
    render_memory_statistics before, after;
    get_render_memory_statistics(&before);
    render_lightning(&view, region);
    get_render_memory_statistics(&after);
    EXPECT_GE(after.used - before.used, render_effect_budget - 1024);
    EXPECT_LE(after.used - before.used, render_effect_budget + 1024);
}

TEST_F(EffectFrames, TheRingClosesOnItselfWithItsBlend)
{
    mesh_effect_definition ringed = {};
    ringed.flags = mesh_effect_ring_visible;
    ringed.amplitude = 0;
    ringed.radius = 2048;
    ringed.speed = 0;
    ringed.start_radius = 1024;
    ringed.camera_shake = -1;
    ringed.ring_sequence = flight_sequence;
    ringed.ring_segments = 8;
    ringed.ring_width = 512;
    ringed.ring_height = 200;
    ringed.collection_index = collection;
    const int16_t slot = add_definition(&mesh_effect_definition_group, 'ring', &ringed);
    mark_definition_ready(&mesh_effect_definition_group, slot);
    const mesh_effect_request request = {slot, {8192, 8192}};
    ASSERT_NE(new_mesh_effect(&request), -1);
    start_frame();
    render_mesh_effects(&view, region);
    render_node_list list = {};
    merge_render_buckets(&list, view.buckets);
    int32_t triangles = 0;
    for (render_node* node = list.first; node; node = node->next) {
        ASSERT_EQ(node->kind, render_node_textured_quad_triangle);
        EXPECT_EQ(static_cast<render_triangle_node*>(node)->transparency, 49152);
        triangles++;
    }
    EXPECT_EQ(triangles, 2 * 8);

    // Ring segments that lie off the screen draw nothing.
    view = make_camera_view(&size_only, {8192, 8192, 16000}, 0, 0x4000);
    build_render_view(&view);
    view.buckets = new_render_buckets();
    render_mesh_effects(&view, region);
    EXPECT_EQ(count_quads().first, 0);
}

} // namespace
