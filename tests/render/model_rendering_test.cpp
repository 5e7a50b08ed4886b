// Models on screen, on the demo map 'thkm': the hut at the foot of the hill
// (upright, its lattice and pane facing south), the hut in the pond
// (reflective) and the lamp hut with its shadow maps. Each test runs in a
// started program and reads the frame's node list: which surfaces became
// nodes and with what flags, depths, levels and corners; then the pixels of
// the models in the three formats and a golden frame.
#include "render/model_rendering.h"

#include "camera_view.h"
#include "demo_map_frames.h"
#include "frame_writer.h"
#include "render/render.h"
#include "render/render_nodes.h"
#include "render/visible_region.h"
#include "support/drawing_bitmaps.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "world/geometry_definitions.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/model_animations.h"
#include "world/models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {


struct camera
{
    world_point3d position;
    angle         facing, elevation;
};

const camera south_of_foot_hut = {{28600, 23300, 1300}, 0x4000, 62500};
const camera north_of_foot_hut = {{28672, 31200, 2000}, 0xC000, 61000};
const camera south_of_pond_hut = {{9216, 5000, 1500}, 0x4000, 62000};

// Draws a frame into a 320 × 240 picture of the map's format.
bitmap_data* render_from(const camera& c, int16_t pixel_format = pixel_format_32, uint8_t flags = 0,
                         int32_t real_ticks = 0)
{
    static owned_bitmap pictures[3];
    if (!pictures[pixel_format])
        pictures[pixel_format] = make_bitmap(320, 240, pixel_format);
    render_view view = make_camera_view(pictures[pixel_format].get(), c.position, c.facing, c.elevation);
    view.flags = flags;
    view.real_ticks = real_ticks;
    render_frame(&view);
    return pictures[pixel_format].get();
}

struct model_node
{
    int32_t                     model, surface;
    const render_triangle_node* node;
};

std::vector<model_node> model_nodes(int16_t model = -1)
{
    std::vector<model_node> found;
    for (const render_node* node = get_render_node_list()->first; node; node = node->next)
        if (node->kind == render_node_model_triangle) {
            int32_t index = (node->flags >> 16) & 0x7f;
            if (model == -1 || index == model)
                found.push_back({index, int32_t(node->flags >> 23),
                                 static_cast<const render_triangle_node*>(node)});
        }
    return found;
}

int32_t corner_depth(const render_triangle_node* node, bool nearest)
{
    int32_t depth = node->corners[0].vertex->z;
    for (const render_triangle_corner& corner : node->corners)
        depth = nearest ? std::max<int32_t>(depth, corner.vertex->z) : std::min<int32_t>(depth, corner.vertex->z);
    return depth;
}

int16_t foot_hut()
{
    return get_cell_model(56, 51);
}

int16_t pond_hut()
{
    return get_cell_model(18, 18);
}

geometry_surface* hut_surfaces()
{
    const model_data* model = get_model(foot_hut());
    return get_geometry_blocks(get_model_definition(model->definition_index)->geometry_index)->surfaces;
}

// The hut's surfaces: two triangles per quad.
constexpr int32_t front_wall = 0;
constexpr int32_t back_wall = 4;
constexpr int32_t lattice = 12;
constexpr int32_t pane = 14;

std::string describe(const char* what, int64_t got, int64_t wanted)
{
    return got == wanted ? "" : std::string(what) + ": " + std::to_string(got) + " not " + std::to_string(wanted) + "; ";
}

// Spanning four cells, the hut is still drawn once; a cross-fade draws it a
// second time, in the permutation it fades to, at the effect's progress.
TEST(ModelNodes, ModelIsDrawnOncePerFrameAndTwiceWhileCrossFading)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        std::string problems;
        int16_t     hut = foot_hut();
        if (hut < 0)
            return std::string("no hut");
        render_from(south_of_foot_hut);
        std::map<int32_t, int32_t> per_surface;
        for (const model_node& n : model_nodes(hut))
            per_surface[n.surface]++;
        problems += describe("surfaces drawn", int64_t(per_surface.size()) >= 8, 1);
        for (auto [surface, count] : per_surface)
            problems += describe(("once " + std::to_string(surface)).c_str(), count, 1);

        model_data* model = get_model(hut);
        model->permutation = 1;
        model->effect_progress = 0x6000;
        render_from(south_of_foot_hut);
        std::map<int32_t, std::vector<const render_triangle_node*>> twice;
        for (const model_node& n : model_nodes(hut))
            twice[n.surface].push_back(n.node);
        problems += describe("surfaces of the fade", int64_t(twice.size()), int64_t(per_surface.size()));
        for (auto& [surface, nodes] : twice) {
            problems += describe(("twice " + std::to_string(surface)).c_str(), int64_t(nodes.size()), 2);
            if (nodes.size() != 2)
                continue;
            std::sort(nodes.begin(), nodes.end(), [](auto a, auto b) { return a->transparency < b->transparency; });
            problems += describe("drawn permutation level", nodes[0]->transparency, 0);
            problems += describe("fade level", nodes[1]->transparency, 0x6000);
            problems += describe("fade is blended", nodes[1]->flags & node_flag_blended, node_flag_blended);
            problems += describe("colour tables differ", nodes[0]->color_table != nodes[1]->color_table, 1);
        }
        return problems;
    });
    EXPECT_EQ(report, "");
}

// A definition without permutations (its loader refuses one) draws nothing
// rather than dividing by zero.
TEST(ModelNodes, DefinitionWithoutPermutationsDrawsNothing)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        std::string problems;
        render_from(south_of_foot_hut);
        problems += describe("drawn with permutations", model_nodes(foot_hut()).empty(), 0);
        auto* definition = const_cast<model_definition*>(get_model_definition(get_model(foot_hut())->definition_index));
        definition->permutation_count = 0;
        render_from(south_of_foot_hut);
        problems += describe("drawn without", model_nodes(foot_hut()).empty(), 1);
        return problems;
    });
    EXPECT_EQ(report, "");
}

// From the south the front faces the camera; from the north only the
// double-sided lattice of the front is drawn, turned round, and it stays
// clockwise so that culling keeps it.
TEST(ModelNodes, BackFacesAreDroppedAndDoubleSidedSurfacesTurnRound)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        std::string problems;
        struct side
        {
            const char* name;
            camera      from;
            bool        front_seen, back_seen, lattice_behind;
        } const sides[] = {{"south", south_of_foot_hut, true, false, false},
                           {"north", north_of_foot_hut, false, true, true}};
        for (const side& s : sides) {
            render_from(s.from);
            std::map<int32_t, const render_triangle_node*> nodes;
            for (const model_node& n : model_nodes(foot_hut()))
                nodes[n.surface] = n.node;
            std::string at = std::string(s.name) + " ";
            problems += describe((at + "front wall").c_str(), nodes.count(front_wall), s.front_seen);
            problems += describe((at + "pane").c_str(), nodes.count(pane), s.front_seen);
            problems += describe((at + "back wall").c_str(), nodes.count(back_wall), s.back_seen);
            problems += describe((at + "lattice").c_str(), nodes.count(lattice), 1);
            const geometry_surface& surface = hut_surfaces()[lattice];
            problems += describe((at + "seen from behind").c_str(),
                                 (surface.flags & geometry_surface_seen_from_behind) != 0, s.lattice_behind);
            if (!nodes.count(lattice))
                continue;
            const render_triangle_node* node = nodes[lattice];
            int32_t first = s.lattice_behind ? 2 : 0;
            problems += describe((at + "first corner").c_str(), node->corners[first].vertex->column,
                                 surface.corners[0].vertex_index);
            problems += describe((at + "kept by culling").c_str(), node->flags & node_flag_culled, 0);
        }
        return problems;
    });
    EXPECT_EQ(report, "");
}

// The node's flags, level and depth follow its surface's flags and level.
TEST(ModelNodes, NodeFieldsFollowTheSurface)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        std::string       problems;
        geometry_surface* surfaces = hut_surfaces();
        int16_t           hut = foot_hut();
        get_model(hut)->transparency = 0x4000;
        surfaces[front_wall].transparency = int16_t(0x9000);
        surfaces[front_wall].flags |= geometry_surface_reflective | geometry_surface_nearest_depth;
        surfaces[front_wall + 1].flags |= geometry_surface_drawn_farther;
        render_from(south_of_foot_hut);
        for (const model_node& n : model_nodes(hut)) {
            std::string at = "surface " + std::to_string(n.surface) + " ";
            uint32_t    high = uint32_t(hut & 0x7f) << 16 | uint32_t(n.surface) << 23;
            uint32_t    low = node_flag_blended | (n.surface == front_wall ? uint32_t{node_flag_first_pass} : 0u);
            problems += describe((at + "flags").c_str(), n.node->flags & ~uint32_t(node_flag_culled), high | low);
            problems += describe((at + "level").c_str(), n.node->transparency,
                                 n.surface == front_wall ? 0x9000 : 0x4000);
            problems += describe((at + "shade").c_str(), n.node->shade, 0);
            int32_t depth = corner_depth(n.node, n.surface == front_wall);
            if (n.surface == pane || n.surface == pane + 1)
                continue; // raised in front of the wall's triangles
            problems += describe((at + "depth").c_str(), n.node->depth,
                                 depth - (n.surface == front_wall + 1 ? 512 : 0));
        }
        return problems;
    });
    EXPECT_EQ(report, "");
}

// The pane is drawn after the front wall's two triangles: pushed 512 behind
// its depth, it is raised to one in front of the nearer of them; without
// the wall's nodes (the permutation shows no wall) it keeps its own depth.
TEST(ModelNodes, DrawnAfterListRaisesTheNodeInFrontOfThoseListed)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        std::string       problems;
        geometry_surface* surfaces = hut_surfaces();
        surfaces[pane].flags |= geometry_surface_drawn_farther;
        render_from(south_of_foot_hut);
        std::map<int32_t, const render_triangle_node*> nodes;
        for (const model_node& n : model_nodes(foot_hut()))
            nodes[n.surface] = n.node;
        if (!nodes.count(pane) || !nodes.count(front_wall) || !nodes.count(front_wall + 1))
            return std::string("pane or wall not drawn");
        int32_t expected = corner_depth(nodes[pane], false) - 512;
        for (int32_t wall : {front_wall, front_wall + 1})
            if (nodes[wall]->depth >= expected)
                expected = nodes[wall]->depth + 1;
        problems += describe("raised", nodes[pane]->depth, expected);
        problems += describe("in front", nodes[pane]->depth > std::max(nodes[front_wall]->depth, nodes[front_wall + 1]->depth), 1);

        const model_data* model = get_model(foot_hut());
        model_permutation* permutations = get_model_definition_blocks(model->definition_index)->permutations;
        permutations[model->permutation_drawn].view_bytes[0] = 255; // the walls' material
        render_from(south_of_foot_hut);
        nodes.clear();
        for (const model_node& n : model_nodes(foot_hut()))
            nodes[n.surface] = n.node;
        problems += describe("wall without bitmap", nodes.count(front_wall), 0);
        if (nodes.count(pane))
            problems += describe("own depth", nodes[pane]->depth, corner_depth(nodes[pane], false) - 512);
        else
            problems += "pane gone; ";
        return problems;
    });
    EXPECT_EQ(report, "");
}

uint16_t pond_reflection_transparency()
{
    return get_media_definition(get_mesh_header()->media_index)->reflection_transparency;
}

// The pond hut is drawn again mirrored: reversed corners, the reflected
// shade, the media's reflection level, in the reflections' pass unless the
// view keeps media at the ground, and not at all without reflections.
TEST(ModelNodes, ReflectiveModelIsDrawnMirrored)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        std::string problems;
        struct view_case
        {
            uint8_t  view_flags;
            bool     mirrored;
            uint32_t pass_flag;
        } const cases[] = {{0, true, node_flag_reflected},
                           {view_flag_media_at_ground, true, 0},
                           {view_flag_no_reflections, false, 0}};
        uint16_t reflected_level = compute_reflected_level(0, pond_reflection_transparency());
        for (const view_case& c : cases) {
            render_from(south_of_pond_hut, pixel_format_32, c.view_flags);
            int32_t     upright = 0, mirrored = 0;
            std::string at = "view " + std::to_string(c.view_flags) + " ";
            for (const model_node& n : model_nodes(pond_hut())) {
                if (n.node->shade == 0) {
                    upright++;
                    continue;
                }
                mirrored++;
                problems += describe((at + "shade").c_str(), n.node->shade, 3);
                problems += describe((at + "pass").c_str(), n.node->flags & (node_flag_reflected | node_flag_first_pass),
                                     c.pass_flag);
                problems += describe((at + "level").c_str(), n.node->transparency,
                                     std::max<uint16_t>(reflected_level, uint16_t(hut_surfaces()[n.surface].transparency)));
            }
            problems += describe((at + "upright drawn").c_str(), upright > 0, 1);
            problems += describe((at + "mirror drawn").c_str(), mirrored > 0, c.mirrored);
            // Culling keeps the mirror image's faces: its corners were reversed.
            int32_t kept = 0;
            for (const model_node& n : model_nodes(pond_hut()))
                kept += n.node->shade == 3 && !(n.node->flags & node_flag_culled);
            problems += describe((at + "mirror faces kept").c_str(), kept > 0, c.mirrored);
        }
        return problems;
    });
    EXPECT_EQ(report, "");
}

TEST(ModelNodes, ReflectedLevelSeesTheModelThroughTheMedia)
{
    struct level_case
    {
        uint16_t level, reflection, expected;
    } const cases[] = {
        {0, 0, 1}, {0xffff, 0x1234, 0xffff}, {0, 0x8000, 0x8001}, {0x4000, 0xffff, 0xffff}, {0x8000, 0x8000, 0xc000},
    };
    for (const level_case& c : cases)
        EXPECT_EQ(compute_reflected_level(c.level, c.reflection), c.expected) << c.level << " " << c.reflection;
}

// A hut scaled 16 and 64 times reaches past the 16-bit range of the
// camera's offsets and of the screen: its far vertices are left out, the
// rest draw inside the picture in every format (ASan, UBSan).
TEST(ModelNodes, ModelReachingPastTheSixteenBitRangeDrawsSafely)
{
    for (int16_t format : {pixel_format_16_555, pixel_format_16_565, pixel_format_32}) {
        std::string report = run_on_demo_map(format, [format] {
            model_data* model = get_model(foot_hut());
            std::string problems;
            for (int16_t scale : {int16_t(32767), int16_t(8192)}) {
                for (int16_t& axis : model->scale)
                    axis = scale;
                int32_t drawn = 0;
                // Far off, a hair in front of the big hut's front wall, inside.
                for (const camera& c : {camera{{28672, 8000, 6000}, 0x4000, 63000},
                                        camera{{28672, 18380, 300}, 0x4000, 0},
                                        camera{{28672, 26112, 300}, 0x4000, 0}}) {
                    render_from(c, format);
                    drawn += int32_t(model_nodes(foot_hut()).size());
                }
                if (scale < 32767)
                    problems += describe(("scale " + std::to_string(scale)).c_str(), drawn > 0, 1);
            }
            return problems;
        });
        EXPECT_EQ(report, "") << format;
    }
}

// The lamp hut's shadow maps darken the landscape under it once a frame
// sees it; a frame looking away leaves the texels saved at its creation.
TEST(ModelAnimationShadows, VisibleAnimationsTakeTheDarkerOfSavedAndFrameTexels)
{
    std::string report = run_on_demo_map(pixel_format_32, [] {
        std::string problems;
        int16_t     lamp = -1;
        model_animation_shadow_state state = {};
        for (int16_t index = 0; index < maximum_model_animations_per_map && lamp < 0; index++)
            if (get_model_animation_shadow_state(index, &state))
                lamp = index;
        if (lamp < 0)
            return std::string("no animation with shadow maps");
        // Frame 1 of the lamp is the darker one.
        set_model_animation_frame(lamp, 1);
        const model_animation_definition* definition = state.definition;
        auto landscape_matches = [&](bool darkened) {
            get_model_animation_shadow_state(lamp, &state);
            int32_t stride = definition->shadow_map_stride, size = definition->shadow_map_height * stride;
            int32_t differing = 0, darker = 0;
            for (int32_t row = 0; row < definition->shadow_map_height; row++)
                for (int32_t column = 0; column < definition->shadow_map_width; column++) {
                    int16_t texel = get_landscape_shadow_texel(state.texel_x + column, state.texel_y + row);
                    uint8_t saved = state.saved_texels[row * stride + column];
                    uint8_t map = state.shadow_maps[state.frame * size + row * stride + column];
                    uint8_t wanted = darkened ? std::min(saved, map) : saved;
                    differing += texel != wanted;
                    darker += wanted < saved;
                }
            return std::make_pair(differing, darker);
        };
        const world_point3d& lamp_at = get_model_animation(lamp)->placement.position;
        render_from({{lamp_at.x, lamp_at.y - 4500, 2000}, 0xC000, 61000}); // looking away
        auto [away, unused] = landscape_matches(false);
        problems += describe("looking away", away, 0);
        render_from({{lamp_at.x, lamp_at.y - 4500, 2000}, 0x4000, 61000});
        auto [seen, darker] = landscape_matches(true);
        problems += describe("seen", seen, 0);
        problems += describe("some texels darker", darker > 0, 1);
        return problems;
    });
    EXPECT_EQ(report, "");
}

// ---- Pixels ----

// Only the models' pixels: the frame's list drawn again over black with
// the landscape left out.
void redraw_models_alone(bitmap_data* bitmap)
{
    rasterizer_set* active = get_active_rasterizer_set();
    rasterizer_set  kept = *active;
    active->rasterize_mesh_triangle = [](bitmap_data*, const render_node*) {};
    fill_pixels(bitmap, 0);
    render_view* view = get_render_view();
    bitmap_data* drawn = view->destination;
    view->destination = bitmap;
    rasterize_render_nodes(view, get_render_node_list());
    view->destination = drawn;
    *active = kept;
}

std::string model_channels(int16_t format, const camera& c)
{
    bitmap_data* picture = render_from(c, format);
    redraw_models_alone(picture);
    std::string channels;
    for (int32_t y = 0; y < picture->height; y++)
        for (int32_t x = 0; x < picture->width; x++) {
            uint32_t five = five_bit_channels(format, read_pixel(picture, x, y));
            channels += {char(five >> 10 & 31), char(five >> 5 & 31), char(five & 31)};
        }
    return channels;
}

TEST(ModelPixels, ThreeFormatsAgreeOnTheModels)
{
    for (const camera& c : {south_of_foot_hut, south_of_pond_hut}) {
        std::string channels[3];
        for (int16_t format = 0; format < 3; format++)
            channels[format] = run_on_demo_map(format, [&] { return model_channels(format, c); });
        ASSERT_EQ(channels[0].size(), size_t(320 * 240 * 3));
        int32_t drawn = 0;
        for (size_t i = 0; i < channels[0].size(); i += 3)
            drawn += channels[0][i] || channels[0][i + 1] || channels[0][i + 2];
        EXPECT_GT(drawn, 320 * 240 / 20);
        EXPECT_TRUE(channels[0] == channels[1]);
        EXPECT_TRUE(channels[0] == channels[2]);
    }
}

// One frame with the foot hut on the terrain that a person has looked at.
// VOSK2_UPDATE_GOLDEN=1 rewrites it (by hand, never in CI).
TEST(ModelPixels, HutOnTheDemoTerrainMatchesTheGoldenFrame)
{
    const std::string golden = VOSK2_SOURCE_DIR "/tests/data/render/models_thkm.ppm";
    temporary_folder  folder;
    const std::string written = folder.path() + "/frame.ppm";
    std::string report = run_on_demo_map(pixel_format_32, [&] {
        bitmap_data* picture = render_from(south_of_foot_hut);
        return std::string(write_frame_picture(picture, written.c_str()) ? "written" : "not written");
    });
    ASSERT_EQ(report, "written");
    expect_golden_frame(written, golden);
}

} // namespace
