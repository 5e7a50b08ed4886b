// The overhead map on fixture pictures: the slots its preparation takes and
// how it repaints their pixels, pictures it refuses, the explored-only
// window, opening and closing over snapshots, the conversions between world
// points and pixels (64-bit on wide maps), target points, strokes and the
// drawing, the drawing commands through the real command handler, and the
// frame drawn through the registered procedure.
#include "interface/overhead_map.h"

#include "battle_players.h"
#include "overhead_map_opening.h"
#include "base/world_math.h"
#include "game/command_queues.h"
#include "game/commands.h"
#include "game/flags.h"
#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/vosk.h"
#include "interface/interface_messages.h"
#include "interface/status_panel.h"
#include "render/render.h"
#include "shapes/collections.h"
#include "render/drawing_primitives.h"
#include "render/observer.h"
#include "shapes/shapes_fixture.h"
#include "support/demo_installation.h"
#include "support/drawing_bitmaps.h"
#include "support/game_modules.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/string_lists.h"
#include "units/command_execution.h"
#include "units/monster_commands.h"
#include "units/monster_visibility.h"
#include "units/monsters.h"
#include "units/units_fixture.h"
#include "world/mesh.h"
#include "world/objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tag_tests {
namespace {

post_render_procedure overhead_procedure()
{
    int16_t                     count = 0;
    const post_render_callback* callbacks = get_post_render_callbacks(&count);
    for (int16_t n = 0; n < count; n++)
        if (callbacks[n].priority == 1)
            return callbacks[n].procedure;
    return nullptr;
}

// A picture of width × height, every pixel index fill.
written_bitmap plain_picture(int16_t width, int16_t height, uint32_t fill)
{
    return {"map", width, height, 4, 0, false,
            std::vector<uint32_t>(size_t(width) * size_t(height), fill)};
}

std::vector<rgb_color> grey_palette(int32_t count)
{
    std::vector<rgb_color> colors;
    for (int32_t n = 0; n < count; n++)
        colors.push_back({uint16_t(n * 0x100), uint16_t(n * 0x100), uint16_t(n * 0x100), 0});
    return colors;
}

// Start-up of the modules the map draws with, once per test program.
void start_overhead_map_once()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    initialize_world_math();
    initialize_observer();
    initialize_overhead_map();
    initialize_interface_messages();
}

class OverheadMap : public shapes_tests::ShapesTest
{
  protected:
    void SetUp() override
    {
        ShapesTest::SetUp();
        start_game_modules();
        // The demo installation's dialog art colours the message entry line.
        for (const std::string file : {"international small install", "large install"})
            folder.write_file("data/tags/" + file,
                              read_file(get_demo_installation() + "/tags/" + file));
        ASSERT_TRUE(open_tag_files(-1));
        register_string_definitions();
        begin_string_definitions();
        start_overhead_map_once();
        current_game_data->game_mode = game_mode_single_player;
        current_game_data->game_flags = 0;
        current_game_data->game_time = 0;
        current_game_data->real_ticks = 1000;
        players.build();
        initialize_interface_messages_for_new_map();
        while (dequeue_outgoing_command()) {
        }
    }

    void TearDown() override
    {
        dispose_overhead_map_for_map();
        set_mesh_for_writing(nullptr, nullptr, nullptr);
        dispose_interface_messages_for_map();
        players.dispose();
        set_command_interface_procedures(nullptr);
        dispose_string_definitions();
        ShapesTest::TearDown();
    }

    // Makes the picture the overhead map of a map of blocks × blocks blocks
    // and prepares it.
    void prepare(const written_bitmap& picture, const std::vector<rgb_color>& colors,
                 uint32_t mesh_flags = 0, int16_t blocks = 2)
    {
        written_collection collection = {};
        collection.colors = colors;
        collection.bitmaps = {picture};
        collection.instances = {{0, 0, 0, 0, 0, 0}};
        collection.sequences = {single_frame_sequence("map", 0)};
        static int32_t serial = 0;
        const tag      tag_id = static_cast<tag>('ov00' + serial++);
        add_collection(tag_id, collection);
        header = {};
        header.width_blocks = header.height_blocks = blocks;
        header.mesh_flags = mesh_flags;
        header.overhead_map_collection_index = load_collection(tag_id);
        set_mesh_for_writing(&header, nullptr, nullptr);
        preprocess_overhead_map();
    }

    static std::string last_message()
    {
        message_history_entry history[message_history_length];
        int16_t               count = 0;
        get_message_history(history, &count);
        return count ? history[count - 1].text : "";
    }

    static std::vector<uint8_t> slots(int16_t mode)
    {
        uint8_t       list[maximum_overhead_map_slots] = {};
        const int16_t count = get_overhead_map_slots(mode, list);
        return std::vector<uint8_t>(list, list + count);
    }

    // A snapshot with the mouse at (x, y) and the actions.
    static input_snapshot snapshot_at(int16_t x, int16_t y, std::vector<int16_t> actions = {})
    {
        input_snapshot snapshot = {};
        snapshot.mouse_x = x;
        snapshot.mouse_y = y;
        snapshot.typed_character = -1;
        snapshot.key_code = -1;
        for (int16_t action : actions)
            set_action_flag(&snapshot, action);
        return snapshot;
    }

    // Opens the map fully and draws a frame of 640 × 480 so that it has its
    // place on the screen.
    void open_and_draw()
    {
        open_overhead_map_fully();
        frame = make_bitmap(640, 480, pixel_format_32);
        render_view view = {};
        view.destination = frame.get();
        overhead_procedure()(&view);
    }

    mesh_header    header = {};
    battle_players players;
    owned_bitmap   frame;
};

// Indexes 1 to 5 used 100, 80, 40, 30 and 6 times of a 32-entry table: the
// six lowest unused indexes become the slots and nothing is repainted; in
// team colours the three teams take seven.
TEST_F(OverheadMap, UnusedIndexesBecomeTheSlots)
{
    written_bitmap picture = plain_picture(16, 16, 1);
    const int      counts[] = {100, 80, 40, 30, 6};
    size_t         at = 0;
    for (uint32_t index = 1; index <= 5; index++)
        for (int n = 0; n < counts[index - 1]; n++)
            picture.pixels[at++] = index;
    prepare(picture, grey_palette(32));
    EXPECT_EQ(slots(0), (std::vector<uint8_t>{6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(slots(1), (std::vector<uint8_t>{6, 7, 8, 9, 10, 11, 12}));
    const uint8_t* pixels = get_overhead_map_source_pixels(0);
    ASSERT_NE(pixels, nullptr);
    for (size_t n = 0; n < picture.pixels.size(); n++)
        EXPECT_EQ(pixels[n], picture.pixels[n]);
}

// Every index of a 256-entry table used once (index 1 twice, 0 never): the
// six least used are 2 to 7; their pixels take the nearest other colour by
// 2 dr² + 5 dg² + db² of the components shifted right by 4. Index 2 is
// green (0x1000, 0x8000, 0x1000): index 9, 0x1000 less green, costs
// 5 × 256² = 327680, index 10, 0x2000 more red, 2 × 512² = 524288. The
// others are magenta like index 1, the nearest (first) of them.
TEST_F(OverheadMap, TakenIndexesAreRepaintedWithTheNearestOtherColour)
{
    std::vector<rgb_color> colors(256, rgb_color{0xffff, 0, 0xffff, 0});
    colors[0] = rgb_black;
    colors[2] = {0x1000, 0x8000, 0x1000, 0};
    colors[9] = {0x1000, 0x7000, 0x1000, 0};
    colors[10] = {0x3000, 0x8000, 0x1000, 0};
    written_bitmap picture = plain_picture(16, 16, 1);
    for (uint32_t index = 2; index < 256; index++)
        picture.pixels[index] = index;
    prepare(picture, colors);
    EXPECT_EQ(slots(0), (std::vector<uint8_t>{2, 3, 4, 5, 6, 7}));
    const uint8_t* pixels = get_overhead_map_source_pixels(0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[2], 9);
    for (size_t n = 3; n <= 7; n++)
        EXPECT_EQ(pixels[n], 1) << n;
    EXPECT_EQ(pixels[8], 8);
    EXPECT_EQ(pixels[255], 255);
}

TEST_F(OverheadMap, UnusablePicturesLeaveTheMapInvalidAndSaySo)
{
    const struct
    {
        const char* name;
        int16_t     width, height;
        int32_t     colors;
        bool        valid;
    } cases[] = {
        {"385 pixels wide", 385, 16, 32, false},
        {"385 pixels high", 16, 385, 32, false},
        {"1 x 1", 1, 1, 32, false},
        {"384 x 384", 384, 384, 32, true},
        {"a colour table of one entry", 16, 16, 1, true},
    };
    for (const auto& test : cases) {
        initialize_interface_messages_for_new_map();
        prepare(plain_picture(test.width, test.height, 0), grey_palette(test.colors));
        EXPECT_EQ(get_overhead_map_picture() != nullptr, test.valid) << test.name;
        EXPECT_EQ(last_message(), test.valid ? "" : "### overhead map preprocessing failed")
            << test.name;
    }
    initialize_interface_messages_for_new_map();
    set_mesh_for_writing(nullptr, nullptr, nullptr);
    preprocess_overhead_map();
    EXPECT_EQ(get_overhead_map_picture(), nullptr);
    EXPECT_EQ(last_message(), "### overhead map preprocessing failed");
    input_snapshot press = snapshot_at(600, 20, {left_button_action, left_press_action});
    EXPECT_FALSE(handle_overhead_map_click(&press));
}

TEST_F(OverheadMap, ExploredOnlyMapsShowAWindowOfTheMaximumSize)
{
    const struct
    {
        uint32_t flags;
        int16_t  width, height;
    } cases[] = {{0, 200, 150}, {0x80000, 128, 128}, {0x80000 | 0x08000000, 200, 150}};
    for (const auto& test : cases) {
        prepare(plain_picture(200, 150, 1), grey_palette(32), test.flags);
        const bitmap_data* picture = get_overhead_map_picture();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, test.width) << test.flags;
        EXPECT_EQ(picture->height, test.height) << test.flags;
    }
}

// Every snapshot steps the fade; a reversal mirrors the step.
TEST_F(OverheadMap, OpeningAndClosingStepWithTheSnapshots)
{
    prepare(plain_picture(64, 64, 1), grey_palette(32));
    input_snapshot idle = snapshot_at(0, 0);
    auto           steps = [&](int n) {
        for (int k = 0; k < n; k++)
            handle_overhead_map_click(&idle);
        return get_overhead_map_state();
    };
    const struct
    {
        const char* name;
        bool        open;
        int         snapshots;
        int16_t     state;
    } script[] = {
        {"opening starts", true, 6, overhead_map_opening},
        {"closing at step 6 continues from 8", false, 6, overhead_map_closing},
        {"step 14", false, 0, overhead_map_closing},
        {"above 14 it is closed", false, 1, overhead_map_closed},
        {"opening again", true, 14, overhead_map_opening},
        {"open above 14", true, 1, overhead_map_open},
        {"open stays open", true, 30, overhead_map_open},
        {"closing from open", false, 15, overhead_map_closed},
    };
    for (const auto& step : script) {
        set_overhead_map_open(step.open);
        EXPECT_EQ(steps(step.snapshots), step.state) << step.name;
    }
    EXPECT_FALSE(overhead_map_is_open());
    press_overhead_map_button(1);
    steps(15);
    EXPECT_TRUE(overhead_map_is_open());
    press_overhead_map_button(1); // only opens
    EXPECT_EQ(get_overhead_map_state(), overhead_map_open);
    set_drawing_tool(true);
    press_overhead_map_button(0); // toggles: closing turns the tool off first
    EXPECT_EQ(get_overhead_map_state(), overhead_map_closing);
    press_overhead_map_button(2);
    EXPECT_EQ(get_overhead_map_state(), overhead_map_closing);
    press_overhead_map_button(0);
    EXPECT_EQ(get_overhead_map_state(), overhead_map_opening);
    while (dequeue_outgoing_command()) {
    }
    set_overhead_map_open(false); // the tool is already off: nothing sent
    EXPECT_EQ(dequeue_outgoing_command(), nullptr);
}

// A 20000-cell map is 10240000 units wide: 32-bit products of a 384-pixel
// picture would overflow.
TEST_F(OverheadMap, ConversionsFollowTheFormulasOnWideMaps)
{
    const struct
    {
        int32_t width, height, world_width, world_height;
        int32_t x, y;             // a pixel
        int32_t world_x, world_y; // W - x × W / width - 1, y × H / height
    } cases[] = {
        {128, 128, 32768, 32768, 0, 0, 32767, 0},
        {128, 128, 32768, 32768, 64, 32, 16383, 8192},
        {384, 384, 10240000, 10240000, 383, 383, 26666, 10213333},
        {384, 100, 10240000, 5120, 200, 99, 4906666, 5068},
    };
    for (const auto& test : cases) {
        const world_point2d point = overhead_pixel_to_world(
            test.x, test.y, test.width, test.height, test.world_width, test.world_height);
        EXPECT_EQ(point.x, test.world_x);
        EXPECT_EQ(point.y, test.world_y);
        // And back: the pixel of the point is (width - 1) - (width - 1) X / W
        // and (height - 1) Y / H.
        const point2d pixel = world_to_overhead_pixel(&point, test.width, test.height,
                                                      test.world_width, test.world_height);
        EXPECT_EQ(pixel.x, test.width - 1 -
                               int64_t{test.width - 1} * test.world_x / test.world_width);
        EXPECT_EQ(pixel.y, int64_t{test.height - 1} * test.world_y / test.world_height);
        EXPECT_GE(pixel.x, 0);
        EXPECT_LT(pixel.x, test.width);
    }
}

TEST_F(OverheadMap, ARightClickMakesATargetTheNextSnapshotClears)
{
    prepare(plain_picture(64, 64, 1), grey_palette(32));
    open_and_draw();
    // The 64-pixel picture at the top right, 5 from the edges.
    const int16_t left = 640 - 64 - 5, top = 5;
    const struct
    {
        const char*          name;
        std::vector<int16_t> actions;
        bool                 target;
    } cases[] = {
        {"right press", {right_button_action, right_press_action}, true},
        {"Super and a left press", {left_button_action, left_press_action, super_action}, true},
        {"right held", {right_button_action}, false},
    };
    for (const auto& test : cases) {
        input_snapshot release = snapshot_at(0, 0);
        handle_overhead_map_click(&release);
        input_snapshot press = snapshot_at(left + 16, top + 32, test.actions);
        EXPECT_FALSE(handle_overhead_map_click(&press)) << test.name;
        world_point2d target = {};
        EXPECT_EQ(get_overhead_map_target(&target), test.target) << test.name;
        if (test.target) {
            EXPECT_EQ(target.x, 32768 - 16 * 32768 / 64 - 1) << test.name;
            EXPECT_EQ(target.y, 32 * 32768 / 64) << test.name;
        }
        handle_overhead_map_click(&release);
        EXPECT_FALSE(get_overhead_map_target(&target)) << test.name;
    }
    // A press that began outside the picture does not act inside it.
    input_snapshot release = snapshot_at(0, 0);
    handle_overhead_map_click(&release);
    input_snapshot outside = snapshot_at(10, 10, {right_button_action, right_press_action});
    handle_overhead_map_click(&outside);
    input_snapshot moved_in = snapshot_at(left + 16, top + 32, {right_button_action, right_press_action});
    handle_overhead_map_click(&moved_in);
    world_point2d target;
    EXPECT_FALSE(get_overhead_map_target(&target));
}

// With explored-only, a clear pixel of the picture is outside it: a press
// there picks nothing.
TEST_F(OverheadMap, AnExploredOnlyMapTakesNoPressOnAClearPixel)
{
    written_bitmap picture = plain_picture(64, 64, 1);
    for (int32_t y = 20; y < 40; y++)
        for (int32_t x = 20; x < 40; x++)
            picture.pixels[size_t(y * 64 + x)] = 0;
    prepare(picture, grey_palette(32), 0x80000);
    open_and_draw();
    const int16_t left = 640 - 64 - 5, top = 5;
    const struct
    {
        int16_t x, y;
        bool    target;
    } cases[] = {{30, 30, false}, {10, 10, true}, {50, 30, true}};
    for (const auto& test : cases) {
        input_snapshot release = snapshot_at(0, 0);
        handle_overhead_map_click(&release);
        input_snapshot press = snapshot_at(static_cast<int16_t>(left + test.x),
                                           static_cast<int16_t>(top + test.y),
                                           {right_button_action, right_press_action});
        handle_overhead_map_click(&press);
        world_point2d target;
        EXPECT_EQ(get_overhead_map_target(&target), test.target) << test.x << ", " << test.y;
    }
}

// The outgoing drawing commands: flags and points.
struct sent_drawing
{
    uint16_t             flags;
    std::vector<uint8_t> points; // x, y pairs
};

std::vector<sent_drawing> take_sent_drawings()
{
    std::vector<sent_drawing> sent;
    while (const command_header* command = dequeue_outgoing_command()) {
        command_reader reader;
        if (!begin_reading_command(&reader, command))
            continue;
        static const byte_swap_code word[] = {_begin_bs_array, 1, _2byte, _end_bs_array};
        uint16_t                    flags = 0;
        overhead_map_point          points[256];
        int16_t                     count = 0;
        static const byte_swap_code none[] = {_begin_bs_array, 1, 2, _end_bs_array};
        if (!read_command_data(&reader, 2, word, &flags) ||
            !read_command_array(&reader, &count, 2, none, points, 256))
            continue;
        sent_drawing drawing = {flags, {}};
        for (int16_t n = 0; n < count; n++) {
            drawing.points.push_back(points[n].x);
            drawing.points.push_back(points[n].y);
        }
        sent.push_back(drawing);
    }
    return sent;
}

TEST_F(OverheadMap, StrokesKeepDistantPointsAndAreSentEndedByZero)
{
    prepare(plain_picture(64, 64, 1), grey_palette(32));
    open_and_draw();
    take_sent_drawings();
    set_drawing_tool(true);
    std::vector<sent_drawing> sent = take_sent_drawings();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].flags, 1);
    EXPECT_TRUE(sent[0].points.empty());

    const int16_t left = 640 - 64 - 5, top = 5;
    auto          drag = [&](int16_t x, int16_t y) {
        input_snapshot held = snapshot_at(static_cast<int16_t>(left + x), static_cast<int16_t>(top + y),
                                          {left_button_action});
        EXPECT_TRUE(handle_overhead_map_click(&held));
    };
    // Small moves in one tick: only the first point and those more than 10
    // pixels on; a tick later 3 pixels are enough.
    for (int16_t x = 10; x <= 40; x++)
        drag(x, 10);
    current_game_data->real_ticks += 1;
    drag(43, 10);
    input_snapshot release = snapshot_at(0, 0);
    handle_overhead_map_click(&release);
    sent = take_sent_drawings();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].flags, 0);
    EXPECT_EQ(sent[0].points,
              (std::vector<uint8_t>{10, 10, 21, 10, 32, 10, 43, 10, 0, 0}));

    // A long stroke goes out in pieces of 19 points and its end, each next
    // piece beginning where the last one ended.
    for (int16_t n = 0; n < 25; n++) {
        current_game_data->real_ticks += 1;
        drag(static_cast<int16_t>(2 + n * 2), static_cast<int16_t>(20 + (n % 2) * 3));
    }
    handle_overhead_map_click(&release);
    sent = take_sent_drawings();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].points.size(), 20u * 2);
    EXPECT_EQ(sent[1].points.size(), (25u - 19u + 1u + 1u) * 2);
    EXPECT_EQ(sent[1].points[0], sent[0].points[18 * 2]);

    clear_overhead_map_drawing(true);
    sent = take_sent_drawings();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].flags, 2);
    overhead_map_point drawing[maximum_overhead_map_drawing];
    EXPECT_EQ(get_overhead_map_drawing(drawing), 0);
}

TEST_F(OverheadMap, TheDrawingKeepsTheLastTwoHundredPoints)
{
    prepare(plain_picture(64, 64, 1), grey_palette(32));
    std::vector<overhead_map_point> points;
    for (int n = 0; n < 1000; n++)
        points.push_back({uint8_t(n % 251 + 1), uint8_t(n / 251 + 1)});
    add_overhead_map_drawing(1, 150, points.data());
    add_overhead_map_drawing(1, 100, points.data() + 150);
    overhead_map_point drawing[maximum_overhead_map_drawing];
    ASSERT_EQ(get_overhead_map_drawing(drawing), 200);
    EXPECT_EQ(drawing[0].x, points[50].x);
    EXPECT_EQ(drawing[199].x, points[249].x);
    add_overhead_map_drawing(1, 1000, points.data());
    ASSERT_EQ(get_overhead_map_drawing(drawing), 200);
    EXPECT_EQ(drawing[0].x, points[800].x);
    EXPECT_EQ(drawing[0].y, points[800].y);
    // Points far outside the 64-pixel picture are drawn within it.
    open_and_draw();
}

// A drawing command as another player sends it: flags and two points.
std::vector<uint8_t> drawing_command(uint16_t flags)
{
    const overhead_map_drawing_command_data data = {flags};
    const overhead_map_point                points[] = {{255, 255}, {0, 0}};
    issue_overhead_map_drawing_command(&data, 2, points);
    const command_header* command = dequeue_outgoing_command();
    const uint8_t*        bytes = reinterpret_cast<const uint8_t*>(command);
    return std::vector<uint8_t>(bytes, bytes + command->size);
}

TEST_F(OverheadMap, DrawingCommandsCountFromTeamMatesOnly)
{
    static const command_interface_procedures table = [] {
        command_interface_procedures procedures = {};
        procedures.add_overhead_map_drawing = add_overhead_map_drawing;
        procedures.press_overhead_map_button = press_overhead_map_button;
        procedures.clear_overhead_map_drawing = clear_overhead_map_drawing;
        return procedures;
    }();
    set_command_interface_procedures(&table);
    current_game_data->game_mode = game_mode_network;
    prepare(plain_picture(64, 64, 1), grey_palette(32));
    const struct
    {
        const char* name;
        uint8_t     sender;
        uint16_t    flags;
        int16_t     points;
        int16_t     state;
    } cases[] = {
        {"the local player itself", 0, 1, 0, overhead_map_closed},
        {"another team", 2, 1, 0, overhead_map_closed},
        {"a team-mate drawing", 1, 0, 2, overhead_map_closed},
        {"a team-mate opening", 1, 1, 4, overhead_map_opening},
        {"a team-mate clearing", 1, 2, 0, overhead_map_opening},
    };
    for (const auto& test : cases) {
        std::vector<uint8_t> bytes = drawing_command(test.flags);
        command_header       header;
        std::memcpy(&header, bytes.data(), sizeof header);
        header.player = test.sender;
        std::memcpy(bytes.data(), &header, sizeof header);
        handle_overhead_map_drawing_command(reinterpret_cast<const command_header*>(bytes.data()), 0);
        overhead_map_point drawing[maximum_overhead_map_drawing];
        EXPECT_EQ(get_overhead_map_drawing(drawing), test.points) << test.name;
        EXPECT_EQ(get_overhead_map_state(), test.state) << test.name;
    }
    EXPECT_TRUE(take_sent_drawings().empty());
}

// The frame: the picture at the top right with its corners cut, clear while
// closed.
TEST_F(OverheadMap, ThePictureIsDrawnAtTheTopRightWithItsCornersCut)
{
    std::vector<rgb_color> colors = grey_palette(32);
    colors[1] = {0xffff, 0xffff, 0xffff, 0};
    prepare(plain_picture(64, 48, 1), colors);
    owned_bitmap closed = make_bitmap(640, 480, pixel_format_32);
    render_view  view = {};
    view.destination = closed.get();
    overhead_procedure()(&view);
    EXPECT_EQ(list_pixels_not(closed.get(), 0), "");

    open_and_draw();
    const int32_t left = 640 - 64 - 5, top = 5;
    auto          drawn = [&](int32_t x, int32_t y) {
        return (read_pixel(frame.get(), left + x, top + y) & 0xFFFFFF) != 0;
    };
    EXPECT_TRUE(drawn(32, 24));
    EXPECT_FALSE(drawn(-1, 24));
    EXPECT_FALSE(drawn(64, 24));
    EXPECT_FALSE(drawn(32, 48));
    // Corners: 4, 2, 1, 1 pixels of the outer rows.
    const int32_t cut[4] = {4, 2, 1, 1};
    for (int32_t row = 0; row < 4; row++) {
        EXPECT_FALSE(drawn(cut[row] - 1, row)) << row;
        EXPECT_TRUE(drawn(cut[row], row) || drawn(cut[row] + 1, row)) << row;
        EXPECT_FALSE(drawn(64 - cut[row], 47 - row)) << row;
    }
}

// Blips on the units fixture's map (32 × 32 cells, 16384 units a side) in
// a network game of type 3: the local player Light leads team 1, team 0 is
// the enemy unless allied. A 64 × 64 picture: a unit at (x, y) is a 2 × 2
// block at column 63 - 63 x / 16384 - 1 and row 63 y / 16384.
class OverheadBlips : public unit_tests::PlacedUnits
{
  protected:
    void SetUp() override
    {
        PlacedUnits::SetUp();
        start_overhead_map_once();
        written_collection collection = {};
        collection.colors = grey_palette(32);
        collection.bitmaps = {plain_picture(64, 64, 1)};
        collection.instances = {{0, 0, 0, 0, 0, 0}};
        collection.sequences = {single_frame_sequence("map", 0)};
        std::vector<uint8_t> bytes = write_collection(collection);
        add_tag('.256', 'ovbl', bytes.data(), bytes.size(), 4);
        header.overhead_map_collection_index = load_collection('ovbl');
    }

    void TearDown() override
    {
        dispose_overhead_map_for_map();
        PlacedUnits::TearDown();
    }

    // The index of the picture's pixel at the unit's blip after a frame.
    uint8_t blip_index(int16_t unit)
    {
        preprocess_overhead_map();
        set_overhead_map_open(true);
        owned_bitmap frame = make_bitmap(640, 480, pixel_format_32);
        render_view  view = {};
        view.destination = frame.get();
        overhead_procedure()(&view);
        const object_data* object = get_object(get_monster(unit)->object);
        const int32_t      column = 63 - 63 * object->position.x / 16384 - 1;
        const int32_t      row = 63 * object->position.y / 16384;
        const bitmap_data* picture = get_overhead_map_picture();
        return *get_pixel_address(picture, static_cast<int16_t>(column), static_cast<int16_t>(row));
    }

    static uint8_t slot_index(int16_t mode, int16_t slot)
    {
        uint8_t slots[maximum_overhead_map_slots] = {};
        get_overhead_map_slots(mode, slots);
        return slots[slot];
    }
};

// Cases differ from an own unit of the local team in a network game.
struct blip_case
{
    const char* name;
    int16_t     palette = 1; // 1 the local team's, 0 the enemy's
    int16_t     game_mode = game_mode_network;
    uint32_t    game_flags = 0;
    bool        allied = false;
    uint32_t    object_flags = 0;
    uint8_t     transfer_mode = 0;
    int16_t     seen = -1;    // under game flag 4: 1 its cell seen, 0 not
    bool        observer = false; // no local player
    int16_t     game_type = 3;
    uint16_t    status = 0;   // monster flags2
    bool        eliminated = false; // the local team
    int16_t     mode = 0, slot = 4; // -1: no blip
};

TEST_F(OverheadBlips, UnitsTakeTheSlotsOfTheirRelation)
{
    const blip_case cases[] = {
        {.name = "own"},
        {.name = "allied", .palette = 0, .allied = true, .slot = 1},
        {.name = "enemy unseen", .palette = 0, .slot = -1},
        {.name = "enemy shown", .palette = 0, .game_flags = 0x4000, .slot = 5},
        {.name = "enemy submerged", .palette = 0, .game_flags = 0x4000, .object_flags = 0x80, .slot = -1},
        {.name = "enemy flagged 0x8000000", .palette = 0, .game_flags = 0x4000,
         .object_flags = 0x08000000, .slot = -1},
        {.name = "enemy fading", .palette = 0, .game_flags = 0x4000, .transfer_mode = 6, .slot = -1},
        {.name = "enemy in a replay", .palette = 0, .game_mode = game_mode_replay, .mode = 1, .slot = 4 + 0},
        {.name = "own in a replay", .game_mode = game_mode_replay, .mode = 1, .slot = 4 + 1},
        // Game flag 4: an enemy is shown only where the local team sees;
        // the team's own and allied units always.
        {.name = "enemy in sight", .palette = 0, .game_flags = 0x4004, .seen = 1, .slot = 5},
        {.name = "enemy out of sight", .palette = 0, .game_flags = 0x4004, .seen = 0, .slot = -1},
        {.name = "own out of sight", .game_flags = 0x4004, .seen = 0, .slot = 4},
        {.name = "allied out of sight", .palette = 0, .game_flags = 0x4004, .allied = true,
         .seen = 0, .slot = 1},
        // An observer sees every team in its colour; in game type 12 the
        // units marked 0x2000 in neutral's.
        {.name = "observer", .palette = 0, .observer = true, .mode = 1, .slot = 4 + 0},
        {.name = "observer of type 12", .palette = 0, .observer = true, .game_type = 12,
         .status = 0x2000, .mode = 1, .slot = 2},
        {.name = "observer of type 12, unmarked", .observer = true, .game_type = 12, .mode = 1,
         .slot = 4 + 1},
        // The local team eliminated in a network game: team colours.
        {.name = "own, team eliminated", .eliminated = true, .mode = 1, .slot = 4 + 1},
        {.name = "own, team eliminated in a single-player game",
         .game_mode = game_mode_single_player, .eliminated = true, .slot = 4},
    };
    for (const blip_case& test : cases) {
        current_game_data->game_mode = test.game_mode;
        current_game_data->game_flags = (1u << 18) | game_flag_alliances_may_change;
        build_fixture_players(test.observer ? int16_t{-1} : int16_t{2});
        set_team_alliance(0, 1, test.allied);
        current_game_data->game_flags = (1u << 18) | test.game_flags;
        get_team_data(1)->flags = test.eliminated ? team_flag_eliminated : 0;
        const int16_t unit = place(test.palette, 3000, 5000);
        current_game_data->game_type = test.game_type;
        get_monster(unit)->flags2 |= test.status;
        object_data* object = get_object(get_monster(unit)->object);
        // The fixture's kind carries definition flag 0x10000: its units are
        // left off the overhead map unless the case says otherwise.
        object->flags = (object->flags & ~0x08000000u) | test.object_flags;
        object->transfer_mode = test.transfer_mode;
        if (test.seen != -1) {
            // The unit stands in cell (5, 9); a disc of 12 cells round it,
            // or round the far corner.
            allocate_visibility_buffers();
            mark_visibility_at_cell(2, test.seen ? 5 : 28, test.seen ? 9 : 28);
            swap_visibility_buffers();
        }
        const uint32_t seed = get_random_seed();
        const uint8_t  index = blip_index(unit);
        EXPECT_EQ(get_random_seed(), seed) << test.name;
        if (test.slot == -1)
            EXPECT_EQ(index, 1) << test.name;
        else
            EXPECT_EQ(index, slot_index(test.mode, test.slot)) << test.name;
        dispose_visibility_buffers();
        delete_monster(unit, 0);
        current_game_data->game_type = 3;
    }
    build_fixture_players(2);
}

// ---- In the started program, on the demo installation's maps ----

// A frame of the view drawn through the registered procedure, in the
// screen's format.
owned_bitmap draw_overhead_frame()
{
    owned_bitmap frame = make_bitmap(640, 480, get_shapes_pixel_format());
    render_view  view = {};
    view.destination = frame.get();
    overhead_procedure()(&view);
    return frame;
}

bool start_single_player_map(tag map_id)
{
    game_setup setup = {};
    setup_single_player_game(&setup, map_id);
    setup.parameters.game_flags &= ~game_flag_continues_previous;
    return initialize_vosk_for_new_map(&setup);
}

// The camera arrow and outline (slot 0) of the capture map's first frame, by
// their colour: yellow, or cyan with the profile's "alt-colors".
TEST(OverheadMapProgram, TheAltColorsOptionTurnsTheCameraArrowCyan)
{
    for (const char* profile : {"", "alt-colors = yes\n"}) {
        temporary_folder home;
        home.make_folder(".zorv");
        home.write_file(".zorv/userprofile.txt", profile);
        started_program_result result =
            run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
                if (!start_single_player_map('cptf'))
                    return std::string("failed");
                open_overhead_map_fully();
                owned_bitmap  frame = draw_overhead_frame();
                const int16_t format = get_shapes_pixel_format();
                int32_t       yellow = 0, cyan = 0;
                for (uint32_t pixel : read_all_pixels(frame.get())) {
                    const uint32_t channels = five_bit_channels(format, pixel);
                    yellow += channels == (31u << 10 | 31u << 5);
                    cyan += channels == (31u << 5 | 31u);
                }
                dispose_vosk_map();
                return "yellow " + std::to_string(yellow > 20) + " cyan " +
                       std::to_string(cyan > 20);
            });
        ASSERT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.body_result, *profile ? "yellow 0 cyan 1" : "yellow 1 cyan 0")
            << profile << result.standard_error;
    }
}

// The single-player flag of the capture map, owned by the local team, as the
// picture shows it at each refresh (16 real ticks apart, so that the blink
// count rises by one each time): its 6 × 6 pattern in the slot of its owner,
// the set bits on even counts and the clear ones on odd counts; the pattern
// of a flag taken once; nothing while it carries object flag 0x04000000 on a
// cell the local team sees. The units are taken out of play so that no blip
// lies under the pattern.
TEST(OverheadMapProgram, FlagsBlinkAsTheirPatternsInTheirOwnersSlot)
{
    const struct
    {
        const char* name;
        int16_t     owner;      // -1 none, 0 the local team, 1 the other
        bool        taken_once; // the flag record's state flag
        bool        hidden;     // object flag 0x04000000
        int16_t     slot;
        const char* rows;
    } cases[] = {
        {"own, even", 0, false, false, 4, "######/######/##..##/##..##/######/######"},
        {"own, odd", 0, false, false, 4, "....../....../..##../..##../....../......"},
        {"taken once, even", 0, true, false, 4, "##..##/##..##/..##../..##../##..##/##..##"},
        {"taken once, odd", 0, true, false, 4, "..##../..##../##..##/##..##/..##../..##.."},
        {"no owner, even", -1, false, false, 2, "######/######/##..##/##..##/######/######"},
        {"the other team's, odd", 1, false, false, 5, "....../....../..##../..##../....../......"},
        {"hidden in sight, even", 0, false, true, 4, "....../....../....../....../....../......"},
    };
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [&] {
        if (!start_single_player_map('cptf'))
            return std::string("failed");
        for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
            if (monster_data* monster = get_monster(unit))
                monster->flags |= monster_flag_out_of_play;
        flag_data* flag = nullptr;
        for (int16_t index = 0; index < maximum_flags && !flag; index++)
            flag = const_cast<flag_data*>(get_flag(index));
        if (!flag)
            return std::string("no flag");
        object_data* object = get_object(flag->object);
        uint8_t      slots[maximum_overhead_map_slots] = {};
        get_overhead_map_slots(0, slots);
        // The 128 × 128 picture of a map 32768 units a side.
        const int32_t left = 128 - 127 * object->position.x / 32768 - 5;
        const int32_t top = 127 * object->position.y / 32768 - 3;
        open_overhead_map_fully();
        current_game_data->real_ticks = 1000;
        std::string text;
        for (const auto& test : cases) {
            flag->owner = test.owner;
            flag->flags = test.taken_once ? flag_taken_once : 0;
            object->flags = test.hidden ? object->flags | 0x04000000 : object->flags & ~0x04000000u;
            draw_overhead_frame();
            current_game_data->real_ticks += 16;
            const bitmap_data* picture = get_overhead_map_picture();
            text += std::string(test.name) + ":";
            for (int32_t y = top; y < top + 6; y++) {
                text += y == top ? " " : "/";
                for (int32_t x = left; x < left + 6; x++)
                    text += *get_pixel_address(picture, static_cast<int16_t>(x),
                                               static_cast<int16_t>(y)) == slots[test.slot]
                                ? '#'
                                : '.';
            }
            text += "\n";
        }
        dispose_vosk_map();
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    std::string expected;
    for (const auto& test : cases)
        expected += std::string(test.name) + ": " + test.rows + "\n";
    EXPECT_EQ(result.body_result, expected) << result.standard_error;
}

} // namespace
} // namespace tag_tests
