// The renderer's developer aids: statistics and wireframes of a frame whose
// nodes the test supplies, lines, boxes and ground circles in world
// coordinates, the debug list and its circles, and the 'reva' group.
#include "render/render_debug.h"

#include "base/errors.h"
#include "base/geometry.h"
#include "game/game_data.h"
#include "render/render_nodes.h"
#include "render/render_variables.h"
#include "render/visible_region.h"
#include "camera_view.h"
#include "support/drawing_bitmaps.h"
#include "world/objects_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace object_tests;

// The nodes the scene-build callback hands the next frame.
std::vector<render_node*> supplied_nodes;

// The list takes the node pointers themselves, not copies: a flag set on a node after the frame
// still changes what render_wireframe draws. The nodes must therefore outlive the frame's use.
void supply_nodes(render_view*, render_visible_region*, render_node_list* nodes)
{
    for (render_node* node : supplied_nodes)
        add_render_node_to_list(nodes, node, false);
}

// Fills all six rasterizer slots, so that building and rendering a frame works on the node list
// without painting the made-up triangles, whose remaining fields are not set up for real drawing.
void draw_nothing(bitmap_data*, const render_node*) {}

// Shared ground for the tests: a small world, a 640 by 480 picture and helpers that make nodes.
// Nodes go from the make functions through supplied_nodes and the callback into a frame, which the
// statistics and wireframe calls then read. Tests of world lines, boxes and circles skip the frame
// and draw straight through a built view.
class RenderDebug : public WorldTest
{
  protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        initialize_pi_constants();
        // The renderer and its callback are set up once per process. Adding supply_nodes again for
        // a later test would risk supplying the same nodes twice to one frame, while the per-map
        // part below is repeated for each test.
        static bool started = false;
        if (!started) {
            initialize_render();
            ASSERT_TRUE(add_scene_build_callback(0, supply_nodes));
            started = true;
        }
        ASSERT_TRUE(initialize_render_for_new_map());
        *get_active_rasterizer_set() = {draw_nothing, draw_nothing, draw_nothing,
                                        draw_nothing, draw_nothing, draw_nothing};
        destination = make_bitmap(640, 480, pixel_format_32);
        supplied_nodes.clear();
        // The radius of the debug circles depends on the game type, so a test starts from a known
        // one and sets its own where it matters.
        current_game_data->game_type = 0;
    }

    void TearDown() override
    {
        // The vector is global but points into nodes owned by the fixture, which die with it.
        // Emptying it here keeps stale pointers out of the next test's frames.
        supplied_nodes.clear();
        dispose_render_for_map();
        WorldTest::TearDown();
    }

    render_view camera_view(world_point3d position, angle facing, angle elevation)
    {
        return make_camera_view(destination.get(), position, facing, elevation);
    }

    // A built view straight down on the map's middle from 12000 units up:
    // 3000 units of ground on every side are on the screen.
    render_view overhead_view()
    {
        // Angles divide a full turn into 65536, so 0xC000 is 49152, three quarters of a turn,
        // which as an elevation is a quarter turn below level.
        render_view view = camera_view({8192, 8192, 12000}, 0, 0xC000);
        build_render_view(&view);
        return view;
    }

    // A triangle node of a kind with projected corners at grid points.
    struct made_triangle
    {
        // The corners of the node point at the vertices beside it, so the two must stay together
        // at one address. Copying the struct would leave the copy's corners pointing into the
        // original.
        render_triangle_node node;
        render_vertex        vertices[3];
    };
    // The screen and grid positions are independent: the first decides which pixels a wireframe
    // touches, the second which cells and tile borders the landscape modes see. The class can be
    // overridden to make a node of a class the renderer does not know.
    made_triangle* make_triangle(int16_t kind, uint32_t flags, const point2d (&screen)[3],
                                 const point2d (&grid)[3] = {{0, 0}, {0, 0}, {0, 0}},
                                 int16_t node_class = render_node_class_triangle)
    {
        triangles.push_back(std::make_unique<made_triangle>());
        made_triangle* made = triangles.back().get();
        made->node.node_class = node_class;
        made->node.kind = kind;
        made->node.flags = flags;
        for (int16_t n = 0; n < 3; ++n) {
            render_vertex& vertex = made->vertices[n];
            // The screen positions are written directly, so the vertices are marked as already
            // transformed and projected.
            vertex.flags = vertex_transformed | vertex_projected;
            vertex.column = grid[n].x;
            vertex.row = grid[n].y;
            vertex.z = -1000;
            vertex.screen_x = screen[n].x;
            vertex.screen_y = screen[n].y;
            made->node.corners[n].vertex = &vertex;
        }
        // Made nodes join the next frame at once. A test that wants a node left out must clear
        // supplied_nodes before rendering.
        supplied_nodes.push_back(&made->node);
        return made;
    }

    render_rectangle_node* make_rectangle(uint32_t flags)
    {
        rectangles.push_back(std::make_unique<render_rectangle_node>());
        render_rectangle_node* node = rectangles.back().get();
        node->node_class = render_node_class_rectangle;
        node->kind = render_node_bar;
        node->flags = flags;
        supplied_nodes.push_back(node);
        return node;
    }

    // Renders a frame of the supplied nodes, then clears the picture.
    void render_supplied_frame()
    {
        // Beyond the map's west edge looking west: no ground in sight, so
        // the frame holds the supplied nodes alone.
        render_view view = camera_view({-60000, 8192, 3000}, 0x8000, 60620);
        // Facing 0x8000 is half a turn, which is west, and elevation 60620 is 4916 below a full
        // turn, about 27 degrees downward.
        render_frame(&view);
        // The tests take any nonzero pixel as drawn, so whatever the frame itself painted has to
        // go before a wireframe is laid over it. The frame's node list is not affected.
        fill_pixels(destination.get(), 0);
    }

    bool lit(int32_t x, int32_t y) const { return read_pixel(destination.get(), x, y) != 0; }

    // Where a world point lands on the screen of a built view.
    static point2d project(const render_view& view, world_point3d point)
    {
        // The view must have been built already. The screen position is read after both calls, the
        // transformation first and then the clip codes, which work on its result.
        render_vertex vertex = {};
        transform_point_to_view(&view, &point, &vertex, false);
        compute_vertex_clip_codes(&view, &vertex);
        return {vertex.screen_x, vertex.screen_y};
    }

    // Allows one pixel of rounding between a projected point and the line drawn through it, by
    // looking at the 3 by 3 block around the point.
    bool lit_near(point2d point) const
    {
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t x = point.x + dx, y = point.y + dy;
                // A point at the border has neighbours off the bitmap, which must not be read. For
                // x = 640 the column 639 is still looked at, while 640 and 641 are skipped.
                if (x >= 0 && y >= 0 && x < 640 && y < 480 && lit(x, y))
                    return true;
            }
        return false;
    }

    int32_t count_lit() const
    {
        int32_t count = 0;
        for (uint32_t pixel : read_all_pixels(destination.get()))
            count += pixel != 0;
        return count;
    }

    owned_bitmap                                        destination;
    // Held through unique_ptr so that growing the vector moves the pointers but not the nodes,
    // whose addresses are already in supplied_nodes.
    std::vector<std::unique_ptr<made_triangle>>         triangles;
    std::vector<std::unique_ptr<render_rectangle_node>> rectangles;
};

// Counter-clockwise on screen, so that culling keeps them.
constexpr point2d first_screen[3] = {{100, 100}, {200, 100}, {200, 200}};
// The three triangles lie in separate parts of the picture, so a probe on one cannot be lit by
// another.
constexpr point2d second_screen[3] = {{300, 300}, {400, 300}, {300, 400}};
constexpr point2d third_screen[3] = {{10, 400}, {60, 400}, {10, 450}};

TEST_F(RenderDebug, StatisticsCountTheLastFramesNodesByKindAndFate)
{
    render_statistics statistics;
    // The pattern makes an untouched structure recognisable: four bytes of 0x55 read back as
    // 0x55555555.
    std::memset(&statistics, 0x55, sizeof statistics);
    get_render_statistics(&statistics);
    EXPECT_EQ(statistics.bytes_used, 0x55555555) << "untouched before the first frame";
    // The ground behind the camera is culled: what the supplied nodes add
    // counts on top of that.
    render_supplied_frame();
    // Taken with no nodes supplied, this is the baseline. The second frame uses the same camera,
    // so its ground adds the same culled counts again.
    render_statistics ground;
    get_render_statistics(&ground);
    EXPECT_EQ(ground.drawn.triangles, 0);

    make_triangle(render_node_landscape_triangle, 0, first_screen);
    make_triangle(render_node_landscape_triangle, node_flag_reflected, first_screen);
    make_triangle(render_node_landscape_triangle, node_flag_culled, first_screen);
    make_triangle(render_node_model_triangle, 0, second_screen);
    make_triangle(render_node_model_triangle, node_flag_reflected | node_flag_culled,
                  second_screen);
    make_triangle(render_node_textured_quad_triangle, 0, third_screen);
    make_triangle(9, 0, third_screen); // an unknown kind counts only as a triangle
    // It is stored as a triangle node but carries class 7, so it must appear in none of the
    // counts, not even the total of triangles.
    make_triangle(render_node_model_triangle, 0, third_screen, {}, 7); // an unknown class
    make_rectangle(0);
    make_rectangle(node_flag_reflected);
    make_rectangle(node_flag_reflected | node_flag_culled);
    render_supplied_frame();
    get_render_statistics(&statistics);

    render_memory_statistics memory;
    get_render_memory_statistics(&memory);
    EXPECT_EQ(statistics.bytes_used, memory.used);
    EXPECT_GT(statistics.bytes_used, 0);
    EXPECT_EQ(statistics.pool_size, get_render_memory_pool_size());
    // The 5 drawn triangles are two landscape ones, a reflected one among them, one model, one
    // textured quad and the one of kind 9. Being reflected does not take a node out of the total;
    // being culled moves it to the other set, which gets 2.
    const render_node_counts drawn = {5, 1, 1, 0, 0, 1, 0, 1, 1};
    render_node_counts culled = {2, 1, 0, 0, 0, 0, 1, 0, 1};
    // The expected values hold just the supplied nodes, so the ground's share from the baseline
    // frame is added before comparing.
    culled.triangles = static_cast<uint16_t>(culled.triangles + ground.culled.triangles);
    culled.landscape = static_cast<uint16_t>(culled.landscape + ground.culled.landscape);
    // Comparing the whole structure also catches a node counted under the wrong heading, which a
    // check of the totals would miss.
    EXPECT_EQ(std::memcmp(&statistics.drawn, &drawn, sizeof drawn), 0)
        << statistics.drawn.triangles << " " << statistics.drawn.landscape << " "
        << statistics.drawn.model << " " << statistics.drawn.rectangles;
    EXPECT_EQ(std::memcmp(&statistics.culled, &culled, sizeof culled), 0)
        << statistics.culled.triangles << " " << statistics.culled.landscape;

    // A new map starts without a frame again.
    dispose_render_for_map();
    // Restores the per-map state that TearDown disposes of, besides showing that the statistics go
    // back to leaving the caller's structure alone.
    ASSERT_TRUE(initialize_render_for_new_map());
    std::memset(&statistics, 0x55, sizeof statistics);
    get_render_statistics(&statistics);
    EXPECT_EQ(statistics.pool_size, 0x55555555);
}

TEST_F(RenderDebug, EachWireframeModeDrawsItsEdges)
{
    // The landscape triangle's corners: only its edge from corner 1 to 2
    // runs along a tile border (column 32).
    make_triangle(render_node_landscape_triangle, 0, first_screen, {{31, 5}, {32, 5}, {32, 6}});
    make_triangle(render_node_model_triangle, 0, second_screen);
    make_triangle(render_node_landscape_triangle, node_flag_reflected, third_screen);
    render_supplied_frame();

    // Probes: the landscape triangle's edges 0-1, 1-2, 2-0, its inside; the
    // model's three edges; the reflected triangle's first edge. The terrain
    // fill covers its triangle's top and left edges, not the right one.
    const point2d probes[] = {{150, 100}, {200, 150}, {150, 150}, {180, 120},
                              {350, 300}, {350, 350}, {300, 350}, {35, 400}};
    // Mode 0 draws the edges of both kinds, 4 the landscape's and 5 the model's. Mode 1 drops the
    // diagonal, 2 keeps just the tile border and 3 fills by terrain. Modes 6 and 7 draw nothing
    // without complaint, whereas 9, -1 and 100 are reported. The last probe stays dark because the
    // reflected triangle is excluded.
    const struct
    {
        int16_t     mode;
        const char* expected; // per probe, 1 lit
        int         warnings;
    } cases[] = {
        {0, "11101110", 0},  {1, "11000000", 0},  {2, "01000000", 0}, {3, "10110000", 0},
        {4, "11100000", 0},  {5, "00001110", 0},  {6, "00000000", 0}, {7, "00000000", 0},
        {9, "00000000", 2},  {-1, "00000000", 2}, {100, "00000000", 2},
    };
    for (const auto& c : cases) {
        fill_pixels(destination.get(), 0);
        testing::internal::CaptureStderr();
        // The second argument names the flags that exclude a node. The nodes come from the last
        // rendered frame, so one frame serves all the modes.
        render_wireframe(destination.get(), node_flag_reflected, c.mode);
        const std::string warnings = testing::internal::GetCapturedStderr();
        std::string seen;
        for (const point2d& probe : probes)
            seen += lit(probe.x, probe.y) ? '1' : '0';
        EXPECT_EQ(seen, c.expected) << "mode " << c.mode;
        const std::string line = "What is wireframe_mode: " + std::to_string(c.mode);
        // Counts the occurrences by searching again one character past the last match. The capture
        // is renewed per mode, so a line for mode 100 cannot be taken for one of mode 1.
        size_t count = 0;
        for (size_t at = warnings.find(line); at != std::string::npos;
             at = warnings.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, size_t(c.warnings)) << "mode " << c.mode << ": " << warnings;
    }

    // Nodes with a flag the caller excludes are left out too.
    fill_pixels(destination.get(), 0);
    // Emptying the supply does not touch the frame already rendered: its list still holds the
    // nodes, and the wireframe below still finds them.
    supplied_nodes.clear();
    render_wireframe(destination.get(), node_flag_blended, 0);
    EXPECT_TRUE(lit(150, 100));
    fill_pixels(destination.get(), 0);
    // The second triangle made is the model's. Marking it after the frame is enough to leave it
    // out, since the flags are read when the wireframe is drawn.
    triangles[1]->node.flags |= node_flag_blended;
    render_wireframe(destination.get(), node_flag_blended, 0);
    EXPECT_FALSE(lit(350, 300));
}

// Three outcomes are told apart by two pixels: one inside the triangle, lit when it is filled, and
// one on its top edge, lit when it is filled or outlined.
TEST_F(RenderDebug, TheTerrainWireframeOutlinesType6AndLeavesOffMapTrianglesOpen)
{
    const struct
    {
        const char* name;
        point2d     grid[3];
        uint16_t    types; // of the cell under the centre
        bool        filled, outlined;
    } cases[] = {
        {"ordinary terrain is filled", {{4, 4}, {5, 4}, {5, 5}}, 0x11, true, false},
        {"terrain 6 is outlined", {{4, 4}, {5, 4}, {5, 5}}, 0x66, false, true},
        {"a grid point off the map", {{32, 4}, {33, 4}, {33, 5}}, 0x11, false, false},
        {"a grid point left of the map", {{-1, 4}, {0, 4}, {0, 5}}, 0x11, false, false},
        {"the map's last grid points", {{31, 31}, {32, 31}, {32, 32}}, 0x11, true, false},
    };
    for (const auto& c : cases) {
        for (mesh_cell& cell : cells)
            cell.flags_and_types = static_cast<uint16_t>((cell.flags_and_types & 0xFF00) | c.types);
        // The pointers go before the nodes they point at. The last frame still refers to the freed
        // nodes, so a new frame has to be rendered before the next wireframe.
        supplied_nodes.clear();
        triangles.clear();
        make_triangle(render_node_landscape_triangle, 0, first_screen,
                      {c.grid[0], c.grid[1], c.grid[2]});
        render_supplied_frame();
        render_wireframe(destination.get(), node_flag_reflected, wireframe_landscape_terrain);
        EXPECT_EQ(lit(180, 120), c.filled) << c.name;
        EXPECT_EQ(lit(150, 100), c.filled || c.outlined) << c.name;
        if (c.filled) {
            // The channels come packed five bits each, with red on top. Red over black must land
            // strictly between 0 and 31, and the lower ten bits, green and blue, must stay 0.
            const uint32_t half = five_bit_channels(pixel_format_32, read_pixel(destination.get(), 180, 120));
            EXPECT_GT(half >> 10, 0u) << c.name;
            EXPECT_LT(half >> 10, 31u) << c.name << ": half transparent";
            EXPECT_EQ(half & 0x3FF, 0u) << c.name;
        }
    }
}

// The camera stands at x = 2000 and looks level along +x, so for points straight ahead the
// distance is simply x less 2000.
TEST_F(RenderDebug, WorldLinesAreCutAtTheNearPlaneAndKeptToTheirReach)
{
    render_view view = camera_view({2000, 8192, 1000}, 0, 0);
    build_render_view(&view);
    // The reach is tested one unit either side of its limit: 32719 is 30719 units ahead and is
    // drawn, 32720 is 30720 and drops the whole line. A line with both ends off the bitmap is
    // dropped even though it crosses the picture. In the last case the ends are 2^31 apart, one
    // more than a signed 32-bit difference can hold.
    const struct
    {
        const char*   name;
        world_point3d a, b;
        bool          drawn;
    } cases[] = {
        {"ahead on screen", {6000, 8000, 1000}, {6000, 8400, 1000}, true},
        {"an end beyond 30719 units", {6000, 8000, 1000}, {32720, 8192, 1000}, false},
        {"an end at 30719 units", {6000, 8192, 1000}, {32719, 8192, 1000}, true},
        {"both behind the camera", {1000, 8000, 1000}, {1990, 8400, 1000}, false},
        {"one end behind", {0, 8000, 1000}, {6000, 8300, 1000}, true},
        {"both ends off the bitmap", {6000, 0, 1000}, {6000, 16000, 1000}, false},
        {"only the second on the bitmap", {6000, 0, 1000}, {6000, 8192, 1000}, true},
        {"ends at plus and minus 2^30", {-(1 << 30), -(1 << 30), -(1 << 30)},
         {1 << 30, 1 << 30, 1 << 30}, false},
    };
    for (const auto& c : cases) {
        fill_pixels(destination.get(), 0);
        draw_world_line(&view, &c.a, &c.b, &red_pen);
        EXPECT_EQ(count_lit() > 0, c.drawn) << c.name;
    }

    // The end in front lands where the renderer projects it.
    fill_pixels(destination.get(), 0);
    // The first end is 2000 units behind the camera, where it has no projection, so the line must
    // be cut in front of the camera without shifting its other end.
    const world_point3d behind = {0, 8000, 1000}, ahead = {6000, 8300, 1000};
    draw_world_line(&view, &behind, &ahead, &red_pen);
    EXPECT_TRUE(lit_near(project(view, ahead)));
}

TEST_F(RenderDebug, ABoxDrawsItsTwelveEdges)
{
    const render_view   view = overhead_view();
    const world_point3d a = {7700, 7700, 0}, b = {8700, 8500, 800};
    draw_world_box(&view, &a, &b, &blue_pen);
    for (int16_t n = 0; n < 8; ++n) {
        // The three low bits of n choose between the two given corners for x, y and z. Corner 5,
        // binary 101, is (8700, 7700, 800).
        const world_point3d corner = {(n & 1) ? b.x : a.x, (n & 2) ? b.y : a.y,
                                      (n & 4) ? b.z : a.z};
        EXPECT_TRUE(lit_near(project(view, corner))) << "corner " << n;
    }
    // The middle of each edge.
    for (int16_t n = 0; n < 8; ++n)
        for (int16_t bit = 1; bit < 8; bit <<= 1) {
            // An edge joins two corners that differ in one bit. Taking it from the corner where
            // the bit is clear visits it once: 8 corners by 3 bits, halved, gives 12. Edge 1-3 is
            // met at n = 1 and skipped at n = 3.
            if (n & bit)
                continue;
            const int16_t other = static_cast<int16_t>(n | bit);
            auto coordinate = [&](int16_t corner, int16_t axis_bit, int32_t low, int32_t high) {
                return (corner & axis_bit) ? high : low;
            };
            // The middle is found in the world and then projected. Averaging the projected ends
            // would be wrong for edges that run in depth, which the upright ones do in this view.
            const world_point3d middle = {
                (coordinate(n, 1, a.x, b.x) + coordinate(other, 1, a.x, b.x)) / 2,
                (coordinate(n, 2, a.y, b.y) + coordinate(other, 2, a.y, b.y)) / 2,
                (coordinate(n, 4, a.z, b.z) + coordinate(other, 4, a.z, b.z)) / 2};
            EXPECT_TRUE(lit_near(project(view, middle))) << "edge " << n << "-" << other;
        }
}

TEST_F(RenderDebug, GroundCirclesHaveTheirSegmentsAndStayOnTheMap)
{
    const render_view view = overhead_view();
    const world_point3d centre = {8192, 8192, 0};
    const struct
    {
        // The larger circle gets more segments. Both radii are well within the 3000 units that the
        // overhead view shows on each side.
        world_distance radius;
        int32_t        segments;
    } cases[] = {{1000, 16}, {2048, 24}};
    for (const auto& c : cases) {
        fill_pixels(destination.get(), 0);
        draw_ground_circle(&view, &centre, c.radius, &red_pen);
        for (int32_t k = 0; k < c.segments; ++k) {
            const angle         direction = static_cast<angle>(65536 * k / c.segments);
            // The sine and cosine are scaled by 16384. For radius 1000 and k = 4 of 16 the
            // direction is 16384, a quarter turn, which gives the point (8192, 9192).
            const world_point3d corner = {centre.x + c.radius * cosine_of(direction) / 16384,
                                          centre.y + c.radius * sine_of(direction) / 16384, 0};
            EXPECT_TRUE(lit_near(project(view, corner))) << c.radius << " point " << k;
        }
    }

    // Cells without ground leave their segments out.
    for (mesh_cell& cell : cells)
        set_cell_flags(&cell, cell_flag_no_ground);
    fill_pixels(destination.get(), 0);
    draw_ground_circle(&view, &centre, 1000, &red_pen);
    EXPECT_EQ(count_lit(), 0);
    for (mesh_cell& cell : cells)
        set_cell_flags(&cell, 0);

    // At the map's corner, of no size or a negative one: kept on the map.
    const world_point3d corner = {0, 0, 0};
    // Around the map's origin most of a circle lies at negative coordinates, and the largest
    // radius leaves the map on the far side too. No pixels are compared: the calls have to return
    // for these inputs.
    for (world_distance radius : {0, -5, 1000, 100000}) {
        render_view corner_view = camera_view({0, 0, 6000}, 0, 0xC000);
        build_render_view(&corner_view);
        draw_ground_circle(&corner_view, &corner, radius, &red_pen);
    }
}

TEST_F(RenderDebug, TheDebugListHoldsTheVisibleFlagsAndCirclesThem)
{
    // The region of a camera looking along +x from the map's middle.
    render_view ahead = camera_view({6000, 8192, 3000}, 0, 60620);
    build_render_view(&ahead);
    // The visible region comes from filling outward from a built view, so the view must be built
    // first.
    render_visible_region* region = build_render_fill_queue(&ahead);
    ASSERT_NE(region, nullptr);
    const world_point2d seen = {9000, 8192}, behind = {100, 16000};
    ASSERT_TRUE(point_in_visible_region(&seen, region));
    ASSERT_FALSE(point_in_visible_region(&behind, region));
    // One object meets every condition. The three others each fail one: the second is marked as
    // not drawn, the third is not owned as a flag and the last stands outside the region.
    const int16_t flag = place_object(seen.x, seen.y, 0);
    get_object(flag)->owner_kind = object_owner_flag;
    const int16_t hidden = place_object(seen.x + 10, seen.y, 0);
    get_object(hidden)->owner_kind = object_owner_flag;
    get_object(hidden)->flags |= object_flag_not_drawn;
    const int16_t scenery = place_object(seen.x + 20, seen.y, 0);
    ASSERT_NE(scenery, -1);
    const int16_t unseen = place_object(behind.x, behind.y, 0);
    get_object(unseen)->owner_kind = object_owner_flag;

    collect_debug_flag_objects(region);
    ASSERT_EQ(get_debug_object_count(), 1);
    EXPECT_EQ(get_debug_objects()[0], flag);

    const render_view view = overhead_view();
    const struct
    {
        int16_t        game_type;
        world_distance radius;
    } cases[] = {{10, 2048}, {3, 2560}};
    for (const auto& c : cases) {
        current_game_data->game_type = c.game_type;
        fill_pixels(destination.get(), 0);
        // The call takes a view it may change, so it gets a fresh copy, and the original stays as
        // it was for projecting the expected points.
        render_view drawn = view;
        draw_debug_circles(&drawn);
        EXPECT_TRUE(lit_near(project(view, {seen.x, seen.y + c.radius, 0}))) << c.game_type;
        // The gap of 200 units also separates the two radii: for game type 10 the dark point is at
        // 2248, between 2048 and 2560.
        EXPECT_FALSE(lit_near(project(view, {seen.x, seen.y + c.radius + 200, 0})))
            << c.game_type;
    }
    // Without a region the list is emptied rather than left with the objects of the last call.
    collect_debug_flag_objects(nullptr);
    EXPECT_EQ(get_debug_object_count(), 0);
}

TEST_F(RenderDebug, RenderVariablesSwapLoadAndReportAMissingTag)
{
    // The size is that of the stored tag: eight 16-bit values make 16 bytes, and 112 unused bytes
    // follow.
    EXPECT_EQ(byte_swap_program_size(render_variables_byte_swap.codes), 128);
    const render_variables_definition* built_in = static_cast<const render_variables_definition*>(
        render_variables_definition_group.default_definition);
    const int16_t expected_defaults[] = {-32768, 8, 9, 2, 8, 8, 337, 971};
    for (int16_t n = 0; n < number_of_render_variables; ++n)
        EXPECT_EQ(built_in->values[n], expected_defaults[n]);
    for (uint8_t byte : built_in->unused)
        EXPECT_EQ(byte, 0);

    // The group has to be registered and begun before a tag of it can be loaded, and the base file
    // written before the tag files are opened.
    register_render_variables();
    begin_definition_group(&render_variables_definition_group);
    // Eight big-endian values, then 112 bytes carried as they are.
    std::string bytes(128, '\0');
    // The bytes count up from 1, so each value differs and a wrong byte order shows: the first is
    // 0x0102, or 258, and would read 0x0201 unswapped.
    for (int16_t n = 0; n < 16; ++n)
        bytes[size_t(n)] = static_cast<char>(n + 1);
    // Marks the first and last of the unused bytes, offsets 16 and 127, to show that the block is
    // carried over whole and in place.
    bytes[16] = 0x12;
    bytes[127] = 0x34;
    // The group has no folder for local tags; the tag comes in a base file.
    tag_tests::fixture_file file;
    file.tags = {{"render", 'reva', 'rend', bytes}};
    write_base_file("small install", file);
    ASSERT_TRUE(open_tag_files(-1));
    const render_variables_definition* loaded = load_render_variables('rend');
    ASSERT_NE(loaded, nullptr);
    for (int16_t n = 0; n < number_of_render_variables; ++n)
        EXPECT_EQ(loaded->values[n], (2 * n + 1) << 8 | (2 * n + 2));
    EXPECT_EQ(loaded->unused[0], 0x12);
    EXPECT_EQ(loaded->unused[111], 0x34);

    // A missing tag gives a null pointer and leaves both an error kind and a text behind. The
    // error is cleared afterwards so that it does not reach later tests.
    EXPECT_EQ(load_render_variables('none'), nullptr);
    EXPECT_EQ(get_pending_error_kind(), error_data_missing);
    EXPECT_NE(std::string(get_collected_error_text()).find("render variables missing."),
              std::string::npos);
    clear_error();
    end_definition_group(&render_variables_definition_group);
}

} // namespace
