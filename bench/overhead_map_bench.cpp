// The two overlays drawn in every frame of a game, at 1024 × 768 in the
// 16-bit (1) and 32-bit (2) formats: one overhead-map refresh and draw (a
// 384 × 384 explored-only picture at its full size, 400 unit blips, 200
// drawn points) and one message-overlay frame (six lines with player boxes,
// the prompt bar and a caption). Each reports its ratio to a memcpy of the
// pixels it covers.
#include <benchmark/benchmark.h>

#include <vector>

#include "collection_writer.h"
#include "demo_installation.h"
#include "idle_army.h"
#include "memcpy_timing.h"
#include "interface/overhead_map_opening.h"
#include "interface/interface.h"
#include "interface/interface_messages.h"
#include "interface/overhead_map.h"
#include "render/fonts.h"
#include "render/observer.h"
#include "render/render.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"
#include "units/monster_commands.h"
#include "units/monster_visibility.h"

namespace {

// Times two post-render callbacks, each fetched by its priority number and called directly on an
// off-screen bitmap instead of through a whole rendered frame. Both benchmarks first go through
// one shared setup, which builds the game state a single time and then switches the pixel format
// on each call. They then add their own content, time the draw and divide the seconds by those of
// a memcpy. The setup has to come first, because the benchmarks write to the game data, map and
// messages it prepares.
constexpr int16_t frame_width = 1024;
constexpr int16_t frame_height = 768;
constexpr int16_t picture_side = 384;
constexpr tag     picture_collection = 'ov38';

void register_game_modules()
{
    idle_units::initialize_army_modules();
    register_fonts();
    initialize_interface();
}

// A 384 × 384 picture of 40 colours, as the map's overhead collection.
int16_t load_overhead_picture()
{
    written_collection collection = {};
    // The largest n, 39, gives 59904 in the first component and 42752 in the second, so both stay
    // within 16 bits.
    for (uint16_t n = 0; n < 40; n++)
        collection.colors.push_back({uint16_t(n * 0x600), uint16_t(0x8000 + n * 0x100), 0x2000, 0});
    written_bitmap picture = {"map", picture_side, picture_side, 4, 0, false, {}};
    // The indices run from 1 to 30, so they never use 0 and stay inside the 40 colours. For n =
    // 400 the sum is 57 + 1 = 58, its remainder by 30 is 28, and the pixel is 29.
    for (int32_t n = 0; n < picture_side * picture_side; n++)
        picture.pixels.push_back(uint32_t(1 + (n / 7 + n / picture_side) % 30));
    collection.bitmaps = {picture};
    collection.instances = {{0, 0, 0, 0, 0, 0}};
    collection.sequences = {single_frame_sequence("map", 0)};
    const std::vector<uint8_t> bytes = write_collection(collection);
    int32_t index = create_local_tag_with_id('.256', "overhead bench", 4, picture_collection);
    if (index == -1 ||
        !tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()))
        return -1;
    return load_collection(picture_collection);
}

// Kept at namespace scope because the mesh is set up with pointers to its header and into its
// arrays, which must stay valid across all benchmark runs.
idle_units::idle_army army;

// The installation's interface and fonts, 400 idle units on a 128-cell map
// and its overhead picture, once per program; the pixel format changes.
bool start_overlays(int16_t format)
{
    // 0 means not tried, -1 tried without success, 1 ready. The library may call a benchmark
    // function several times while it settles on an iteration count, so the result has to outlast
    // a call.
    static int32_t started = 0;
    if (started == 0) {
        // Set before the first step that can fail, so an early return leaves -1 behind and later
        // calls give up at once instead of repeating half of the setup.
        started = -1;
        if (!get_installation().ready || !start_map_modules(register_game_modules))
            return false;
        begin_map_definitions();
        initialize_fonts_for_new_map();
        if (!initialize_interface_for_new_map('stin'))
            return false;
        initialize_world_math();
        initialize_observer();
        initialize_overhead_map();
        initialize_interface_messages();
        idle_units::lay_flat_map(&army);
        // The header is changed after the flat map is laid and before the mesh is set from it.
        army.header.mesh_flags = 0x00080000 | 0x08000000; // explored only, at full size
        army.header.overhead_map_collection_index = load_overhead_picture();
        set_mesh_for_writing(&army.header, army.cells.data(), army.lod.data());
        idle_units::place_army(&army);
        initialize_visibility_for_new_map();
        initialize_interface_messages_for_new_map();
        started = 1;
    }
    if (started != 1)
        return false;
    // Runs on every call, so the picture is prepared again after each change of format.
    set_shapes_screen_format(format);
    preprocess_overhead_map();
    return get_overhead_map_picture() != nullptr;
}

// Returns the first callback with this priority, or null when none has it.
post_render_procedure find_overlay(int16_t priority)
{
    int16_t                     count = 0;
    const post_render_callback* callbacks = get_post_render_callbacks(&count);
    for (int16_t n = 0; n < count; n++)
        if (callbacks[n].priority == priority)
            return callbacks[n].procedure;
    return nullptr;
}

int32_t bytes_per_pixel(int16_t format)
{
    return format == pixel_format_32 ? 4 : 2;
}

} // namespace

static void BM_OverheadMapRefreshAndDraw(benchmark::State& state)
{
    const int16_t format = static_cast<int16_t>(state.range(0));
    const bool            started = start_overlays(format);
    post_render_procedure draw = find_overlay(1);
    if (!started || !draw) {
        state.SkipWithError("the overhead map could not be prepared");
        return;
    }
    open_overhead_map_fully();
    std::vector<overhead_map_point> points;
    // Both coordinates must fit a byte: with 200 points x ends at 209, and y lies between 40 and
    // 239. Every 19th point has y = 0 instead, the first at n = 18.
    for (int n = 0; n < maximum_overhead_map_drawing; n++)
        points.push_back({uint8_t(10 + n), uint8_t(n % 19 == 18 ? 0 : 40 + (n * 7) % 200)});
    add_overhead_map_drawing(0, maximum_overhead_map_drawing, points.data());
    bitmap_data* frame = new_bitmap(frame_width, frame_height,
                                    int16_t(frame_width * bytes_per_pixel(format)), format, 0);
    render_view view = {};
    view.destination = frame;
    // Every draw refreshes: 16 real ticks pass between two.
    const double seconds = seconds_per_iteration(state, [&](int64_t) {
        current_game_data->real_ticks += 16;
        draw(&view);
    });
    // The yardstick is the picture's area, not the frame's: 384 × 384 pixels are 294912 bytes in
    // 16 bits and 589824 in 32.
    state.counters["memcpy_ratio"] =
        seconds / seconds_per_memcpy(size_t(picture_side) * picture_side * size_t(bytes_per_pixel(format)), 500);
    dispose_bitmap(frame);
}
BENCHMARK(BM_OverheadMapRefreshAndDraw)->Arg(pixel_format_16_565)->Arg(pixel_format_32)->Unit(benchmark::kMicrosecond);

static void BM_MessageOverlayFrame(benchmark::State& state)
{
    const int16_t format = static_cast<int16_t>(state.range(0));
    start_overlays(format);
    post_render_procedure draw = find_overlay(2);
    if (!draw) {
        state.SkipWithError("the message overlay could not be started");
        return;
    }
    // The loop leaves this clock alone, unlike the map benchmark's, which moves it on before each
    // draw.
    current_game_data->real_ticks = 1000;
    for (int16_t line = 0; line < 6; line++)
        post_player_message(0, "The armies meet by the pond: hold the line at the ford.");
    set_prompt("Prompt title", "prompt text");
    show_caption("Caption title", "subtitle", 1000000);
    bitmap_data* frame = new_bitmap(frame_width, frame_height,
                                    int16_t(frame_width * bytes_per_pixel(format)), format, 0);
    render_view view = {};
    view.destination = frame;
    const double seconds = seconds_per_iteration(state, [&](int64_t) { draw(&view); });
    // The six lines, the prompt bar and the caption's box.
    const size_t covered = size_t(frame_width) * (6 * 22 + 30 + 22) * size_t(bytes_per_pixel(format));
    // The covered area is 184 full-width rows (132 + 30 + 22), or 376832 bytes in 16 bits and
    // 753664 in 32.
    state.counters["memcpy_ratio"] = seconds / seconds_per_memcpy(covered, 500);
    dispose_bitmap(frame);
}
BENCHMARK(BM_MessageOverlayFrame)->Arg(pixel_format_16_565)->Arg(pixel_format_32)->Unit(benchmark::kMicrosecond);
