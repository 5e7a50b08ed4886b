// The camera: placement at a new map, the axis physics of the input steps,
// the bounds, the view it builds, shake, placement by point and the
// listener, on a map built in memory and constants read from a local tag.
#include "render/observer.h"

#include "base/world_math.h"
#include "game/game_data.h"
#include "game/players.h"
#include "interface/action_queue.h"
#include "interface/overhead_map.h"
#include "render/observer_constants.h"
#include "support/game_modules.h"
#include "tags/definitions.h"
#include "tags/tag_test_fixture.h"
#include "world/markers.h"
#include "world/media.h"
#include "world/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using tag_tests::big_endian_32;

// The constants as stored: six big-endian words per axis, then 88 bytes.
std::string stored_constants(const observer_constants_definition& constants)
{
    std::string bytes;
    for (const observer_axis_constants& axis : constants.axes)
        for (int32_t value :
             {axis.maximum_negative_speed, axis.negative_acceleration, axis.negative_deceleration,
              axis.maximum_positive_speed, axis.positive_acceleration, axis.positive_deceleration})
            bytes += big_endian_32(static_cast<uint32_t>(value));
    // The 88 bytes after the axes are written as zeros; the tests set and check only the axis
    // values.
    return bytes + std::string(88, '\0');
}

observer_constants_definition default_constants()
{
    // The velocities and limits expected in the tests below, such as 42 and 4 for forward motion,
    // come from this default record, which start_map writes to a tag and loads back.
    return *static_cast<const observer_constants_definition*>(
        get_default_definition(&observer_constants_definition_group));
}

// Marker i gets palette entry i in use_markers, so each marker can carry its own team even though
// the team is a property of the palette entry.
struct placed_marker
{
    int16_t team; // of its own palette entry
    int32_t x, y;
    angle   facing;
};

// Puts the camera on a map held in the fixture's own vectors. A test calls use_map and use_markers
// first if it needs them, then start_map, which loads the constants and picks the starting place,
// then place, step and build_view. The mesh and marker modules keep pointers into the fixture, so
// those vectors must outlive their use.
class ObserverTest : public tag_tests::TagFilesTest
{
  protected:
    void SetUp() override
    {
        start_game_modules();
        TagFilesTest::SetUp();
        initialize_world_math();
        clear_definition_groups();
        register_definition_group(&media_definition_group);
        initialize_observer();
        // The game data is global and tests change its mode, flags and ticks, so the values are
        // set again here to keep one test from affecting the next.
        current_game_data->game_mode = game_mode_single_player;
        current_game_data->runtime_flags = 0;
        current_game_data->real_ticks = 0;
        current_game_data->ticks_run = 0;
        build_players(-1);
        // The default map is 4 blocks of 32 cells a side. At 512 units a cell that is 65536 units,
        // with the centre at 32768. Tests that need other insets or sizes call use_map again
        // before start_map.
        use_map(4, 4);
    }

    void TearDown() override
    {
        dispose_observer_for_map();
        end_definition_group(&media_definition_group);
        // The marker and mesh modules still point into this fixture's vectors and header. They are
        // detached here because those members are destroyed after TearDown.
        set_marker_list(nullptr, 0, nullptr, 0);
        set_mesh_for_writing(nullptr, nullptr, nullptr);
        dispose_players_for_map();
        clear_error();
        TagFilesTest::TearDown();
    }

    // Players of teams 0 and 1 (the teams of a map with units of both);
    // local is one of them or -1.
    static void build_players(int16_t local)
    {
        // The marker list is pointed at this stack array only while the teams are built, and is
        // cleared again before returning. A list set earlier is lost too, so use_markers has to
        // come after build_players.
        marker_palette_entry units[2] = {};
        player_information   players[2] = {};
        for (int16_t index = 0; index < 2; index++) {
            units[index].type = marker_type_unit;
            units[index].definition = NONE_TAG;
            units[index].team = index;
            players[index].team = index;
            players[index].player_identifier = index;
            players[index].captain_identifier = index;
        }
        set_marker_list(units, 2, nullptr, 0);
        build_players_and_teams(2, players, local);
        set_marker_list(nullptr, 0, nullptr, 0);
        // Player index, identifier and team are all the same number, so the local team must equal
        // the requested player; with -1 there must be no local team.
        ASSERT_EQ(get_local_team_index(), local);
    }

    // A flat map of blocks, with camera insets (top, left, bottom, right)
    // and mesh flags.
    void use_map(int16_t width_blocks, int16_t height_blocks,
                 std::vector<int16_t> insets = {0, 0, 0, 0}, uint32_t mesh_flags = 0,
                 int16_t ground = 0)
    {
        header = {};
        header.width_blocks = width_blocks;
        header.height_blocks = height_blocks;
        // The order is top, left, bottom, right, counted in cells: {0, 4, 0, 0} puts the left
        // bound at 4 * 512 = 2048.
        for (size_t i = 0; i < 4; i++)
            header.camera_insets[i] = insets[i];
        header.mesh_flags = mesh_flags;
        header.media_index = -1;
        // A block is 32 by 32 cells, stored row by row, so a 2 by 2 map has 64 cells in a row and
        // the cell at x 20, y 20 is cells[20 + 20 * 64]. The first field is the ground height.
        cells.assign(size_t(width_blocks) * height_blocks * 32 * 32,
                     mesh_cell{ground, 0, 0, -1, 0, -1});
        // The mesh is read in place: tests change a cell's height or the header's media index
        // after this call and expect the camera to see it. Reallocating cells without calling this
        // again would leave a stale pointer.
        set_mesh_for_writing(&header, cells.data(), nullptr);
    }

    void use_markers(const std::vector<placed_marker>& placed)
    {
        palette.assign(placed.size(), marker_palette_entry{});
        markers.assign(placed.size(), marker_data{});
        for (size_t i = 0; i < placed.size(); i++) {
            palette[i].type = marker_type_observer;
            palette[i].team = placed[i].team;
            markers[i].type = marker_type_observer;
            markers[i].palette_index = static_cast<int16_t>(i);
            markers[i].position = {placed[i].x, placed[i].y, 0};
            markers[i].facing = placed[i].facing;
        }
        // Passed only after both vectors have their final size, since the list refers to their
        // storage.
        set_marker_list(palette.data(), static_cast<int32_t>(palette.size()), markers.data(),
                        static_cast<int32_t>(markers.size()));
    }

    static void add_constants(const std::string& bytes)
    {
        // The tag's id is the one start_map later passes to initialize_observer_for_new_map, which
        // is how the load finds these bytes.
        int32_t index = create_local_tag_with_id('obpc', "constants", 1, 'obpc');
        ASSERT_NE(index, -1);
        ASSERT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
        close_local_tag_file();
    }

    void start_map(const observer_constants_definition& constants = default_constants())
    {
        // A fatal assertion inside add_constants returns only from that helper, so a failed write
        // still reaches the load below, which then reports its own failure.
        add_constants(stored_constants(constants));
        ASSERT_TRUE(initialize_observer_for_new_map('obpc'));
    }

    // One input step with these action flags held, every factor the same.
    static void step(std::initializer_list<int16_t> held = {}, float factor = 1.0f)
    {
        input_snapshot snapshot = {};
        // Action flags are packed 32 to a word: action 37, for example, would be bit 5 of word 1.
        for (int16_t flag : held)
            snapshot.action_flags[flag / 32] |= 1u << (flag % 32);
        // The factors are set on every step, so a factor used by an earlier step never carries
        // over into one that relies on the default of 1.
        set_observer_speed_factors(factor, factor, factor, factor, factor);
        update_observer(&snapshot);
    }

    static void place(int32_t x, int32_t y, angle facing, int32_t zoom = 0)
    {
        // Placing also stops the camera. Tests rely on this when they place it again after moving
        // and expect the next step to start from rest. The position is not held to the bounds
        // here; that happens in the next step.
        const observer_location location = {{x, y}, facing};
        set_observer_position(&location, zoom);
    }

    static const observer_position& camera() { return *get_observer_position(); }

    static render_view build_view(int32_t ticks = 1)
    {
        // Building a view is not a pure read: it resets ticks_run to 0 and records the view's
        // location and angles in the observer position.
        render_view view = {};
        build_observer_view(&view, ticks);
        return view;
    }

    mesh_header                       header = {};
    std::vector<mesh_cell>            cells;
    std::vector<marker_palette_entry> palette;
    std::vector<marker_data>          markers;
};

// ---- New map ----

TEST_F(ObserverTest, WithoutAnObserverMarkerTheCameraStartsAtTheMapCentre)
{
    // The map is 64 by 96 cells of 512 units, so its centre is at 64 * 256 and 96 * 256. The
    // camera is first placed elsewhere with another facing and zoom, to show that a new map
    // replaces them.
    use_map(2, 3);
    place(1, 2, 0x1234, 500);
    start_map();
    EXPECT_EQ(camera().location.x, 64 * 256);
    EXPECT_EQ(camera().location.y, 96 * 256);
    EXPECT_EQ(camera().location.z, 4096);
    EXPECT_EQ(camera().facing, 0);
    // A full turn is 65536, so 60620 is 4916 short of level, about 27 degrees downward.
    EXPECT_EQ(camera().pitch, 60620);
    EXPECT_EQ(camera().zoom, 0);
    EXPECT_TRUE(observer_stays_inside_insets());
}

struct marker_choice_case
{
    const char*          name;
    int16_t              local_player; // -1: no local team
    std::vector<int16_t> marker_teams;
    int32_t              chosen; // marker index, -1 the map centre
};

TEST_F(ObserverTest, TheLocalTeamsMarkerIsChosen)
{
    // With a local team the first matching marker wins, but without one the last marker of team 0
    // does: teams {0, 2, 0} give index 2, while {1, 0, 0} for local team 0 gives index 1. A local
    // team without a marker gets the map centre, even if team 0 has one.
    const marker_choice_case cases[] = {
        {"the local team's marker after another", 1, {0, 1}, 1},
        {"the first of the local team's markers", 0, {1, 0, 0}, 1},
        {"no marker of the local team", 1, {0, 3}, -1},
        {"team 0 without a local team", -1, {2, 0, 3}, 1},
        {"the last team 0 without a local team", -1, {0, 2, 0}, 2},
        {"no local team and no team 0", -1, {1, 2}, -1},
    };
    for (const marker_choice_case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case is a new map load, so the previous one is disposed first. The players are
        // rebuilt before the markers because build_players clears the marker list.
        dispose_observer_for_map();
        build_players(test.local_player);
        // Every marker gets its own x and a facing other than 0, so the checks can tell the
        // markers apart and cannot mistake one for the map centre, where the facing is 0.
        std::vector<placed_marker> placed;
        for (size_t i = 0; i < test.marker_teams.size(); i++)
            placed.push_back({test.marker_teams[i], 1000 + 512 * int32_t(i), 3000,
                              static_cast<angle>(0x1000 * (i + 1))});
        use_markers(placed);
        start_map();
        if (test.chosen == -1) {
            EXPECT_EQ(camera().location.x, 128 * 256);
            EXPECT_EQ(camera().facing, 0);
        } else {
            EXPECT_EQ(camera().location.x, placed[size_t(test.chosen)].x);
            EXPECT_EQ(camera().location.y, 3000);
            EXPECT_EQ(camera().facing, placed[size_t(test.chosen)].facing);
        }
        // The markers lie at height 0, yet the camera starts at 4096: a marker supplies place and
        // facing but not height.
        EXPECT_EQ(camera().location.z, 4096);
    }
}

TEST(ObserverConstants, TheByteSwapProgramCoversTheRecord)
{
    // The byte swap program has to span the whole 256-byte record, or the values past its end
    // would not be handled when the file is loaded.
    EXPECT_EQ(byte_swap_program_size(observer_constants_byte_swap.codes), 256);
}

TEST_F(ObserverTest, MissingOrTruncatedConstantsFailTheMapLoad)
{
    // No constants tag has been written yet at this point, so this load exercises the absent case.
    EXPECT_FALSE(initialize_observer_for_new_map('obpc'));
    EXPECT_EQ(get_pending_error_kind(), error_data_missing);
    EXPECT_NE(std::string(get_collected_error_text()).find("observer physics constants missing."),
              std::string::npos);

    // The pending error is cleared so that the text searched below can only come from the second
    // load, whose record is cut to 200 bytes.
    dispose_observer_for_map();
    clear_error();
    add_constants(stored_constants(default_constants()).substr(0, 200));
    EXPECT_FALSE(initialize_observer_for_new_map('obpc'));
    EXPECT_NE(std::string(get_collected_error_text()).find("too short"), std::string::npos);
}

// ---- Input steps ----

struct axis_case
{
    const char* name;
    int16_t     positive, negative;
    // A pointer to member lets one loop check five different velocity fields of the same position.
    int32_t observer_position::*velocity;
    int32_t                     maximum, acceleration, deceleration;
};

// Each axis speeds up by its acceleration to its maximum while held, in
// either direction, and slows by its deceleration to 0 once released.
TEST_F(ObserverTest, HeldInputSpeedsAnAxisUpToItsMaximumAndReleaseSlowsItToRest)
{
    // The positive action is the one that raises the velocity. That is left for sliding and
    // turning but right for orbiting, so the signs do not follow one common side.
    const axis_case cases[] = {
        {"forward", move_forward_action, move_backward_action, &observer_position::forward_velocity,
         42, 4, 4},
        {"sideways", slide_left_action, slide_right_action, &observer_position::sideways_velocity,
         42, 4, 4},
        {"turn", turn_left_action, turn_right_action, &observer_position::turn_velocity, 68, 4, 4},
        {"orbit", orbit_right_action, orbit_left_action, &observer_position::orbit_velocity, 546,
         78, 91},
        {"zoom", zoom_in_action, zoom_out_action, &observer_position::zoom_velocity, 10922, 1560,
         1560},
    };
    start_map();
    for (const axis_case& test : cases)
        for (int32_t sign : {1, -1}) {
            SCOPED_TRACE(std::string(test.name) + (sign > 0 ? " positive" : " negative"));
            // The zoom starts at the far end so that it never reaches a limit.
            place(64 * 512, 64 * 512, 0, -sign * 0xFFFF);
            const int16_t flag = sign > 0 ? test.positive : test.negative;
            // The steps needed to reach the maximum, rounded up, plus two more to show that the
            // speed holds there. Forward needs 42 / 4, rounded up to 11, where the last step is
            // cut from 44 to 42, so it is held for 13 steps.
            const int32_t held_steps =
                (test.maximum + test.acceleration - 1) / test.acceleration + 2;
            int32_t expected = 0;
            for (int32_t n = 0; n < held_steps; n++) {
                step({flag});
                expected = std::min(expected + test.acceleration, test.maximum);
                ASSERT_EQ(camera().*test.velocity, sign * expected) << "held step " << n;
            }
            step({test.positive, test.negative}); // both held: slows too
            // The step with both inputs held has already slowed the axis once, so each pass checks
            // first and steps afterwards. Forward goes 38, 34 and so on to 2, then to 0 rather
            // than -2.
            for (int32_t n = 0; expected > 0; n++) {
                expected = std::max(expected - test.deceleration, 0);
                ASSERT_EQ(camera().*test.velocity, sign * expected) << "released step " << n;
                step();
            }
        }
}

TEST_F(ObserverTest, SpeedFactorsScaleTheMaximumWhateverTheirSign)
{
    start_map();
    place(64 * 512, 64 * 512, 0);
    for (int32_t n = 0; n < 20; n++)
        step({move_forward_action}, -0.5f);
    // Half of the maximum 42. The negative factor does not reverse the motion, and 20 steps of 4
    // are more than enough to reach 21.
    EXPECT_EQ(camera().forward_velocity, 21);
}

TEST_F(ObserverTest, ForwardAndSidewaysMoveAlongAndAcrossTheFacing)
{
    start_map();
    place(60000, 60000, 0x4000); // facing +y; its left is -x
    step({move_forward_action});
    step({move_forward_action});
    EXPECT_EQ(camera().location.x, 60000);
    // The velocity is raised before it is applied, so the first step already moves 4 and the
    // second 8.
    EXPECT_EQ(camera().location.y, 60000 + 4 + 8);
    place(60000, 60000, 0x4000);
    step({slide_left_action});
    EXPECT_EQ(camera().location.x, 60000 - 4);
    EXPECT_EQ(camera().location.y, 60000);
}

TEST_F(ObserverTest, TurningChangesTheFacingByTheTurnVelocity)
{
    start_map();
    place(60000, 60000, 0);
    step({turn_left_action});
    step({turn_left_action});
    EXPECT_EQ(camera().facing, 4 + 8);
    step({turn_right_action});
    // Turning right first has to cancel the leftward velocity: it drops from 8 to 4, so the facing
    // still grows by 4 in this step.
    EXPECT_EQ(camera().facing, 4 + 8 + 4);
}

TEST_F(ObserverTest, OrbitingKeepsThePointLookedAt)
{
    start_map();
    place(60000, 50000, 0x2345);
    // The point 6272 units ahead of the camera is the centre of the orbit. Camera and facing must
    // change together to keep it still; the tolerance of 12 allows for integer rounding over ten
    // steps.
    auto look_point = [] {
        world_point2d point = {camera().location.x, camera().location.y};
        translate_point2d(&point, 6272, camera().facing);
        return point;
    };
    const world_point2d before = look_point();
    for (int32_t n = 0; n < 10; n++)
        step({orbit_right_action});
    EXPECT_NE(camera().facing, 0x2345);
    const world_point2d after = look_point();
    EXPECT_NEAR(after.x, before.x, 12);
    EXPECT_NEAR(after.y, before.y, 12);
}

TEST_F(ObserverTest, ZoomHeldToTheLimitStopsThereWithoutVelocity)
{
    start_map();
    for (int32_t n = 0; n < 20; n++)
        step({zoom_in_action});
    EXPECT_EQ(get_observer_zoom(), 0xFFFF);
    // The velocity is cleared at the limit, so zooming the other way starts from rest instead of
    // first using up leftover speed.
    EXPECT_EQ(camera().zoom_velocity, 0);
    for (int32_t n = 0; n < 40; n++)
        step({zoom_out_action});
    EXPECT_EQ(get_observer_zoom(), -0xFFFF);
    EXPECT_EQ(camera().zoom_velocity, 0);
}

TEST_F(ObserverTest, ACameraNearTheLeftBoundSlowsAndStopsOnIt)
{
    use_map(4, 4, {0, 4, 0, 0}); // left bound 2048
    start_map();
    place(2048 + 256, 30000, 0x8000); // facing -x
    step({move_forward_action});      // a step of 4, at 256 / 512 of it
    // Within 512 units of a bound a step toward it is scaled by the remaining distance: 4 * 256 /
    // 512 = 2.
    EXPECT_EQ(camera().location.x, 2048 + 256 - 2);
    for (int32_t n = 0; n < 300; n++) {
        step({move_forward_action});
        ASSERT_GE(camera().location.x, 2048);
    }
    // At full speed the scaled step rounds to 0 once 42 * distance / 512 is below 1. At 13 units
    // it is still 1, at 12 it is 0, so the camera comes to rest at most 12 units from the bound.
    EXPECT_LT(camera().location.x, 2048 + 13); // a step of 42 shrinks to nothing
    EXPECT_EQ(camera().location.y, 30000);
}

struct inset_case
{
    const char* name;
    angle       facing;
    int32_t     minimum_x;
};

// A camera left of the bound is put on it by a step without input; the left
// inset of 20 cells shrinks as the camera faces away from the left edge.
TEST_F(ObserverTest, InsetsShortenAsTheCameraFacesAwayFromTheirEdge)
{
    // The inset of 20 cells is 10240 units. Facing along the edge takes off the viewing distance
    // of 6272 and leaves 3968; facing away from it reaches the floor of 2048.
    const inset_case cases[] = {
        {"toward the edge", 0x8000, 20 * 512},
        {"along it", 0x4000, 20 * 512 - 6272},
        {"away from it", 0, 2048},
    };
    use_map(4, 4, {0, 20, 0, 0});
    start_map();
    for (const inset_case& test : cases) {
        SCOPED_TRACE(test.name);
        place(0, 30000, test.facing);
        step();
        EXPECT_EQ(camera().location.x, test.minimum_x);
    }
}

TEST_F(ObserverTest, OrbitingNearABoundTurnsByTheSlowerAxis)
{
    use_map(4, 4, {0, 4, 0, 0});
    start_map();
    place(2048 + 128, 30000, 0x4000);
    step({orbit_left_action}); // -78, moving toward -x at 128 / 512
    // The orbit's sideways motion is slowed to a quarter near the bound, so the turn is slowed
    // equally: 78 * 128 / 512 gives 19. Turning by the full 78 would shift the point looked at.
    EXPECT_EQ(camera().facing, 0x4000 - 78 * 128 / 512);
    EXPECT_GE(camera().location.x, 2048);
}

TEST_F(ObserverTest, MarkersOffATinyMapAreClampedIntoItOnTheFirstStep)
{
    use_map(1, 1, {1, 1, 1, 1});
    use_markers({{0, -40000, 900000, 0x2000}});
    start_map();
    // The marker's position is taken over as it is when the map starts; this step applies the
    // bounds. The map is 16384 units wide, and the far bound lies one cell further in than the
    // inset, at 15360.
    step();
    EXPECT_EQ(camera().location.x, 512);
    EXPECT_EQ(camera().location.y, 32 * 512 - 512 - 512);
}

TEST_F(ObserverTest, FastMotionMakesTheCameraLeaveRest)
{
    start_map();
    place(60000, 60000, 0);
    step();
    EXPECT_EQ(build_view().flags & view_flag_camera_at_rest, view_flag_camera_at_rest);
    // Five steps bring the orbit velocity to 390. After release it falls by 91 a step, so ten idle
    // steps are enough to bring it back to 0.
    for (int32_t n = 0; n < 5; n++)
        step({orbit_right_action});
    EXPECT_EQ(build_view().flags & view_flag_camera_at_rest, 0);
    for (int32_t n = 0; n < 10; n++)
        step();
    EXPECT_EQ(build_view().flags & view_flag_camera_at_rest, view_flag_camera_at_rest);
}

// Constants from a hostile file: every axis absurd, every input held in turn
// for hundreds of steps; the camera stays inside its bounds and the
// sanitizers see no overflow.
TEST_F(ObserverTest, AbsurdConstantsKeepTheCameraInsideItsBounds)
{
    // These rows cover negative limits, large values, both ends of the 32-bit range with mixed
    // signs, and zeros. The same row is used for every axis, so each input meets each extreme.
    const observer_axis_constants absurd[] = {
        {-5, -7, -9, -11, -13, -15},
        {32767, 32767, 32767, 32767, 32767, 32767},
        {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
        {0, 0, 0, 0, 0, 0},
    };
    // Top and left insets below 2048 units apply unchanged: 1024 and 1536. The right inset of 5
    // cells is 2560 and may shrink to 2048, so the loosest right bound is 32768 - 2048 - 512 =
    // 30208.
    use_map(2, 2, {2, 3, 4, 5});
    const int16_t flags[] = {move_forward_action, move_backward_action, slide_left_action,
                             slide_right_action,  turn_left_action,     turn_right_action,
                             orbit_left_action,   orbit_right_action,   zoom_in_action,
                             zoom_out_action};
    for (const observer_axis_constants& axis : absurd) {
        observer_constants_definition constants = {};
        for (observer_axis_constants& each : constants.axes)
            each = axis;
        dispose_observer_for_map();
        start_map(constants);
        for (float factor : {1.0f, 0.0f})
            for (int16_t flag : flags)
                for (int32_t n = 0; n < 200; n++) {
                    step({flag}, factor);
                    const world_point3d& at = camera().location;
                    // Insets above 2048 units shrink to 2048 at the least.
                    ASSERT_GE(at.x, 3 * 512) << "axis value " << axis.maximum_negative_speed;
                    ASSERT_LE(at.x, 64 * 512 - 2048 - 512);
                    ASSERT_GE(at.y, 2 * 512);
                    ASSERT_LE(at.y, 64 * 512 - 2048 - 512);
                    ASSERT_LE(std::abs(camera().zoom), 0xFFFF);
                }
        // The view's camera may leave the camera's own bounds, as zoom shifts it along the line of
        // sight, so here it is checked against the map: 64 * 512 - 513 = 32255 at most.
        render_view view = build_view();
        EXPECT_GE(view.camera_position.x, 0);
        EXPECT_LE(view.camera_position.x, 64 * 512 - 513);
    }
}

TEST_F(ObserverTest, TheViewOutlineMustReachGroundEverSeen)
{
    // No visibility buffers yet: every cell counts as seen.
    use_map(4, 4, {0, 0, 0, 0}, mesh_flag_camera_stays_over_seen_cells);
    start_map();
    place(60000, 60000, 0);
    step({move_forward_action});
    // A full first step of 4: the check on seen ground does not hold the camera back here.
    EXPECT_EQ(camera().location.x, 60004);
}

TEST(ViewTrapezoid, CornersLieAheadAndAside)
{
    // This test does not use the fixture, so it has to set up the world math itself before any
    // angle is used.
    initialize_world_math();
    const world_point2d camera = {10000, 20000};
    world_point2d       corners[4];
    get_view_trapezoid(&camera, 0x4000, corners); // facing +y: left is -x
    // The corners run far left, far right, near right, near left. The far edge is 15360 ahead and
    // 7680 to each side, the near edge 3072 ahead and 3584 to each side.
    const world_point2d expected[4] = {{10000 - 7680, 20000 + 15360},
                                       {10000 + 7680, 20000 + 15360},
                                       {10000 + 3584, 20000 + 3072},
                                       {10000 - 3584, 20000 + 3072}};
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_NEAR(corners[i].x, expected[i].x, 1) << i;
        EXPECT_NEAR(corners[i].y, expected[i].y, 1) << i;
    }
}

// ---- The view ----

TEST_F(ObserverTest, TheViewCarriesTheCameraAndTheFramesTicks)
{
    start_map();
    place(20000, 21000, 0x1234);
    current_game_data->real_ticks = 777;
    current_game_data->ticks_run = 7;
    const render_view view = build_view(3);
    EXPECT_EQ(view.camera_position.x, 20000);
    EXPECT_EQ(view.camera_position.y, 21000);
    EXPECT_EQ(view.camera_position.z, 4096);
    EXPECT_EQ(view.facing, 0x1234);
    EXPECT_EQ(view.elevation, 60620);
    EXPECT_EQ(view.real_ticks, 777);
    EXPECT_EQ(view.ticks_this_turn, 3);
    EXPECT_EQ(view.ticks_since_previous_view, 7);
    // The ticks run are handed to the view and then zeroed, so the next view counts only those
    // that pass after this one.
    EXPECT_EQ(current_game_data->ticks_run, 0);
    EXPECT_EQ(view.flags, view_flag_camera_at_rest);
    EXPECT_EQ(view.field_of_view, 50.0f);
    EXPECT_EQ(view.vertical_scale, 1.0f);
    EXPECT_EQ(view.horizontal_scale, 1.0f);
    // The quotient is computed in double and then narrowed, so the exact float comparison needs
    // the same rounding.
    EXPECT_EQ(view.vertical_projection_offset, static_cast<float>(-1.0 / 7.0));
    EXPECT_EQ(view.horizontal_projection_offset, 0.0f);
    EXPECT_EQ(camera().view_location.x, 20000);
    EXPECT_EQ(camera().view_facing, 0x1234);
    EXPECT_EQ(camera().view_elevation, 60620);
}

TEST_F(ObserverTest, ZoomingOutRaisesTheElevationAndZoomingInMovesAlongTheSight)
{
    start_map();
    place(20000, 21000, 0, -0x8000);
    render_view view = build_view();
    // Half of the full zoom out takes 819 off the angle. As angles just under 65536 point
    // downward, this makes the view steeper.
    EXPECT_EQ(view.elevation, 60620 - 819);

    place(20000, 21000, 0, 0xFFFF);
    view = build_view();
    vector3d offset;
    // Full zoom in moves 65535 * 5120 / 65536, rounded down to 5119 units, along the camera's
    // facing and pitch. The check on the offset below makes sure that the position is compared
    // with a real shift.
    vector3d_from_angles(&offset, (0xFFFF * 5120) >> 16, 0, 60620);
    EXPECT_GT(offset.i, 4000);
    EXPECT_EQ(view.camera_position.x, 20000 + offset.i);
    EXPECT_EQ(view.elevation, 60620);
}

TEST_F(ObserverTest, TheViewsCameraStaysOverTheMapAndAboveTheSurface)
{
    use_map(2, 2, {0, 0, 0, 0}, 0, 5000);
    start_map();
    place(-5000, 900000, 0);
    const render_view view = build_view();
    EXPECT_EQ(view.camera_position.x, 0);
    EXPECT_EQ(view.camera_position.y, 64 * 512 - 513);
    // The ground at 5000 is higher than the camera's usual 4096, so the view is lifted to 1024
    // above the surface.
    EXPECT_EQ(view.camera_position.z, 5000 + 1024);
    EXPECT_EQ(camera().location.x, -5000); // the camera itself stays
}

TEST_F(ObserverTest, ViewFlagsFollowTheGameModeAndTheMedia)
{
    media_definition media = {};
    media.flags = 0x1;
    begin_definition_group(&media_definition_group);
    // The map's header is changed after use_map and is read in place, so the media takes effect
    // without setting the mesh again.
    header.media_index = add_definition(&media_definition_group, 'pond', &media);
    mark_definition_ready(&media_definition_group, header.media_index);
    start_map();
    current_game_data->game_mode = game_mode_background;
    EXPECT_EQ(build_view().flags,
              view_flag_camera_at_rest | view_flag_no_callbacks | view_flag_no_reflections);
    // The flags are written into the group's own record through get_definition, so the map's media
    // index stays the same.
    media.flags = 0;
    current_game_data->game_mode = game_mode_single_player;
    *static_cast<media_definition*>(get_definition(&media_definition_group, header.media_index)) =
        media;
    EXPECT_EQ(build_view().flags, view_flag_camera_at_rest);
}

// On maps that follow the terrain the camera rides 4096 above the smoothed
// ground 6272 units ahead: a single high cell weighs less with its distance.
TEST_F(ObserverTest, TheSmoothedTerrainIsTheWeighedHighestGroundAround)
{
    use_map(2, 2, {0, 0, 0, 0}, mesh_flag_camera_follows_terrain);
    cells[20 + 20 * 64].height = 3200;
    start_map();
    const world_point2d at_the_peak = {20 * 512, 20 * 512};
    EXPECT_FLOAT_EQ(get_smoothed_terrain_height(&at_the_peak), 3200.0f);
    const world_point2d three_cells_away = {23 * 512, 20 * 512};
    // The weight is exp(-d * d / 32) for a distance of d cells, so at 3 cells the peak counts for
    // about 2415 of its 3200.
    EXPECT_NEAR(get_smoothed_terrain_height(&three_cells_away), 3200 * std::exp(-9.0 / 32), 0.01);
    const world_point2d halfway = {23 * 512 + 256, 20 * 512};
    // Between two cells the result is the mean of both: the weights at 3 and 4 cells, each applied
    // to half of 3200.
    EXPECT_NEAR(get_smoothed_terrain_height(&halfway),
                1600 * (std::exp(-9.0 / 32) + std::exp(-16.0 / 32)), 0.01);
    const world_point2d too_far = {27 * 512, 20 * 512};
    // Seven cells away the peak no longer counts at all, although the same formula would still
    // give it about a fifth of its height. The rest of the map is at height 0.
    EXPECT_FLOAT_EQ(get_smoothed_terrain_height(&too_far), 0.0f);
    const world_point2d off_the_map = {-90000, 20 * 512};
    EXPECT_FLOAT_EQ(get_smoothed_terrain_height(&off_the_map), 0.0f);

    // The camera stands exactly 6272 units short of the peak, so the sampled point is the peak
    // itself and its full height is added to 4096.
    place(20 * 512 - 6272, 20 * 512, 0);
    EXPECT_EQ(build_view().camera_position.z, 3200 + 4096);
}

// ---- Shake ----

TEST_F(ObserverTest, AShakeRisesAndFallsOrDecaysAndEnds)
{
    start_map();
    place(20000, 20000, 0);
    // The offset differs from view to view at the same tick, so the largest of 200 views is taken
    // to come near the current strength. It only ever lowers x here, which the check inside the
    // loop confirms.
    auto largest_offset = [](int32_t tick) {
        current_game_data->real_ticks = tick;
        int32_t largest = 0;
        for (int32_t n = 0; n < 200; n++) {
            const render_view view = build_view();
            largest = std::max(largest, 20000 - view.camera_position.x);
            EXPECT_LE(view.camera_position.x, 20000);
        }
        return largest;
    };
    current_game_data->real_ticks = 1000;
    start_camera_shake(-1, -1, -1); // kind 0, 256, 240 ticks
    EXPECT_EQ(largest_offset(1000), 0);
    // The strength rises in a straight line to its peak halfway through: 60 of 240 ticks give 128,
    // 120 give the full 256, and it is back at 0 at 240.
    EXPECT_GT(largest_offset(1060), 100);
    EXPECT_LE(largest_offset(1060), 128);
    EXPECT_GT(largest_offset(1120), 200);
    EXPECT_LE(largest_offset(1120), 256);
    EXPECT_TRUE(is_camera_shaking());
    EXPECT_EQ(largest_offset(1240), 0);
    EXPECT_TRUE(is_camera_shaking()); // the last tick of the duration
    EXPECT_EQ(largest_offset(1241), 0);
    EXPECT_FALSE(is_camera_shaking());
    EXPECT_EQ(get_observer_position()->view_location.x, 20000);

    current_game_data->real_ticks = 1000;
    start_camera_shake(camera_shake_decaying, -1, -1); // 128, 120 ticks
    EXPECT_GT(largest_offset(1000), 100);
    EXPECT_LE(largest_offset(1000), 128);
    // A decaying shake starts at full strength. After 90 of its 120 ticks a quarter is left, 128 /
    // 4 = 32.
    EXPECT_LE(largest_offset(1090), 32);
    EXPECT_EQ(largest_offset(1121), 0);
}

TEST_F(ObserverTest, AShakeWithoutDurationEndsAtOnce)
{
    start_map();
    place(20000, 20000, 0);
    current_game_data->real_ticks = 50;
    // A duration of 0 is taken as given and does not select the default as -1 does; the same holds
    // for -5 below.
    start_camera_shake(0, 300, 0);
    EXPECT_FALSE(is_camera_shaking());
    EXPECT_EQ(build_view().camera_position.x, 20000);
    start_camera_shake(1, 300, -5);
    EXPECT_FALSE(is_camera_shaking());
    EXPECT_EQ(build_view().camera_position.x, 20000);
}

TEST_F(ObserverTest, InputViewsAndShakesLeaveTheSynchronisedStreamAlone)
{
    start_map();
    // Camera motion and shake depend on local input and on how many views are drawn, so they must
    // not draw from the synchronised random stream. The 100 ticks here stay within the default
    // shake of 240, so a shake is active throughout.
    set_random_seed(4242);
    start_camera_shake(-1, -1, -1);
    for (int32_t n = 0; n < 100; n++) {
        current_game_data->real_ticks = n;
        step({move_forward_action, orbit_left_action, zoom_out_action});
        build_view();
    }
    EXPECT_EQ(get_random_seed(), 4242u);
}

// ---- Placement ----

TEST_F(ObserverTest, CenteringPutsTheCameraBehindThePointWithinTheInsets)
{
    use_map(4, 4, {2, 2, 2, 2});
    start_map();
    place(0, 0, 0, 0x4000);
    observer_location target = {{60000, 60000}, 0};
    center_observer_on_point(&target);
    // The camera goes 6272 units behind the target along its facing, so that the target becomes
    // the point looked at.
    EXPECT_EQ(camera().location.x, 60000 - 6272);
    EXPECT_EQ(camera().location.y, 60000);
    EXPECT_EQ(camera().facing, 0);
    EXPECT_EQ(camera().zoom, 0); // zoomed in: back to 0

    // Facing 0 near the left edge would put the camera outside: it turns
    // 2048 at a time until it fits.
    place(0, 0, 0, -0x100);
    // With facing 0 the camera would be at 3000 - 6272 = -3272, left of the inset at 1024. Six
    // turns of 2048 still leave x near 600; a seventh brings it to about 1776.
    target = {{3000, 60000}, 0};
    center_observer_on_point(&target);
    EXPECT_NE(camera().facing, 0);
    EXPECT_GE(camera().location.x, 2 * 512);
    EXPECT_EQ(camera().facing % 2048, 0);
    EXPECT_EQ(camera().zoom, -0x100); // zoomed out: kept
}

TEST_F(ObserverTest, CenteringOnATinyMapFallsBackToTheClampedPointFacingIt)
{
    use_map(1, 1, {12, 12, 12, 12}); // the inset rectangle is 8 cells wide
    start_map();
    // The inset rectangle spans 6144 to 10240 both ways. Even its diagonal is shorter than 6272,
    // so no facing can place the camera behind a point inside it.
    observer_location target = {{-4000, 8192}, 0x1000};
    center_observer_on_point(&target);
    EXPECT_EQ(camera().location.x, 12 * 512);
    EXPECT_EQ(camera().location.y, 8192);
    // The target lies toward -x from the clamped point, so the camera faces it there instead of
    // keeping the requested 0x1000.
    EXPECT_EQ(camera().facing, 0x8000);
}

TEST_F(ObserverTest, ScrollingMovesWithinTheInsetRectangle)
{
    use_map(2, 2, {1, 2, 3, 4});
    start_map();
    place(10000, 10000, 0);
    scroll_observer(300, -400);
    EXPECT_EQ(camera().location.x, 10300);
    EXPECT_EQ(camera().location.y, 9600);
    // Scrolling is held to the plain inset rectangle at once, without a step. Unlike the input
    // bounds, it takes no extra cell off the far side: the bottom limit is (64 - 3) * 512 = 31232.
    scroll_observer(-100000, 100000);
    EXPECT_EQ(camera().location.x, 2 * 512);
    EXPECT_EQ(camera().location.y, (64 - 3) * 512);
    scroll_observer(100000, -100000);
    EXPECT_EQ(camera().location.x, (64 - 4) * 512);
    EXPECT_EQ(camera().location.y, 512);
}

TEST_F(ObserverTest, TheListenerStandsAheadOfTheCameraWhileAGameIsLoaded)
{
    start_map();
    place(10000, 10000, 0x4000);
    world_point3d listener;
    ASSERT_TRUE(get_observer_listener_position(&listener));
    EXPECT_EQ(listener.x, 10000);
    // The listener is 3072 units ahead along the facing, at the camera's own height.
    EXPECT_EQ(listener.y, 10000 + 3072);
    EXPECT_EQ(listener.z, 4096);
    current_game_data->runtime_flags = runtime_flag_no_game_loaded;
    EXPECT_FALSE(get_observer_listener_position(&listener));
}

TEST_F(ObserverTest, TheOperationsTheGameDoesNotCall)
{
    start_map();
    change_observer_zoom(0x12000);
    EXPECT_EQ(get_observer_zoom(), 0xFFFF);
    change_observer_zoom(-0x10000);
    // The change is added to the clamped zoom: 65535 - 65536 = -1. Had the excess of the first
    // call been kept, the result would be 8192.
    EXPECT_EQ(get_observer_zoom(), -1);
    set_observer_stays_inside_insets(false);
    EXPECT_FALSE(observer_stays_inside_insets());
    set_observer_speed_factors(0.25f, 0.5f, 0.75f, 1.0f, -1.0f);
    float turn, forward, sideways, orbit, zoom;
    get_observer_speed_factors(&turn, &forward, &sideways, &orbit, &zoom);
    EXPECT_EQ(turn, 0.25f);
    EXPECT_EQ(forward, 0.5f);
    EXPECT_EQ(sideways, 0.75f);
    EXPECT_EQ(orbit, 1.0f);
    // The factor is returned with its sign as it was set; the sign is dropped only when the
    // maximum speed is scaled.
    EXPECT_EQ(zoom, -1.0f);
    observer_location location;
    place(123, 456, 789);
    get_observer_location(&location);
    EXPECT_EQ(location.point.x, 123);
    EXPECT_EQ(location.point.y, 456);
    EXPECT_EQ(location.facing, 789);
}

} // namespace
