// The landscape drawn: the texture copy into the volatile maps, the
// landscape rasterizer against a reference walk of its own written here in
// 64 bits, the three pixel formats, a golden frame of the demo map and bad
// meshes and cameras (ASan, UBSan). Each test runs in a started program on
// the demo installation's map 'thkm', whose landscape collection supplies
// the shading and blend tables.
#include "render/landscape.h"

#include "frame_writer.h"
#include "demo_map_frames.h"
#include "render/landscape_rasterizer.h"
#include "render/render.h"
#include "render/render_nodes.h"
#include "render/visible_region.h"
#include "shapes/bitmaps.h"
#include "shapes/media_coverage.h"
#include "support/drawing_bitmaps.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {


// ---- The reference walk ----

struct reference_corner
{
    int32_t x, y, u, v; // screen pixels; cells of the maps
};

// Draws the pixels the rasterizer must give: edges and texture coordinates
// computed directly for each row and pixel in 64 bits, samples taken per
// pixel pair as the landscape takes them.
void draw_reference_triangle(bitmap_data* bitmap, const reference_corner c[3], bool smoothed)
{
    int top = 0;
    for (int i = 1; i < 3; i++)
        if (c[i].y < c[top].y)
            top = i;
    reference_corner p0 = c[top], p1 = c[(top + 1) % 3], p2 = c[(top + 2) % 3];
    auto edge_x = [](reference_corner a, reference_corner b, int64_t y) {
        int64_t step = b.y == a.y ? 0 : (int64_t(b.x - a.x) << 16) / (b.y - a.y);
        return (int64_t(a.x) << 16) + step * (y - a.y);
    };
    int64_t dx1 = p1.x - p0.x, dy1 = p1.y - p0.y, dx2 = p2.x - p0.x, dy2 = p2.y - p0.y;
    int64_t d = dx1 * dy2 - dx2 * dy1;
    if (d <= 0)
        return;
    int64_t k = (int64_t(1) << 24) / d;
    auto    gradient = [&](int64_t d1, int64_t d2, int64_t* per_pixel, int64_t* per_row) {
        *per_pixel = k * (d1 * dy2 - d2 * dy1);
        *per_row = k * (dx1 * d2 - dx2 * d1);
    };
    int64_t upx, urow, vpx, vrow;
    gradient(p1.u - p0.u, p2.u - p0.u, &upx, &urow);
    gradient(p1.v - p0.v, p2.v - p0.v, &vpx, &vrow);
    const uint8_t* color = get_volatile_color_map();
    const uint8_t* shadow = get_volatile_shadow_map();
    const uint8_t* blend = get_landscape_blend_table();
    bool           wide = bitmap->bit_depth == 32;
    auto sample = [&](int64_t x, int64_t y) -> uint32_t {
        int64_t  u = (int64_t(p0.u) << 24) + urow * (y - p0.y) + upx * (x - p0.x);
        int64_t  v = (int64_t(p0.v) << 24) + vrow * (y - p0.y) + vpx * (x - p0.x);
        int32_t  texel = int32_t(((v >> 21) & 511) << 9 | ((u >> 21) & 511));
        uint32_t c = color[texel], l = shadow[texel];
        if (smoothed) {
            int32_t o = smoothed_landscape_offsets[(v >> 19) & 3][(u >> 19) & 3];
            c = blend[c + 256 * color[texel + o]];
            l = shadow[texel + o];
        }
        if (wide)
            return static_cast<const uint32_t*>(get_landscape_shading_table())[(l >> 2) * 4 * 256 + c];
        return static_cast<const uint16_t*>(get_landscape_shading_table())[(l >> 3) * 2 * 256 + c];
    };
    int64_t bottom = std::max(p1.y, p2.y);
    for (int64_t y = std::max(p0.y, 0); y < std::min<int64_t>(bottom, bitmap->height); y++) {
        int64_t right = y < p1.y ? edge_x(p0, p1, y) : edge_x(p1, p2, y);
        int64_t left = y < p2.y ? edge_x(p0, p2, y) : edge_x(p2, p1, y);
        int64_t first = std::max<int64_t>(left >> 16, 0), end = std::min<int64_t>(right >> 16, bitmap->width);
        int64_t n = end - first;
        if (n <= 0)
            continue;
        int64_t lead = !wide && (reinterpret_cast<uintptr_t>(bitmap_row_address(bitmap, int32_t(y))) +
                                 uintptr_t(first) * 2) & 2 ? 1 : 0;
        int64_t pairs = (n - lead) / 2;
        for (int64_t i = 0; i < n; i++) {
            int64_t s = i;
            if (i >= lead) {
                int64_t j = i - lead;
                if (j < 2 * pairs)
                    s = lead + (j & ~int64_t(1));
                else if (pairs > 0)
                    s = lead + 2 * (pairs - 1);
                else if (lead)
                    s = 0;
            }
            write_pixel(bitmap, int32_t(first + i), int32_t(y), sample(first + s, y));
        }
    }
}

// A node's corners for the reference.
void draw_reference_node(bitmap_data* bitmap, const render_node* node)
{
    const auto*      triangle = static_cast<const render_triangle_node*>(node);
    reference_corner corners[3];
    for (int i = 0; i < 3; i++)
        corners[i] = {triangle->corners[i].vertex->screen_x, triangle->corners[i].vertex->screen_y,
                      triangle->corners[i].u, triangle->corners[i].v};
    draw_reference_triangle(bitmap, corners, node->flags & node_flag_smoothed);
}

// Maps of texels that differ from each neighbour: colour by position,
// light by a second pattern, so that a wrong texel shows.
void fill_volatile_maps_with_patterns()
{
    uint8_t* color = get_volatile_color_map();
    uint8_t* shadow = get_volatile_shadow_map();
    for (int32_t t = 0; t < volatile_map_size * volatile_map_size; t++) {
        color[t] = uint8_t(1 + (t * 7 + (t >> 9) * 3) % 6);
        shadow[t] = uint8_t((t * 13 + (t >> 9) * 29) & 255);
    }
}

struct triangle_case
{
    const char*      what;
    reference_corner corners[3];
    int32_t          rows_drawn; // -1: not checked
};

// Draws each case into a cleared bitmap and lists where it differs from
// the reference; "" when none does.
std::string compare_with_reference(int16_t format, const std::vector<triangle_case>& cases,
                                   int16_t width, int16_t height, bool smoothed, int16_t left_pad)
{
    std::string    report;
    const uint32_t untouched = 0x1234; // no shading table entry of the demo palette
    fill_volatile_maps_with_patterns();
    // A bitmap one pixel wider whose view starts one pixel in, so that 16-bit
    // rows start on addresses that are not multiples of 4.
    owned_bitmap whole = make_bitmap(int16_t(width + left_pad), height, format);
    owned_bitmap reference_whole = make_bitmap(int16_t(width + left_pad), height, format);
    bitmap_data  view, reference;
    narrow_bitmap_view(&view, whole.get(), left_pad, 0, width, height);
    narrow_bitmap_view(&reference, reference_whole.get(), left_pad, 0, width, height);
    for (const triangle_case& c : cases) {
        fill_pixels(whole.get(), untouched);
        fill_pixels(reference_whole.get(), untouched);
        render_vertex        v[3] = {};
        render_triangle_node node = {};
        node.node_class = render_node_class_triangle;
        node.kind = render_node_landscape_triangle;
        node.flags = smoothed ? uint32_t{node_flag_smoothed} : 0u;
        for (int i = 0; i < 3; i++) {
            v[i].screen_x = int16_t(c.corners[i].x);
            v[i].screen_y = int16_t(c.corners[i].y);
            node.corners[i] = {&v[i], c.corners[i].u, c.corners[i].v};
        }
        draw_reference_triangle(&reference, c.corners, smoothed);
        std::vector<uint32_t> expected = read_all_pixels(&reference);
        get_active_rasterizer_set()->rasterize_mesh_triangle(&view, &node);
        std::vector<uint32_t> actual = read_all_pixels(&view);
        if (actual != expected) {
            int32_t wrong = 0;
            for (size_t i = 0; i < actual.size(); i++)
                wrong += actual[i] != expected[i];
            report += std::string(c.what) + ": " + std::to_string(wrong) + " pixels differ\n";
        }
        if (c.rows_drawn >= 0) {
            int32_t rows = 0;
            for (int32_t y = 0; y < height; y++)
                for (int32_t x = 0; x < width; x++)
                    if (actual[size_t(y * width + x)] != untouched) {
                        rows++;
                        break;
                    }
            if (rows != c.rows_drawn)
                report += std::string(c.what) + ": " + std::to_string(rows) + " rows drawn\n";
        }
        for (int32_t y = 0; y < height; y++)
            if (read_pixel(whole.get(), 0, y) != untouched && left_pad)
                report += std::string(c.what) + ": wrote left of the view\n";
    }
    return report;
}

const std::vector<triangle_case> walk_cases = {
    {"plain, its top row a single point", {{10, 5, 0, 0}, {60, 20, 4, 1}, {15, 40, 1, 5}}, 34},
    {"top corner above the bitmap", {{30, -200, 2, 0}, {70, 30, 9, 8}, {5, 40, 0, 9}}, 40},
    {"one pixel high", {{10, 10, 0, 0}, {50, 10, 5, 0}, {5, 11, 0, 1}}, 1},
    {"all corners on one row", {{10, 10, 0, 0}, {50, 10, 5, 0}, {5, 10, 0, 1}}, 0},
    {"span starting left of 0", {{-40, 2, 0, 0}, {50, 12, 9, 2}, {-30, 45, 1, 9}}, -1},
    {"odd and even lengths, every start", {{0, 0, 0, 0}, {3, 47, 1, 8}, {0, 47, 0, 8}}, -1},
    {"narrow sliver", {{7, 0, 1, 0}, {8, 47, 1, 9}, {6, 47, 0, 9}}, -1},
    {"corners far outside",
     {{-30000, -25000, 0, 0}, {30000, -20000, 63, 2}, {-20000, 30000, 3, 63}}, 48},
    {"the diagonal the other way", {{63, 0, 8, 0}, {63, 47, 8, 6}, {0, 20, 0, 3}}, -1},
};

class LandscapeFrame : public ::testing::TestWithParam<int16_t>
{
};

TEST_P(LandscapeFrame, RasterizerMatchesTheReferenceWalk)
{
    int16_t format = GetParam();
    std::string report = run_on_demo_map(format, [format] {
        return compare_with_reference(format, walk_cases, 64, 48, false, 1) +
               compare_with_reference(format, walk_cases, 64, 48, false, 0) +
               compare_with_reference(format, walk_cases, 64, 48, true, 1);
    });
    EXPECT_EQ(report, "");
}

TEST_P(LandscapeFrame, LightSelectsItsLevel)
{
    int16_t format = GetParam();
    std::string report = run_on_demo_map(format, [format] {
        std::string text;
        for (uint32_t light : {0u, 7u, 8u, 9u, 100u, 251u, 252u, 255u}) {
            memset(get_volatile_color_map(), 3, volatile_map_size * volatile_map_size);
            memset(get_volatile_shadow_map(), int(light), volatile_map_size * volatile_map_size);
            owned_bitmap         bitmap = make_bitmap(8, 8, format);
            render_vertex        v[3] = {};
            render_triangle_node node = {};
            node.kind = render_node_landscape_triangle;
            int16_t xy[3][2] = {{0, 0}, {8, 0}, {0, 8}};
            for (int i = 0; i < 3; i++) {
                v[i].screen_x = xy[i][0];
                v[i].screen_y = xy[i][1];
                node.corners[i] = {&v[i], xy[i][0] / 8, xy[i][1] / 8};
            }
            get_active_rasterizer_set()->rasterize_mesh_triangle(bitmap.get(), &node);
            uint32_t expected =
                format == pixel_format_32
                    ? static_cast<const uint32_t*>(get_landscape_shading_table())[(light >> 2) * 4 * 256 + 3]
                    : static_cast<const uint16_t*>(get_landscape_shading_table())[(light >> 3) * 2 * 256 + 3];
            if (read_pixel(bitmap.get(), 0, 0) != expected)
                text += "light " + std::to_string(light) + " wrong\n";
        }
        return text;
    });
    EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, LandscapeFrame,
                         ::testing::Values(pixel_format_16_555, pixel_format_16_565, pixel_format_32));

TEST(LandscapeRasterizer, SmoothedOffsets)
{
    const int16_t expected[4][4] = {
        {-1, -512, -511, -512},
        {-513, 0, 0, 1},
        {-1, 0, 0, 513},
        {512, 511, 512, 1},
    };
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++)
            EXPECT_EQ(smoothed_landscape_offsets[row][column], expected[row][column]) << row << column;
}

TEST(LandscapeRasterizer, GradientsAreFormedInSixtyFourBitsAndClamped)
{
    // k = 2^24 / 2 times numerators of ±(1 × 65534): far past 32 bits.
    landscape_gradient wide = compute_landscape_gradient(1, 0, 0, 2, 65534, -65534);
    EXPECT_EQ(wide.per_pixel, INT32_MAX);
    EXPECT_EQ(wide.per_row, INT32_MIN);
    // Where 32 bits suffice, the value is the plain one: k = 2^24 / 200.
    landscape_gradient plain = compute_landscape_gradient(20, 0, 0, 10, 3, 1);
    EXPECT_EQ(plain.per_pixel, (16777216 / 200) * 30);
    EXPECT_EQ(plain.per_row, (16777216 / 200) * 20);
}

// Random clockwise triangles with corners far outside the bitmap: nothing
// is written outside it nor read outside the maps (ASan watches both).
TEST(LandscapeRasterizer, RandomTrianglesStayInsideTheBitmapAndTheMaps)
{
    std::string report = run_on_demo_map(pixel_format_16_565, [] {
        std::mt19937  random(33);
        auto          coordinate = [&](int32_t range) { return int32_t(random() % (2 * range + 1)) - range; };
        owned_bitmap  bitmap = make_bitmap(97, 61, pixel_format_16_565);
        int32_t       drawn = 0;
        for (int n = 0; n < 3000; n++) {
            render_vertex        v[3] = {};
            render_triangle_node node = {};
            node.kind = render_node_landscape_triangle;
            node.flags = n % 2 ? uint32_t{node_flag_smoothed} : 0u;
            for (int i = 0; i < 3; i++) {
                v[i].screen_x = int16_t(coordinate(n % 3 ? 30000 : 200));
                v[i].screen_y = int16_t(coordinate(n % 3 ? 30000 : 200));
                node.corners[i] = {&v[i], coordinate(70), coordinate(70)};
            }
            int64_t area = int64_t(v[1].screen_x - v[0].screen_x) * (v[2].screen_y - v[0].screen_y) -
                           int64_t(v[2].screen_x - v[0].screen_x) * (v[1].screen_y - v[0].screen_y);
            if (area == 0)
                continue;
            if (area < 0)
                std::swap(node.corners[1], node.corners[2]);
            get_active_rasterizer_set()->rasterize_mesh_triangle(bitmap.get(), &node);
            drawn++;
        }
        return std::to_string(drawn > 2900);
    });
    EXPECT_EQ(report, "1");
}

// ---- Frames of the demo map ----

// The frame's 5-bit channels as text, row by row.
std::string render_channels(int16_t format, const frame_camera& camera)
{
    owned_bitmap bitmap = make_bitmap(160, 120, format);
    render_map_frame(&camera, bitmap.get(), true);
    std::string text;
    for (uint32_t pixel : read_all_pixels(bitmap.get())) {
        uint32_t channels = five_bit_channels(format, pixel);
        text += char(channels >> 10 & 31);
        text += char(channels >> 5 & 31);
        text += char(channels & 31);
    }
    return text;
}

// Whether the 32-bit pixel at index is within one step of the 16-bit
// pixel at index + shift in every channel.
bool channels_close(const std::string& sixteen, const std::string& wide, size_t pixel, int shift)
{
    size_t other = size_t(int64_t(pixel) + shift);
    if (other >= sixteen.size() / 3)
        return false;
    for (size_t channel = 0; channel < 3; channel++)
        if (std::abs(wide[pixel * 3 + channel] - sixteen[other * 3 + channel]) > 1)
            return false;
    return true;
}

// Every texel of the demo tiles takes its cell's first texel, so that only
// cell edges change from one sample to the next.
void make_tiles_constant_per_cell()
{
    for (int32_t tile = 0; tile < 4; tile++)
        for (bitmap_data* texture : {get_submesh_texture(tile, true), get_submesh_shadow_texture(tile, true)})
            for (int32_t row = 0; row < 256; row++) {
                const uint8_t* first = bitmap_row_address(texture, row & ~7);
                uint8_t*       texels = bitmap_row_address(texture, row);
                for (int32_t column = 0; column < 256; column++)
                    texels[column] = first[column & ~7];
            }
}

// 16-bit spans that start on an odd pixel sample their first pixel alone,
// 32-bit ones pair it with the next: at a cell edge the 32-bit pixel may
// take its neighbour's sample. Seen from close, over tiles of one texel per
// cell, the formats differ only there and by the light's precision.
TEST(LandscapeFrames, ThreeFormatsAgree)
{
    for (bool at_rest : {false, true}) {
        frame_camera camera = {{9000, 9000, 2500}, 0x2000, 0xD800, at_rest, 0};
        std::string  channels[3];
        for (int16_t format = 0; format < 3; format++)
            channels[format] = run_on_demo_map(format, [&] {
                make_tiles_constant_per_cell();
                return render_channels(format, camera);
            });
        ASSERT_EQ(channels[0].size(), size_t(160 * 120 * 3));
        EXPECT_TRUE(channels[0] == channels[1]) << at_rest;
        ASSERT_EQ(channels[2].size(), channels[0].size());
        int32_t apart = 0, shifted = 0, ground = 0;
        for (size_t pixel = 0; pixel < channels[0].size() / 3; pixel++) {
            ground += channels[0][pixel * 3 + 1] != 0;
            if (channels_close(channels[0], channels[2], pixel, 0))
                continue;
            if (channels_close(channels[0], channels[2], pixel, -1) ||
                channels_close(channels[0], channels[2], pixel, 1))
                shifted++;
            else
                apart++;
        }
        // A few pixels stay apart (the tinted ramps of 64 and 256 levels);
        // their share is the regression this watches.
        EXPECT_LT(apart, 160 * 120 / 50) << at_rest;
        EXPECT_LT(shifted, 160 * 120 / 10) << at_rest << " " << shifted;
        EXPECT_GT(ground, 160 * 120 / 2) << at_rest;
    }
}


// Draws the last frame's list again through the reference.
void redraw_frame_through_reference(bitmap_data* bitmap)
{
    rasterizer_set* active = get_active_rasterizer_set();
    rasterizer_set  kept = *active;
    active->rasterize_mesh_triangle = draw_reference_node;
    render_view* view = get_render_view();
    bitmap_data* drawn = view->destination;
    view->destination = bitmap;
    rasterize_render_nodes(view, get_render_node_list());
    view->destination = drawn;
    *active = kept;
}

// The widest spread of a drawn landscape triangle's corners, in pixels.
int32_t widest_drawn_triangle()
{
    int32_t widest = 0;
    for (const render_node* node = get_render_node_list()->first; node; node = node->next) {
        if (node->flags & node_flag_culled || node->kind != render_node_landscape_triangle)
            continue;
        const auto* t = static_cast<const render_triangle_node*>(node);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                widest = std::max(widest, std::abs(t->corners[i].vertex->screen_x - t->corners[j].vertex->screen_x));
                widest = std::max(widest, std::abs(t->corners[i].vertex->screen_y - t->corners[j].vertex->screen_y));
            }
    }
    return widest;
}

// A camera a hair above the hill's slope, level, eleven units behind a
// grid column: the nearest triangle's corners project about 64000 pixels
// apart (the projection's whole range).
TEST(LandscapeFrames, LowCameraOverASlopeMatchesTheReference)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        std::string text;
        int32_t     widest = 0;
        for (bool at_rest : {false, true}) {
            frame_camera  camera = {{34 * 512 - 11, 41 * 512, 0}, 0, 0, at_rest, 0};
            world_point2d under = {camera.position.x, camera.position.y};
            camera.position.z = get_mesh_height(&under, mesh_height_ground) + 10;
            owned_bitmap actual = make_bitmap(640, 480, pixel_format_32);
            owned_bitmap expected = make_bitmap(640, 480, pixel_format_32);
            render_map_frame(&camera, actual.get(), true);
            redraw_frame_through_reference(expected.get());
            widest = std::max(widest, widest_drawn_triangle());
            if (read_all_pixels(actual.get()) != read_all_pixels(expected.get()))
                text += std::string(at_rest ? "smoothed" : "plain") + " differs\n";
        }
        return text + (widest >= 60000 ? "wide" : "narrow " + std::to_string(widest));
    });
    EXPECT_EQ(report, "wide");
}

// The cells of every drawn landscape triangle, compared texel by texel with
// the tiles; the tiles the compared cells came from.
std::string compare_copied_cells(std::set<int32_t>* tiles)
{
    const render_view* view = get_render_view();
    int32_t            wrong_color = 0, wrong_shadow = 0;
    for (const render_node* node = get_render_node_list()->first; node; node = node->next) {
        if (node->kind != render_node_landscape_triangle)
            continue;
        const auto* t = static_cast<const render_triangle_node*>(node);
        int32_t column = std::min({t->corners[0].vertex->column, t->corners[1].vertex->column, t->corners[2].vertex->column});
        int32_t row = std::min({t->corners[0].vertex->row, t->corners[1].vertex->row, t->corners[2].vertex->row});
        tiles->insert(column / 32 + 2 * (row / 32));
        int32_t map_column = (column - view->texture_origin_column) & 63;
        int32_t map_row = (row - view->texture_origin_row) & 63;
        for (int32_t y = 0; y < 8; y++)
            for (int32_t x = 0; x < 8; x++) {
                int32_t texel = (map_row * 8 + y) * 512 + map_column * 8 + x;
                wrong_color += get_volatile_color_map()[texel] != get_landscape_color_texel(column * 8 + x, row * 8 + y);
                wrong_shadow += get_volatile_shadow_map()[texel] != get_landscape_shadow_texel(column * 8 + x, row * 8 + y);
            }
    }
    return "colour " + std::to_string(wrong_color) + " shadow " + std::to_string(wrong_shadow);
}

TEST(LandscapeFrames, ColourMapIsCopiedWhenTheViewMovesOrTheTexturesChange)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        delete_every_local_projectile_group(); // the fireflies light the ground
        std::string       text;
        std::set<int32_t> tiles;
        // Looking across the middle of the map, where the four tiles meet.
        frame_camera      camera = {{20 * 512, 20 * 512, 4000}, 0x2000, 58000, false, 0};
        owned_bitmap      bitmap = make_bitmap(320, 240, pixel_format_32);
        auto frame = [&](const char* what) {
            render_map_frame(&camera, bitmap.get(), true);
            text += std::string(what) + ": " + (landscape_textures_refreshed() ? "copied, " : "kept, ") +
                    compare_copied_cells(&tiles) + "\n";
        };
        frame("first");
        // Scribble over the whole maps: a still camera restores only the
        // shadow map.
        memset(get_volatile_color_map(), 0xEE, volatile_map_size * volatile_map_size);
        memset(get_volatile_shadow_map(), 0xEE, volatile_map_size * volatile_map_size);
        frame("still");
        invalidate_landscape_textures();
        frame("invalidated");
        memset(get_volatile_color_map(), 0xEE, volatile_map_size * volatile_map_size);
        world_point2d point = {40 * 512, 40 * 512};
        scorch_landscape_point(&point);
        frame("scorched");
        frame("still again");
        camera.position.x += 700;
        frame("moved");
        text += "tiles " + std::to_string(tiles.size()) + "\n";
        return text;
    });
    std::istringstream lines(report);
    std::string        line;
    std::getline(lines, line);
    EXPECT_EQ(line, "first: copied, colour 0 shadow 0");
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 13), "still: kept, ");
    EXPECT_NE(line, "still: kept, colour 0 shadow 0");
    EXPECT_NE(line.find(" shadow 0"), std::string::npos);
    std::getline(lines, line);
    EXPECT_EQ(line, "invalidated: copied, colour 0 shadow 0");
    std::getline(lines, line);
    EXPECT_EQ(line, "scorched: copied, colour 0 shadow 0");
    std::getline(lines, line);
    EXPECT_EQ(line, "still again: kept, colour 0 shadow 0");
    std::getline(lines, line);
    EXPECT_EQ(line, "moved: copied, colour 0 shadow 0");
    std::getline(lines, line);
    EXPECT_EQ(line, "tiles 4"); // the frame's region crosses both tile boundaries
}

TEST(LandscapeFrames, FlatMapOfOneTextureAndLightIsOneColour)
{
    std::string report = run_on_demo_map(pixel_format_16_565, [] {
        delete_every_local_projectile_group(); // the fireflies light the ground
        for (int32_t tile = 0; tile < 4; tile++)
            for (int32_t row = 0; row < 256; row++) {
                memset(bitmap_row_address(get_submesh_texture(tile, true), row), 1, 256);
                memset(bitmap_row_address(get_submesh_shadow_texture(tile, true), row), 200, 256);
            }
        for (int32_t i = 0; i < 64 * 64; i++) {
            mesh_cell* cell = &get_mesh_cells()[i];
            cell->height = 256;
            set_cell_flags(cell, 0);
        }
        for (int32_t i = 0; i < 32 * 32; i++)
            get_mesh_lod_words()[i] &= 0x00FF;
        std::string text;
        for (bool at_rest : {false, true}) {
            frame_camera camera = get_demo_frame_camera();
            camera.at_rest = at_rest;
            invalidate_landscape_textures();
            owned_bitmap bitmap = make_bitmap(160, 120, pixel_format_16_565);
            render_map_frame(&camera, bitmap.get(), true);
            std::set<uint32_t> colours;
            int32_t            ground = 0;
            for (uint32_t pixel : read_all_pixels(bitmap.get()))
                if (pixel != 0) {
                    colours.insert(pixel);
                    ground++;
                }
            uint32_t expected = static_cast<const uint16_t*>(get_landscape_shading_table())[(200 >> 3) * 2 * 256 + 1];
            text += std::to_string(colours.size()) + (colours.count(expected) ? " expected" : " other") +
                    (ground > 160 * 60 ? " ground\n" : " little ground\n");
        }
        return text;
    });
    EXPECT_EQ(report, "1 expected ground\n1 expected ground\n");
}

TEST(LandscapeFrames, MeshWithoutLevelOfDetailDataDraws)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        set_mesh_for_writing(get_mesh_header(), get_mesh_cells(), nullptr);
        frame_camera camera = get_demo_frame_camera();
        owned_bitmap bitmap = make_bitmap(160, 120, pixel_format_32);
        render_map_frame(&camera, bitmap.get(), true);
        int32_t ground = 0;
        for (uint32_t pixel : read_all_pixels(bitmap.get()))
            ground += pixel != 0;
        return std::string(ground > 160 * 60 ? "drawn" : "blank");
    });
    EXPECT_EQ(report, "drawn");
}

// Maps of one block and of more tiles than the collection holds, cameras
// far off, below the ground, straight up and down and a hair above it:
// nothing is read or written outside the maps and the bitmap (ASan) and
// nothing overflows (UBSan).
TEST(LandscapeFrames, BadMeshesAndCamerasStayInBounds)
{
    std::string report = run_on_demo_map(pixel_format_16_555, [] {
        mesh_header           loaded = *get_mesh_header();
        mesh_header           header = loaded;
        std::vector<mesh_cell> wide(96 * 96);
        for (int32_t y = 0; y < 96; y++)
            for (int32_t x = 0; x < 96; x++)
                wide[size_t(y * 96 + x)] = get_mesh_cells()[(y % 64) * 64 + x % 64];
        std::vector<uint16_t> wide_lod(48 * 48, 0x00F5);
        const struct
        {
            int16_t    blocks;
            mesh_cell* cells;
            uint16_t*  lod;
        } meshes[] = {{1, get_mesh_cells(), get_mesh_lod_words()}, {3, wide.data(), wide_lod.data()},
                      {3, wide.data(), nullptr}};
        const frame_camera cameras[] = {
            {{-1000000, -1000000, 5000}, 0x2000, 60620, false, 0},
            {{16000, 16000, -3000}, 0, 60620, false, 0},
            {{16000, 16000, 3000}, 0, 0x4000, true, 0},
            {{16000, 16000, 3000}, 0x1234, 0xC000, false, 0},
            {{8000, 8000, 257}, 0x6000, 0xC100, true, 0},
            {{20000, 20000, 300}, 0x3000, 0xF000, false, 0x7FFFFFFF},
            {{40000, 40000, 1000}, 0xA000, 60620, true, 0},
        };
        int32_t odd_first_rows = 0;
        for (const auto& mesh : meshes) {
            header.width_blocks = header.height_blocks = mesh.blocks;
            set_mesh_for_writing(&header, mesh.cells, mesh.lod);
            for (const frame_camera& camera : cameras) {
                owned_bitmap bitmap = make_bitmap(97, 61, pixel_format_16_555);
                render_map_frame(&camera, bitmap.get(), true);
                odd_first_rows += get_render_view() && get_render_view()->texture_origin_row & 1;
            }
        }
        set_mesh_for_writing(get_mesh_header(), get_mesh_cells(), get_mesh_lod_words());
        // Some view started on an odd row: its first band lay above the region.
        return std::string(odd_first_rows > 0 ? "done, a band above" : "done");
    });
    EXPECT_EQ(report, "done, a band above");
}

// One terrain frame a person has looked at. VOSK2_UPDATE_GOLDEN=1 rewrites
// it (by hand, never in CI).
TEST(LandscapeFrames, DemoTerrainMatchesTheGoldenFrame)
{
    const std::string golden = VOSK2_SOURCE_DIR "/tests/data/render/landscape_thkm.ppm";
    temporary_folder  folder;
    const std::string written = folder.path() + "/frame.ppm";
    std::string report = run_on_demo_map(pixel_format_32, [&] {
        owned_bitmap bitmap = make_bitmap(320, 240, pixel_format_32);
        frame_camera camera = get_demo_frame_camera();
        camera.at_rest = true;
        render_map_frame(&camera, bitmap.get(), true);
        return std::string(write_frame_picture(bitmap.get(), written.c_str()) ? "written" : "not written");
    });
    ASSERT_EQ(report, "written");
    expect_golden_frame(written, golden);
}

} // namespace
