// The landscape's triangles: the table from level-of-detail word to
// triangles and corner order, the band rules and the depth of a triangle.
// Headless, on a mesh made in the test; the pixels are the frame tests'.
#include "render/landscape.h"

#include "render/headless_renderer.h"
#include "render/render.h"
#include "render/render_nodes.h"
#include "render/visible_region.h"
#include "shapes/bitmaps.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class LandscapeNodes : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { start_headless_renderer(); }

    void SetUp() override
    {
        header = {};
        header.width_blocks = header.height_blocks = 1;
        header.media_index = -1;
        cells.assign(32 * 32, mesh_cell{0, 0, 0, -1, 0, -1});
        lod.assign(16 * 16, 0);
        set_mesh_for_writing(&header, cells.data(), lod.data());
        // Straight down from high above: every ground point has one depth,
        // so that the nodes stay in creation order in their bucket.
        view = {};
        view.field_of_view = 50;
        view.vertical_scale = view.horizontal_scale = 1;
        view.camera_position = {8192, 8192, 20000};
        view.elevation = 0xC000;
        build_view();
    }

    void TearDown() override { set_mesh_for_writing(nullptr, nullptr, nullptr); }

    void build_view()
    {
        static bitmap_data size_only = {};
        size_only.width = 640;
        size_only.height = 480;
        view.destination = &size_only;
        build_render_view(&view);
        view.buckets = new_render_buckets();
        ASSERT_NE(view.buckets, nullptr);
    }

    // A region of the given spans (absolute columns, one per row from
    // first_row), window at (0, 0).
    render_visible_region* make_region(int16_t first_row, std::vector<visible_row_span> row_spans)
    {
        region = {};
        spans.assign(reserved_visible_spans, visible_row_span{0, 0});
        grid.assign(visible_window_size * visible_window_size, nullptr);
        for (size_t i = 0; i < row_spans.size(); i++)
            spans[first_row + i] = row_spans[i];
        region.first_row = first_row;
        region.end_row = static_cast<int16_t>(first_row + row_spans.size());
        region.first_column = 32767;
        for (const visible_row_span& span : row_spans)
            region.first_column = std::min(region.first_column, span.first_column);
        region.spans = spans.data();
        region.vertex_grid = grid.data();
        return &region;
    }

    // Every node of the buckets in creation order, as "(c,r)(c,r)(c,r)" with
    // " media" for flag 0x02 and " smooth" for 0x10, corners relative to
    // the block at (column, row).
    std::vector<std::string> describe_nodes(int32_t column, int32_t row)
    {
        render_node_list list = {};
        merge_render_buckets(&list, view.buckets);
        std::vector<std::string> out;
        for (render_node* node = list.first; node; node = node->next) {
            auto*       triangle = static_cast<render_triangle_node*>(node);
            std::string text;
            for (const render_triangle_corner& corner : triangle->corners) {
                text += "(" + std::to_string(corner.vertex->column - column) + "," +
                        std::to_string(corner.vertex->row - row) + ")";
                EXPECT_EQ(corner.u, corner.vertex->column - region.first_column);
                EXPECT_EQ(corner.v, corner.vertex->row - region.first_row);
            }
            if (node->flags & node_flag_first_pass)
                text += " media";
            if (node->flags & node_flag_smoothed)
                text += " smooth";
            EXPECT_EQ(node->kind, render_node_landscape_triangle);
            EXPECT_EQ(node->node_class, render_node_class_triangle);
            out.push_back(text);
        }
        return out;
    }

    mesh_header                    header = {};
    std::vector<mesh_cell>         cells;
    std::vector<uint16_t>          lod;
    render_view                    view = {};
    render_visible_region          region = {};
    std::vector<visible_row_span>  spans;
    std::vector<render_vertex*>    grid;
};

using triangles = std::vector<std::string>;

TEST_F(LandscapeNodes, WordsMakeTheirTrianglesInCornerOrder)
{
    const struct
    {
        const char* what;
        int16_t     column; // the block's top-left cell
        uint16_t    word;
        triangles   expected;
    } cases[] = {
        {"unsplit, diagonal 0", 0, 0x00F0, {"(2,2)(2,0)(0,0)", "(0,0)(0,2)(2,2)"}},
        {"unsplit, diagonal 1", 4, 0x00F0, {"(2,0)(0,0)(0,2)", "(0,2)(2,2)(2,0)"}},
        {"unsplit, back to 0 past four columns", 8, 0x00F0, {"(2,2)(2,0)(0,0)", "(0,0)(0,2)(2,2)"}},
        {"unsplit under media", 0, 0x01F0, {"(2,2)(2,0)(0,0) media", "(0,0)(0,2)(2,2) media"}},
        {"top split, all ground", 0, 0x00F1,
         {"(1,1)(2,0)(1,0)", "(1,1)(1,0)(0,0)", "(1,1)(2,2)(2,0)", "(1,1)(0,2)(2,2)", "(1,1)(0,0)(0,2)"}},
        {"top split, top-left ground only", 0, 0x0011,
         {"(1,1)(1,0)(0,0)", "(1,1)(2,2)(2,0)", "(1,1)(0,2)(2,2)", "(1,1)(0,0)(0,2)"}},
        {"top split, top-right ground only", 0, 0x0021,
         {"(1,1)(2,0)(1,0)", "(1,1)(2,2)(2,0)", "(1,1)(0,2)(2,2)", "(1,1)(0,0)(0,2)"}},
        {"top split, no ground at the top", 0, 0x0001,
         {"(1,1)(2,2)(2,0)", "(1,1)(0,2)(2,2)", "(1,1)(0,0)(0,2)"}},
        {"top split, the right half under media", 0, 0x02F1,
         {"(1,1)(2,0)(1,0) media", "(1,1)(1,0)(0,0)", "(1,1)(2,2)(2,0)", "(1,1)(0,2)(2,2)",
          "(1,1)(0,0)(0,2)"}},
        {"top split, the left half under media", 0, 0x01F1,
         {"(1,1)(2,0)(1,0)", "(1,1)(1,0)(0,0) media", "(1,1)(2,2)(2,0)", "(1,1)(0,2)(2,2)",
          "(1,1)(0,0)(0,2)"}},
        {"right split, bottom-right ground only", 0, 0x0042,
         {"(1,1)(2,0)(0,0)", "(1,1)(2,2)(2,1)", "(1,1)(0,2)(2,2)", "(1,1)(0,0)(0,2)"}},
        {"bottom split, bottom-left ground only", 0, 0x0084,
         {"(1,1)(2,0)(0,0)", "(1,1)(2,2)(2,0)", "(1,1)(0,2)(1,2)", "(1,1)(0,0)(0,2)"}},
        {"left split, top-left ground only, unsplit quadrant under media", 0, 0x0118,
         {"(1,1)(2,0)(0,0) media", "(1,1)(2,2)(2,0)", "(1,1)(0,2)(2,2)", "(1,1)(0,0)(0,1)"}},
        {"every side split", 0, 0x00FF,
         {"(1,1)(2,0)(1,0)", "(1,1)(1,0)(0,0)", "(1,1)(2,2)(2,1)", "(1,1)(2,1)(2,0)", "(1,1)(0,2)(1,2)",
          "(1,1)(1,2)(2,2)", "(1,1)(0,0)(0,1)", "(1,1)(0,1)(0,2)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(lod.begin(), lod.end(), 0);
        lod[size_t(c.column / 2)] = c.word;
        build_view();
        add_landscape_render_nodes(&view, make_region(0, {{c.column, int16_t(c.column + 1)}, {c.column, int16_t(c.column + 1)}}));
        EXPECT_EQ(describe_nodes(c.column, 0), c.expected);
    }
}

TEST_F(LandscapeNodes, WithoutLevelOfDetailDataEveryBlockIsUnsplitAndDry)
{
    set_mesh_for_writing(&header, cells.data(), nullptr);
    view.flags |= view_flag_camera_at_rest;
    build_view();
    add_landscape_render_nodes(&view, make_region(2, {{0, 3}, {0, 3}}));
    EXPECT_EQ(describe_nodes(0, 2), (triangles{"(2,2)(2,0)(0,0) smooth", "(0,0)(0,2)(2,2) smooth",
                                               "(4,2)(4,0)(2,0) smooth", "(2,0)(2,2)(4,2) smooth"}));
}

TEST_F(LandscapeNodes, DepthIsTheFarthestCorner)
{
    for (size_t i = 0; i < cells.size(); i++)
        cells[i].height = static_cast<int16_t>((i * 37) % 400);
    view.camera_position = {8192, -4000, 3000};
    view.elevation = 60620;
    view.facing = 0x4000;
    build_view();
    add_landscape_render_nodes(&view, make_region(4, {{2, 9}, {2, 9}, {3, 8}, {3, 8}}));
    render_node_list list = {};
    merge_render_buckets(&list, view.buckets);
    int32_t count = 0;
    for (render_node* node = list.first; node; node = node->next, count++) {
        auto*   t = static_cast<render_triangle_node*>(node);
        int32_t z = std::min({t->corners[0].vertex->z, t->corners[1].vertex->z, t->corners[2].vertex->z});
        EXPECT_EQ(node->depth, z);
        // Grid points the fill did not make take the plain ground height.
        const render_vertex* v = t->corners[0].vertex;
        render_vertex        expected = {};
        world_point3d        point = {v->column * 512, v->row * 512, get_mesh_cell(v->column, v->row)->height};
        transform_point_to_view(&view, &point, &expected, false);
        EXPECT_EQ(v->z, expected.z);
    }
    EXPECT_EQ(count, 2 * 2 * 4);
}

TEST_F(LandscapeNodes, BandRules)
{
    const struct
    {
        const char*                   what;
        int16_t                       first_row;
        std::vector<visible_row_span> spans;
        int32_t                       a;
        bool                          made;
        int32_t                       first, end;
    } cases[] = {
        {"union of both rows, rounded out", 2, {{5, 9}, {3, 6}}, 2, true, 2, 10},
        {"above the first row: the next row's span", 3, {{7, 8}, {1, 30}}, 2, true, 6, 10},
        {"the last row alone", 2, {{4, 11}}, 2, true, 4, 12},
        {"reaching past the window", 2, {{50, 62}, {50, 61}}, 2, false, 0, 0},
        {"ending at the window's last column", 2, {{50, 61}, {50, 61}}, 2, true, 50, 62},
        {"band past the window's rows", 60, {{4, 5}, {4, 5}}, 62, false, 0, 0},
        {"band ending at the window's last row", 60, {{4, 5}, {4, 5}}, 60, true, 4, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        render_visible_region* r = make_region(c.first_row, c.spans);
        int32_t                first = 0, end = 0;
        EXPECT_EQ(get_landscape_band_columns(r, c.a, &first, &end), c.made);
        if (c.made) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(end, c.end);
        }
    }
}

} // namespace
