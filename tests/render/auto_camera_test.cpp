// The follow camera: which objects it takes as targets and into which slot,
// how it chooses, glides, orbits and turns, where it places the camera, and
// that nothing in it touches the synchronised random stream.
#include "camera_fixture.h"

#include "base/world_math.h"
#include "units/monster_visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace camera_tests;

using AutoCamera = CameraTest;

// The look point of an object: its base point raised by its height.
world_point3d look_point_of(int16_t index)
{
    const object_data* object = get_object(index);
    return {object->position.x, object->position.y,
            object->position.z + object->top - object->bottom};
}

// Returns the lowest slot that holds the object, or -1 when none does. Callers that use the result
// as an index rely on the object having been added.
int16_t slot_holding(int16_t object)
{
    for (int16_t slot = 0; slot < number_of_auto_camera_targets; ++slot)
        if (get_auto_camera_state()->targets[slot].object == object)
            return slot;
    return -1;
}

TEST_F(AutoCamera, OnlyInterestingObjectsInFollowModeBecomeTargets)
{
    const struct
    {
        const char* name;
        // Runs after make_mover, so a velocity set here replaces the one the mover was made with.
        void (*prepare)(object_data* object);
        bool        taken;
    } cases[] = {
        {"a mover toward -x", [](object_data*) {}, true},
        {"a faller", [](object_data* o) { o->velocity = {0, 0, -5}; }, true},
        {"a mover toward +y", [](object_data* o) { o->velocity = {0, 5, 0}; }, true},
        {"4 units a tick is too slow", [](object_data* o) { o->velocity = {4, -4, 4}; }, false},
        {"an object without shape",
         [](object_data* o) { o->flags |= object_flag_no_shape; }, false},
    };
    // The movers of earlier cases stay on the map. Starting the camera afresh empties its slots,
    // so each case is judged by its own object alone.
    for (const auto& c : cases) {
        initialize_camera_for_new_map();
        const int16_t index = make_mover(3000, 3000, 10);
        c.prepare(get_object(index));
        add_auto_camera_target(index);
        EXPECT_EQ(slot_holding(index) != -1, c.taken) << c.name;
    }

    // This mover is made like the first case, which was accepted, so only the camera mode can be
    // what keeps it out.
    initialize_camera_for_new_map();
    set_camera_mode(camera_mode_scripted);
    const int16_t ignored = make_mover(3000, 3000, 10);
    add_auto_camera_target(ignored);
    EXPECT_EQ(slot_holding(ignored), -1) << "not outside follow mode";
}

TEST_F(AutoCamera, OnlyCellsWellInsideTheLocalTeamsSightCount)
{
    // A sight disc around cell (10, 10): value 3 within 20 cells, 1 at its
    // edge (21 and 22 cells), 0 beyond.
    current_game_data->game_flags |= game_flag_limited_visibility;
    // Marks become readable through the front buffer only after the swap, so the order must be
    // allocate, mark, swap.
    allocate_visibility_buffers();
    mark_visibility_at_cell(0, 10, 10);
    swap_visibility_buffers();
    const struct
    {
        const char* name;
        // Distances from cell (10, 10): x = 30 is 20 cells away and x = 31 is 21, while (31, 31)
        // is about 29.7 away on the diagonal.
        int32_t     cell_x, cell_y;
        int16_t     value;
        bool        taken;
    } cases[] = {{"inside the disc", 30, 10, 3, true},
                 {"at its edge", 31, 10, 1, false},
                 {"out of sight", 31, 31, 0, false}};
    for (const auto& c : cases) {
        // Confirms the sight value first, so that a change in the shape of the disc is not
        // mistaken for a fault of the camera.
        ASSERT_EQ(get_visibility_value(get_front_visibility_buffer(), c.cell_x, c.cell_y), c.value)
            << c.name;
        // A cell is 512 units wide and the added 256 puts the object in its middle: cell 30 gives
        // 30 × 512 + 256 = 15616.
        const int16_t index = make_mover(c.cell_x * 512 + 256, c.cell_y * 512 + 256, 10);
        EXPECT_EQ(auto_camera_object_is_interesting(index), c.taken) << c.name;
    }
    dispose_visibility_buffers();
}

TEST_F(AutoCamera, AUnitIsWorthFollowingUnlessItsClassIsFive)
{
    current_game_data->game_mode = game_mode_single_player;
    current_game_data->winner_team = -1;
    marker_data marker = {};
    marker.type = marker_type_unit;
    marker.position = {4000, 4000, 0};
    const int16_t unit = new_monster(&marker);
    ASSERT_NE(unit, -1);
    const monster_data* monster = get_monster(unit);
    // A unit standing still is still worth watching.
    get_object(monster->object)->velocity = {0, 0, 0};
    EXPECT_TRUE(auto_camera_object_is_interesting(monster->object));
    monster_definition* definition = get_monster_definition(monster->definition);
    // Definitions are reached by index and are separate from the monster. The class is put back at
    // the end so that the change does not stay behind for the next user of this definition.
    const int16_t       kept = definition->monster_class;
    definition->monster_class = monster_class_never_allied;
    // Fast enough for an ordinary object, which needs only 5 along one axis, so the refusal must
    // come from the class.
    get_object(monster->object)->velocity = {9, 9, 9};
    EXPECT_FALSE(auto_camera_object_is_interesting(monster->object));
    definition->monster_class = kept;
}

// There are five slots. The objects go into slots 4, 3, 2, 1 and 0 in turn, which leaves the
// priorities 40, 10, 20, 10, 30 when read from slot 0 upward.
TEST_F(AutoCamera, SlotsFillFromTheLastAndTheLowestPriorityGivesWayToAGreaterOne)
{
    const int16_t priorities[] = {30, 10, 20, 10, 40};
    int16_t       objects[5];
    for (int16_t n = 0; n < 5; ++n) {
        objects[n] = make_mover(1000 + 500 * n, 3000, priorities[n]);
        add_auto_camera_target(objects[n]);
        EXPECT_EQ(slot_holding(objects[n]), 4 - n) << "object " << n;
    }
    add_auto_camera_target(objects[2]);
    // Counts over all slots, because slot_holding stops at the first match and would hide a
    // duplicate.
    int32_t holding = 0;
    for (const auto_camera_target& target : camera()->targets)
        holding += target.object == objects[2];
    EXPECT_EQ(holding, 1) << "a held object is not added twice";

    const int16_t equal = make_mover(7000, 3000, 10);
    add_auto_camera_target(equal);
    EXPECT_EQ(slot_holding(equal), -1) << "an equal priority replaces nothing";

    // One above the lowest priority held, the smallest value that can displace a target. The
    // object in slot 1 is objects[3], since object n went into slot 4 - n.
    const int16_t greater = make_mover(7500, 3000, 11);
    add_auto_camera_target(greater);
    // Slots 1 and 3 hold priority 10; the first of them gives way.
    EXPECT_EQ(slot_holding(greater), 1);
    EXPECT_EQ(slot_holding(objects[3]), -1);
    EXPECT_EQ(slot_holding(objects[1]), 3);
}

// The ordinary countdown varies from target to target, so the test checks its range; the
// projectile's is fixed at 30.
TEST_F(AutoCamera, ProjectilesAreShortLivedAndOthersLast120To239Ticks)
{
    const int16_t shot = make_mover(3000, 3000, 5, object_owner_projectile);
    add_auto_camera_target(shot);
    const auto_camera_target& short_lived = camera()->targets[slot_holding(shot)];
    EXPECT_EQ(short_lived.state, auto_camera_target_short_lived);
    EXPECT_EQ(short_lived.countdown, 30);
    EXPECT_EQ(short_lived.priority, 5);
    // With the projectile these four fill the five slots exactly. They all have priority 5 and
    // equal priorities replace nothing, so a further one would find no slot.
    for (int16_t n = 0; n < 4; ++n) {
        const int16_t index = make_mover(4000 + 100 * n, 3000, 5);
        add_auto_camera_target(index);
        const auto_camera_target& ordinary = camera()->targets[slot_holding(index)];
        EXPECT_EQ(ordinary.state, auto_camera_target_ordinary);
        EXPECT_GE(ordinary.countdown, 120);
        EXPECT_LE(ordinary.countdown, 239);
    }
}

// With no target before it, the first one is looked at directly: a glide_step of -1 means that no
// glide is under way. After that only a greater priority takes over, so 20 against 20 changes
// nothing and 21 does.
TEST_F(AutoCamera, TheFirstTargetIsTakenAtOnceAndAnEqualOneDoesNotTakeOver)
{
    const int16_t first = make_mover(3000, 3000, 20);
    add_auto_camera_target(first);
    tick(1);
    EXPECT_TRUE(camera()->active);
    EXPECT_EQ(camera()->glide_step, -1);
    EXPECT_EQ(camera()->followed_object, first);
    EXPECT_EQ(camera()->look_point.z, 100);

    const int16_t equal = make_mover(3500, 3000, 20);
    add_auto_camera_target(equal);
    tick(2);
    EXPECT_EQ(camera()->followed_object, first);

    const int16_t greater = make_mover(3500, 3500, 21);
    add_auto_camera_target(greater);
    tick(3);
    EXPECT_EQ(camera()->followed_object, greater);
    EXPECT_EQ(camera()->priority, 21);
}

TEST_F(AutoCamera, ANearTargetIsGlidedToOver30StepsAndAFarOneJumpedTo)
{
    const int16_t first = make_mover(2000, 2000, 10);
    add_auto_camera_target(first);
    // tick chooses the target and move_auto_camera aims at it. Both are needed here, because the
    // next target's distance is measured from where the camera looks now.
    tick(1);
    move_auto_camera();

    const int16_t far = make_mover(8000, 2000, 20);
    add_auto_camera_target(far);
    tick(2);
    EXPECT_EQ(camera()->glide_step, -1) << "6000 units away: a jump";
    move_auto_camera();
    EXPECT_EQ(camera()->aimed_point.x, 8000);

    const int16_t near = make_mover(8000, 7000, 30);
    add_auto_camera_target(near);
    tick(3);
    ASSERT_EQ(camera()->glide_step, 0) << "5000 units away: a glide";
    // Copied before the first move, since the expected positions below are all worked out from
    // this start.
    const world_point3d start = camera()->glide_start_point;
    EXPECT_EQ(start.y, 2000);
    const world_point3d goal = look_point_of(near);
    // Steps 0 to 30 take 31 calls, and the first leaves the aim at the start. The fraction is a
    // whole number of 256ths: step 1 gives 256 / 30 = 8 and y = 2000 + (5000 × 8 >> 8) = 2156,
    // step 15 gives 128 and y = 4500, step 30 gives 256 and exactly 7000. The last call also sets
    // glide_step back to -1.
    for (int32_t step = 0; step <= 30; ++step) {
        move_auto_camera();
        const int32_t expected = start.y + (int64_t{goal.y - start.y} * (step * 256 / 30) >> 8);
        EXPECT_EQ(camera()->aimed_point.y, expected) << "step " << step;
        EXPECT_EQ(camera()->glide_step, step < 30 ? step + 1 : -1) << "step " << step;
    }
    EXPECT_EQ(camera()->aimed_point.y, 7000);
    EXPECT_EQ(camera()->aimed_angle, camera()->orbit_angle);
}

TEST_F(AutoCamera, AGlideTurnsTheShorterWayAndHalfATurnTowardIncreasingAngles)
{
    const int16_t first = make_mover(2000, 2000, 10);
    add_auto_camera_target(first);
    tick(1);
    move_auto_camera();
    // 1000 units from the first target, near enough for a glide.
    const int16_t second = make_mover(3000, 2000, 20);
    add_auto_camera_target(second);
    tick(2);
    ASSERT_EQ(camera()->glide_step, 0);
    const angle   start = camera()->glide_start_angle;
    const int32_t change = signed_angle_difference(start, camera()->orbit_angle);
    // The new orbit angle lies at most a quarter turn from the old one.
    EXPECT_LE(std::abs(change), 0x4000);
    // The first call performs step 0, which turns nothing; the second performs step 1, which
    // covers 8/256 of the change. A full quarter turn of 0x4000 would give 16384 × 8 >> 8 = 512.
    // The shift is applied to the absolute value, so turns in both directions are rounded toward
    // zero.
    move_auto_camera();
    move_auto_camera();
    const int32_t turned = signed_angle_difference(start, camera()->aimed_angle);
    EXPECT_EQ(turned, (change < 0 ? -1 : 1) * ((std::abs(change) * (256 / 30)) >> 8));
}

TEST_F(AutoCamera, AVanishedProjectileHoldsTheCameraFor30Ticks)
{
    // A target of low priority is waiting throughout, so the camera has somewhere to go and stays
    // only because it is held.
    const int16_t other = make_mover(2000, 2000, 5);
    add_auto_camera_target(other);
    const int16_t shot = make_mover(2500, 2000, 50, object_owner_projectile);
    add_auto_camera_target(shot);
    tick(1);
    ASSERT_EQ(camera()->followed_object, shot);
    move_auto_camera();
    const world_point3d held = get_observer_position()->location;
    delete_object(shot);
    // The shot was chosen at tick 1 and then deleted. Ticks 2 to 30 must still name it and leave
    // the view in place; tick 31, the thirtieth after the choice, releases the camera.
    for (int32_t n = 1; n <= 29; ++n) {
        tick(1 + n);
        move_auto_camera();
        EXPECT_EQ(camera()->followed_object, shot) << "tick " << n;
        EXPECT_EQ(get_observer_position()->location.x, held.x) << "tick " << n;
    }
    tick(31);
    EXPECT_EQ(camera()->followed_object, other);
}

TEST_F(AutoCamera, TargetsThatVanishOrWhoseSlotIsReusedAreDropped)
{
    const int16_t first = make_mover(2000, 2000, 10);
    add_auto_camera_target(first);
    tick(1);
    const int16_t second = make_mover(3000, 2000, 20);
    add_auto_camera_target(second);
    tick(2);
    ASSERT_EQ(camera()->glide_step, 0);
    // Mid-glide the followed object goes and another takes its array slot.
    delete_object(second);
    // Priority 99 would win at once if the new object were taken for the old target.
    const int16_t reused = make_mover(9000, 9000, 99);
    // The test depends on the index being handed out again. Only then is the object number not
    // enough to tell the two apart.
    ASSERT_EQ(reused, second);
    const world_point3d before = get_observer_position()->location;
    // The move comes before the next tick, so it has to notice by itself that its target is gone
    // and leave the view alone. Dropping the slot and returning to the first target is left to the
    // tick after it.
    move_auto_camera();
    EXPECT_EQ(get_observer_position()->location.x, before.x);
    tick(3);
    EXPECT_EQ(slot_holding(second), -1);
    EXPECT_EQ(camera()->followed_object, first);
}

TEST_F(AutoCamera, TheCurrentTargetTimesOutOnlyWhenAnotherIsWaiting)
{
    const int16_t only = make_mover(2000, 2000, 10);
    add_auto_camera_target(only);
    // 300 ticks outlast the longest countdown of 239, so a target that could expire alone would be
    // gone by now.
    for (int32_t now = 1; now <= 300; ++now)
        tick(now);
    EXPECT_EQ(camera()->followed_object, only) << "alone it is kept";
    const auto_camera_target& target = camera()->targets[camera()->current_slot];
    EXPECT_GE(target.countdown, 1);

    // Its priority is lower than the current target's, so it can take over only through the
    // time-out.
    const int16_t waiting = make_mover(3000, 2000, 5);
    add_auto_camera_target(waiting);
    // Allows 240 ticks, one more than the longest countdown, and stops at the change so that the
    // checks see the state right after it.
    for (int32_t now = 301; now <= 540 && camera()->followed_object == only; ++now)
        tick(now);
    EXPECT_EQ(camera()->followed_object, waiting);
    EXPECT_EQ(slot_holding(only), -1);
}

TEST_F(AutoCamera, TurnsComeEvery300To599TicksAndSpeedUpTo256)
{
    const int16_t target = make_mover(8000, 8000, 10);
    add_auto_camera_target(target);
    // Tick 0 is the start from which the wait for the first turn is counted.
    tick(0);
    tick(300);
    EXPECT_EQ(camera()->turning, auto_camera_not_turning) << "never before 300 ticks";
    tick(600);
    ASSERT_NE(camera()->turning, auto_camera_not_turning) << "always after 599";
    // A turn lasts 60 to 89 ticks, counted here from tick 600.
    EXPECT_GE(camera()->turn_end_tick, 660);
    EXPECT_LE(camera()->turn_end_tick, 689);

    const int32_t direction = camera()->turning == auto_camera_turning_up ? 1 : -1;
    for (int32_t frame = 1; frame <= 20; ++frame) {
        const angle before = camera()->orbit_angle;
        move_auto_camera();
        // The speed grows by 16 a frame and reaches 256 at frame 16; frames 17 to 20 check that it
        // stays there. The angle changes by the new speed, so the speed is raised before it is
        // applied.
        const int32_t speed = std::min(16 * frame, 256);
        EXPECT_EQ(camera()->turn_speed, speed) << "frame " << frame;
        EXPECT_EQ(signed_angle_difference(before, camera()->orbit_angle), direction * speed);
    }
    tick(camera()->turn_end_tick + 1);
    EXPECT_EQ(camera()->turning, auto_camera_not_turning);
    // The wait for the next turn is counted from the end of this one, not from its beginning.
    EXPECT_EQ(camera()->last_turn_tick, current_game_data->game_time);
    const angle stopped = camera()->orbit_angle;
    // The speed falls by 16 a frame and reaches 0 at frame 16; frame 17 checks that it does not go
    // below. The orbit angle no longer changes meanwhile, although the speed is not yet 0.
    for (int32_t frame = 1; frame <= 17; ++frame) {
        move_auto_camera();
        EXPECT_EQ(camera()->turn_speed, std::max(256 - 16 * frame, 0));
    }
    EXPECT_EQ(camera()->orbit_angle, stopped);
}

TEST_F(AutoCamera, ThePausedGameLeavesTheCameraWhereItIs)
{
    add_auto_camera_target(make_mover(3000, 3000, 10));
    tick(1);
    // The target was already chosen by the tick, so only the pause stops the move. The same call
    // moves the camera once the flag is cleared.
    current_game_data->runtime_flags = runtime_flag_paused;
    move_auto_camera();
    EXPECT_EQ(get_observer_position()->location.x, 8000);
    EXPECT_EQ(get_observer_position()->location.y, 8000);
    current_game_data->runtime_flags = 0;
    move_auto_camera();
    EXPECT_NE(get_observer_position()->location.x, 8000);
}

TEST_F(AutoCamera, TheCameraStandsBackFromTheTargetAndLooksAtIt)
{
    const struct
    {
        const char* name;
        angle       view_elevation;
        int32_t     camera_z;
        // The distance follows from the camera's height above the look point at z = 100. At 4196
        // the height is 4096 and the distance 8014, a ratio of about 1.957; at -3900 the camera is
        // 4000 below, and 4000 × 1.957 gives 7826. The pitches 0, 0x4000 and 0x8000 give no usable
        // distance, so these cases expect that of the placement pitch.
        int32_t     expected_distance; // in x and y, from the target
    } cases[] = {
        {"the placement pitch", observer_placed_pitch, 4196, 8014},
        {"no view built yet", 0, 4196, 8014},
        {"a view looking straight up", 0x4000, 4196, 8014},
        {"a view looking back", 0x8000, 4196, 8014},
        {"a camera below the target stands beyond it", observer_placed_pitch, -3900, 7826},
    };
    for (const auto& c : cases) {
        initialize_camera_for_new_map();
        const int16_t index = make_mover(8192, 8192, 10);
        add_auto_camera_target(index);
        place_camera({1000, 1000, c.camera_z}, 0, c.view_elevation);
        tick(1);
        move_auto_camera();
        const observer_position* position = get_observer_position();
        const angle              orbit = camera()->orbit_angle;
        const world_point2d      camera_point = {position->location.x, position->location.y};
        const world_point2d      target = {8192, 8192};
        EXPECT_NEAR(distance2d(&camera_point, &target), c.expected_distance, 8) << c.name;
        EXPECT_EQ(position->location.z, c.camera_z) << c.name;
        // The facing is half a turn from the orbit angle, also in the case where the camera stands
        // beyond the target.
        EXPECT_EQ(position->facing, angle(orbit - 0x8000)) << c.name;
        // The camera lies along the orbit angle from the target (or against
        // it when it stands beyond).
        const angle from_target = arctangent(camera_point.x - 8192, camera_point.y - 8192);
        const angle expected = c.camera_z < 100 ? angle(orbit + 0x8000) : orbit;
        // 64 of the 65536 steps in a turn, about a third of a degree, leaves room for rounding to
        // whole units.
        EXPECT_LE(angle_difference(from_target, expected), 64) << c.name;
    }
}

TEST_F(AutoCamera, TargetsAtTheCornersOfASmallMapKeepTheCameraOnIt)
{
    const world_point2d corners[] = {{0, 0}, {16383, 0}, {0, 16383}, {16383, 16383}};
    // Besides the pitches without a usable distance, 65535 and 65496 lie 1 and 40 steps below a
    // full turn, where the view is almost level and the distance would grow very large.
    const angle         elevations[] = {0, 0x4000, 0x8000, observer_placed_pitch, 65535, 65496};
    for (const world_point2d& corner : corners)
        for (angle elevation : elevations) {
            initialize_camera_for_new_map();
            // From 30000 up, even the placement pitch asks for a distance of some 58500 units. The
            // map ends at 16383, so the position has to be limited whichever corner holds the
            // target.
            place_camera({8000, 8000, 30000}, 0, elevation);
            add_auto_camera_target(make_mover(corner.x, corner.y, 10));
            tick(1);
            for (int32_t frame = 0; frame < 3; ++frame)
                move_auto_camera();
            const world_point3d& location = get_observer_position()->location;
            EXPECT_GE(location.x, 0);
            EXPECT_LE(location.x, 16383);
            EXPECT_GE(location.y, 0);
            EXPECT_LE(location.y, 16383);
        }
}

TEST_F(AutoCamera, NothingDrawsTheSynchronisedStream)
{
    int16_t movers[7];
    // Seven movers of rising priority for five slots: the last two, 15 and 16, displace 10 and 11,
    // so replacing a target is covered as well.
    for (int16_t n = 0; n < 7; ++n)
        movers[n] = make_mover(1000 + 1000 * n, 3000, 10 + n);
    // Set after the movers are made, so that only the camera's own work lies between here and the
    // check.
    set_random_seed(4242);
    for (int16_t mover : movers)
        add_auto_camera_target(mover);
    // Long enough for targets to time out, at most 239 ticks, and for a turn to begin, at most 599
    // ticks of waiting. Any draw from the synchronised stream on the way would change the seed.
    for (int32_t now = 1; now < 900; ++now) {
        tick(now);
        move_auto_camera();
    }
    EXPECT_EQ(get_random_seed(), 4242u);
}

} // namespace
