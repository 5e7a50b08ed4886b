// Objects on screen: the rules a sprite follows (its view, transfer level,
// shadow intensity, health bar), the ground-overlay list, billboards and
// quads, and the demo map's units and trees drawn through the real scene in
// a started program: the nearest depth drawn, sprites off the screen, unit
// bars, shadows and reflections.
#include "render/object_rendering.h"

#include "camera_view.h"
#include "demo_map_frames.h"
#include "frame_writer.h"
#include "game/game_data.h"
#include "headless_renderer.h"
#include "interface/interface.h"
#include "render/model_rasterizer.h"
#include "render/render_nodes.h"
#include "render/render_shadows.h"
#include "shapes/collections.h"
#include "support/drawing_bitmaps.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// ---- The rules ----

TEST(ObjectRules, ViewFacesTheCamera)
{
    // The angles are 16 bits to a full turn, and the rows fit rounding to the nearest view: with 8
    // views, 4096 gives (8 × 4096 + 32768) >> 16 = 1, and 61440 gives 8, which wraps to 0. Facing
    // is taken off first, so 12288 seen from 4096 is 8192, view 1. Reversed negates that
    // difference, so 8192 becomes 57344, view 7.
    struct
    {
        int16_t views;
        angle   to_camera, facing;
        bool    reversed;
        int16_t view;
    } const cases[] = {
        {8, 0, 0, false, 0},     {8, 4096, 0, false, 1},     {8, 61440, 0, false, 0},
        {8, 57344, 0, false, 7}, {8, 12288, 4096, false, 1}, {8, 8192, 0, true, 7},
        {8, 0, 4096, true, 1},   {1, 30000, 0, false, 0},    {5, 13107, 0, false, 1},
    };
    for (const auto& test : cases)
        EXPECT_EQ(select_object_view(test.views, test.to_camera, test.facing, test.reversed),
                  test.view)
            << test.views << " views, camera " << test.to_camera << " facing " << test.facing;
}

TEST(ObjectRules, TransferModesGiveLevels)
{
    initialize_world_math();
    // Mode 1 gives the phase itself and mode 2 its complement, 0xffff - 0x1234 = 0xedcb. Modes 5
    // and 6 move at half the rate: 0x1234 / 2 = 0x91a, taken from 0xffff in mode 5 and added to
    // 0x8000 in mode 6. Modes 0 and 3 report no transfer.
    struct
    {
        int16_t  mode;
        int32_t  phase;
        bool     transfer;
        uint16_t level;
    } const cases[] = {
        {1, 0x1234, true, 0x1234}, {2, 0x1234, true, 0xedcb}, {5, 0x1234, true, 0xf6e5},
        {6, 0x1234, true, 0x891a}, {7, 0, true, 0x7fff},      {7, 0x4000, true, 0x7fff + 0x4000},
        {1, 65535, true, 65535},   {0, 0x1234, false, 0},     {3, 0x1234, false, 0},
    };
    for (const auto& test : cases) {
        uint16_t level = 0;
        EXPECT_EQ(compute_transfer_level(test.mode, test.phase, &level), test.transfer)
            << test.mode;
        // Without a transfer there is no level to speak of, so the zero in those rows is not
        // compared.
        if (test.transfer) {
            EXPECT_EQ(level, test.level) << "mode " << test.mode << " phase " << test.phase;
        }
    }
    // The phase is capped; a period of 0 (bad data) is a finished transfer.
    EXPECT_EQ(compute_transfer_phase(1, 4), 16384);
    // 4 of 4 would be 65536, one more than the largest phase, so the cap already matters at the
    // exact end of the period and not just for overlong times such as 200 of 3.
    EXPECT_EQ(compute_transfer_phase(4, 4), 65535);
    EXPECT_EQ(compute_transfer_phase(200, 3), 65535);
    EXPECT_EQ(compute_transfer_phase(3, 0), 65535);
}

TEST(ObjectRules, ShadowIntensityByHeight)
{
    // The shadow fades in a straight line from 0x10000, capped at 0xffff. Below the surface it is
    // gone at 512: -256 leaves half, 0x8000. Above it, without light, it is gone at 3072 and
    // shifts by half the height: 1536 gives 0x8000 and offset 768. With light it is gone at 1024
    // and does not shift: 100 loses 100 × 64 = 6400.
    struct
    {
        int32_t height;
        bool    light;
        int32_t intensity, offset;
    } const cases[] = {
        {0, false, 0xffff, 0},
        {0, true, 0xffff, 0},
        {-256, false, 0x8000, 0},
        {-512, false, 0, 0},
        {1536, false, 0x8000, 768},
        {1536, true, 0, 0},
        {100, true, 0x10000 - 6400, 0},
        {3072, false, 0, 0},
        {4000, false, 0, 0},
        {1, false, 65515, 0},
    };
    for (const auto& test : cases) {
        // The -1 is a value no row expects, so an offset left unwritten shows up. It is compared
        // just where there is a shadow, since an intensity of 0 leaves nothing to place.
        int32_t offset = -1;
        EXPECT_EQ(compute_shadow_intensity(test.height, test.light, &offset), test.intensity)
            << "height " << test.height << " light " << test.light;
        if (test.intensity) {
            EXPECT_EQ(offset, test.offset) << "height " << test.height;
        }
    }
    // Transfer modes scale it; others leave it.
    EXPECT_EQ(scale_shadow_intensity(0xffff, 1, 0), 255 * 255);
    // Mode 1 fades the shadow out as the phase grows and mode 2 brings it in. Both factors are cut
    // to 8 bits before they are multiplied: 0xffff becomes 255 and 0x8000 becomes 128, so even an
    // untouched full shadow comes out as 65025 and not 65535.
    EXPECT_EQ(scale_shadow_intensity(0xffff, 1, 65535), 0);
    EXPECT_EQ(scale_shadow_intensity(0xffff, 2, 0x8000), 255 * 128);
    EXPECT_EQ(scale_shadow_intensity(0xffff, 5, 0), 0);
    EXPECT_EQ(scale_shadow_intensity(0xffff, 6, 0), 255 * 128);
    EXPECT_EQ(scale_shadow_intensity(0x1234, 7, 0x8000), 0x1234);
}

TEST(ObjectRules, HealthBarRowsAndColours)
{
    // L is the rows left inside the box after three borders, 46 - 3 × 2 = 40, and the filled part
    // is L × vitality / maximum rounded down, so 1 of 100 fills 40 / 100 = 0 rows. The empty part
    // is the rest, which keeps the sum exact: at half resolition 50 of 100 gives 21 and 43 - 21 =
    // 22. The bar is three borders wide.
    struct
    {
        int32_t vitality, maximum, height, box_height;
        bool    half;
        bool    drawn;
        int32_t border, width, filled, empty;
        int16_t step;
    } const cases[] = {
        // box 46: L = 40
        {100, 100, 10, 46, false, true, 2, 6, 40, 0, 21},
        {50, 100, 10, 46, false, true, 2, 6, 20, 20, 10},
        {1, 100, 10, 46, false, true, 2, 6, 0, 40, 0},
        // half resolution: b = 1, L = 43
        {100, 100, 10, 46, true, true, 1, 3, 43, 0, 21},
        {50, 100, 10, 46, true, true, 1, 3, 21, 22, 10},
        // 2 × height = 200 >= 100: f and t scaled by 100 / 200
        {100, 100, 100, 46, false, true, 2, 6, 20, 0, 21},
        {50, 100, 100, 46, false, true, 2, 6, 10, 10, 10},
        // vitality past the bounds
        {-5, 100, 10, 46, false, true, 2, 6, 0, 40, 0},
        {500, 100, 10, 46, false, true, 2, 6, 40, 0, 21},
        // no maximum, no bar
        {10, 0, 10, 46, false, false, 0, 0, 0, 0, 0},
        {10, -3, 10, 46, false, false, 0, 0, 0, 0, 0},
        // a box too small for the borders
        {50, 100, 10, 3, false, true, 2, 6, 0, 0, 10},
    };
    for (const auto& test : cases) {
        // The bar starts zeroed for each row, so no value from the row before can satisfy a check.
        health_bar bar = {};
        ASSERT_EQ(compute_health_bar(test.vitality, test.maximum, test.height, test.box_height,
                                     test.half, &bar),
                  test.drawn)
            << test.vitality << " of " << test.maximum;
        // With no bar drawn its fields mean nothing, so the remaining columns of such a row are
        // not compared.
        if (!test.drawn)
            continue;
        EXPECT_EQ(bar.border, test.border);
        EXPECT_EQ(bar.width, test.width);
        EXPECT_EQ(bar.filled_rows, test.filled)
            << test.vitality << " of " << test.maximum << " height " << test.height;
        EXPECT_EQ(bar.empty_rows, test.empty)
            << test.vitality << " of " << test.maximum << " height " << test.height;
        // The step is 21 × vitality / maximum rounded down, with vitality held between 0 and the
        // maximum. It doesn't follow the bar's length: the row of height 100 has 20 filled rows
        // but still step 21.
        EXPECT_EQ(bar.color_step, test.step) << test.vitality << " of " << test.maximum;
    }
}

// ---- Ground overlays ----

TEST(GroundOverlays, ListFillsStampsAndClears)
{
    render_overlay_position block = {{1000, 2000, 30}, {0, 0, 0}, 0, 0, 0};
    // The list is shared by the whole program, so it is emptied here before counting and again at
    // the end, for the tests that run later.
    empty_ground_overlay_list();
    // 31 adds for 30 places: the last one is dropped, and the count stays at 30.
    for (int16_t n = 0; n < 31; n++)
        add_render_overlay(&block, 0, 0);
    EXPECT_EQ(get_render_overlay_count(), 30);
    // Clearing leaves a stamped list; adding after a stamp starts anew.
    mark_render_overlays(render_overlays_stamp);
    mark_render_overlays(render_overlays_clear_unstamped);
    EXPECT_EQ(get_render_overlay_count(), 30);
    add_render_overlay(&block, 0, 1);
    EXPECT_EQ(get_render_overlay_count(), 1);
    // The list begun by the last add has had no stamp yet, so the same call that kept the 30
    // entries above clears this one.
    mark_render_overlays(render_overlays_clear_unstamped);
    EXPECT_EQ(get_render_overlay_count(), 0);
    empty_ground_overlay_list();
}

// ---- Billboards and quads ----

struct headless_view
{
    // Declared before view, because members are built in this order and the constructor makes the
    // view from this bitmap's pointer. The bitmap must live as long as the view is used.
    owned_bitmap destination = make_bitmap(64, 48, pixel_format_16_555);
    render_view  view = {};

    // The renderer has to be running before a view is built. The camera stands at the world's
    // origin with both angles 0, which gives the simple axis mapping the billboard test relies on.
    headless_view()
    {
        start_headless_renderer();
        view = make_camera_view(destination.get(), {0, 0, 0}, 0, 0);
        build_render_view(&view);
    }
};

// The nodes of a private list, in list order.
std::vector<const render_triangle_node*> list_triangles(const render_node_list& list)
{
    std::vector<const render_triangle_node*> nodes;
    // The cast is unchecked, so the list may hold nothing but triangle nodes. The pointers still
    // belong to the list's nodes; this vector just makes them countable and indexable.
    for (const render_node* node = list.first; node; node = node->next)
        nodes.push_back(static_cast<const render_triangle_node*>(node));
    return nodes;
}

// The four extents all differ in size, so a swapped or wrongly signed side changes the expected
// corners. Up is positive: at height 50 the bitmap spans 50 + 20 = 70 down to 50 - 4 = 46.
bitmap_instance billboard_instance()
{
    bitmap_instance instance = {};
    instance.left = -10;
    instance.right = 30;
    instance.top = 20;
    instance.bottom = -4;
    instance.bitmap_index = 7;
    return instance;
}

TEST(Billboards, CornersTrailBehindTheMotion)
{
    headless_view    frame;
    bitmap_instance  instance = billboard_instance();
    render_vertex    position = {vertex_transformed, 0, 0, 100, 50, -2000, 0, 0};
    render_node_list list;
    initialize_render_node_list(&list);
    // Facing 0: world y is the view's -x, world z its y and world x its -z.
    // Moving along world -y is moving right on the screen.
    vector3d          motion = {0, -300, 0};
    // In order: flags, collection, colour table, transparency, horizontal and vertical scale, and
    // extra trail length. A scale of 256 means one, so 512 doubles the horizontal extents, but
    // that has an effect just in the spread case below. Here the length comes from the motion: 300
    // + 100 = 400 from the position at x 100 back to -300.
    billboard_request request = {0, 4, 2, 0x4000, 512, 256, 100};
    add_billboard_render_nodes(&instance, &position, &motion, &frame.view, &list, &request);
    std::vector<const render_triangle_node*> nodes = list_triangles(list);
    // An assertion and not an expectation, since the checks below index both nodes and must not
    // run without them.
    ASSERT_EQ(nodes.size(), 2u);
    // Corner 0 top right of the bitmap, at the trailing end: 300 + 100 back.
    auto corner = [](const render_triangle_corner& c) {
        return std::to_string(c.vertex->x) + "," + std::to_string(c.vertex->y) + "," +
               std::to_string(c.vertex->z) + " " + std::to_string(c.u) + "," + std::to_string(c.v);
    };
    // The quad is cut along the diagonal from c0 to c2, which both triangles share, and the two go
    // round it as c0, c3, c2 and c2, c1, c0. Texture coordinates stay 64 inside the 65536 range at
    // both ends, hence 64 and 65472.
    EXPECT_EQ(corner(nodes[0]->corners[0]), "-300,70,-2000 65472,64");    // c0
    EXPECT_EQ(corner(nodes[0]->corners[1]), "100,70,-2000 64,64");        // c3
    EXPECT_EQ(corner(nodes[0]->corners[2]), "100,46,-2000 64,65472");     // c2
    EXPECT_EQ(corner(nodes[1]->corners[0]), "100,46,-2000 64,65472");     // c2
    EXPECT_EQ(corner(nodes[1]->corners[1]), "-300,46,-2000 65472,65472"); // c1
    EXPECT_EQ(corner(nodes[1]->corners[2]), "-300,70,-2000 65472,64");    // c0
    for (const render_triangle_node* node : nodes) {
        EXPECT_EQ(node->kind, render_node_textured_quad_triangle);
        // The whole flag word is compared, so a stray mirroring or reflection bit would fail here
        // too.
        EXPECT_EQ(node->flags, uint32_t(node_flag_blended));
        // Both triangles carry the position's own z as depth, so the two halves of a billboard
        // sort together.
        EXPECT_EQ(node->depth, -2000);
        EXPECT_EQ(node->transparency, 0x4000);
        EXPECT_EQ(node->collection, 4);
        EXPECT_EQ(node->color_table, 2);
        EXPECT_EQ(node->shade, 0);
        EXPECT_EQ(node->bitmap_index, 7);
    }

    // Spread along the motion by the horizontal extents (× 2), mirrored.
    initialize_render_node_list(&list);
    // With spread, neither the motion's length nor the extra 100 counts; the motion gives just the
    // direction. The quad runs from 100 - 2 × 30 = 40 to 100 + 2 × 10 = 120. Reflection turns the
    // heights over about the position: the top goes to 50 - 20 = 30 and the bottom to 50 + 4 = 54.
    request.flags = billboard_spread | billboard_reflected;
    add_billboard_render_nodes(&instance, &position, &motion, &frame.view, &list, &request);
    nodes = list_triangles(list);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(corner(nodes[0]->corners[0]),
              "40,30,-2000 65472,64"); // c0: back by right 60, down by top
    EXPECT_EQ(corner(nodes[0]->corners[1]), "120,30,-2000 64,64");    // c3: forward by left 20
    EXPECT_EQ(corner(nodes[0]->corners[2]), "120,54,-2000 64,65472"); // c2
    EXPECT_EQ(nodes[0]->flags,
              uint32_t(node_flag_reflected | node_flag_mirrored_vertical | node_flag_blended));
    // A reflected billboard is drawn with shade 3 where the plain one has 0. Reflected sprites are
    // told apart by the same value in describe_frame_sprites.
    EXPECT_EQ(nodes[0]->shade, 3);
}

TEST(Billboards, ObjectAtRestMakesNone)
{
    headless_view     frame;
    bitmap_instance   instance = billboard_instance();
    render_vertex     position = {vertex_transformed, 0, 0, 0, 0, -500, 0, 0};
    // The quad is laid out along the motion, so a zero vector gives no direction and no nodes are
    // added. The instance has a real size and both scales are one, so nothing else here would
    // empty the list.
    vector3d          rest = {0, 0, 0};
    billboard_request request = {0, 0, 0, 0, 256, 256, 0};
    render_node_list  list;
    initialize_render_node_list(&list);
    add_billboard_render_nodes(&instance, &position, &rest, &frame.view, &list, &request);
    EXPECT_EQ(list.first, nullptr);
}

TEST(PrivateSprites, TakeTheInstancesMirroringAndBlend)
{
    headless_view    frame;
    render_node_list list;
    initialize_render_node_list(&list);
    bitmap_instance instance = billboard_instance();
    // The fifth argument of the call below is 0, so the blending expected there comes from the 0x4
    // bit, which also selects transparency table 1. The second call has it the other way round: no
    // such bit, but 0x1000 as that argument, and it blends without the table flag.
    instance.flags = instance_flag_mirrored_horizontally | 0x4;
    render_rectangle_node* node =
        add_object_render_node(&instance, &list, 3, 1, 0, 1, 2, 5, 9, -700);
    ASSERT_NE(node, nullptr);
    // The upper 16 bits hold an object index, and all ones there means the sprite belongs to no
    // object.
    EXPECT_EQ(node->flags, 0xffff0000u | node_flag_mirrored_horizontal | node_flag_blended |
                               node_flag_transparency_table_1);
    // The clip rows are the limits of a 16-bit number, so they cut nothing off.
    EXPECT_EQ(node->top_clip, -32768);
    EXPECT_EQ(node->bottom_clip, 32767);
    instance.flags = instance_flag_mirrored_vertically;
    node = add_object_render_node(&instance, &list, 3, 1, 0x1000, 1, 2, 5, 9, -700);
    EXPECT_EQ(node->flags, 0xffff0000u | node_flag_mirrored_vertical | node_flag_blended);
    // New nodes go to the end of the list, so the second sprite is its last.
    EXPECT_EQ(list.last, node);
}

// ---- The demo map ----

// The first unit's object on the map whose owner's control flags match.
int16_t find_unit_object(uint16_t control)
{
    // Slots can be empty, so each object is tested for null first, and its owner index is read as
    // a monster's just after the owner kind has shown it to be one. Both control bits are compared
    // exactly: 0 finds a unit neither owned nor allied. The lowest matching index wins, and -1
    // means none, which callers must check.
    for (int16_t index = 0; index < maximum_objects; index++) {
        const object_data* object = get_object(index);
        if (object && object->owner_kind == object_owner_unit &&
            (get_monster_control_flags(object->owner_index) &
             (monster_control_allied | monster_control_owned)) == control)
            return index;
    }
    return -1;
}

// A view looking along world +x from distance units behind the object.
struct object_view
{
    owned_bitmap destination = make_bitmap(320, 240, pixel_format_16_555);
    render_view  view = {};

    // The camera looks along +x from the object's own height, so distance becomes the depth and
    // side moves the object across the screen.
    object_view(const object_data* object, int32_t distance, int32_t side = 0)
    {
        view = make_camera_view(
            destination.get(),
            {object->position.x - distance, object->position.y + side, object->position.z}, 0, 0);
        render_frame(&view);
        build_render_view(&view);
        // The frame above has drawn the whole scene. Fresh buckets and empty shadow and light
        // lists come after it, so describe reports just what a test adds itself. With the order
        // reversed, the scene's own nodes would be mixed in.
        view.buckets = new_render_buckets();
        view.shadows = view.lights = nullptr;
    }

    // The nodes of the buckets, nearest first.
    std::string describe()
    {
        render_node_list list;
        initialize_render_node_list(&list);
        merge_render_buckets(&list, view.buckets);
        std::string text;
        for (const render_node* node = list.first; node; node = node->next)
            text += (node->kind == render_node_sprite ? "sprite"
                     : node->kind == render_node_bar  ? "bar"
                                                      : "other") +
                    std::string(" ");
        // Shadows hang on a list of their own and not in the buckets, so they come after all the
        // nodes in the text, whatever their depth.
        for (const render_shadow* shadow = view.shadows; shadow; shadow = shadow->next)
            text += "shadow " + std::to_string(shadow->intensity) + " ";
        return text;
    }
};

TEST(DemoMapObjects, DepthScreenBarsAndShadows)
{
    std::string result = run_on_demo_map(pixel_format_16_555, [] {
        std::string text;
        int16_t     own = find_unit_object(monster_control_allied | monster_control_owned);
        int16_t     enemy = find_unit_object(0);
        if (own == -1 || enemy == -1)
            return std::string("no units");
        // A copy, so the flags and heights set below do not touch the unit on the map, while the
        // index passed along is still the real one.
        object_data unit = *get_object(own);
        // A unit that the map starts with bars on would add bar nodes to the cases that expect a
        // sprite and a shadow alone.
        unit.flags &= ~uint32_t(object_flag_selection_drawn | object_flag_faint_bars |
                                object_flag_bars_drawn);
        unit.height_above_surface = 0;
        // The two distances lie on either side of the nearest depth drawn. At 34 the shadow is
        // missing as well as the sprite.
        for (int32_t distance : {34, 35}) {
            object_view frame(&unit, distance);
            add_object_sprite_nodes(&frame.view, nullptr, false, true, false, &unit, own);
            text += std::to_string(distance) + ": " + frame.describe() + "\n";
        }
        {
            // 5000 to the side at a depth of 1000 is far outside the picture, so neither sprite
            // nor shadow is added.
            object_view frame(&unit, 1000, -5000);
            add_object_sprite_nodes(&frame.view, nullptr, false, true, false, &unit, own);
            text += "left: " + frame.describe() + "\n";
        }
        // 3072 is the height at which an unlit shadow reaches 0, so the sprite is left without
        // one.
        unit.height_above_surface = 3072;
        {
            object_view frame(&unit, 1000);
            add_object_sprite_nodes(&frame.view, nullptr, false, true, false, &unit, own);
            text += "floating: " + frame.describe() + "\n";
        }
        unit.height_above_surface = 0;
        // The bars come before the sprite in the nearest-first text, so they are treated as nearer
        // than the unit they mark.
        unit.flags |= object_flag_selection_drawn;
        {
            object_view frame(&unit, 1000);
            add_object_sprite_nodes(&frame.view, nullptr, false, true, false, &unit, own);
            text += "selected: " + frame.describe() + "\n";
        }
        text += "box colours " + std::to_string(get_selection_box_color(get_object(own))) + " " +
                std::to_string(get_selection_box_color(get_object(enemy))) + "\n";
        return text;
    });
    EXPECT_EQ(result, "34: \n"
                      "35: sprite shadow 65535 \n"
                      "left: \n"
                      "floating: sprite \n"
                      "selected: bar bar bar bar bar bar sprite shadow 65535 \n" // box, full health
                      "box colours 2 3\n");
}

// The sprites of the last frame: "o" for the object's own, "r" its
// reflection, "g" a ground overlay.
std::string describe_frame_sprites(int16_t object_index)
{
    std::string text;
    // This reads the list left by the latest render_frame, so it must be called before another
    // frame is drawn. Sprites of other objects are passed over without a letter.
    for (const render_node* node = get_render_node_list()->first; node; node = node->next) {
        if (node->kind != render_node_sprite)
            continue;
        const auto* sprite = static_cast<const render_rectangle_node*>(node);
        // The index sits in the upper 16 bits. All ones is tested first because it would read as
        // -1 once converted to int16_t.
        if (node->flags >> 16 == 0xffff)
            text += "g";
        else if (int16_t(node->flags >> 16) == object_index)
            text += (node->flags & node_flag_reflected) && sprite->shade == 3 ? "r" : "o";
    }
    return text;
}

TEST(DemoMapObjects, ReflectionsAndGroundOverlaysInTheFrame)
{
    std::string result = run_on_demo_map(pixel_format_16_555, [] {
        delete_every_local_projectile_group(); // their sprites would count as overlays
        int16_t index = find_unit_object(monster_control_allied | monster_control_owned);
        if (index == -1)
            return std::string("no unit");
        const object_data* unit = get_object(index);
        owned_bitmap       destination = make_bitmap(320, 240, pixel_format_16_555);
        // The camera is 3000 behind and 1500 above the unit. The last angle, 60700, is 4836 below
        // a full turn, about 26.6 degrees down, which is the slope of 1500 over 3000, so the unit
        // is in the middle of the picture.
        render_view        view = make_camera_view(
                   destination.get(), {unit->position.x - 3000, unit->position.y, unit->position.z + 1500},
                   0, 60700);
        render_frame(&view);
        std::string text = "plain " + describe_frame_sprites(index);
        // Cells are 512 world units wide, so a shift by 9 turns a position into a cell index.
        mesh_cell*  cell = get_mesh_cell(unit->position.x >> 9, unit->position.y >> 9);
        // The cell's other flags are kept, so reflection is all that changes between the two
        // frames.
        set_cell_flags(cell, uint8_t(get_cell_flags(cell) | cell_flag_reflective));
        render_frame(&view);
        text += ", reflective " + describe_frame_sprites(index);
        view.flags |= view_flag_no_reflections;
        render_frame(&view);
        text += ", media not reflecting " + describe_frame_sprites(index);
        // Reflections are put back on for the overlay frames below, which is why an r returns in
        // their text. The cast is needed because ~ widens the flag to int.
        view.flags &= uint8_t(~view_flag_no_reflections);

        // A ground overlay at the unit, stamped: shown up to 7 real ticks on.
        render_overlay_position block = {unit->position, {0, 0, 0}, 0, 0, 0};
        empty_ground_overlay_list();
        add_render_overlay(&block, get_interface_collection(), 0);
        render_frame(&view);
        text += ", unstamped " + describe_frame_sprites(index);
        mark_render_overlays(render_overlays_stamp);
        // Read straight after stamping, so it is the moment the overlay's age is counted from.
        int32_t stamp = current_game_data->real_ticks;
        for (int32_t ticks : {7, 8}) {
            // The view's clock is set by hand instead of waiting, which puts the frames exactly on
            // both sides of the limit: at 7 the overlay is there, at 8 it is gone.
            view.real_ticks = stamp + ticks;
            render_frame(&view);
            text += ", +" + std::to_string(ticks) + " " + describe_frame_sprites(index);
        }
        return text;
    });
    EXPECT_EQ(result,
              "plain o, reflective or, media not reflecting o, unstamped gor, +7 gor, +8 or");
}

// The armies in a frame a person has looked at: every unit selected, so
// that its box and health bar show, with its shadow on the terrain.
TEST(DemoMapObjects, ArmiesMatchTheGoldenFrame)
{
    const std::string golden = VOSK2_SOURCE_DIR "/tests/data/render/objects_thkm.ppm";
    // Declared outside the callback, so the picture written in there still has its folder when it
    // is compared at the end.
    temporary_folder  folder;
    const std::string written = folder.path() + "/frame.ppm";
    std::string       report = run_on_demo_map(pixel_format_16_555, [&] {
        // The flag goes on the map's own objects and not on copies, because render_frame draws the
        // scene from them.
        for (int16_t index = 0; index < maximum_objects; index++)
            if (object_data* object = get_object(index);
                object && object->owner_kind == object_owner_unit)
                object->flags |= object_flag_selection_drawn;
        owned_bitmap        bitmap = make_bitmap(320, 240, pixel_format_16_555);
        const world_point2d ground = {16500, 28400};
        render_view         view = make_camera_view(
                          bitmap.get(), {ground.x, ground.y, get_mesh_height(&ground, mesh_height_ground) + 1600},
                          0, 61000);
        // An assignment, replacing whatever flags the view was made with: models and callbacks are
        // left out of the picture.
        view.flags = view_flag_no_models | view_flag_no_callbacks;
        render_frame(&view);
        return std::string(write_frame_picture(bitmap.get(), written.c_str()) ? "written"
                                                                                    : "not written");
    });
    // Stops here if no picture was written, so a failed write is not reported as a difference from
    // the golden frame.
    ASSERT_EQ(report, "written");
    expect_golden_frame(written, golden);
}

// A unit whose kind has a maximum power gets a power bar above its box,
// over the share of its power; at half resolution its rows are fewer.
TEST(DemoMapObjects, PowerBarOverTheBoxShowsThePowersShare)
{
    std::string result = run_on_demo_map(pixel_format_16_555, [] {
        int16_t index = find_unit_object(monster_control_allied | monster_control_owned);
        if (index == -1)
            return std::string("no unit");
        object_data   unit = *get_object(index);
        // The object is a copy, but the monster and its definition are the program's own, so the
        // maximum applies to every unit of this kind until the program ends. 50 of 200 is a
        // quarter.
        monster_data* monster = get_monster(unit.owner_index);
        get_monster_definition(monster->definition)->maximum_power = 200;
        monster->power = 50;
        unit.flags |= object_flag_selection_drawn;
        std::string text;
        for (bool half : {false, true}) {
            object_view frame(&unit, 1000);
            // Set after the constructor has drawn its frame, so half resolution affects just the
            // nodes added below.
            if (half)
                frame.view.change_flags |= view_change_half_resolution;
            add_object_sprite_nodes(&frame.view, nullptr, false, true, false, &unit, index);
            render_node_list list;
            initialize_render_node_list(&list);
            merge_render_buckets(&list, frame.view.buckets);
            // Bars of one depth come nearest first: the box's top edge,
            // added first, is the last bar; the power bar, added last, the first.
            std::vector<const render_rectangle_node*> bars;
            for (const render_node* node = list.first; node; node = node->next)
                if (node->kind == render_node_bar)
                    bars.push_back(static_cast<const render_rectangle_node*>(node));
            // The size test comes first, since front() on an empty vector is undefined. Full blue
            // without red is what tells the power bar from the other bars.
            if (bars.size() < 2 || bars.front()->blue != 65535 || bars.front()->red != 0)
                return std::string("no power bar");
            const render_rectangle_node* power = bars.front();
            const render_rectangle_node* box = bars.back();
            int32_t                      width = box->right - box->left;
            // Rows count downwards, so a positive difference from the box's top lies above it. At
            // full resolution the bar runs from 8 to 2 rows above, 6 in all; at half from 4 to 1,
            // which is 3. It starts at the box's left edge and is a quarter as wide.
            text += std::to_string(power->left - box->left) + " " +
                    std::to_string(power->right - power->left == width / 4) + " " +
                    std::to_string(box->top - power->top) + " " +
                    std::to_string(box->top - power->bottom) + "; ";
        }
        return text;
    });
    EXPECT_EQ(result, "0 1 8 2; 0 1 4 1; ");
}

// Textured-quad triangles: drawn from a power-of-two texture; nothing from
// one without that flag or one whose texels are flagged 0x08.
TEST(DemoMapObjects, QuadTrianglesRefuseTexturesTheyCannotRead)
{
    std::string result = run_on_demo_map(pixel_format_32, [] {
        int16_t      collection = load_collection('hut ');
        bitmap_data* texture = get_collection_bitmap(collection, 0);
        if (!texture || !(texture->flags & bitmap_flag_power_of_two))
            return std::string("no texture");
        owned_bitmap  destination = make_bitmap(32, 32, pixel_format_32);
        render_vertex corners[3] = {};
        const int16_t xy[3][2] = {{0, 0}, {32, 0}, {0, 32}};
        for (int n = 0; n < 3; n++) {
            corners[n].screen_x = xy[n][0];
            corners[n].screen_y = xy[n][1];
        }
        render_triangle_node node = {};
        node.kind = render_node_textured_quad_triangle;
        node.collection = uint8_t(collection);
        // 32 pixels × 2048 = 65536, so the triangle's legs span the texture's whole coordinate
        // range once.
        for (int n = 0; n < 3; n++)
            node.corners[n] = {&corners[n], xy[n][0] * 2048, xy[n][1] * 2048};
        std::string text;
        // The texture belongs to the loaded collection, so its flags are kept here and put back
        // after the loop for whoever draws from it next.
        uint16_t    flags = texture->flags;
        for (uint16_t changed : {flags, uint16_t(flags & ~bitmap_flag_power_of_two),
                                 uint16_t(flags | bitmap_flag_alpha_index)}) {
            texture->flags = changed;
            // Cleared before each case; otherwise the pixels of the first, drawn triangle would
            // make the later ones look drawn too.
            fill_pixels(destination.get(), 0);
            rasterize_textured_quad_triangle<pixel_format_32>(destination.get(), &node);
            text += list_pixels_not(destination.get(), 0).empty() ? "nothing " : "drawn ";
        }
        texture->flags = flags;
        return text;
    });
    EXPECT_EQ(result, "drawn nothing nothing ");
}

// Three hundred units in one cell, every one selected: their sprites, bars
// and shadows fill the frame's pool, and what does not fit is left out.
TEST(DemoMapObjects, ThreeHundredUnitsInOneCellDrawWithinThePool)
{
    std::string result = run_on_demo_map(pixel_format_16_565, [] {
        int16_t index = find_unit_object(monster_control_allied | monster_control_owned);
        if (index == -1)
            return std::string("no unit");
        // Set before the copying starts, so that the duplicates are made from a selected unit.
        get_object(index)->flags |= object_flag_selection_drawn;
        int16_t copies = 0;
        // The loop also ends when no further object can be made. The count in the result would
        // then fall short of 300 and fail the comparison.
        while (copies < 300 && duplicate_object(index) != -1)
            copies++;
        const object_data* unit = get_object(index);
        owned_bitmap       destination = make_bitmap(320, 240, pixel_format_16_565);
        render_view        view = make_camera_view(
                   destination.get(), {unit->position.x - 1500, unit->position.y, unit->position.z + 600},
                   0, 61500);
        render_frame(&view);
        int32_t sprites = 0;
        for (const render_node* node = get_render_node_list()->first; node; node = node->next)
            sprites += node->kind == render_node_sprite && !(node->flags & node_flag_reflected);
        // How many sprites fit depends on what else shares the pool, so the test asks for more
        // than 100 and not for an exact number. A lower count is put in the text, where the
        // failure shows it.
        return std::to_string(copies) + " copies, " +
               (sprites > 100 ? "drawn" : std::to_string(sprites));
    });
    EXPECT_EQ(result, "300 copies, drawn");
}

} // namespace
