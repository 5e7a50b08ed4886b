// The scripted camera flight (its steps and the poses on the way), the
// revealed items and the pick-up orders of map actions.
#include "scripting/procedures/camera_procedures.h"

#include "base/world_math.h"
#include "render/camera_fixture.h"
#include "scripting/map_action_builders.h"
#include "scripting/script_orders_fixture.h"
#include "units/monster_commands.h"
#include "world/objects.h"

#include <functional>

namespace {

using namespace camera_tests;
using map_action_tests::add_parameter;

// Checks three kinds of map action: scripted camera flights, revealing hidden items, and orders to
// pick objects up. For a flight, a test places the camera, builds an action with make_flight, adds
// parameters and runs the procedure, which only sets up the flight; fly then steps it and collects
// the poses. The item tests use a second fixture, run their procedures on hand-made objects and
// look at the hidden flag or the recorded commands. Camera mode, game mode and random seed are
// global state, so the tests set them before relying on them.
class CameraFlight : public CameraTest
{
  protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // The map actions come up after the base fixture and go down before it in TearDown. Single
        // player is set because a replay ignores flights, and mode 0 gives every test the same
        // start.
        initialize_map_actions();
        initialize_map_actions_for_new_map();
        current_game_data->game_mode = game_mode_single_player;
        set_camera_mode(0);
    }
    void TearDown() override
    {
        dispose_map_actions();
        CameraTest::TearDown();
    }
    static int16_t make_flight(int32_t mode)
    {
        const int16_t action = new_map_action(-1);
        set_map_action_proc_tag(action, 'obmo');
        // The value -1000 leaves the parameter out altogether, which differs from passing -1 as a
        // mode that is not usable.
        if (mode != -1000)
            add_parameter(action, 'mode', map_action_parameter_integer, 1, &mode);
        return action;
    }
    // A flight to a point needs both parameters; a destination without a facing is refused.
    static void put_destination(int16_t action, world_point2d point, int16_t facing)
    {
        add_parameter(action, 'dest', map_action_parameter_world_point2d, 1, &point);
        add_parameter(action, 'faci', map_action_parameter_angle, 1, &facing);
    }
    static void put_long(int16_t action, tag name, int16_t type, int32_t value)
    {
        add_parameter(action, name, type, 1, &value);
    }
    struct pose
    {
        int32_t x, y, z;
        angle   facing;
        // Compares all four members, so a pose matches only exactly, without tolerance.
        bool    operator==(const pose&) const = default;
    };
    // A unit made from a marker of its own at a point.
    static int16_t place_unit(int16_t identifier, world_distance x, world_distance y)
    {
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.created_index = -1;
        marker.position = {x, y, 0};
        marker.identifier = identifier;
        const int16_t unit = new_monster(&marker);
        // A failure here is reported but does not stop the helper, which still returns the index.
        EXPECT_NE(get_monster(unit), nullptr);
        return unit;
    }
    static pose camera_pose()
    {
        const observer_position* position = get_observer_position();
        return {position->location.x, position->location.y, position->location.z,
                position->facing};
    }
    // Steps the flight until it hands the camera back (at most limit ticks);
    // the poses after each step.
    static std::vector<pose> fly(int32_t limit)
    {
        std::vector<pose> poses;
        // The call that hands the camera back adds a pose too, so a flight of ten steps gives
        // eleven. The limit ends a flight that would otherwise never finish, and the count then
        // shows it.
        while (get_camera_mode() == camera_mode_scripted && int32_t(poses.size()) < limit) {
            update_scripted_camera();
            poses.push_back(camera_pose());
        }
        return poses;
    }
};

TEST_F(CameraFlight, StepsMoveTheCameraAFractionOfTheWayAndHandItBack)
{
    // Steps are 32 units or 512 of angle by default: 320 / 32 gives ten steps and 0x4000 / 512
    // gives 32. The height falls along with them to the ground at 0: after one step of ten, 4096
    // loses 409 and stands at 3687. From 0x1000 to -0x1000 the way through 0 is 0x2000, so 16
    // steps.
    const struct
    {
        const char*                  name;
        world_point3d                start;
        angle                        start_facing;
        world_point2d                destination;
        int16_t                      facing;
        // Adds optional parameters: 'line' sets the step length and 'time' bounds the flight. The
        // ten steps of 320 units fit into 0x10000 but not into 0x4000 or 0, and a flight that does
        // not fit arrives in a single step.
        std::function<void(int16_t)> more;
        // Long ways are counted in eighths: 16000 becomes 2000 and a step of 32 becomes 4, which
        // gives 500 steps. A step of 4 would become 0 and is raised to 1, hence 2000 steps rather
        // than 4000.
        size_t                       ticks; // steps + 1
        // The index is the number of steps made: entry 0 is still the starting pose, as the first
        // call does not move the camera.
        std::vector<std::pair<size_t, pose>> poses;
    } cases[] = {
        {"ten steps of 32", {8000, 8000, 4096}, 0, {8320, 8000}, 0, [](int16_t) {}, 11,
         {{0, {8000, 8000, 4096, 0}}, {1, {8032, 8000, 3687, 0}},
          {5, {8160, 8000, 2048, 0}}, {10, {8320, 8000, 0, 0}}}},
        {"turning a quarter at 512 a step", {8000, 8000, 0}, 0, {8000, 8000}, 0x4000,
         [](int16_t) {}, 33, {{1, {8000, 8000, 0, 512}}, {32, {8000, 8000, 0, 0x4000}}}},
        {"turning the shorter way through 0", {8000, 8000, 0}, 0x1000, {8000, 8000}, -0x1000,
         [](int16_t) {}, 17, {{8, {8000, 8000, 0, 0}}, {16, {8000, 8000, 0, 0xF000}}}},
        {"the own pose in one step", {8000, 8000, 0}, 0x1234, {8000, 8000}, 0x1234,
         [](int16_t) {}, 2, {{1, {8000, 8000, 0, 0x1234}}}},
        {"a long flight counts in eighths", {0, 0, 0}, 0, {16000, 0}, 0, [](int16_t) {}, 501,
         {{250, {8000, 0, 0, 0}}}},
        {"an eighth of a short step is still one", {0, 0, 0}, 0, {16000, 0}, 0,
         [](int16_t a) { put_long(a, 'line', map_action_parameter_world_distance, 4); }, 2001,
         {{1000, {8000, 0, 0, 0}}}},
        {"no step length takes the default", {8000, 8000, 0}, 0, {8320, 8000}, 0,
         [](int16_t a) { put_long(a, 'line', map_action_parameter_world_distance, 0); }, 11,
         {}},
        {"too slow for the time: one step", {8000, 8000, 0}, 0, {8320, 8000}, 0,
         [](int16_t a) { put_long(a, 'time', map_action_parameter_fixed, 0x4000); }, 2,
         {{1, {8320, 8000, 0, 0}}}},
        {"time enough", {8000, 8000, 0}, 0, {8320, 8000}, 0,
         [](int16_t a) { put_long(a, 'time', map_action_parameter_fixed, 0x10000); }, 11, {}},
        {"time 0", {8000, 8000, 0}, 0, {8320, 8000}, 0,
         [](int16_t a) { put_long(a, 'time', map_action_parameter_fixed, 0); }, 2, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        place_camera(test.start, test.start_facing);
        const int16_t action = make_flight(1);
        put_destination(action, test.destination, test.facing);
        test.more(action);
        // A flight must not draw from the shared random numbers, so the seed has to be the same
        // after it.
        const uint32_t seed = get_random_seed();
        EXPECT_EQ(observer_mode_action_proc(action), map_action_status_succeeded);
        EXPECT_EQ(get_camera_mode(), camera_mode_scripted);
        // The longest case takes 2001 calls, so 5000 is reached only by a flight that does not
        // end.
        const std::vector<pose> poses = fly(5000);
        EXPECT_EQ(poses.size(), test.ticks);
        EXPECT_EQ(get_camera_mode(), 0);
        for (const auto& [tick, expected] : test.poses) {
            // Stops the test before a flight that was too short is indexed past its end.
            ASSERT_LT(tick, poses.size());
            EXPECT_EQ(poses[tick], expected) << "after step " << tick + 1;
        }
        EXPECT_EQ(get_random_seed(), seed);
    }
}

TEST_F(CameraFlight, KeepingControlLeavesTheScriptedModeOn)
{
    // The way of 64 takes two steps, so without the flag the third update would hand the camera
    // back. Ten updates show that the mode stays on and the camera rests at its destination.
    const int16_t action = make_flight(1);
    put_destination(action, {8064, 8000}, 0);
    const uint8_t flag = 1;
    add_parameter(action, 'drco', map_action_parameter_flag, 1, &flag);
    observer_mode_action_proc(action);
    for (int n = 0; n < 10; n++)
        update_scripted_camera();
    EXPECT_EQ(get_camera_mode(), camera_mode_scripted);
    EXPECT_EQ(camera_pose().x, 8064);
}

// The distance is 5120, measured from the unit towards the camera: 12000 - 5120 = 6880 from the
// west and 8000 - 5120 = 2880 from the side of smaller y. For the unit at x 3000 the result would
// be -2120, which is held at 0.
TEST_F(CameraFlight, AUnitIsSeenFromFiveThousandUnitsOnTheCamerasSide)
{
    const int16_t near_edge = place_unit(1500, 3000, 8000);
    const int16_t inland = place_unit(1501, 12000, 8000);
    const struct
    {
        int16_t       unit;
        world_point3d camera;
        world_point2d destination;
        angle         facing;
    } cases[] = {
        {inland, {8000, 8000, 0}, {6880, 8000}, 0},
        {inland, {12000, 3000, 0}, {12000, 2880}, 0x4000},
        {near_edge, {1000, 8000, 0}, {0, 8000}, 0}, // kept on the map
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.destination.x);
        // The starting facing differs from each expected one, so the final facing must have been
        // worked out from the unit.
        place_camera(test.camera, 0x2000);
        const int16_t action = make_flight(1);
        const int16_t identifier = int16_t(get_monster(test.unit)->identifier);
        // The unit takes the place of both the destination and the facing.
        add_parameter(action, 'subj', map_action_parameter_monster_identifier, 1, &identifier);
        EXPECT_EQ(observer_mode_action_proc(action), map_action_status_succeeded);
        const std::vector<pose> poses = fly(5000);
        ASSERT_FALSE(poses.empty());
        EXPECT_EQ(poses.back(), (pose{test.destination.x, test.destination.y, 0, test.facing}));
    }
}

TEST_F(CameraFlight, WithoutAUsableModeOrTargetThePlayerGetsTheCamera)
{
    const int16_t first = place_unit(1500, 3000, 8000);
    const int16_t second = place_unit(1501, 3000, 8000);
    // Two identifiers name no single target, so the flight is refused.
    const int16_t both[2] = {int16_t(get_monster(first)->identifier),
                             int16_t(get_monster(second)->identifier)};
    const struct
    {
        const char*                  name;
        int32_t                      mode; // -1000: none
        std::function<void(int16_t)> more;
        int16_t                      status, camera_mode;
    } cases[] = {
        {"no mode", -1000, [](int16_t) {}, 0, 0},
        {"mode 31", 31, [](int16_t) {}, 0, 0},
        {"mode -1", -1, [](int16_t) {}, 0, 0},
        {"mode 2 follows", 2, [](int16_t) {}, 2, camera_mode_follow},
        {"a flight without a facing", 1,
         [](int16_t a) {
             const world_point2d point = {100, 100};
             add_parameter(a, 'dest', map_action_parameter_world_point2d, 1, &point);
         },
         0, 0},
        {"a flight to two units", 1,
         [&](int16_t a) {
             add_parameter(a, 'subj', map_action_parameter_monster_identifier, 2, both);
         },
         0, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Both modes are on at first, so a result of 0 shows that the procedure cleared them
        // rather than left them alone.
        set_camera_mode(camera_mode_follow | camera_mode_scripted);
        const int16_t action = make_flight(test.mode);
        test.more(action);
        const uint8_t flag = 1;
        add_parameter(action, 'shak', map_action_parameter_flag, 1, &flag);
        EXPECT_EQ(observer_mode_action_proc(action), test.status);
        EXPECT_EQ(get_camera_mode(), test.camera_mode);
    }
}

// The action has no mode, which in single player returns 0 and resets the camera. In a replay it
// succeeds and the camera mode stays as it was.
TEST_F(CameraFlight, AReplayOnlyShakes)
{
    current_game_data->game_mode = game_mode_replay;
    set_camera_mode(camera_mode_follow);
    const int16_t action = make_flight(-1000);
    const uint8_t flag = 1;
    add_parameter(action, 'shak', map_action_parameter_flag, 1, &flag);
    EXPECT_EQ(observer_mode_action_proc(action), map_action_status_succeeded);
    EXPECT_EQ(get_camera_mode(), camera_mode_follow);
}

// Items are ordinary objects marked as owned by an item kind, and being hidden is nothing but
// their no-shape flag. Commands are recorded by the base fixture, so pick-ups can be checked
// without any unit walking.
class ItemsAndPickUps : public unit_tests::ScriptOrders
{
  protected:
    // An item of the kind at a point, shown or hidden.
    static int16_t place_item(int16_t kind, world_distance x, bool hidden)
    {
        const int16_t index = place_object(x, 500, 0);
        object_data*  object = get_object(index);
        object->owner_kind = object_owner_item;
        // Holds the index returned by add_projectile_definition, through which an item is matched
        // with the type tag of an action.
        object->owner_index = kind;
        if (hidden)
            object->flags |= object_flag_no_shape;
        return index;
    }
    static bool hidden(int16_t index)
    {
        return get_object(index)->flags & object_flag_no_shape;
    }
};

TEST_F(ItemsAndPickUps, RevealingShowsEveryItemOrOneAtRandom)
{
    const int16_t gem = add_projectile_definition('gem1', projectile_record());
    const int16_t rock = add_projectile_definition('rck1', projectile_record());
    std::vector<int16_t> gems;
    for (int n = 0; n < 3; n++)
        gems.push_back(place_item(gem, 1000 + 100 * n, true));
    const int16_t rock_item = place_item(rock, 2000, true);
    // This gem alone carries the mark, so it must stay hidden while the other two are revealed.
    get_object(gems[2])->keep_hidden = 1;

    const int16_t all = make_action('obco');
    put(all, 'type', map_action_parameter_field_name, std::vector<int32_t>{'gem1'});
    // 'real' reveals every item of the type, 'rera' a single one at random; an action with neither
    // flag does nothing and returns 0.
    put_flag(all, 'real');
    EXPECT_EQ(reveal_objects_action_proc(all), map_action_status_succeeded);
    EXPECT_FALSE(hidden(gems[0]));
    EXPECT_FALSE(hidden(gems[1]));
    EXPECT_TRUE(hidden(gems[2])) << "kept hidden by its last flag word";
    EXPECT_TRUE(hidden(rock_item));

    // Without this the third gem could not appear when the draw falls on it.
    get_object(gems[2])->keep_hidden = 0;
    const int16_t one = make_action('obco');
    put(one, 'type', map_action_parameter_field_name, std::vector<int32_t>{'gem1'});
    put_flag(one, 'rera');
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        set_random_seed(seed);
        // Scales a draw below 65536 to an index from 0 to 2: 30000 * 3 / 65536 gives 1. The seed
        // is set again afterwards, so the procedure makes the same draw.
        const int32_t chosen = int32_t(3 * int32_t{global_random()} / 65536);
        set_random_seed(seed);
        EXPECT_EQ(reveal_objects_action_proc(one), map_action_status_succeeded);
        // Gems shown by an earlier action or seed must be hidden again, so exactly one is visible
        // after each call.
        for (int n = 0; n < 3; n++)
            EXPECT_EQ(hidden(gems[size_t(n)]), n != chosen) << seed;
    }
    // An item with object flag 0x1 stays hidden even when chosen.
    for (int16_t item : gems)
        get_object(item)->flags |= object_event_new_frame;
    // No seed is needed, since the result must be the same whichever gem is drawn; the gem shown
    // by the last seed is hidden too.
    reveal_objects_action_proc(one);
    for (int16_t item : gems)
        EXPECT_TRUE(hidden(item));

    // The three actions below return 0 for different reasons: a type that no item has, no type at
    // all, and a type without a flag to say what to reveal.
    const int16_t none = make_action('obco');
    put(none, 'type', map_action_parameter_field_name, std::vector<int32_t>{'none'});
    put_flag(none, 'real');
    EXPECT_EQ(reveal_objects_action_proc(none), 0);
    const int16_t untyped = make_action('obco');
    put_flag(untyped, 'real');
    EXPECT_EQ(reveal_objects_action_proc(untyped), 0);
    const int16_t idle = make_action('obco');
    put(idle, 'type', map_action_parameter_field_name, std::vector<int32_t>{'gem1'});
    EXPECT_EQ(reveal_objects_action_proc(idle), 0);
}

TEST_F(ItemsAndPickUps, UnitsTakeTheObjectsInTurn)
{
    const int16_t              kind = add_kind({1});
    const std::vector<int16_t> units = place_many(kind, 5, 2000, 2000);
    const int16_t              gem = add_projectile_definition('gem1', projectile_record());
    const int16_t              first = place_item(gem, 1000, false);
    const int16_t              second = place_item(gem, 1200, false);
    const int16_t              held = place_item(gem, 1400, true);
    // The hidden object stands in the middle of the list, so skipping it must not upset the turns
    // of the other two.
    const std::vector<int16_t> objects = {get_object(first)->identifier,
                                          get_object(held)->identifier,
                                          get_object(second)->identifier};
    const int16_t action = make_action('pick');
    put_units(action, 'subj', units);
    put(action, 'obje', map_action_parameter_object_identifier, objects);
    recorded().clear();
    EXPECT_EQ(pick_up_action_proc(action), 0);
    ASSERT_EQ(recorded().size(), 5u);
    for (size_t n = 0; n < 5; n++) {
        const recorded_command& command = recorded()[n];
        // Units 0, 2 and 4 get the first object and units 1 and 3 the second: the list starts over
        // when there are more units than objects.
        const int16_t           object = n % 2 ? second : first;
        EXPECT_EQ(command.type, monster_command_pick_up);
        EXPECT_EQ(command.issuer, issuer_of(action));
        EXPECT_EQ(command.units, identifiers_of({units[n]}));
        // The command names the object twice, by index and by identifier, and the two must belong
        // to the same object.
        EXPECT_EQ(block_word(command, 4), object);
        EXPECT_EQ(block_word(command, 6), get_object(object)->identifier);
    }

    // Its only object is hidden, which leaves nothing to take, so the units get no order.
    const int16_t no_objects = make_action('pick');
    put_units(no_objects, 'subj', units);
    put(no_objects, 'obje', map_action_parameter_object_identifier,
        std::vector<int16_t>{get_object(held)->identifier});
    const int16_t no_units = make_action('pick');
    put(no_units, 'obje', map_action_parameter_object_identifier, objects);
    // Removes the five orders from above, so that the list can be empty only if neither call gave
    // one.
    recorded().clear();
    EXPECT_EQ(pick_up_action_proc(no_objects), 0);
    EXPECT_EQ(pick_up_action_proc(no_units), 0);
    EXPECT_TRUE(recorded().empty());
}

} // namespace
