// The demo level's fence, shock waves and staff bolts in the running
// program on the tests' private X server, read back from the window. The
// test steps the world itself, a tick at a time, so that the battle runs
// alike however loaded the machine is, and takes each picture of a frame
// drawn with the world held still: what differs between two pictures is
// what happened in the world between them, or, for a bolt, its strands,
// which flicker on every frame drawn.
#include "game/game_data.h"
#include "game/shell.h"
#include "game/tick_loop.h"
#include "interface/input_controller_linux.h"
#include "render/observer.h"
#include "render/render.h"
#include "render/render_nodes.h"
#include "render/screen.h"
#include "shapes/collections.h"
#include "support/demo_staff.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/window_dumps.h"
#include "support/xvfb_server.h"
#include "units/monster_attacks.h"
#include "units/monster_commands.h"
#include "units/monsters.h"
#include "world/connectors.h"
#include "world/lightning.h"
#include "world/local_projectile_groups.h"
#include "world/mesh_effects.h"
#include "world/objects.h"
#include "world/particle_systems.h"
#include "world/projectiles.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> demo_level_arguments = {"-w", "-s", "-c", "--", "-mesh", "thkm"};

// Towards smaller y.
constexpr angle facing_north = 0xC000;

struct window_picture
{
    std::vector<uint32_t> pixels;
    uint32_t              width = 0, height = 0;

    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + size_t(x)]; }
};

window_picture take_window_picture(const std::string& folder)
{
    window_picture picture;
    picture.pixels = read_dump_pixels(
        dump_named_window("Vosk II: Greyharrower", folder + "/window.xwd"), &picture.width,
        &picture.height);
    return picture;
}

// The bitmaps of a sequence's frames (first view), for telling one
// effect's quads from the others'.
struct effect_bitmaps
{
    int16_t              collection = -1;
    std::vector<int32_t> bitmaps;
};

effect_bitmaps find_effect_bitmaps(int16_t collection, const std::vector<int16_t>& sequences,
                                   int16_t frames)
{
    effect_bitmaps found;
    found.collection = collection;
    for (int16_t sequence : sequences)
        for (int16_t frame = 0; frame < frames; frame++)
            if (const bitmap_instance* instance =
                    get_sequence_frame_bitmap_instance(collection, sequence, frame))
                found.bitmaps.push_back(instance->bitmap_index);
    return found;
}

// The textured-quad triangles of the last frame drawn (not culled) whose
// texture is one of the effect's bitmaps. The frame's statistics count
// every quad, and the battle's other effects (fires, flying missiles) come
// and go between two frames.
int32_t count_drawn_quad_triangles(const effect_bitmaps& effect)
{
    int32_t count = 0;
    for (const render_node* node = get_render_node_list()->first; node; node = node->next) {
        const auto* triangle = static_cast<const render_triangle_node*>(node);
        if (node->node_class == render_node_class_triangle &&
            node->kind == render_node_textured_quad_triangle && !(node->flags & node_flag_culled) &&
            triangle->collection == effect.collection &&
            std::find(effect.bitmaps.begin(), effect.bitmaps.end(), triangle->bitmap_index) !=
                effect.bitmaps.end())
            count++;
    }
    return count;
}

// A frame drawn and shown as a turn does, at the speed that runs no tick.
void draw_still_frame()
{
    const int16_t speed = current_game_data->speed_index;
    current_game_data->speed_index = 0;
    update_and_draw_frame(1, false);
    current_game_data->speed_index = speed;
}

struct still_frame
{
    window_picture picture;
    int32_t        quads = 0; // of the effect asked for
};

still_frame take_still_frame(const std::string& folder, const effect_bitmaps& effect)
{
    draw_still_frame();
    return {take_window_picture(folder), count_drawn_quad_triangles(effect)};
}

// The shaking of the camera (shock waves start it) follows the clock, not
// the world: still frames are drawn until it is over, at most 30 s.
bool wait_for_still_camera()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (is_camera_shaking() && std::chrono::steady_clock::now() < end) {
        draw_still_frame();
        SDL_Delay(50);
    }
    return !is_camera_shaking();
}

// World ticks one at a time until the condition holds, at most the count
// given; whether it held.
bool run_ticks_until(const std::function<bool()>& condition, int32_t most)
{
    for (int32_t call = 0; !condition(); call++) {
        if (call >= most)
            return false;
        run_game_ticks(1);
    }
    return true;
}

void look_north_at(const world_point2d& point)
{
    const observer_location target = {point, facing_north};
    center_observer_on_point(&target);
}

// Where a world point lies in the window in the last frame drawn; false
// when it lies behind the camera or outside the world view.
bool find_window_point(const world_point3d& point, int32_t* x, int32_t* y)
{
    const render_view* view = get_render_view();
    render_vertex      vertex = {};
    transform_point_to_view(view, &point, &vertex, false);
    if (vertex.z >= -34)
        return false;
    compute_vertex_clip_codes(view, &vertex);
    if (!(vertex.flags & vertex_projected) || vertex.screen_x < 0 || vertex.screen_y < 0 ||
        vertex.screen_x >= view->width || vertex.screen_y >= view->height)
        return false;
    rectangle2d world_view;
    get_world_view_rectangle(&world_view);
    *x = world_view.left + vertex.screen_x * (world_view.right - world_view.left) / view->width;
    *y = world_view.top + vertex.screen_y * (world_view.bottom - world_view.top) / view->height;
    return true;
}

// Whether a pixel within two of (x, y) differs between the pictures.
bool changed_near(const window_picture& before, const window_picture& after, int32_t x, int32_t y)
{
    for (int32_t dy = -2; dy <= 2; dy++)
        for (int32_t dx = -2; dx <= 2; dx++) {
            const int32_t px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < int32_t(before.width) && py < int32_t(before.height) &&
                before.at(px, py) != after.at(px, py))
                return true;
        }
    return false;
}

// Of the world points in the window, how many show a change between the
// pictures: "changed/seen".
std::string count_changes_at(const window_picture& before, const window_picture& after,
                             const std::vector<world_point3d>& points)
{
    if (before.pixels.empty() || before.pixels.size() != after.pixels.size())
        return "no pictures";
    int32_t changed = 0, seen = 0;
    for (const world_point3d& point : points) {
        int32_t x = 0, y = 0;
        if (!find_window_point(point, &x, &y))
            continue;
        seen++;
        changed += changed_near(before, after, x, y);
    }
    return std::to_string(changed) + "/" + std::to_string(seen);
}

// The pixels that differ between the pictures, per mille of the window.
int32_t count_changed_per_mille(const window_picture& before, const window_picture& after)
{
    if (before.pixels.empty() || before.pixels.size() != after.pixels.size())
        return -1;
    size_t changed = 0;
    for (size_t i = 0; i < before.pixels.size(); i++)
        changed += before.pixels[i] != after.pixels[i];
    return int32_t(changed * 1000 / before.pixels.size());
}

// Fifteen points along the line from a to b, its ends left out.
void add_line_points(const world_point3d& a, const world_point3d& b,
                     std::vector<world_point3d>* points)
{
    for (int32_t n = 1; n < 16; n++)
        points->push_back({a.x + (b.x - a.x) * n / 16, a.y + (b.y - a.y) * n / 16,
                           a.z + (b.z - a.z) * n / 16});
}

// A test body in the started program on 'thkm', its window on the private
// X server and its world drawn at the window's size (not at half size and
// doubled), so that the frame's projection says where a point lies in the
// window; its text.
std::string run_on_demo_level_window(const std::function<std::string(const std::string&)>& body)
{
    xvfb_server server;
    if (std::string missing = find_why_windows_cannot_be_dumped(server.started()); !missing.empty())
        return "skip: " + missing;
    temporary_folder       home;
    const std::string      folder = home.path();
    started_program_result result = run_in_started_program(
        demo_level_arguments, home.path(),
        [&body, folder] {
            // Input sampling stays on: it counts the real ticks that the
            // camera's shaking follows.
            start_game_shell_until_the_game();
            get_screen_globals()->flags |= screen_full_resolution;
            const std::string text = body(folder);
            enable_input_sampling(false);
            return text;
        },
        [] { set_started_program_video_driver("x11"); }, 240000);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.body_result;
}

// ---- The fence ----

const connector_data* find_fence()
{
    for (int16_t index = 0; index < maximum_connectors; index++)
        if (const connector_data* connector = get_connector(index))
            return connector;
    return nullptr;
}

// Where a link's rails meet its post.
world_point3d find_rail_point(const connector_link& link, int16_t height)
{
    const object_data* post = get_object_with_identifier(link.object, link.object_identifier);
    world_point3d      point = post->position;
    point.z += (int32_t{post->bottom} + post->top) * height >> 8;
    return point;
}

bool fence_keeps_link(const connector_data* fence, const connector_link& link)
{
    for (int16_t k = 0; k < fence->link_count; k++)
        if (fence->links[k].object == link.object &&
            fence->links[k].object_identifier == link.object_identifier)
            return true;
    return false;
}

// The sparks, dust and smoke of the bombs gone: they fly past whatever
// stands near them and would change the picture there.
void delete_local_effects()
{
    for (int16_t index = 0; index < maximum_local_projectile_groups; index++)
        delete_local_projectile_group(index);
}

bool mesh_effects_run()
{
    for (int16_t index = 0; index < maximum_mesh_effects; index++)
        if (get_mesh_effect(index))
            return true;
    return false;
}

// The fence by the bombs, seen from the south as the game starts and again,
// from the same place, once the bombs' chain has felled its post and its
// waves are over: two pieces fewer are drawn, and the window's picture changed
// along both rails at the fallen post and not along the standing ones.
TEST(FenceProgram, TheWindowChangesWhereTheFallenPostsRailsStood)
{
    const std::string report = run_on_demo_level_window([](const std::string& folder) {
        const connector_data* fence = find_fence();
        if (!fence || fence->link_count != 5)
            return std::string("no fence of five posts");
        const connector_definition* definition = get_connector_definition(fence->definition);
        const int16_t               height = definition->height;
        const effect_bitmaps        pieces =
            find_effect_bitmaps(definition->collection, {definition->piece_sequence}, 1);
        const std::vector<connector_link> links(fence->links, fence->links + fence->link_count);
        std::vector<world_point3d>        rails;
        for (const connector_link& link : links)
            rails.push_back(find_rail_point(link, height));
        look_north_at({(rails.front().x + rails.back().x) / 2, rails.front().y});
        // No rain: drops falling past the standing rails between the two
        // pictures would change them too.
        set_particle_system_multiplier(0);
        // The bombs' chain may have begun in the game's first turn.
        if (!wait_for_still_camera())
            return std::string("shaking");
        delete_local_effects();
        const still_frame before = take_still_frame(folder, pieces);
        std::string       text = "posts 5";
        if (!run_ticks_until([fence] { return fence->link_count < 5 && !mesh_effects_run(); }, 3000))
            return text + ", the post stands";
        text += std::string(", then ") + std::to_string(fence->link_count);
        if (!wait_for_still_camera())
            return text + ", shaking";
        delete_local_effects();
        const still_frame after = take_still_frame(folder, pieces);
        text += ", pieces " + std::to_string(before.quads / 2) + " then " +
                std::to_string(after.quads / 2);
        std::vector<world_point3d> fallen, standing;
        for (size_t n = 0; n + 1 < links.size(); n++)
            add_line_points(rails[n], rails[n + 1],
                            fence_keeps_link(fence, links[n]) && fence_keeps_link(fence, links[n + 1])
                                ? &standing
                                : &fallen);
        return text + "\nfallen rails " + count_changes_at(before.picture, after.picture, fallen) +
               "\nstanding rails " + count_changes_at(before.picture, after.picture, standing);
    });
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report;
    const std::vector<std::string> lines = split_lines(report + "\n");
    ASSERT_EQ(lines.size(), 3u) << report;
    // One piece a segment: the two at the fallen post are gone.
    EXPECT_EQ(lines[0], "posts 5, then 4, pieces 4 then 2");
    // Both fallen rails are in the window (30 points) and every point of
    // them changed; the standing rails show where they were.
    EXPECT_EQ(lines[1], "fallen rails 30/30");
    int32_t changed = -1, seen = -1;
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "standing rails %d/%d", &changed, &seen), 2) << report;
    EXPECT_EQ(seen, 30);
    // Along the standing rails the picture stays, but for what else moved
    // there in the meantime (units, scorched ground): a third at most.
    EXPECT_LE(changed, 10) << report;
}

// ---- The waves and the staff's bolts ----

// The swordsman nearest to the staff lying on the ground is ordered to pick
// it up, or, once army 0 has none left, its nearest unit; false when none
// is.
bool order_staff_picked_up()
{
    const int16_t item = find_staff_item();
    if (item == -1)
        return false;
    std::vector<int16_t> units = find_army_0_units_by_distance(get_object(item)->position, demo_melee_class);
    if (units.empty())
        units = find_army_0_units_by_distance(get_object(item)->position, -1);
    if (units.empty())
        return false;
    const pick_up_command_data order = {{0, 0}, item, get_object(item)->identifier};
    issue_pick_up_command(-1, &order, 1, &units.front());
    return true;
}

// The unit holding the staff; -1 none.
int16_t find_staff_holder()
{
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
        if (const monster_data* monster = get_monster(unit); monster && monster->held_artifact != -1)
            return unit;
    return -1;
}

// Whether a unit is on its way to pick the staff up.
bool staff_is_sought()
{
    const int16_t item = find_staff_item();
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
        if (const monster_data* monster = get_monster(unit);
            monster && item != -1 && monster->pick_up_object == item)
            return true;
    return false;
}

// A unit of another team than the unit's; -1 none.
int16_t find_enemy_of(int16_t unit)
{
    for (int16_t other = 0; other < get_monster_slot_count(); other++)
        if (const monster_data* monster = get_monster(other);
            monster && monster->team != get_monster(unit)->team)
            return other;
    return -1;
}

// A bolt whose head has run at least the distance from its start; null
// when none has.
const lightning_data* find_bolt_under_way(int32_t distance)
{
    for (int16_t index = 0; index < maximum_lightning_bolts; index++) {
        const lightning_data* bolt = get_lightning(index);
        if (!bolt)
            continue;
        const int64_t dx = bolt->head.x - bolt->start.x, dy = bolt->head.y - bolt->start.y;
        if (dx * dx + dy * dy >= int64_t{distance} * distance)
            return bolt;
    }
    return nullptr;
}

bool any_bolt_lives()
{
    for (int16_t index = 0; index < maximum_lightning_bolts; index++)
        if (get_lightning(index))
            return true;
    return false;
}

// Points of the bolt's curve from its start up to its head, which its
// strands follow within their jitter.
std::vector<world_point3d> find_bolt_path(const lightning_data* bolt)
{
    std::vector<world_point3d> path;
    for (int32_t f = 8; f < 256; f += 8) {
        world_point3d point;
        get_lightning_curve_point(bolt, f, &point);
        const int64_t from_start = int64_t{point.x - bolt->start.x} * (point.x - bolt->start.x) +
                                   int64_t{point.y - bolt->start.y} * (point.y - bolt->start.y);
        const int64_t head = int64_t{bolt->head.x - bolt->start.x} * (bolt->head.x - bolt->start.x) +
                             int64_t{bolt->head.y - bolt->start.y} * (bolt->head.y - bolt->start.y);
        if (from_start >= head)
            break;
        path.push_back(point);
    }
    return path;
}

// The level as it starts: the bombs' shock waves are drawn as rings, and
// none once they are over. Then the swordsman nearest to the staff is
// ordered to pick it up; once a bolt its holder called is under way, two
// frames drawn with the world held still differ along the bolt's path,
// where its strands flicker, and hardly anywhere else; once the bolt is
// gone, none of its strands is drawn.
TEST(LightningProgram, TheWavesRingsAndAStaffsFlickeringBoltAreDrawnInTheWindow)
{
    const std::string report = run_on_demo_level_window([](const std::string& folder) {
        if (!run_ticks_until(mesh_effects_run, 600))
            return std::string("no wave");
        const mesh_effect_data* wave = nullptr;
        for (int16_t index = 0; index < maximum_mesh_effects && !wave; index++)
            wave = get_mesh_effect(index);
        const mesh_effect_definition* shock = get_mesh_effect_definition(wave->definition);
        const effect_bitmaps ring = find_effect_bitmaps(shock->collection_index, {shock->ring_sequence}, 2);
        const world_point2d wave_centre = {wave->centre_x * 512, wave->centre_y * 512};
        look_north_at(wave_centre);
        const int32_t rings = take_still_frame(folder, ring).quads;
        if (!run_ticks_until([] { return !mesh_effects_run(); }, 3000))
            return std::string("the waves run on");
        look_north_at(wave_centre);
        const int32_t calm = take_still_frame(folder, ring).quads;
        std::string text = "rings " + std::string(rings > 0 ? "drawn" : "missing") + ", then " +
                           std::to_string(calm);

        // The order is given again to the next swordsman when the one sent
        // fell on the way (an order takes effect a few ticks after it was
        // given).
        int32_t since_order = 30;
        if (!run_ticks_until(
                [&since_order] {
                    if (find_staff_holder() != -1)
                        return true;
                    if (++since_order > 30 && !staff_is_sought() && order_staff_picked_up())
                        since_order = 0;
                    return false;
                },
                6000))
            return text + ", the staff lies";
        // Its holder calls a bolt on an enemy 2048 away (the battle's own
        // bolts fly at whatever distance its enemies come, often a step),
        // again after a while when no bolt came of it (the holder was busy
        // with another attack). A holder that fell drops the staff: the
        // next one is sent for it.
        const lightning_data* bolt = nullptr;
        int32_t               since_shot = 30;
        if (!run_ticks_until(
                [&bolt, &since_shot, &since_order] {
                    if ((bolt = find_bolt_under_way(1024)) != nullptr)
                        return true;
                    const int16_t holder = find_staff_holder();
                    if (holder == -1 && ++since_order > 30 && !staff_is_sought() &&
                        order_staff_picked_up())
                        since_order = 0;
                    const int16_t enemy = holder == -1 ? int16_t{-1} : find_enemy_of(holder);
                    if (++since_shot > 30 && enemy != -1 && !any_bolt_lives()) {
                        const world_point3d at = get_object(get_monster(holder)->object)->position;
                        move_unit_body(enemy, {at.x + 2048, at.y, at.z});
                        set_monster_target(holder, enemy, target_mode_forced);
                        fire_held_artifact(holder);
                        since_shot = 0;
                    }
                    return false;
                },
                3000))
            return text + ", no bolt (holder " + std::to_string(find_staff_holder()) + ")";
        const lightning_system_definition* system = get_lightning_system_definition(bolt->system);
        const effect_bitmaps               strands = find_effect_bitmaps(
            system->collection_index, {system->bolt_sequence, system->branch_sequence}, 1);
        const world_point2d middle = {(bolt->start.x + bolt->head.x) / 2,
                                      (bolt->start.y + bolt->head.y) / 2};
        look_north_at(middle);
        if (!wait_for_still_camera())
            return text + ", shaking";
        const still_frame first = take_still_frame(folder, strands);
        const still_frame second = take_still_frame(folder, strands);
        text += "\nbolt " + count_changes_at(first.picture, second.picture, find_bolt_path(bolt)) +
                "\nwindow " + std::to_string(count_changed_per_mille(first.picture, second.picture));
        if (!run_ticks_until([] { return !any_bolt_lives(); }, 600))
            return text + "\nthe bolt lives on";
        look_north_at(middle);
        if (!wait_for_still_camera())
            return text + "\nshaking";
        const int32_t gone = take_still_frame(folder, strands).quads;
        return text + "\nstrands " + (second.quads > 0 ? "drawn" : "missing") + ", then " +
               std::to_string(gone);
    });
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report;
    const std::vector<std::string> lines = split_lines(report + "\n");
    ASSERT_EQ(lines.size(), 4u) << report;
    EXPECT_EQ(lines[0], "rings drawn, then 0");
    // The strands wander about the path by their jitter (some 10 pixels
    // here): at least half of its points show a change within two pixels;
    // the rest of the window hardly any.
    int32_t changed = -1, seen = -1, window = -1;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "bolt %d/%d", &changed, &seen), 2) << report;
    EXPECT_GE(seen, 5) << report;
    EXPECT_GE(changed * 2, seen) << report;
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "window %d", &window), 1) << report;
    EXPECT_GE(window, 0) << report;
    EXPECT_LE(window, 20) << report;
    EXPECT_EQ(lines[3], "strands drawn, then 0");
}

} // namespace
