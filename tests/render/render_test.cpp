// The renderer's frame driver: the view's projection and change flags, the
// transformation and projection of points, culling, the depth buckets and
// the drawing passes, the visible region, the scene build's order, the
// pool's bounds and the map start's clearing. Headless: a recording
// rasterizer set, an in-memory destination and a mesh made in the test.
#include "render/render.h"

#include "base/geometry.h"
#include "base/memory_blocks.h"
#include "base/stand_ins.h"
#include "base/world_math.h"
#include "render/drawing_primitives.h"
#include "render/rasterizers.h"
#include "render/render_nodes.h"
#include "render/render_scene.h"
#include "render/screen.h"
#include "render/visible_region.h"
#include "camera_view.h"
#include "render/headless_renderer.h"
#include "support/drawing_bitmaps.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the recording rasterizers were handed, in order: "slot:node tag".
std::vector<std::string> drawn;

// A rasterizer set holds plain function pointers, which cannot carry a slot number with them, so
// the number is a template argument and each slot gets a function of its own.
template <int slot> void record_node(bitmap_data*, const render_node* node)
{
    // Depth doubles as the node's name in the log: a sprite at depth -300 handed to slot 3 is
    // noted as "3:-300". Nodes that share a depth look the same here and have to be told apart by
    // their address.
    drawn.push_back(std::to_string(slot) + ":" + std::to_string(node->depth));
}

// The initialiser goes by position, so the template argument has to equal the slot's index for the
// log to be true.
const rasterizer_set recording_rasterizers = {record_node<0>, record_node<1>, record_node<2>,
                                              record_node<3>, record_node<4>, record_node<5>};

std::vector<std::string> stand_in_calls;
// Installed as the observer by a test that wants it. Calls from modules other than render_scene
// are dropped, so the list speaks for the scene build alone.
void record_stand_in(const char* module, const char* function)
{
    if (std::string(module) == "render_scene")
        stand_in_calls.push_back(function);
}

// Each test gets a flat map, a renderer set up for that map, the recording rasterizers and a 640 ×
// 480 destination. The fixture owns the mesh's storage and the bitmap; the mesh and the views are
// given plain pointers to them, so these members must stay in place while a test renders.
class RenderTest : public ::testing::Test
{
  protected:
    // Runs once for the whole suite, so what a test leaves in the renderer's process-wide state,
    // such as a registered callback, is still there for the next one.
    static void SetUpTestSuite() { start_headless_renderer(); }

    void SetUp() override
    {
        // 4 × 4 blocks make 128 × 128 cells. The mesh is in place before the renderer is
        // initialised for the map.
        build_mesh(4, 4);
        // A failed assertion here leaves SetUp at once and the test body is skipped, but TearDown
        // still runs.
        ASSERT_TRUE(initialize_render_for_new_map());
        *get_active_rasterizer_set() = recording_rasterizers;
        drawn.clear();
        destination = make_bitmap(640, 480, pixel_format_32);
    }

    void TearDown() override
    {
        dispose_render_for_map();
        // Takes the observer away for every test, also for one that ended early on a failed
        // assertion, so no recording leaks into the next test.
        set_stand_in_observer_for_testing(nullptr);
    }

    // A flat grid of blocks × blocks 32-cell blocks at height 0.
    void build_mesh(int16_t width_blocks, int16_t height_blocks)
    {
        header = {};
        header.width_blocks = width_blocks;
        header.height_blocks = height_blocks;
        header.media_index = -1;
        // For 4 × 4 blocks this is 4 × 32 × 4 × 32 = 16384 cells, and the lod array below takes
        // one entry for four cells, 4096.
        int32_t cells_count = int32_t(width_blocks) * 32 * height_blocks * 32;
        cells.assign(size_t(cells_count), mesh_cell{0, 0, 0, -1, 0, -1});
        lod.assign(size_t(cells_count / 4), 0);
        // Has to follow both assign calls: they may move the vectors' storage, and pointers taken
        // earlier would then be stale. The same holds when a test calls build_mesh again for
        // another size.
        set_mesh_for_writing(&header, cells.data(), lod.data());
        // The bounds cover the whole map in cells, not blocks: (0, 0) to (128, 128) for the
        // default map.
        recalculate_mesh_cells(0, 0, width_blocks * 32, height_blocks * 32);
    }

    render_view camera_view(world_point3d position, angle facing, angle elevation)
    {
        // The view borrows the fixture's bitmap. A test that replaces the bitmap must also set the
        // view's destination again.
        return make_camera_view(destination.get(), position, facing, elevation);
    }

    render_view built_view()
    {
        // At the origin, level and facing +x, so view coordinates follow from world ones by
        // swapping axes and signs, without any rounding from a turned matrix.
        render_view view = camera_view({0, 0, 0}, 0, 0);
        build_render_view(&view);
        return view;
    }

    mesh_header             header = {};
    std::vector<mesh_cell>  cells;
    std::vector<uint16_t>   lod;
    owned_bitmap            destination;
};

// ---- View ----

TEST_F(RenderTest, ViewOf640By480HasTheCameraProjection)
{
    // Angles run 65536 to the turn, so the half field of 4551 is 25 degrees, and half the width
    // over its tangent, 320 / 0.4663, gives the distance 686. The centre lies above the middle of
    // the screen: 172 rows over it and 308 under it add up to 480.
    render_view view = built_view();
    EXPECT_EQ(view.projection_distance, 686);
    EXPECT_EQ(view.projection_centre_x, 320);
    EXPECT_EQ(view.projection_centre_y, 172);
    EXPECT_EQ(view.half_field_of_view, 4551);
    EXPECT_EQ(view.horizontal_projection_scale, 686);
    EXPECT_EQ(view.top_clip_centre, 172);
    EXPECT_EQ(view.bottom_clip_centre, 308);
}

TEST_F(RenderTest, ChangeFlagMarksFirstMovedTurnedAndResizedFrames)
{
    // The elevation 60620 is 4916 short of a full turn of 65536, which is a camera looking about
    // 27 degrees down. One view goes through all the steps, so each frame is compared with the
    // step before it and the order of the table matters.
    render_view view = camera_view({1000, 1000, 500}, 0x1000, 60620);
    struct step
    {
        const char* what;
        // A lambda without captures converts to this plain pointer, so the bitmap to replace comes
        // in as an argument.
        void (*change)(render_view* view, owned_bitmap* destination);
        bool        moved;
    };
    // The two identical frames check that the flag is also taken back: once after the first frame,
    // which counts as moved, and once after the resize.
    const step steps[] = {
        {"first frame", [](render_view*, owned_bitmap*) {}, true},
        {"identical frame", [](render_view*, owned_bitmap*) {}, false},
        {"moved", [](render_view* v, owned_bitmap*) { v->camera_position.z += 1; }, true},
        {"turned", [](render_view* v, owned_bitmap*) { v->facing += 1; }, true},
        {"pitched", [](render_view* v, owned_bitmap*) { v->elevation += 1; }, true},
        {"resized",
         [](render_view* v, owned_bitmap* d) {
             *d = make_bitmap(320, 240, pixel_format_32);
             // The view still points at the old bitmap after the assignment, so it must be given
             // the new one before the next frame.
             v->destination = d->get();
         },
         true},
        {"identical again", [](render_view*, owned_bitmap*) {}, false},
    };
    for (const step& s : steps) {
        s.change(&view, &destination);
        render_frame(&view);
        EXPECT_EQ((view.change_flags & view_change_moved) != 0, s.moved) << s.what;
        // The flags are written to the caller's view and to the copy the renderer hands out, and
        // both have to agree.
        EXPECT_EQ(get_render_view()->change_flags, view.change_flags) << s.what;
    }
}

TEST_F(RenderTest, HalfResolutionAndAcceleratedFlags)
{
    // The half resolution mark sits on the destination bitmap, not on the view; rendering carries
    // it over into the view's change flags.
    owned_bitmap half = make_bitmap(320, 240, pixel_format_32, bitmap_flag_half_resolution);
    render_view  view = camera_view({0, 0, 0}, 0, 0);
    view.destination = half.get();
    view.device_kind = 1;
    render_frame(&view);
    EXPECT_TRUE(view.change_flags & view_change_half_resolution);
    EXPECT_TRUE(view.flags & view_flag_accelerated);
    // Device kind 1 sets the accelerated flag in the caller's view only. The view the renderer
    // hands out stays without it, so the two are not interchangeable after a frame.
    EXPECT_FALSE(get_render_view()->flags & view_flag_accelerated);
}

// ---- Transformation and projection ----

TEST_F(RenderTest, TransformPlainAndMirrored)
{
    render_view view = camera_view({100, 200, 300}, 0x2345, 0xF000);
    build_render_view(&view);
    rotation_matrix m;
    build_rotation_matrix(&m, view.facing, view.elevation);
    // Works out one view axis independently of the renderer: the offset from the camera times that
    // column of the matrix, shifted down by 14 because 16384 stands for 1.0. The height offset
    // comes in twice, since below the mirror plane the y axis uses another one than x and z.
    auto expect = [&](int32_t dx, int32_t dy, int32_t dz_x_and_z, int32_t dz_y, int32_t axis) {
        int32_t z = axis == 1 ? dz_y : dz_x_and_z;
        return int16_t((m.rows[0][axis] * dx + m.rows[1][axis] * dy + m.rows[2][axis] * z) >> 14);
    };
    struct
    {
        world_point3d point;
        bool          mirrored;
        // Height offsets from the camera at z = 300, with the mirror plane at 0. The point at 700
        // gives 700 - 300 = 400 plain and -700 - 300 = -1000 mirrored. The point at -50 gives -50
        // - 300 = -350 for x and z, while y takes the reflected 50 - 300 = -250.
        int32_t       dz_x_and_z, dz_y;
    } cases[] = {
        {{1100, -800, 700}, false, 400, 400},
        {{1100, -800, 700}, true, -1000, -1000}, // above the plane: every row reflected
        {{1100, -800, -50}, true, -350, -250},   // below: only y reflected
    };
    for (const auto& c : cases) {
        render_vertex v = {};
        transform_point_to_view(&view, &c.point, &v, c.mirrored);
        // The camera stands at (100, 200), so the offsets are 1000 and -1000 in every case;
        // mirroring changes only the height.
        int32_t dx = c.point.x - 100, dy = c.point.y - 200;
        EXPECT_EQ(v.x, expect(dx, dy, c.dz_x_and_z, c.dz_y, 0)) << c.mirrored << c.point.z;
        EXPECT_EQ(v.y, expect(dx, dy, c.dz_x_and_z, c.dz_y, 1)) << c.mirrored << c.point.z;
        EXPECT_EQ(v.z, expect(dx, dy, c.dz_x_and_z, c.dz_y, 2)) << c.mirrored << c.point.z;
    }
    // Facing +x level: ahead is -z, left (+y) is -x, up is +y.
    render_view level = camera_view({0, 0, 0}, 0, 0);
    // A second camera whose results can be read off by eye, so a mistake shared by the matrix and
    // the formula above would still show.
    build_render_view(&level);
    render_vertex v = {};
    world_point3d point = {1000, 300, 50};
    transform_point_to_view(&level, &point, &v, false);
    EXPECT_EQ(v.x, -300);
    EXPECT_EQ(v.y, 50);
    EXPECT_EQ(v.z, -1000);
}

TEST_F(RenderTest, ClipCodes)
{
    // Screen x is 320 + 686 × x / -z and screen y is 172 - 686 × y / -z. At z = -686 one view unit
    // is one pixel, so x = 320 lands on 640 and y = -308 on 480, both just past the last pixel and
    // therefore outside, while y = -307 gives 479 and is inside.
    render_view view = built_view(); // centre (320, 172), scale 686
    struct
    {
        int16_t  x, y, z;
        // Bits the vertex carries before the call. A vertex marked as lying on the left and top
        // edges lands on (0, 0) and keeps just those marks; without them the same position would
        // count as left of and above the screen.
        uint16_t edge_bits;
        uint16_t flags;
        int16_t  screen_x, screen_y;
    } cases[] = {
        {0, 0, -686, 0, 0, 320, 172},
        {-320, 0, -686, 0, vertex_left_of_screen, 0, 172},     // x = 0 is left
        {320, 0, -686, 0, vertex_right_of_screen, 640, 172},
        {0, 172, -686, 0, vertex_above_screen, 320, 0},        // y = 0 is above
        {0, -308, -686, 0, vertex_below_screen, 320, 480},
        {0, -307, -686, 0, 0, 320, 479},
        {-320, 172, -686, vertex_on_left_edge | vertex_on_top_edge,
         vertex_on_left_edge | vertex_on_top_edge, 0, 0},
        {10, 10, 0, 0, vertex_cannot_be_projected, 0, 0},      // at the eye
        {10, 10, 5, 0, vertex_cannot_be_projected, 0, 0},      // behind
        {100, 0, -1, 0, vertex_cannot_be_projected, 0, 0},     // 68920: beyond 16 bits
        {0, -32000, -1, 0, vertex_cannot_be_projected, 0, 0},
    };
    for (const auto& c : cases) {
        render_vertex v = {c.edge_bits, 0, 0, c.x, c.y, c.z, 0, 0};
        compute_vertex_clip_codes(&view, &v);
        // Transformed and projected are set even for a vertex that cannot be projected. They say
        // that the work was done, not that the screen position is usable, so a reader must test
        // vertex_cannot_be_projected as well.
        EXPECT_EQ(v.flags, c.flags | vertex_transformed | vertex_projected) << c.x << "," << c.y << "," << c.z;
        // The screen position is compared only where a projection exists.
        if (!(c.flags & vertex_cannot_be_projected)) {
            EXPECT_EQ(v.screen_x, c.screen_x) << c.x << "," << c.y;
            EXPECT_EQ(v.screen_y, c.screen_y) << c.x << "," << c.y;
        }
    }
}

render_vertex projected_vertex(int16_t x, int16_t y, uint16_t codes = 0)
{
    // Already marked as transformed and projected, so culling takes the screen position as given.
    // The optional codes are added to those marks.
    return {uint16_t(vertex_transformed | vertex_projected | codes), 0, 0, 0, 0, -100, x, y};
}

TEST_F(RenderTest, CullingTable)
{
    // Screen y grows downwards, so (0, 0), (10, 0), (0, 10) is clockwise with a cross product of
    // 10 × 10 = 100; swapping two corners gives -100, and corners on one line give 0. For the huge
    // triangle the product is 65534 × 65534 = 4294705156, which in signed 32 bits would turn into
    // -262140 and swap visible with culled.
    render_view view = built_view();
    struct
    {
        const char*   what;
        // Off-screen corners cull a triangle only when all three lie beyond the same side. Two on
        // the left and one on the right may still span the screen, so that triangle stays. A
        // single corner that cannot be projected is enough to cull, even in clockwise order.
        render_vertex corners[3];
        bool          culled;
    } cases[] = {
        {"clockwise", {projected_vertex(0, 0), projected_vertex(10, 0), projected_vertex(0, 10)}, false},
        {"counter-clockwise", {projected_vertex(0, 0), projected_vertex(0, 10), projected_vertex(10, 0)}, true},
        {"zero area", {projected_vertex(0, 0), projected_vertex(5, 5), projected_vertex(10, 10)}, true},
        {"huge clockwise",
         {projected_vertex(-32767, -32767), projected_vertex(32767, -32767), projected_vertex(-32767, 32767)},
         false},
        {"huge counter-clockwise",
         {projected_vertex(-32767, -32767), projected_vertex(-32767, 32767), projected_vertex(32767, -32767)},
         true},
        {"three left of the screen",
         {projected_vertex(-20, 0, vertex_left_of_screen), projected_vertex(-10, 0, vertex_left_of_screen),
          projected_vertex(-20, 10, vertex_left_of_screen)},
         true},
        {"left, right and inside",
         {projected_vertex(-20, 0, vertex_left_of_screen), projected_vertex(700, 0, vertex_right_of_screen),
          projected_vertex(-20, 10, vertex_left_of_screen)},
         false},
        {"one cannot be projected",
         {projected_vertex(0, 0), projected_vertex(10, 0), projected_vertex(0, 10, vertex_cannot_be_projected)},
         true},
    };
    for (auto& c : cases) {
        render_triangle_node node = {};
        node.node_class = render_node_class_triangle;
        node.kind = render_node_landscape_triangle;
        for (int i = 0; i < 3; i++)
            node.corners[i].vertex = &c.corners[i];
        // A list of one: the node is both first and last, and its links are null from the zeroed
        // node.
        render_node_list list = {&node, &node};
        cull_render_nodes(&view, &list);
        EXPECT_EQ((node.flags & node_flag_culled) != 0, c.culled) << c.what;
    }
    // A rectangle is never culled, and a triangle not yet projected is
    // projected first (here at the eye, so it cannot be seen).
    render_rectangle_node rectangle = {};
    rectangle.node_class = render_node_class_rectangle;
    // Zeroed flags mean not yet transformed, so culling has to do the vertex work itself before it
    // can judge the triangle.
    render_vertex at_eye[3] = {};
    render_triangle_node triangle = {};
    for (int i = 0; i < 3; i++)
        triangle.corners[i].vertex = &at_eye[i];
    render_node_list list = {};
    add_render_node_to_list(&list, &rectangle, false);
    add_render_node_to_list(&list, &triangle, false);
    cull_render_nodes(&view, &list);
    EXPECT_FALSE(rectangle.flags & node_flag_culled);
    EXPECT_TRUE(triangle.flags & node_flag_culled);
    EXPECT_TRUE(at_eye[0].flags & vertex_cannot_be_projected);
}

// ---- Buckets and passes ----

render_rectangle_node make_node(int16_t kind, int32_t depth, uint32_t flags = 0)
{
    // Every kind gets the rectangle class here, even a landscape triangle. The kind picks the
    // rasterizer, while the class decides how the node is culled, and a rectangle needs no corner
    // vertices.
    render_rectangle_node node = {};
    node.node_class = render_node_class_rectangle;
    node.kind = kind;
    node.depth = depth;
    node.flags = flags;
    return node;
}

// Looks through the sorted and unsorted lists only, so a node placed in a bucket's third list is
// reported as absent, with -1.
int32_t bucket_holding(render_bucket* buckets, const render_node* node)
{
    for (int32_t b = 0; b < number_of_render_buckets; b++)
        for (const render_node_list* list : {&buckets[b].sorted, &buckets[b].unsorted})
            for (const render_node* n = list->first; n; n = n->next)
                if (n == node)
                    return b;
    return -1;
}

TEST_F(RenderTest, NodesGoToTheirDepthBucket)
{
    render_view view = built_view();
    (void)view;
    render_bucket* buckets = new_render_buckets();
    ASSERT_NE(buckets, nullptr);
    // Depth is negative ahead of the camera, and a bucket spans 256 units: -255 / -256 is still
    // bucket 0, -256 starts bucket 1, and -21760 reaches bucket 85. Farther nodes such as -100000
    // share bucket 85, and nodes at or behind the eye go to bucket 0.
    const struct
    {
        int32_t depth;
        int32_t bucket;
    } cases[] = {{-300, 1}, {-21760, 85}, {-100000, 85}, {10, 0}, {0, 0}, {-255, 0}, {-256, 1}};
    for (const auto& c : cases) {
        render_rectangle_node node = make_node(render_node_sprite, c.depth);
        insert_render_node(buckets, &node);
        EXPECT_EQ(bucket_holding(buckets, &node), c.bucket) << c.depth;
        // The node lives on the stack for one round only, so the buckets must let go of it before
        // the next round begins.
        clear_render_buckets(buckets);
    }
}

TEST_F(RenderTest, MergedBucketsDrawFarToNearLandscapeFirstLaterOnTop)
{
    render_bucket* buckets = new_render_buckets();
    ASSERT_NE(buckets, nullptr);
    render_rectangle_node nodes[] = {
        make_node(render_node_sprite, -300),          // A
        make_node(render_node_landscape_triangle, -400), // landscape in the same bucket
        make_node(render_node_sprite, -300),          // B, inserted later at the same depth
        make_node(render_node_bar, -350),             // farther in the bucket
        make_node(render_node_sprite, -5000),         // a farther bucket
        make_node(render_node_sprite, -10),           // nearest
    };
    // The insertion order is part of the test: A goes in before B at the same depth. Depths -300,
    // -350 and -400 all fall into bucket 1, -5000 into bucket 19 and -10 into bucket 0.
    for (render_rectangle_node& node : nodes)
        insert_render_node(buckets, &node);
    // A node in the third list sits between the sorted and unsorted lists.
    render_rectangle_node third = make_node(render_node_bar, -3);
    // Put in by hand, past the choice of bucket by depth. Its depth of -3 is nearer than all the
    // rest, yet it is drawn in the middle of bucket 1, which shows that the list decides its place
    // and not the depth.
    add_render_node_to_list(&buckets[1].third, &third, false);
    render_node_list frame = {};
    // The merged list runs from near to far, and rasterizing walks it from the last node back to
    // the first, so near nodes are painted over far ones.
    merge_render_buckets(&frame, buckets);
    render_view view = built_view();
    rasterize_render_nodes(&view, &frame);
    // Sprites slot 3, bars 4, landscape 1; depth names the node.
    const std::vector<std::string> expected = {"3:-5000", "1:-400", "4:-3",  "4:-350",
                                               "3:-300",  "3:-300", "3:-10"};
    // A and B both appear as "3:-300", so this comparison cannot tell which came first. The two
    // pointer checks on the list settle that.
    EXPECT_EQ(drawn, expected);
    // B, inserted later, is nearer in the list than A.
    EXPECT_EQ(frame.first->next, &nodes[2]);
    EXPECT_EQ(frame.first->next->next, &nodes[0]);
}

TEST_F(RenderTest, PassesByFlagsAndPixelFormats)
{
    render_rectangle_node nodes[] = {
        make_node(render_node_sprite, -1, 0),
        make_node(render_node_sprite, -2, node_flag_reflected),
        make_node(render_node_sprite, -3, node_flag_first_pass),
        make_node(render_node_sprite, -4, node_flag_culled | node_flag_first_pass),
        make_node(render_node_sprite, -5, node_flag_first_pass | node_flag_reflected),
        make_node(7, -6, 0), // a kind without a rasterizer
    };
    // Nodes are appended and drawn from the end, so within one pass a node added later comes
    // first.
    render_node_list frame = {};
    for (render_rectangle_node& node : nodes)
        add_render_node_to_list(&frame, &node, false);
    render_view view = built_view();
    // Keeps out the callbacks that other tests registered, which stay registered for the life of
    // the process.
    view.flags |= view_flag_no_callbacks;
    finish_render_frame(&view, &frame);
    // The first pass draws -5 and -3, the reflected pass -5 and -2, and the last pass only -1,
    // which has neither flag. A node with both flags is thus drawn twice, one with the first pass
    // flag alone is not drawn again, and the culled -4 appears nowhere despite its flag.
    const std::vector<std::string> expected = {"3:-5", "3:-3", "3:-5", "3:-2", "3:-1"};
    EXPECT_EQ(drawn, expected);
    for (int16_t format : {pixel_format_16_alpha_index, pixel_format_8_index}) {
        drawn.clear();
        // The bitmap lasts for one round, so the view is pointed at the new one before each frame
        // is finished.
        owned_bitmap other = make_bitmap(64, 64, format);
        view.destination = other.get();
        finish_render_frame(&view, &frame);
        EXPECT_TRUE(drawn.empty()) << format;
    }
}

std::vector<int32_t> callback_order;
// The callback is given only the view, so its priority is built in as a template argument, as the
// slot is for the recording rasterizers.
template <int priority> void record_callback(render_view*)
{
    callback_order.push_back(priority);
}

TEST_F(RenderTest, PostRenderCallbacksByDescendingPriorityUnlessTheViewRefuses)
{
    // Registrations outlive the test. Without this guard, running the test again in the same
    // process would add the three callbacks a second time and the expected order would fail.
    static bool registered = false;
    if (!registered) {
        ASSERT_TRUE(add_post_render_callback(-7, record_callback<-7>));
        // Registered as -7, 50, 3, which is neither rising nor falling, so only real ordering by
        // priority can yield 50, 3, -7.
        ASSERT_TRUE(add_post_render_callback(50, record_callback<50>));
        ASSERT_TRUE(add_post_render_callback(3, record_callback<3>));
        registered = true;
    }
    render_view view = camera_view({0, 0, 0}, 0, 0);
    callback_order.clear();
    render_frame(&view);
    EXPECT_EQ(callback_order, (std::vector<int32_t>{50, 3, -7}));
    callback_order.clear();
    view.flags |= view_flag_no_callbacks;
    render_frame(&view);
    EXPECT_TRUE(callback_order.empty());
}

// ---- Visible region ----

TEST_F(RenderTest, CameraAtTheMapCornerClampsOriginAndSeed)
{
    // Facing away from the map: the window would lie off its corner.
    render_view view = camera_view({100, 100, 2000}, 0xA000, 60620);
    // Facing 0xA000 is 225 degrees, towards negative x and y, and the camera stands in the map's
    // first cell. An unclamped window would start at negative columns and rows.
    build_render_view(&view);
    render_visible_region* region = build_render_fill_queue(&view);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->origin_column, 0);
    EXPECT_EQ(region->origin_row, 0);
    // The seed, clamped to window cell (0, 0), was visited.
    EXPECT_EQ(region->spans[0].first_column, 0);
}

TEST_F(RenderTest, RegionLooksAheadAndAnswersPointsInIt)
{
    // A camera above a 128 × 128 map looking along +x, down: the window
    // starts 32 cells to the side and 31 cells ahead of half a window back.
    render_view view = camera_view({8000, 32768, 3000}, 0, 60620);
    // A cell is 512 units wide, so the camera is in column 8000 >> 9 = 15 and row 32768 >> 9 = 64.
    // The window is 64 cells across: its first column is 15 + 31 - 32 = 14 and its first row 64 -
    // 32 = 32.
    build_render_view(&view);
    render_visible_region* region = build_render_fill_queue(&view);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->origin_column, 14);
    EXPECT_EQ(region->origin_row, 32);
    EXPECT_GT(region->end_row, region->first_row);
    // Spans are inside the window and the map; the grid holds vertices only
    // in reached rows, made at their own grid point.
    for (int16_t row = 0; row < visible_window_size; row++) {
        // Spans are indexed by window row but hold map columns. A last column of 0 is taken as a
        // row the fill did not reach, so only the order of its ends is checked.
        const visible_row_span& span = region->spans[row];
        EXPECT_LE(span.first_column, span.last_column);
        if (span.last_column != 0) {
            EXPECT_GE(span.first_column, region->origin_column);
            EXPECT_LT(span.last_column, region->origin_column + 64);
        }
        for (int16_t column = 0; column < visible_window_size; column++) {
            // The grid is indexed in window cells while a vertex stores its map position, so the
            // region's origin has to be added when the two are compared.
            render_vertex* v = region->vertex_grid[row * visible_window_size + column];
            if (!v)
                continue;
            EXPECT_EQ(v->column, column + region->origin_column);
            EXPECT_EQ(v->row, row + region->origin_row);
        }
    }
    // The cell under the screen centre is in; one behind the camera is not.
    world_point2d ahead = {8000 + 3072, 32768};
    // This point is in column 5952 >> 9 = 11, to the left of the window's first column 14. The one
    // ahead is in column 11072 >> 9 = 21.
    world_point2d behind = {8000 - 2048, 32768};
    EXPECT_TRUE(point_in_visible_region(&ahead, region));
    EXPECT_FALSE(point_in_visible_region(&behind, region));
    // first_column is the smallest span start.
    int16_t smallest = 32767;
    // Unlike the span index, first_row and end_row are map rows, and the row at end_row is
    // included.
    for (int16_t row = region->first_row; row <= region->end_row; row++)
        smallest = std::min(smallest, region->spans[row - region->origin_row].first_column);
    EXPECT_EQ(region->first_column, smallest);
}

TEST_F(RenderTest, ModelCellMakesNoVertexButTheFillGoesThrough)
{
    render_view view = camera_view({8000, 32768, 3000}, 0, 60620);
    build_render_view(&view);
    render_visible_region* plain = build_render_fill_queue(&view);
    ASSERT_NE(plain, nullptr);
    // Window coordinates of the seed: column 21 - 14 = 7 and row 64 - 32 = 32.
    int16_t seed_column = int16_t(((8000 + 3072) >> 9) - plain->origin_column);
    int16_t seed_row = int16_t((32768 >> 9) - plain->origin_row);
    // Copied by value, so the comparison does not depend on what the second fill does to the first
    // region.
    visible_row_span plain_span = plain->spans[seed_row];
    // A ring of model cells around the seed: the fill must pass them.
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            get_mesh_cell(seed_column + plain->origin_column + dx, seed_row + plain->origin_row + dy)
                ->model_index = 3;
    // The loops above include the offset (0, 0), so the seed's own cell is a model cell too and
    // the fill starts on one.
    render_visible_region* region = build_render_fill_queue(&view);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->vertex_grid[seed_row * visible_window_size + seed_column], nullptr);
    // Three columns on is beyond the model cells, which end one column past the seed, so a vertex
    // there proves that the fill got through. The unchanged span below shows that model cells
    // still count as visible even though they make no vertex.
    EXPECT_NE(region->vertex_grid[seed_row * visible_window_size + seed_column + 3], nullptr);
    EXPECT_EQ(region->spans[seed_row].first_column, plain_span.first_column);
    EXPECT_EQ(region->spans[seed_row].last_column, plain_span.last_column);
}

TEST_F(RenderTest, WithNothingInsideTheFillEndsAtTheRingsFirstWrap)
{
    // Below the ground looking straight down: every grid point is behind
    // the eye. The fill stops when its head wraps, having visited the 512
    // entries the ring held, each cell once.
    render_view view = camera_view({20000, 32768, -3000}, 0, 0xC000);
    // The ground is at height 0 and the camera is 3000 below it looking down, so no grid point can
    // be in front of it.
    build_render_view(&view);
    render_visible_region* region = build_render_fill_queue(&view);
    ASSERT_NE(region, nullptr);
    int32_t vertices = 0;
    for (int32_t index = 0; index < visible_window_size * visible_window_size; index++)
        if (region->vertex_grid[index]) {
            vertices++;
            EXPECT_TRUE(region->vertex_grid[index]->flags & vertex_cannot_be_projected);
        }
    // The count is of filled grid places, so a cell visited twice would bring it below 512.
    EXPECT_EQ(vertices, 512);
    EXPECT_LT(region->first_row, region->end_row);
}

// Cameras far off, below the ground, straight up and down, on maps of one
// block and with violent media: nothing is read outside the grid (ASan)
// and nothing overflows (UBSan).
TEST_F(RenderTest, BadCamerasAndMapsStayInBounds)
{
    // Two blocks are 32768 units across and one block 16384, so (16000, 16000) and (8000, 8000)
    // stand near the middle and the first two cameras far outside. The last position is close to
    // the ends of the 32-bit range, where careless sums of coordinates overflow.
    struct
    {
        int16_t       blocks;
        world_point3d position;
        angle         facing, elevation;
    } cases[] = {
        {2, {-1000000, -1000000, 5000}, 0x2000, 60620},
        {2, {2000000, 2000000, 5000}, 0xA000, 60620},
        {2, {16000, 16000, -3000}, 0, 60620},
        {2, {16000, 16000, 2000}, 0, 0x4000},
        {2, {16000, 16000, 2000}, 0, 0xC000},
        {1, {8000, 8000, 2000}, 0x6000, 60620},
        {1, {100, 100, 100}, 0x8000, 0x4000},
        {1, {2147000000, -2147000000, 2147000000}, 0x1234, 0xC000},
    };
    for (const auto& c : cases) {
        // Replaces the fixture's mesh with a smaller one, so the window reaches past the map's
        // edges in every case.
        build_mesh(c.blocks, c.blocks);
        for (mesh_cell& cell : cells) {
            // The largest signed 16-bit value: a wave that raises the surface by even one unit no
            // longer fits in 16 bits.
            cell.media_height = 32767;
            set_cell_flags(&cell, cell_flag_drawn_at_media_height | cell_flag_media_waves);
        }
        render_view view = camera_view(c.position, c.facing, c.elevation);
        // The largest signed 32-bit time, so adding to it or multiplying it in signed arithmetic
        // would overflow.
        view.real_ticks = 0x7FFFFFFF;
        render_frame(&view);
        const render_view* copy = get_render_view();
        ASSERT_NE(copy, nullptr);
        // However far off the camera is, the column must be one of the map's own: 0 to 31 for one
        // block, 0 to 63 for two.
        EXPECT_GE(copy->texture_origin_column, 0);
        EXPECT_LT(copy->texture_origin_column, c.blocks * 32);
    }
}

// ---- The scene build and the frame ----

render_rectangle_node callback_node = make_node(render_node_bar, -20);
// The node is at namespace scope because the frame's list keeps pointing at it after the callback
// returns, and the test reads that list once the frame is done.
void add_callback_bar(render_view*, render_visible_region*, render_node_list* nodes)
{
    add_render_node_to_list(nodes, &callback_node, false);
}

TEST_F(RenderTest, SceneBuildRunsItsStepsInOrderWithCallbackNodesFirst)
{
    // The callback stays registered after this test, so the guard keeps a repeated run from
    // linking the same node into a list twice.
    static bool registered = false;
    if (!registered) {
        ASSERT_TRUE(add_scene_build_callback(0, add_callback_bar));
        registered = true;
    }
    stand_in_calls.clear();
    set_stand_in_observer_for_testing(record_stand_in);
    header.mesh_flags = mesh_flag_fire;
    render_view view = camera_view({8000, 16384, 3000}, 0, 60620);
    render_frame(&view);
    // Every producer of the scene is real: none says it is a stand-in.
    EXPECT_TRUE(stand_in_calls.empty());
    ASSERT_NE(get_render_node_list(), nullptr);
    // The callback appends its node, so finding it at the head means it went in before the scene's
    // own nodes, whatever its depth.
    EXPECT_EQ(get_render_node_list()->first, &callback_node);

    // Objects and models are skipped by the view's flags.
    stand_in_calls.clear();
    header.mesh_flags = 0;
    // Assigned rather than added, so nothing from the previous frame's flags remains. Refusing
    // callbacks also keeps the bar of the registered callback out, without which the check for
    // landscape nodes alone would fail.
    view.flags = view_flag_no_objects | view_flag_no_models | view_flag_no_callbacks;
    render_frame(&view);
    EXPECT_TRUE(stand_in_calls.empty());
    // Without callbacks the list holds the landscape alone.
    ASSERT_NE(get_render_node_list()->first, nullptr);
    for (const render_node* node = get_render_node_list()->first; node; node = node->next)
        EXPECT_EQ(node->kind, render_node_landscape_triangle);
}

// Every record of a frame comes from the pool: turning frames allocate no
// block and leave the simulation's random stream alone.
TEST_F(RenderTest, FramesAllocateNothingAndLeaveTheSimulationRandomStreamAlone)
{
    set_random_seed(0x1234);
    render_view view = camera_view({8000, 16384, 3000}, 0, 60620);
    // Rendered before the blocks are counted, so anything set up on a first frame does not weigh
    // on the comparison.
    render_frame(&view);
    int64_t allocated = count_allocated_blocks();
    for (int frame = 0; frame < 3; frame++) {
        // An eighth of a turn per frame, so each one builds a different visible region. The cast
        // keeps the sum within the angle's range.
        view.facing = static_cast<angle>(view.facing + 0x2000);
        render_frame(&view);
    }
    EXPECT_EQ(count_allocated_blocks(), allocated);
    // Drawing even one number from the stream would have changed the seed during the four frames.
    EXPECT_EQ(get_random_seed(), 0x1234u);
}

// ---- The pool ----

TEST_F(RenderTest, WorstCaseFrameFitsTheFullPoolRefusesPastIt)
{
    render_view view = camera_view({8000, 16384, 3000}, 0, 60620);
    render_frame(&view); // resets the cursor, then carves a real frame's records
    // Taken after a frame, so used is that frame's share and serves as the mark for the last check
    // of the test.
    render_memory_statistics before;
    get_render_memory_statistics(&before);
    // The rest of the worst case on top of what the frame used.
    for (int i = 0; i < 2 * 64 * 64; i++)
        ASSERT_NE(allocate_render_memory(sizeof(render_triangle_node)), nullptr) << i;
    // Two triangles for each of 64 × 64 cells make 8192, and the corners of those cells make 65 ×
    // 65 = 4225 vertices.
    for (int i = 0; i < 65 * 65; i++)
        ASSERT_NE(allocate_render_memory(sizeof(render_vertex)), nullptr) << i;
    for (int i = 0; i < 400 * 3; i++) {
        void* node = allocate_render_memory(sizeof(render_rectangle_node));
        ASSERT_NE(node, nullptr) << i;
        // Checked for every node, since sizes carved earlier must not shift the later ones off a
        // 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(node) % 16, 0u);
    }
    render_memory_statistics after;
    get_render_memory_statistics(&after);
    EXPECT_EQ(after.refused_requests, before.refused_requests);
    // Past the block: refused, counted, never written.
    void* piece;
    int32_t carved = 0;
    while ((piece = allocate_render_memory(4096)) != nullptr) {
        // Writing all 4096 bytes makes a piece that reaches past the pool's block visible to a
        // memory checker, which a mere pointer test would miss.
        memset(piece, 0xAB, 4096);
        carved++;
    }
    EXPECT_GT(carved, 0);
    EXPECT_EQ(allocate_render_memory(1 << 30), nullptr);
    // A negative size must be refused like an oversized one. Treated as an addition to the cursor
    // it would move it backwards, over records already handed out.
    EXPECT_EQ(allocate_render_memory(-1), nullptr);
    get_render_memory_statistics(&after);
    EXPECT_GE(after.refused_requests, before.refused_requests + 2);
    EXPECT_GE(after.high_water_mark, after.used);
    // The next frame starts from an empty pool again.
    render_frame(&view);
    get_render_memory_statistics(&after);
    // Camera and map are the same as for the first frame, so equal use means the cursor went back
    // to the start and nothing of the filling above remained.
    EXPECT_EQ(after.used, before.used);
}

// ---- Map start ----

// On the started program's screen: start_renderer sets every byte of the
// interface's rectangle of the drawing buffer to 0 and takes the rasterizer
// set of the screen's pixel format.
TEST(StartRenderer, ClearsTheInterfaceRectangleAndTakesTheSetOfTheScreensFormat)
{
    temporary_folder       home;
    // The body reports its findings as one string, so a single comparison at the end covers the
    // size, the clearing and the rasterizer set.
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        rectangle2d interface;
        get_interface_rectangle(&interface);
        // Moves the rectangle to (0, 0), after which right and bottom are its width and height and
        // can be printed as the size.
        offset_rectangle(&interface, static_cast<int16_t>(-interface.left),
                         static_cast<int16_t>(-interface.top));
        // Gets the buffer, visits its rows and releases it again before returning, so the buffer
        // is not held while start_renderer runs. When there is no buffer it returns false with
        // nothing to release.
        auto each_row = [&](auto visit) {
            bitmap_data* buffer = get_screen_drawing_bitmap(&interface);
            if (!buffer)
                return false;
            // The visible bytes of a row: 640 pixels of 2 bytes are 640 << 1 = 1280. Rows are
            // found by address, so padding between them is neither filled nor counted.
            size_t row_bytes = size_t(buffer->width) << buffer->log2_bytes_per_pixel;
            for (int32_t row = 0; row < buffer->height; row++)
                visit(bitmap_row_address(buffer, row), row_bytes);
            release_screen_drawing_bitmap();
            return true;
        };
        // Filled with a value other than 0 first, since a buffer that happened to be black already
        // would prove nothing about the clearing.
        if (!each_row([](uint8_t* row, size_t bytes) { memset(row, 0xAB, bytes); }))
            return std::string("no drawing buffer");
        *get_active_rasterizer_set() = {};
        // The active set was emptied just before, so a match with the format's set can only come
        // from this call.
        start_renderer();
        size_t left = 0;
        each_row([&](uint8_t* row, size_t bytes) {
            for (size_t n = 0; n < bytes; n++)
                left += row[n] != 0;
        });
        const rasterizer_set* expected =
            get_static_rasterizer_set(get_screen_globals()->pixel_format);
        // Compares the whole set of pointers at once. A format without a set gives null and is
        // reported as another set instead of being read.
        bool same = expected && memcmp(expected, get_active_rasterizer_set(), sizeof *expected) == 0;
        return std::to_string(interface.right) + " x " + std::to_string(interface.bottom) + ", " +
               std::to_string(left) + " bytes left, " + (same ? "the format's set" : "another set");
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "640 x 480, 0 bytes left, the format's set")
        << result.standard_error;
}

} // namespace
