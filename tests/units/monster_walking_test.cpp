// Units walking on the fixture's flat 32 × 32-cell map: the physical step of
// a unit's object as one table, orders given through the order operations
// and carried out tick by tick, collisions between walkers, the pick-up
// index the steering drops, interception, fleeing and footprints.
#include "base/stand_ins.h"
#include "game/command_queues.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/game_results.h"
#include "units/command_execution.h"
#include "units/monster_commands.h"
#include "units/monster_movement.h"
#include "units/pathfinding.h"
#include "units_fixture.h"
#include "world/mesh.h"

#include "scripting/map_action_internals.h"
#include "scripting/map_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace unit_tests {
namespace {

std::vector<std::string> stand_in_calls;

void record_stand_in_call(const char*, const char* function)
{
    stand_in_calls.push_back(function);
}

world_point2d cell_centre(int32_t x, int32_t y)
{
    return {x * 512 + 256, y * 512 + 256};
}

// The terrain types of a cell (first triangle in the high nibble).
void set_terrain(int32_t x, int32_t y, uint16_t types)
{
    get_mesh_cell(x, y)->flags_and_types =
        static_cast<uint16_t>((get_mesh_cell(x, y)->flags_and_types & 0xFF00) | types);
}

// Units that walk 25 units a tick on every terrain (the fixture's kind
// crawls on all but terrain 2).
class Walking : public PlacedUnits
{
  public:
    using PlacedUnits::place;

  protected:
    void SetUp() override
    {
        PlacedUnits::SetUp();
        definition = resolve_definition_index(&monster_definition_group, 'mel1');
        monster_definition* kind = get_monster_definition(definition);
        for (uint8_t& factor : kind->speed_factors)
            factor = 255;
        kind->sequences[monster_sequence_turn] = fade_sequence; // one that animates
        current_game_data->winner_team = -1;                     // nobody celebrates
        stand_in_calls.clear();
        set_stand_in_observer_for_testing(record_stand_in_call);
    }
    void TearDown() override
    {
        set_stand_in_observer_for_testing(nullptr);
        PlacedUnits::TearDown();
    }

  public:
    void run_ticks(int32_t ticks)
    {
        for (int32_t n = 0; n < ticks; n++) {
            update_monsters();
            ++current_game_data->game_time;
        }
    }
    // Runs ticks until the test holds after one, at most limit; the ticks run.
    int32_t run_until(const std::function<bool()>& done, int32_t limit)
    {
        int32_t ticks = 0;
        do {
            run_ticks(1);
            ticks++;
        } while (!done() && ticks < limit);
        return ticks;
    }
    object_data* object_of(int16_t unit) { return get_object(get_monster(unit)->object); }
    world_point2d where(int16_t unit)
    {
        const object_data* object = object_of(unit);
        return {object->position.x, object->position.y};
    }
    int32_t distance_to(int16_t unit, world_point2d point)
    {
        const world_point2d here = where(unit);
        return distance2d(&here, &point);
    }
    void order(int16_t unit, std::vector<world_point2d> points, uint16_t flags = 0,
               angle final_facing = 0)
    {
        set_monster_movement(unit, static_cast<int16_t>(points.size()), points.data(), flags,
                             final_facing);
    }
    // Gives the unit a kind of its own, a copy of the fixture's with changes.
    void give_own_kind(int16_t unit, tag tag_id, const std::function<void(std::string&)>& change)
    {
        std::string bytes = monster_bytes();
        for (size_t terrain = 0; terrain < 16; terrain++)
            bytes[92 + terrain] = char(255);
        change(bytes);
        const int16_t slot = load_monster(tag_id, bytes);
        ASSERT_NE(slot, -1);
        get_monster(unit)->definition = static_cast<int8_t>(slot);
    }

  protected:
    int16_t definition = -1;
};

// One step of a unit's object: where it ends and what the step reports.
struct step_case
{
    const char*                   name;
    std::function<void(Walking*)> arrange; // the map and the other bodies
    world_point2d                 start;
    vector3d                      velocity;
    uint32_t                      result_bits; // the low 16 bits of the result
    world_point2d                 end;
    bool                          starts_in_water = false;
};

TEST_F(Walking, OneStepOfAUnitsObject)
{
    // The walker's radius is 40 (the still sequence at scale 1).
    const std::vector<step_case> cases = {
        {"open ground", [](Walking*) {}, {8000, 8000}, {20, -10, 0}, 0, {8020, 7990}},
        {"into the margin", [](Walking*) {}, {1000, 8000}, {-20, 0, 0}, move_map_margin,
         {992, 8000}},
        {"into another cell", [](Walking*) {}, {8200, 8000}, {-200, 0, 0}, move_changed_cell,
         {8000, 8000}},
        {"a forbidden own triangle moves the point onto the diagonal",
         // Cell (16, 16) has an even parity: its second triangle lies below the
         // diagonal from its corner; terrain 3 is closed to the walker.
         [](Walking*) { set_terrain(16, 16, 0x03); },
         {16 * 512 + 100, 16 * 512 + 300}, {300, 0, 0}, move_blocked,
         {16 * 512 + 350, 16 * 512 + 350}},
        {"a closed west neighbour keeps x",
         [](Walking*) { set_terrain(15, 16, 0x33); },
         {16 * 512 + 20, 16 * 512 + 200}, {-40, 30, 0}, move_blocked,
         {16 * 512 + 20, 16 * 512 + 230}},
        // Cell (16, 16), parity 0, entered from the south: its first
        // triangle, the north neighbour's first and the east neighbour's
        // first close the group 0x91.
        {"the group 0x91 ends the step",
         [](Walking*) {
             set_terrain(16, 16, 0x30);
             set_terrain(16, 15, 0x30);
             set_terrain(17, 16, 0x30);
         },
         {16 * 512 + 300, 17 * 512 + 20}, {0, -40, 0}, move_blocked,
         {16 * 512 + 300, 17 * 512 + 20}},
        // Cell (17, 16), parity 1, entered from the south: its second
        // triangle, the north and the west neighbours' second close 0x32.
        {"the group 0x32 ends the step",
         [](Walking*) {
             set_terrain(17, 16, 0x03);
             set_terrain(17, 15, 0x03);
             set_terrain(16, 16, 0x03);
         },
         {17 * 512 + 300, 17 * 512 + 20}, {0, -40, 0}, move_blocked,
         {17 * 512 + 300, 17 * 512 + 20}},
        // Water 50 deep: the walker (80 tall) wades.
        {"into the pond", [](Walking* test) { test->make_pond(20, 10, 24, 14, 0, 50); },
         {20 * 512 - 10, 12 * 512 + 100}, {110, 0, 0}, move_entered_water | move_changed_cell,
         {20 * 512 + 100, 12 * 512 + 100}},
        {"out of the pond", [](Walking* test) { test->make_pond(20, 10, 24, 14, 0, 50); },
         {20 * 512 + 100, 12 * 512 + 100}, {-110, 0, 0}, move_left_water | move_changed_cell,
         {20 * 512 - 10, 12 * 512 + 100}, true},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_world();
        initialize_monsters_for_new_map();
        definition = resolve_definition_index(&monster_definition_group, 'mel1');
        c.arrange(this);
        const int16_t unit = place(0, c.start.x, c.start.y);
        object_data*  object = object_of(unit);
        ASSERT_EQ(object->radius, 40);
        if (c.starts_in_water)
            object->flags |= object_flag_in_media;
        object->velocity = c.velocity;
        const uint32_t result = move_monster_object(get_monster(unit)->object);
        EXPECT_EQ(result & 0xFFFF, c.result_bits);
        EXPECT_EQ(object->position.x, c.end.x);
        EXPECT_EQ(object->position.y, c.end.y);
        const uint32_t medium = object->flags & 0xF0;
        if (result & move_entered_water)
            EXPECT_EQ(medium, object_flag_at_rest | object_flag_in_media);
        else
            EXPECT_EQ(medium, uint32_t{object_flag_at_rest});
        EXPECT_EQ((get_monster(unit)->flags2 & monster_flag2_moved) != 0,
                  c.end.x != c.start.x || c.end.y != c.start.y);
    }
}

TEST_F(Walking, CollisionsPushOutStopAtASecondAndSkipTheOtherLayer)
{
    const int16_t walker = place(0, 8000, 8000);
    const int16_t enemy = place(1, 8200, 8000);
    // 40 + 85 + 40: the walker stops 165 short of the enemy's centre.
    object_of(walker)->velocity = {100, 0, 0};
    uint32_t result = move_monster_object(get_monster(walker)->object);
    EXPECT_EQ(result & 0xFFFF, move_collided);
    EXPECT_EQ(int16_t(result >> 16), get_monster(enemy)->object);
    EXPECT_EQ(object_of(walker)->position.x, 8200 - 165);

    // A body in the walker's own cell pushes it into the first one: the step
    // ends there, the walker where it was.
    const int16_t other_enemy = place(1, 7880, 8000);
    object_of(walker)->velocity = {1, 0, 0};
    result = move_monster_object(get_monster(walker)->object);
    EXPECT_EQ(result & 0xFFFF, move_collided | move_second_collision);
    EXPECT_EQ(int16_t(result >> 16), get_monster(other_enemy)->object);
    EXPECT_EQ(object_of(walker)->position.x, 8035);

    // Collision layer 0 walks through layer 1.
    give_own_kind(walker, 'lay0', [](std::string& bytes) { put_16(bytes, 130, 0); });
    object_of(walker)->velocity = {100, 0, 0};
    result = move_monster_object(get_monster(walker)->object);
    EXPECT_EQ(result & 0xFFFF, 0u);
    EXPECT_EQ(object_of(walker)->position.x, 8135);
}

TEST_F(Walking, AUnitOrderedBehindAWallWalksRoundIt)
{
    // A wall of terrain 3 at x = 14 from the north edge to y = 27: the way
    // round is at its southern end.
    for (int32_t y = 0; y < 28; y++)
        set_terrain(14, y, 0x33);
    const int16_t unit = place(0, cell_centre(10, 10).x, cell_centre(10, 10).y);
    const world_point2d goal = cell_centre(18, 10);
    order(unit, {goal}, 0, 0x4000);
    bool crossed_the_wall = false;
    const int32_t ticks = run_until(
        [&] {
            const world_point2d here = where(unit);
            if ((here.x >> 9) == 14)
                crossed_the_wall = crossed_the_wall || (here.y >> 9) < 28;
            return get_monster(unit)->action == monster_action_idle;
        },
        3000);
    EXPECT_LT(ticks, 3000);
    EXPECT_FALSE(crossed_the_wall);
    EXPECT_LT(distance_to(unit, goal), 128);
    EXPECT_EQ(object_of(unit)->facing, 0x4000); // the final facing, taken on arrival
    EXPECT_EQ(count_paths_in_use(), 0);
    EXPECT_EQ(get_monster(unit)->waypoint_count, 0);
}

TEST_F(Walking, WaypointsLoopBackAndForth)
{
    const int16_t unit = place(0, cell_centre(8, 8).x, cell_centre(8, 8).y);
    order(unit, {cell_centre(8, 12), cell_centre(12, 12)}, 0x01 | 0x02);
    std::vector<int32_t> visited;
    run_until(
        [&] {
            const int8_t current = get_monster(unit)->current_waypoint;
            if (visited.empty() || visited.back() != current)
                visited.push_back(current);
            return visited.size() >= 5;
        },
        4000);
    EXPECT_EQ(visited, (std::vector<int32_t>{0, 1, 0, 1, 0}));
    EXPECT_EQ(get_monster(unit)->action, 4);
}

TEST_F(Walking, AGoalNearerThan85EndsTheOrderWithoutWalking)
{
    const int16_t       unit = place(0, 8000, 8000);
    const world_point2d near = {8050, 8020};
    order(unit, {near});
    run_ticks(2); // arrives at once, then turns to the final facing it has

    EXPECT_EQ(get_monster(unit)->action, monster_action_idle);
    EXPECT_EQ(get_monster(unit)->waypoint_count, 0);
    EXPECT_EQ(get_monster(unit)->path, -1);
    EXPECT_EQ(count_paths_in_use(), 0);
    EXPECT_EQ(where(unit).x, 8000);
}

TEST_F(Walking, TheCreditingMapActionIsMarkedOnceWhenTheOrderEnds)
{
    const int16_t unit = place(0, cell_centre(8, 8).x, cell_centre(8, 8).y);
    order(unit, {cell_centre(8, 10), cell_centre(10, 10)});
    initialize_map_actions();
    initialize_map_actions_for_new_map();
    const int16_t action = new_map_action(-1);
    get_monster(unit)->succeeded_action = int32_t(get_map_action_identifier(action));
    int32_t marked_at_the_first_point = -1;
    run_until(
        [&] {
            if (get_monster(unit)->current_waypoint == 1 && marked_at_the_first_point == -1)
                marked_at_the_first_point =
                    int32_t(get_map_action(action)->flags & map_action_flag_succeeded);
            return get_monster(unit)->action == monster_action_idle;
        },
        2000);
    run_ticks(100);
    EXPECT_EQ(marked_at_the_first_point, 0);
    EXPECT_TRUE(get_map_action(action)->flags & map_action_flag_succeeded);
    dispose_map_actions();
}

TEST_F(Walking, ActionsOfTheTopIdentifiersOrderAtOnceAndAreCredited)
{
    // 0xFFFF and 0xFFFE read as 16 bits would be the player's and a
    // script's own issuers.
    int32_t row = 8;
    for (const datum_identifier identifier : {datum_identifier(0xFFFF), datum_identifier(0xFFFE)}) {
        SCOPED_TRACE(identifier);
        row += 4;
        const int16_t unit = place(0, cell_centre(8, row).x, cell_centre(8, row).y);
        initialize_map_actions();
        initialize_map_actions_for_new_map();
        reset_command_queues();
        const int16_t action = new_map_action(-1);
        set_datum_identifier(get_map_action_array(), action, identifier);
        ASSERT_EQ(get_map_action_identifier(action), identifier);
        const movement_command_data data = {0, 0, 0, 0};
        const world_point2d         goal = cell_centre(10, row);
        issue_movement_command(int32_t{identifier}, &data, 1, &unit, 1, &goal);
        EXPECT_EQ(dequeue_outgoing_command(), nullptr);
        EXPECT_EQ(get_monster(unit)->waypoint_count, 1);
        EXPECT_EQ(get_monster(unit)->succeeded_action, int32_t{identifier});
        run_until([&] { return get_monster(unit)->action == monster_action_idle; }, 2000);
        EXPECT_LT(distance_to(unit, goal), 512);
        EXPECT_TRUE(get_map_action(action)->flags & map_action_flag_succeeded);
        dispose_map_actions();
    }
}

std::vector<int16_t> removed_units;
std::vector<int16_t> removal_reasons;

void record_removal(int16_t unit)
{
    removed_units.push_back(unit);
    removal_reasons.push_back(get_monster_removal_reason());
}

TEST_F(Walking, WalkingIntoTheMarginTakesAUnitOutOfPlay)
{
    removed_units.clear();
    removal_reasons.clear();
    add_monster_removal_callback(record_removal);
    initialize_game_evaluation();
    initialize_game_evaluation_for_new_map();
    const int16_t unit = place(0, 1200, 8000, 0x8000);
    const int16_t row = get_monster(unit)->unit_definition;
    const unit_statistics_row before = get_unit_statistics()[row];
    order(unit, {{100, 8000}});
    run_until([&] { return (get_monster(unit)->flags & monster_flag_out_of_play) != 0; }, 200);
    EXPECT_NE(get_monster(unit)->flags & monster_flag_out_of_play, 0u);
    EXPECT_NE(object_of(unit)->flags & object_flag_no_shape, 0u);
    EXPECT_EQ(where(unit).x, 992);
    EXPECT_EQ(removed_units, std::vector<int16_t>{unit});
    EXPECT_EQ(removal_reasons, std::vector<int16_t>{0});
    // Gone from the battle, neither remaining nor lost.
    const unit_statistics_row after = get_unit_statistics()[row];
    EXPECT_EQ(before.units_remaining - after.units_remaining, 1);
    EXPECT_EQ(before.units - after.units, 1);
}

// Shut in a cell: the search answers -2 and moves the goal to the start,
// the second call finds the start, and the order ends there.
TEST_F(Walking, AUnitThatCannotGetOutEndsItsOrderWhereItStands)
{
    for (int32_t y = 9; y <= 11; y++)
        for (int32_t x = 9; x <= 11; x++)
            if (x != 10 || y != 10)
                set_terrain(x, y, 0x33);
    const int16_t unit = place(0, cell_centre(10, 10).x, cell_centre(10, 10).y);
    order(unit, {cell_centre(20, 20)});
    run_until([&] { return get_monster(unit)->action == monster_action_idle; }, 100);
    EXPECT_EQ(get_monster(unit)->action, monster_action_idle);
    EXPECT_EQ(get_monster(unit)->waypoint_count, 0);
    EXPECT_EQ(count_paths_in_use(), 0);
    EXPECT_EQ(where(unit).x, cell_centre(10, 10).x);
    EXPECT_EQ(where(unit).y, cell_centre(10, 10).y);
}

// Two walkers sent straight at each other, without paths or steering.
TEST_F(Walking, AlliesWalkingIntoEachOtherStumbleAndEnemiesFight)
{
    const auto walk_straight = [this](int16_t unit, world_point2d goal) {
        set_monster_moving_sequence(unit, 0);
        monster_data* monster = get_monster(unit);
        monster->goal = goal;
        const world_point2d here = where(unit);
        monster->wanted_facing = arctangent(goal.x - here.x, goal.y - here.y);
        object_of(unit)->facing = monster->wanted_facing;
        monster->distance_to_goal = distance2d(&here, &goal);
        monster->facing_countdown = 15;
    };
    const auto step = [this](std::initializer_list<int16_t> units) {
        for (int16_t unit : units) {
            animate_object(get_monster(unit)->object);
            if (get_monster(unit)->countdown >= 0)
                --get_monster(unit)->countdown;
            update_monster_movement(unit);
        }
    };
    // Allies close 50 a tick: the second, moving after the first, closes the
    // last gap and stumbles; the first then bumps into a held unit.
    const int16_t first = place(0, cell_centre(8, 16).x, cell_centre(8, 16).y);
    const int16_t second = place(2, cell_centre(12, 16).x, cell_centre(12, 16).y);
    walk_straight(first, cell_centre(20, 16));
    walk_straight(second, cell_centre(2, 16));
    for (int32_t tick = 0; tick < 39; tick++) {
        EXPECT_EQ(object_of(second)->flags & object_flag_held_in_place, 0u) << tick;
        step({first, second});
    }
    EXPECT_NE(object_of(second)->flags & object_flag_held_in_place, 0u);
    EXPECT_EQ(get_monster(second)->countdown, 10);
    step({first, second});
    EXPECT_EQ(object_of(first)->flags & object_flag_held_in_place, 0u);
    for (int32_t tick = 0; tick < 12; tick++)
        step({first, second});
    EXPECT_EQ(object_of(second)->flags & object_flag_held_in_place, 0u); // walks on

    const int16_t enemy = place(1, cell_centre(8, 24).x, cell_centre(8, 24).y);
    const int16_t walker = place(0, cell_centre(4, 24).x, cell_centre(4, 24).y);
    object_of(enemy)->flags |= object_flag_local_team_mark;
    get_monster(enemy)->flags2 |= monster_flag2_marked;
    walk_straight(walker, cell_centre(12, 24));
    stand_in_calls.clear();
    for (int32_t tick = 0; tick < 100; tick++)
        step({walker});
    EXPECT_EQ(get_monster(walker)->target_unit, enemy); // the bump made it the target
    EXPECT_EQ(object_of(enemy)->flags & object_flag_local_team_mark, 0u);
    EXPECT_EQ(get_monster(enemy)->flags2 & monster_flag2_marked, 0);
}

// What the body ahead of a walker facing +x is to it.
struct obstacle_case
{
    const char* name;
    int16_t     palette; // the other unit's entry: 0 and 2 allies, 1 an enemy
    std::function<void(Walking*, int16_t walker, int16_t other)> arrange;
    bool     listed;
    int16_t  radius;
    uint16_t flags;
};

TEST_F(Walking, TheObstacleRulesOfTheBodiesAhead)
{
    const auto walk = [](int16_t unit, angle facing, int16_t speed) {
        get_monster(unit)->action = 4;
        get_monster(unit)->speed = speed;
        get_object(get_monster(unit)->object)->facing = facing;
    };
    const std::vector<obstacle_case> cases = {
        {"an enemy standing", 1, [](Walking*, int16_t, int16_t) {}, true, 40, 0},
        {"an ally standing: the passing radius", 2, [](Walking*, int16_t, int16_t) {}, true, 51,
         path_obstacle_passing_margin},
        {"collision layer 0 against layer 1", 1,
         [](Walking* test, int16_t, int16_t other) {
             test->give_own_kind(other, 'lay0', [](std::string& bytes) { put_16(bytes, 130, 0); });
         },
         false, 0, 0},
        {"an allied walker ahead, as fast", 2,
         [&](Walking*, int16_t walker, int16_t other) {
             walk(walker, 0, 25);
             walk(other, 0x1000, 25);
         },
         false, 0, 0},
        {"an allied walker ahead, slower and near", 2,
         [&](Walking*, int16_t walker, int16_t other) {
             walk(walker, 0, 30);
             walk(other, 0, 25);
         },
         true, 51, path_obstacle_passing_margin | path_obstacle_moves},
        {"an allied walker coming the other way", 2,
         [&](Walking*, int16_t walker, int16_t other) {
             walk(walker, 0, 25);
             walk(other, 0x8000, 25);
         },
         true, 51, path_obstacle_passing_margin | path_obstacle_moves},
        {"an enemy walking", 1, [&](Walking*, int16_t, int16_t other) { walk(other, 0x8000, 25); },
         true, 40, path_obstacle_moves},
        {"an enemy about to plan", 1,
         [](Walking*, int16_t, int16_t other) { get_monster(other)->flags |= 0x20; get_monster(other)->action = 6; },
         true, 40, path_obstacle_moves},
        {"held in place", 1,
         [](Walking*, int16_t, int16_t other) {
             get_object(get_monster(other)->object)->flags |= object_flag_held_in_place;
         },
         false, 0, 0},
        {"marked", 1,
         [](Walking*, int16_t, int16_t other) { get_monster(other)->flags2 |= monster_flag2_marked; },
         false, 0, 0},
        {"idle with its walk to plan", 1,
         [](Walking*, int16_t, int16_t other) { get_monster(other)->flags |= 0x20; }, false, 0, 0},
        {"an enemy of the target's kind", 1,
         [](Walking* test, int16_t walker, int16_t) {
             get_monster(walker)->target_unit = test->place(1, 14000, 14000);
         },
         false, 0, 0},
    };
    for (const obstacle_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_world();
        initialize_monsters_for_new_map();
        const int16_t walker = place(0, 8000, 8000);
        const int16_t other = place(c.palette, 8600, 8000);
        get_monster(walker)->flags = get_monster(other)->flags = 0;
        c.arrange(this, walker, other);
        collect_path_obstacles(walker);
        ASSERT_LE(get_path_obstacle_count(), 1);
        EXPECT_EQ(get_path_obstacle_count() == 1, c.listed);
        if (const path_obstacle* obstacle = get_path_obstacle(0)) {
            EXPECT_EQ(obstacle->object_index, get_monster(other)->object);
            EXPECT_EQ(obstacle->radius, c.radius);
            EXPECT_EQ(obstacle->flags, c.flags);
        }
    }

    // Objects that are not units: the one to pick up is no obstacle.
    reset_world();
    initialize_monsters_for_new_map();
    const int16_t walker = place(0, 8000, 8000);
    const int16_t rock = place_object(8600, 8000, 0);
    get_object(rock)->flags |= object_flag_solid;
    monster_data* monster = get_monster(walker);
    monster->pick_up_object = rock;
    monster->pick_up_identifier = get_object(rock)->identifier;
    collect_path_obstacles(walker);
    EXPECT_EQ(get_path_obstacle_count(), 1);
    monster->flags |= monster_flag_pick_up_on_arrival;
    collect_path_obstacles(walker);
    EXPECT_EQ(get_path_obstacle_count(), 0);
}

TEST_F(Walking, APathPointIsReachedWithin128Or512WithATargetUnit)
{
    const struct
    {
        const char* name;
        int32_t     offset;
        bool        target_is_unit;
        bool        arrived;
    } cases[] = {
        {"near", 100, false, true},
        {"too far without a target unit", 300, false, false},
        {"near enough with one", 300, true, true},
        {"too far with one", 600, true, false},
    };
    const int16_t unit = place(0, 8000, 8000);
    monster_data* monster = get_monster(unit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delete_path(&monster->path);
        path_query query = {0, monster->terrain_mask, monster->object, {8000, 8000},
                            {8000 + c.offset, 8000}, 0, 0, 0, 0};
        monster->path = find_path(unit, &query);
        monster->flags = monster_flag_walking_to_range |
                         (c.target_is_unit ? monster_flag_target_is_unit : 0u);
        follow_path(unit);
        EXPECT_EQ((monster->flags & monster_flag_walking_to_range) == 0, c.arrived);
        EXPECT_EQ(monster->goal.x, 8000 + c.offset);
    }
    delete_path(&monster->path);
    follow_path(unit); // no path: the goal is where it stands
    EXPECT_EQ(monster->goal.x, 8000);
}

// The steering drops the pick-up object's index when the unit finds itself
// inside an obstacle; planning then asks for object -1, which nobody can
// take, and the order ends without reading outside the object array.
TEST_F(Walking, SteeringOutOfAnObstacleDropsThePickUp)
{
    // The walker (radius 40) stands within 95 of the blocker's edge; the
    // path leads off 60 degrees to the side.
    const int16_t unit = place(0, 8000, 8000);
    const int16_t blocker = place(1, 8170, 8000);
    monster_data* monster = get_monster(unit);
    // The enemies saw each other when placed: neither goes for the other.
    for (monster_data* placed : {monster, get_monster(blocker)}) {
        clear_monster_target(placed);
        placed->flags &= ~(monster_flag_plan_movement | monster_flag_wary);
    }
    monster->pick_up_object = get_monster(blocker)->object;
    monster->pick_up_identifier = object_of(blocker)->identifier;
    monster->flags |= monster_flag_pick_up_on_arrival;
    path_query query = {0, monster->terrain_mask, monster->object, {8000, 8000}, {9500, 10598},
                        0, 0, 0, 0};
    monster->path = find_path(unit, &query);
    ASSERT_GE(monster->path, 0);
    // An identifier the blocker does not carry: it stays listed.
    monster->pick_up_identifier = static_cast<int16_t>(monster->pick_up_identifier + 1);
    follow_path(unit);
    EXPECT_EQ(monster->pick_up_object, -1);
    EXPECT_EQ(monster->flags & monster_flag_walking_to_range, 0u);
    EXPECT_EQ(get_object_pick_up_flags(unit, monster->pick_up_object, monster->pick_up_identifier),
              0);
    plan_monster_movement(unit);
    EXPECT_EQ(monster->flags & monster_flag_pick_up_on_arrival, 0u);
    EXPECT_EQ(monster->action, monster_action_idle);
}

TEST_F(Walking, TheInterceptionLeadsATargetWalkingAcross)
{
    const int16_t hunter = place(0, 4000, 4000);
    const int16_t target = place(1, 4000 + 1600, 4000, 0x4000);
    get_monster(hunter)->speed = 25;
    object_of(target)->velocity = {0, 15, 0};
    // offset / 8 = (200, 0), v = (0, 15): (225 - 625) t² + 40000 = 0 gives
    // t = 10, 80 ticks: the target will be 1200 further on.
    world_point2d point = {};
    ASSERT_TRUE(compute_monster_interception(hunter, target, &point));
    EXPECT_EQ(point.x, 5600);
    EXPECT_EQ(point.y, 4000 + 15 * 80);

    // Four cells round the target closed to it: its velocity counts no more.
    for (int32_t x = 9; x <= 12; x++)
        set_terrain(x, 9, 0x33);
    point = {};
    ASSERT_TRUE(compute_monster_interception(hunter, target, &point));
    EXPECT_EQ(point.x, 5600);
    EXPECT_EQ(point.y, 4000);

    // Too far to meet.
    object_data* far = object_of(target);
    remove_object_from_cell(get_monster(target)->object);
    far->position.x = 4000 + 11000;
    add_object_to_cell(get_monster(target)->object);
    EXPECT_FALSE(compute_monster_interception(hunter, target, &point));
}

TEST_F(Walking, FleeingStaysWithinTheConeAwayFromTheThreat)
{
    const int16_t unit = place(0, 8000, 8000);
    // Enemies on the side away from the threat push the unit back towards it
    // (their sum points at 0xE000): the way out stops at the cone's edge.
    place(1, 8000 - 300, 8300);
    place(1, 8000 - 500, 8000);
    const world_point2d threat = {9000, 8000};
    world_point2d       point = {};
    angle               facing = 0;
    EXPECT_TRUE(find_monster_flee_direction(unit, &threat, &point, &facing));
    EXPECT_EQ(facing, 0x8000 + 0x2AAA);
    const world_point2d here = where(unit);
    EXPECT_NEAR(distance2d(&here, &point), 4096, 2);

    // Nothing near and no threat: straight along +x.
    const int16_t alone = place(0, 3000, 14000);
    EXPECT_FALSE(find_monster_flee_direction(alone, nullptr, &point, &facing));
    EXPECT_EQ(facing, 0);
}

} // namespace
} // namespace unit_tests
