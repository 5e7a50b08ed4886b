// The drawing of connectors: the pieces of every segment between linked
// posts, as textured quads of the frame's list, compared with the corners
// the view makes of the world points they must stand on; the mirrored
// pieces over reflective cells; the connectors' share of the pool. Posts
// are plain objects on the flat test mesh, drawn through a recording
// rasterizer set. Last, the demo map's fence in a started program: its
// pieces in the frame's statistics before and after the bombs fell a post.
#include "world/objects_fixture.h"

#include "render/connector_rendering.h"
#include "render/render_debug.h"
#include "demo_map_frames.h"
#include "frame_writer.h"
#include "game/game_data.h"
#include "world/explosions.h"
#include "world/projectiles.h"
#include "render/headless_renderer.h"
#include "render/render_nodes.h"
#include "camera_view.h"
#include "support/drawing_bitmaps.h"
#include "world/connectors.h"
#include "world/media.h"
#include "world/mesh_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace object_tests {
namespace {

using view_point = std::tuple<int16_t, int16_t, int16_t>;

std::vector<const render_node*> rasterized;

void record_quad(bitmap_data*, const render_node* node)
{
    rasterized.push_back(node);
}

void ignore_node(bitmap_data*, const render_node*) {}

constexpr tag rail_artwork = 'rail';

// A rail bitmap 4 × 10 pixels registered 6 pixels from its top: at scale 1
// its extents are 60 above and 40 below the point it stands on.
written_collection rail_collection()
{
    written_collection collection;
    collection.flags = 0;
    collection.colors = {{0, 0, 0, 0}, {0x8000, 0x4000, 0x2000, 0}};
    collection.bitmaps = {{"rail", 4, 10, 4, 0, false, std::vector<uint32_t>(40, 1)}};
    collection.instances = {{0, 2, 6, 2, 6, 0}};
    collection.sequences = {
        {"rail", 0, 0x10000, 1, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {{-1, {0}}}}};
    return collection;
}

class ConnectorDrawing : public WorldTest
{
  protected:
    static void SetUpTestSuite() { start_headless_renderer(); }

    void SetUp() override
    {
        WorldTest::SetUp();
        initialize_connectors();
        initialize_connectors_for_new_map();
        register_definition_group(&media_definition_group);
        begin_definition_group(&media_definition_group);
        media_definition media = {};
        media.reflection_transparency = 0x9000;
        header.media_index = add_definition(&media_definition_group, 'pond', &media);
        mark_definition_ready(&media_definition_group, header.media_index);
        std::vector<uint8_t> bytes = write_collection(rail_collection());
        add_tag('.256', rail_artwork, bytes.data(), bytes.size(), 4);
        collection = load_collection(rail_artwork);
        ASSERT_NE(collection, -1);
        set_definition(256, 512);
        ASSERT_TRUE(initialize_render_for_new_map());
        rasterizer_set* active = get_active_rasterizer_set();
        *active = {ignore_node, ignore_node, record_quad, ignore_node, ignore_node, ignore_node};
        destination = make_bitmap(640, 480, pixel_format_32);
        rasterized.clear();
    }

    void TearDown() override
    {
        dispose_render_for_map();
        end_definition_group(&media_definition_group);
        dispose_connectors_for_map();
        WorldTest::TearDown();
    }

    void set_definition(int16_t height, int16_t piece_length)
    {
        connector_definition record = *static_cast<const connector_definition*>(
            get_default_definition(&connector_definition_group));
        record.height = height;
        record.piece_length = piece_length;
        record.collection = collection;
        record.color_table = 0;
        if (definition == -1)
            definition = add_definition(&connector_definition_group, 'fenc', &record);
        else
            *static_cast<connector_definition*>(get_definition(&connector_definition_group, definition)) =
                record;
        mark_definition_ready(&connector_definition_group, definition);
    }

    int16_t connect(const std::vector<int16_t>& objects)
    {
        connector_request request = {};
        request.definition = definition;
        request.count = int16_t(objects.size());
        for (size_t n = 0; n < objects.size(); n++)
            request.links[n] = {objects[n], get_object(objects[n])->identifier};
        return new_connector(&request);
    }

    // The frame seen from the south of the map, looking north.
    render_view draw_frame(world_point3d camera = {8 * 512, 2 * 512, 400}, angle facing = 0x4000)
    {
        render_view view = make_camera_view(destination.get(), camera, facing, 0);
        rasterized.clear();
        render_frame(&view);
        return *get_render_view();
    }

    // The frame's connector triangles (culled or not).
    static std::vector<const render_triangle_node*> quad_triangles()
    {
        std::vector<const render_triangle_node*> nodes;
        for (const render_node* node = get_render_node_list()->first; node; node = node->next)
            if (node->kind == render_node_textured_quad_triangle)
                nodes.push_back(static_cast<const render_triangle_node*>(node));
        return nodes;
    }

    static std::set<view_point> corners_of(const std::vector<const render_triangle_node*>& nodes,
                                           bool reflected)
    {
        std::set<view_point> points;
        for (const render_triangle_node* node : nodes)
            if (bool(node->flags & node_flag_reflected) == reflected)
                for (const render_triangle_corner& corner : node->corners)
                    points.insert({corner.vertex->x, corner.vertex->y, corner.vertex->z});
        return points;
    }

    // The view points of the pieces of a segment from a to b in n pieces:
    // each end 60 above and 40 below its point.
    static std::set<view_point> expected_corners(const render_view& view, world_point3d a,
                                                 world_point3d b, int32_t n)
    {
        std::set<view_point> points;
        for (int32_t k = 0; k <= n; k++) {
            const int32_t fraction = (k << 8) / n;
            const world_point3d p = {a.x + ((b.x - a.x) * fraction >> 8),
                                     a.y + ((b.y - a.y) * fraction >> 8),
                                     a.z + ((b.z - a.z) * fraction >> 8)};
            for (int32_t offset : {60, -40}) {
                const world_point3d corner = {p.x, p.y, p.z + offset};
                render_vertex vertex = {};
                transform_point_to_view(&view, &corner, &vertex, false);
                points.insert({vertex.x, vertex.y, vertex.z});
            }
        }
        return points;
    }

    int16_t      collection = -1;
    int16_t      definition = -1;
    owned_bitmap destination;
};

TEST_F(ConnectorDrawing, SegmentsAreRowsOfPiecesRaisedOnTheirPosts)
{
    struct piece_case
    {
        const char* what;
        int16_t     height, piece_length;
        int32_t     pieces;
        int32_t     raised; // (bottom 0 + top 100) × height >> 8
    };
    const piece_case cases[] = {
        {"512-unit pieces over 2048", 256, 512, 4, 100},
        {"a piece length that does not divide", 256, 600, 3, 100},
        {"half way up the posts", 128, 512, 4, 50},
        {"piece length 0: one piece", 256, 0, 1, 100},
        {"piece length -512: one piece", 256, -512, 1, 100},
    };
    const int16_t west = place_object(6 * 512, 10 * 512, 0), east = place_object(10 * 512, 10 * 512, 0);
    connect({west, east});
    for (const piece_case& c : cases) {
        set_definition(c.height, c.piece_length);
        const render_view view = draw_frame();
        const std::vector<const render_triangle_node*> nodes = quad_triangles();
        EXPECT_EQ(nodes.size(), size_t(2 * c.pieces)) << c.what;
        EXPECT_EQ(corners_of(nodes, false),
                  expected_corners(view, {6 * 512, 10 * 512, c.raised}, {10 * 512, 10 * 512, c.raised},
                                   c.pieces))
            << c.what;
        // Seen from its front, every piece is drawn.
        EXPECT_EQ(rasterized.size(), nodes.size()) << c.what;
        for (const render_triangle_node* node : nodes) {
            EXPECT_EQ(node->collection, collection) << c.what;
            EXPECT_EQ(node->flags & (node_flag_reflected | node_flag_culled), 0u) << c.what;
            EXPECT_EQ(node->transparency, 0) << c.what;
        }
    }
}

TEST_F(ConnectorDrawing, PiecesFaceTheCameraFromEitherSide)
{
    const int16_t west = place_object(6 * 512, 10 * 512, 0), east = place_object(10 * 512, 10 * 512, 0);
    connect({west, east});
    draw_frame({8 * 512, 18 * 512, 400}, 0xC000); // from the north, looking south
    EXPECT_EQ(quad_triangles().size(), 8u);
    EXPECT_EQ(rasterized.size(), 8u);
}

TEST_F(ConnectorDrawing, NothingIsDrawnOutOfViewBehindTheCameraOrWithoutSegments)
{
    const int16_t a = place_object(6 * 512, 10 * 512, 0), b = place_object(10 * 512, 10 * 512, 0);
    const int16_t made = connect({a, b});
    draw_frame({8 * 512, 2 * 512, 400}, 0xC000); // looking away
    EXPECT_TRUE(quad_triangles().empty());
    // A segment through the camera: the pieces with a corner too near or
    // behind it are left out, those ahead drawn.
    draw_frame({8 * 512, 10 * 512, 100}, 0);
    const size_t through = quad_triangles().size();
    EXPECT_GT(through, 0u);
    EXPECT_LT(through, 8u);
    // Both posts gone: the connector stays and draws nothing.
    delete_object(a);
    delete_object(b);
    update_connectors();
    ASSERT_NE(get_connector(made), nullptr);
    draw_frame();
    EXPECT_TRUE(quad_triangles().empty());
}

TEST_F(ConnectorDrawing, OverReflectiveCellsPiecesAreDrawnAgainMirrored)
{
    // Cell (6, 10) reflects: the first piece, whose west end stands on it,
    // is drawn twice.
    for (int32_t x = 5; x <= 6; x++)
        set_cell_flags(&cells[size_t(x + 10 * cells_per_side)], cell_flag_reflective);
    const int16_t west = place_object(6 * 512 + 100, 10 * 512, 0), east = place_object(10 * 512 + 100, 10 * 512, 0);
    connect({west, east});
    const render_view view = draw_frame();
    const std::vector<const render_triangle_node*> nodes = quad_triangles();
    ASSERT_EQ(nodes.size(), 10u);
    int32_t mirrored = 0;
    for (const render_triangle_node* node : nodes) {
        if (!(node->flags & node_flag_reflected))
            continue;
        mirrored++;
        EXPECT_EQ(node->transparency, 0x9000);
        EXPECT_EQ(node->flags & node_flag_culled, 0u);
    }
    EXPECT_EQ(mirrored, 2);
    // Mirrored in the media surface (at height 0 here), the extents turned
    // over: each end 40 above and 60 below its mirror image.
    std::set<view_point> expected;
    for (int32_t x : {6 * 512 + 100, 7 * 512 + 100})
        for (int32_t z : {100 - 60, 100 + 40}) {
            const world_point3d corner = {x, 10 * 512, z};
            render_vertex vertex = {};
            transform_point_to_mirrored_view(&view, &corner, &vertex, 0);
            expected.insert({vertex.x, vertex.y, vertex.z});
        }
    EXPECT_EQ(corners_of(nodes, true), expected);
    // A view without reflections draws the pieces once.
    render_view plain = make_camera_view(destination.get(), {8 * 512, 2 * 512, 400}, 0x4000, 0);
    plain.flags = view_flag_no_reflections;
    render_frame(&plain);
    EXPECT_EQ(quad_triangles().size(), 8u);
}

TEST_F(ConnectorDrawing, PiecesStopAtTheConnectorsShareOfThePool)
{
    set_definition(256, 1);
    const int16_t west = place_object(6 * 512, 10 * 512, 0), east = place_object(10 * 512, 10 * 512, 0);
    connect({west, east});
    render_memory_statistics before;
    get_render_memory_statistics(&before);
    draw_frame();
    render_memory_statistics after;
    get_render_memory_statistics(&after);
    const size_t piece_bytes = 4 * sizeof(render_vertex) + 2 * ((sizeof(render_triangle_node) + 15) & ~size_t(15));
    EXPECT_EQ(quad_triangles().size(), 2 * (size_t(render_effect_budget) / piece_bytes));
    EXPECT_EQ(after.refused_requests, before.refused_requests);
}

} // namespace
} // namespace object_tests

// ---- On the demo map ----

namespace demo_fence {

bool mesh_effects_run()
{
    for (int16_t index = 0; index < maximum_mesh_effects; index++)
        if (get_mesh_effect(index))
            return true;
    return false;
}

// The textured-quad triangles the last frame drew (every triangle that is
// neither landscape nor model).
int32_t count_drawn_quads()
{
    render_statistics statistics = {};
    get_render_statistics(&statistics);
    const render_node_counts& drawn = statistics.drawn;
    return drawn.triangles - drawn.landscape - drawn.reflected_landscape - drawn.model -
           drawn.reflected_model;
}

// From south of the fence, looking north at it across cell row 54: four
// segments of one piece each, eight triangles; once the bombs have felled
// the fourth post, two segments stand.
TEST(DemoFenceFrames, TheFencesPiecesAreDrawnAndTwoGoWithTheFelledPost)
{
    const std::string report = run_on_demo_map(pixel_format_32, [] {
        owned_bitmap bitmap = make_bitmap(320, 240, pixel_format_32);
        frame_camera camera = {{28700, 31000, 1300}, 0xC000, 62000, false, 0};
        render_map_frame_with_flags(&camera, bitmap.get(), view_flag_no_models);
        std::string text = "before " + std::to_string(count_drawn_quads());
        // The bombs' chain, stepped in the tick's order until its shock
        // waves have run out, so that their rings are gone from the view.
        for (int32_t tick = 0; tick < 600 && (tick < 60 || mesh_effects_run()); tick++) {
            update_projectiles();
            update_mesh_effects();
            update_explosions();
            update_connectors();
            current_game_data->game_time++;
        }
        render_map_frame_with_flags(&camera, bitmap.get(), view_flag_no_models);
        return text + ", after " + std::to_string(count_drawn_quads());
    });
    EXPECT_EQ(report, "before 8, after 4");
}

} // namespace demo_fence
