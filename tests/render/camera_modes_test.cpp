// Camera modes: the mode a map starts in, which hooks run in which mode,
// the point toward another, and the aiming and approach operations.
#include "camera_fixture.h"

#include "interface/action_queue.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/camera_procedures.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace camera_tests;

using CameraModes = CameraTest;

// Runs the camera's set-up twice. SetUp has already run it with game_flag_camera_follows set,
// which gives the follow mode checked first; the test then disposes the camera, clears the flag
// and sets it up again.
TEST_F(CameraModes, AMapStartsFollowingOnlyInGamesThatAskForIt)
{
    EXPECT_EQ(get_camera_mode(), camera_mode_follow);
    dispose_camera_for_map();
    EXPECT_EQ(get_camera_mode(), 0);

    current_game_data->game_flags &= ~game_flag_camera_follows;
    // Both bits are set beforehand, so the 0 expected below shows that initializing overwrites an
    // old mode and doesn't merely leave a disposed camera's 0 in place.
    set_camera_mode(camera_mode_follow | camera_mode_scripted);
    initialize_camera_for_new_map();
    EXPECT_EQ(get_camera_mode(), 0);
}

TEST_F(CameraModes, ANewMapForgetsTheFollowCamerasTargets)
{
    // The follow camera must really have picked up a target first. Without the active check after
    // the tick, the expectations below would also hold for a camera that never started.
    add_auto_camera_target(make_mover(3000, 3000, 10));
    tick(1);
    ASSERT_TRUE(camera()->active);
    // 77 differs from SetUp's 0 and the tick's 1, so a last_turn_tick of 77 can only come from the
    // game clock at the moment of the new map.
    current_game_data->game_time = 77;
    initialize_camera_for_new_map();
    EXPECT_FALSE(camera()->active);
    EXPECT_EQ(camera()->current_slot, -1);
    EXPECT_EQ(camera()->last_turn_tick, 77);
    for (const auto_camera_target& target : camera()->targets)
        EXPECT_EQ(target.object, -1);
}

TEST_F(CameraModes, EachHookRunsOnlyWithItsBit)
{
    // Gives the follow camera something to move after; with no target it might stay put whatever
    // the mode, and the checks of its bit would prove nothing.
    add_auto_camera_target(make_mover(3000, 3000, 10));
    // A map action's flight from the camera's place to 64 units east, in
    // two steps of 32.
    initialize_map_actions();
    initialize_map_actions_for_new_map();
    const int16_t       flight = new_map_action(-1);
    const int32_t       scripted = 1;
    const world_point2d destination = {8064, 8000};
    const int16_t       facing = 0;
    map_action_parameter_reference parameter;
    for (const auto& [name, type, value] :
         {std::tuple<tag, int16_t, const void*>{'mode', map_action_parameter_integer, &scripted},
          {'dest', map_action_parameter_world_point2d, &destination},
          {'faci', map_action_parameter_angle, &facing}}) {
        // The one reference is filled anew for each parameter, and the append right after it
        // writes through it. Each value's variable has the width its type is stored in: 32 bits
        // for the integer, 16 for the angle.
        ASSERT_TRUE(new_map_action_parameter(&parameter, flight, name, type));
        ASSERT_TRUE(append_map_action_parameter_elements(&parameter, 1, value));
    }
    ASSERT_EQ(observer_mode_action_proc(flight), 0x02);
    // Starting the flight replaces the follow bit from SetUp instead of adding to it, so the
    // follow camera's two hooks called next run without their bit.
    ASSERT_EQ(get_camera_mode(), camera_mode_scripted);

    tick(1);
    update_scripted_camera();
    update_scripted_camera();
    move_camera_with_tracked_object();
    // The two flight updates together cover one step, 8000 + 32 = 8032; any movement by the follow
    // camera would show as a different x.
    EXPECT_EQ(get_observer_position()->location.x, 8032) << "no frame step without bit 0x4";

    set_camera_mode(camera_mode_follow);
    update_scripted_camera();
    EXPECT_EQ(get_observer_position()->location.x, 8032) << "no flight step without bit 0x2";
    // The flight outlives the time without its bit: with the bit back, the next update goes on
    // from 8032 to 8064. Follow is set as well, so the final mode of 0 shows that the end of the
    // flight clears both bits.
    set_camera_mode(camera_mode_scripted | camera_mode_follow);
    tick(2);
    update_scripted_camera();
    EXPECT_EQ(get_observer_position()->location.x, 8064);
    EXPECT_EQ(get_camera_mode(), 0) << "the flight's end hands the camera back";
    dispose_map_actions();
}

TEST_F(CameraModes, PointAtDistanceTowardAnother)
{
    const struct
    {
        const char*    name;
        world_point3d  from, toward;
        world_distance distance;
        world_point3d  expected;
    } cases[] = {
        {"along +x, z of the second", {1000, 1000, 50}, {9000, 1000, 700}, 3000, {4000, 1000, 700}},
        {"along -y", {1000, 9000, 0}, {1000, 1000, 0}, 2000, {1000, 7000, 0}},
        {"beyond the second point", {0, 0, 0}, {0, 100, 9}, 500, {0, 500, 9}},
        {"backwards for a negative distance", {5000, 5000, 0}, {6000, 5000, 3}, -1000,
         {4000, 5000, 3}},
        {"coinciding in x and y gives the second", {4000, 4000, 10}, {4000, 4000, 900}, 3000,
         {4000, 4000, 900}},
    };
    for (const auto& c : cases) {
        // Starts at a point no case expects, so a call that leaves the result unwritten fails,
        // even for coinciding points.
        world_point3d result = {-1, -1, -1};
        point_at_distance_toward(&c.from, c.distance, &c.toward, &result);
        EXPECT_EQ(result.x, c.expected.x) << c.name;
        EXPECT_EQ(result.y, c.expected.y) << c.name;
        EXPECT_EQ(result.z, c.expected.z) << c.name;
    }
    // A diagonal goes through the tables: 45 degrees, 1000 units.
    const world_point3d from = {0, 0, 0}, toward = {5000, 5000, 0};
    world_point3d       result;
    point_at_distance_toward(&from, 1000, &toward, &result);
    // 1000 × cos 45° is 707.1 on each axis. The margin of 2 allows for the tables' steps, while
    // the cases along an axis above must be exact.
    EXPECT_NEAR(result.x, 707, 2);
    EXPECT_NEAR(result.y, 707, 2);
}

TEST_F(CameraModes, AimingStopsTheCameraAndLooksDownOnThePointFromItsHeight)
{
    // From 4096 units up at the placement pitch (27 degrees down) the
    // ground point lies 8014 units ahead (8038 but for the tables' steps).
    const int32_t reach = 4096 * cosine_of(4916) / sine_of(4916);
    // The expected places below are built from the same tables as the camera's own, so a wrong
    // table could shift both alike; this ties them to a known distance.
    ASSERT_NEAR(reach, 8014, 4);
    const struct
    {
        const char*   name;
        world_point3d camera;
        angle         view_elevation;
        world_point3d point;
        world_point2d expected;
        angle         facing;
    } cases[] = {
        {"back along the line through the camera", {12000, 5000, 4096}, observer_placed_pitch,
         {2000, 5000, 0}, {2000 + reach, 5000}, 0x8000},
        {"clamped to the map's edge", {1000, 1000, 4096}, observer_placed_pitch, {5000, 1000, 0},
         {0, 1000}, 0},
        {"a level last view takes the placement pitch", {12000, 5000, 4096}, 0, {2000, 5000, 0},
         {2000 + reach, 5000}, 0x8000},
        {"a camera below the point stands beyond it", {12000, 5000, 0}, observer_placed_pitch,
         {14000, 5000, 4096}, {14000 + reach, 5000}, 0x8000},
    };
    for (const auto& c : cases) {
        // 0x1234 is no case's expected facing, so the facing has to be computed from the point and
        // can't be left over.
        place_camera(c.camera, 0x1234, c.view_elevation);
        observer_position* position = get_observer_position_for_writing();
        position->pitch_velocity = position->forward_velocity = position->sideways_velocity = 9;
        position->turn_velocity = position->orbit_velocity = 9;
        position->vertical_velocity = 9;
        aim_camera_at_point(&c.point);
        // The table gives places before clamping. The first case stands at 2000 + 8014 = 10014. In
        // the second, 5000 - 8014 is below zero, hence its 0. In the last, the height difference
        // is negative, so the distance falls on the far side of the point.
        const world_point2d kept = clamp_to_map(c.expected.x, c.expected.y);
        EXPECT_EQ(position->location.x, kept.x) << c.name;
        EXPECT_EQ(position->location.y, kept.y) << c.name;
        EXPECT_EQ(position->location.z, c.camera.z) << c.name;
        EXPECT_EQ(position->facing, c.facing) << c.name;
        EXPECT_EQ(position->pitch_velocity + position->forward_velocity +
                      position->sideways_velocity + position->turn_velocity +
                      position->orbit_velocity,
                  0)
            << c.name;
        // Aiming stops movement and turning but leaves a climb or descent running.
        EXPECT_EQ(position->vertical_velocity, 9) << c.name;
    }
}

// The point lies along +x, so the facing toward it is 0 and a case's facing is also its error. The
// first eight cases vary the distance with no error; the rest stay at 5000 units, inside the 4608
// to 5632 band that needs no movement, so only turning flags can appear.
TEST_F(CameraModes, NearnessReaimingAndApproachTakeTheirBoundsAsStated)
{
    const struct
    {
        const char*    name;
        world_distance ahead; // along the camera's facing from (1000, 8000)
        angle          facing;
        bool           near, faces_near, reaims;
        int16_t        flags[2]; // expected approach flags, -1 none
    } cases[] = {
        {"1024 units is near", 1024, 0, true, true, false, {move_backward_action, -1}},
        {"1025 units is not", 1025, 0, false, true, false, {move_backward_action, -1}},
        {"4607 units backs off", 4607, 0, false, true, false, {move_backward_action, -1}},
        {"4608 units holds", 4608, 0, false, true, false, {-1, -1}},
        {"5632 units holds", 5632, 0, false, true, false, {-1, -1}},
        {"5633 units goes forward", 5633, 0, false, true, false, {move_forward_action, -1}},
        {"12288 units needs no new aim", 12288, 0, false, true, false, {move_forward_action, -1}},
        {"12289 units does", 12289, 0, false, true, true, {move_forward_action, -1}},
        {"1024 off the facing is near", 5000, 1024, false, true, false, {-1, -1}},
        {"1025 off the facing turns right", 5000, 1025, false, false, false,
         {turn_right_action, -1}},
        {"1025 the other way turns left", 5000, static_cast<angle>(-1025), false, false, false,
         {turn_left_action, -1}},
        {"21845 off needs no new aim", 5000, 21845, false, false, false, {turn_right_action, -1}},
        {"21846 off does", 5000, 21846, false, false, true, {turn_right_action, -1}},
    };
    for (const auto& c : cases) {
        const world_point3d point = {1000 + c.ahead, 8000, 0};
        const world_point2d flat = {point.x, point.y};
        place_camera({1000, 8000, 4096}, c.facing);
        EXPECT_EQ(camera_is_near_point(&flat), c.near) << c.name;
        EXPECT_EQ(camera_faces_near(get_camera_facing_toward(&flat)), c.faces_near) << c.name;
        input_snapshot snapshot = {};
        press_camera_approach_flags(&snapshot, &flat);
        // Goes through the whole range of flags, so a flag pressed in addition to the expected one
        // fails too.
        for (int16_t flag = 0; flag < number_of_action_flags; ++flag) {
            const bool expected = flag == c.flags[0] || flag == c.flags[1];
            EXPECT_EQ(test_action_flag(&snapshot, flag), expected) << c.name << " flag " << flag;
        }
        // Comes last because a new aim changes the camera's facing, which the checks above depend
        // on. At 21846 off, the facing becomes 0; at 21845 it stays as placed.
        EXPECT_EQ(reaim_camera_at_point(&point), c.reaims) << c.name;
        EXPECT_EQ(get_observer_position()->facing, c.reaims ? angle{0} : c.facing) << c.name;
    }
}

} // namespace
