// The order operations on one unit, on a unit placed from a marker: the
// exact flags, second flags and waypoint count each order leaves, the silent
// refusals, and the name copy.
#include "units/command_execution.h"
#include "units_fixture.h"

#include <functional>

namespace unit_tests {
namespace {

// Creates one unit from a marker, the way a map does, so that the orders run on a complete monster
// with its object.
class Orders : public UnitMarkers
{
  protected:
    void SetUp() override
    {
        UnitMarkers::SetUp();
        resolve_unit_marker(&palette[0]);
        current_game_data->difficulty = 1;
        current_game_data->game_type = 3;
        // The marker's palette entry is enabled for game type 3 by bit 3, matching the type set
        // just above.
        palette[0].game_type_mask = 1 << 3;
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.palette_index = 0;
        marker.position = {5000, 6000, 0};
        marker.created_index = -1;
        unit = new_monster(&marker);
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // the unit without checking it.
        ASSERT_NE(get_monster(unit), nullptr);
    }
    void TearDown() override
    {
        // The tests force these flags. Passing -1 at the end keeps a forced value from reaching a
        // later test.
        set_object_pick_up_flags_for_testing(-1);
        UnitMarkers::TearDown();
    }
    int16_t unit = -1;
};

// One row: the words written into the unit, the order to run, and the words that must be left.
// Comparing whole words also catches a bit changed by mistake.
struct order_case
{
    const char*                  name;
    uint32_t                     flags;
    uint16_t                     flags2;
    // Forced answer to whether the unit can take the object: 1 lets the pick-up through, 0 makes
    // it a refusal.
    uint16_t                     pick_up_flags;
    // Takes the unit index, so that orders with different parameters fit the same table.
    std::function<void(int16_t)> order;
    uint32_t                     expected_flags;
    uint16_t                     expected_flags2;
    int8_t                       expected_waypoints; // 3 before every order
    bool                         released;           // the object's held flag cleared
};

TEST_F(Orders, EachOrderWritesItsExactWords)
{
    const world_point2d two[2] = {{100, 200}, {300, 400}};
    const world_point2d elsewhere[1] = {{9000, 9000}};
    // The marker's own position. A single waypoint here is no journey, so that order leaves the
    // unit untouched.
    const world_point2d here[1] = {{5000, 6000}};
    // The height needs more than 16 bits on purpose; storing it keeps the low 16.
    const world_point3d point = {7000, 8000, 0x12345};
    // Rows that start from all ones show which bits an order clears, rows that start from 0 which
    // it sets. The first row loses 0x80F8489D of the flags and 0x0600 of the second flags; the
    // single waypoint adds 0x1022 to nothing. Refused orders keep both words, the three waypoints
    // and the held flag.
    const order_case cases[] = {
        {"looping back and forth over two points", 0xFFFFFFFF, 0xFFFF, 0,
         [&](int16_t u) { set_monster_movement(u, 2, two, 0x03, 0x4000); },
         0x7F07B762, 0xF9FF, 2, true},
        {"keeping the target, running", 0xFFFFFFFF, 0xFBFF, 0,
         [&](int16_t u) { set_monster_movement(u, 1, elsewhere, 0x24, 0); },
         0x7F27B17F, 0xFFFF, 1, true},
        {"one waypoint never loops", 0, 0, 0,
         [&](int16_t u) { set_monster_movement(u, 1, elsewhere, 0x03, 0); }, 0x1022, 0, 1, true},
        {"one waypoint where the unit stands", 0xFFFFFFFF, 0xFFFF, 0,
         [&](int16_t u) { set_monster_movement(u, 1, here, 0, 0); }, 0xFFFFFFFF, 0xFFFF, 3, false},
        {"a new attack target", 0, 0, 0,
         [](int16_t u) { set_monster_attack_target(u, 0x01, 5); }, 0x0020802F, 0, 0, true},
        {"the same target with the special ability", 0xFFFFFFFF, 0x7FFF, 0,
         [](int16_t u) { set_monster_attack_target(u, 0x02, 5); }, 0x7F87BF6F, 0x79FF, 0, true},
        {"no target unit", 0xFFFFFFFF, 0x0600, 0,
         [](int16_t u) { set_monster_attack_target(u, 0, -1); }, 0x7F07BF67, 0, 0, true},
        {"an attack under way refuses a target", 0, 0x8000, 0,
         [](int16_t u) { set_monster_attack_target(u, 0, 5); }, 0, 0x8000, 3, false},
        {"a script's target under attack refuses flag 0x04", 0x20000008, 0, 0,
         [](int16_t u) { set_monster_attack_target(u, 0x04, 6); }, 0x20000008, 0, 3, false},
        {"an attack location", 0, 0x0400, 0,
         [&](int16_t u) { set_monster_attack_location(u, &point, 0x03); }, 0x00808037, 0x0200, 0,
         true},
        {"an attack under way refuses a location", 0, 0x8000, 0,
         [&](int16_t u) { set_monster_attack_location(u, &point, 0); }, 0, 0x8000, 3, false},
        {"a pick-up", 0xFFFFFFFF, 0x0600, 1,
         [](int16_t u) { set_monster_pick_up(u, 12, 0x4321); }, 0x7F07FF62, 0, 0, true},
        {"an object the unit cannot take", 0xFFFFFFFF, 0x0600, 0,
         [](int16_t u) { set_monster_pick_up(u, 12, 0x4321); }, 0xFFFFFFFF, 0x0600, 3, false},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        monster_data* monster = get_monster(unit);
        object_data*  object = get_object(monster->object);
        ASSERT_NE(object, nullptr);
        // One unit serves all rows, so whatever an order may write is set again first. Otherwise a
        // row would depend on the one before it.
        monster->flags = c.flags;
        monster->flags2 = c.flags2;
        monster->waypoint_count = 3;
        // Whether 5 counts as the present target depends on the flags: the row starting from 0
        // treats it as new, the row starting from all ones as the same target.
        monster->target_unit = 5;
        // Set beforehand so that the row can tell an accepted order, which clears it, from a
        // refused one, which does not.
        object->flags |= object_flag_held_in_place;
        set_object_pick_up_flags_for_testing(c.pick_up_flags);
        c.order(unit);
        EXPECT_EQ(monster->flags, c.expected_flags);
        EXPECT_EQ(monster->flags2, c.expected_flags2);
        EXPECT_EQ(monster->waypoint_count, c.expected_waypoints);
        EXPECT_EQ((object->flags & object_flag_held_in_place) == 0, c.released);
    }
}

TEST_F(Orders, OrdersCarryTheirArguments)
{
    monster_data*       monster = get_monster(unit);
    // One point more than the unit can hold. The fourth, {7, 8}, is the last one kept and {9, 10}
    // is dropped.
    const world_point2d waypoints[5] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    set_monster_movement(unit, 5, waypoints, 0, 0x1234);
    EXPECT_EQ(monster->waypoint_count, 4); // no more than the record holds
    EXPECT_EQ(monster->waypoints[3].x, 7);
    EXPECT_EQ(monster->current_waypoint, 0);
    EXPECT_EQ(monster->final_facing, 0x1234);

    const world_point3d point = {7000, 8000, 0x12345};
    set_monster_attack_location(unit, &point, 0x03);
    EXPECT_EQ(monster->target_point.x, 7000);
    EXPECT_EQ(monster->target_point.y, 8000);
    // 0x12345 cut to its low 16 bits.
    EXPECT_EQ(monster->target_height, 0x2345);
    // The same order again changes nothing.
    monster->waypoint_count = 2;
    set_monster_attack_location(unit, &point, 0x03);
    EXPECT_EQ(monster->waypoint_count, 2);
    // The same point with other flags is a new order, so it is carried out and clears the
    // waypoints.
    set_monster_attack_location(unit, &point, 0x01);
    EXPECT_EQ(monster->waypoint_count, 0);

    // Without a forced 1 the order could be refused, as the table above shows for 0.
    set_object_pick_up_flags_for_testing(1);
    set_monster_pick_up(unit, 12, 0x4321);
    EXPECT_EQ(monster->pick_up_object, 12);
    EXPECT_EQ(monster->pick_up_identifier, 0x4321);

    set_monster_attack_target(unit, 0, 9);
    EXPECT_EQ(monster->target_unit, 9);
}

TEST_F(Orders, RenamingCopiesAtMost17CharactersAndMarksTheName)
{
    monster_data* monster = get_monster(unit);
    monster->display_change_flags = 0x80;
    rename_monster(unit, "Abcdefghijklmnopqrstuvwxyz");
    // 17 characters and the terminator; the rest of the 26 letters is cut off.
    EXPECT_STREQ(monster->name, "Abcdefghijklmnopq");
    // The order adds 0x01 and keeps the 0x80 that was already there.
    EXPECT_EQ(monster->display_change_flags, 0x81);
    rename_monster(unit, "Bo");
    // The shorter name is terminated after its own length, so nothing of the longer one shows.
    EXPECT_STREQ(monster->name, "Bo");
    rename_monster(unit, "");
    EXPECT_STREQ(monster->name, "");
}

TEST_F(Orders, AUnitThatDoesNotExistIsLeftAlone)
{
    const world_point2d waypoint = {1, 2};
    const world_point3d point = {1, 2, 3};
    // An invalid index, the slot after the only unit made here, and an index far too high. There
    // is nothing to compare: the test passes if the five calls return without touching a unit.
    for (int16_t missing : {int16_t{-1}, static_cast<int16_t>(unit + 1), int16_t{30000}}) {
        set_monster_movement(missing, 1, &waypoint, 0, 0);
        set_monster_attack_target(missing, 0, 1);
        set_monster_attack_location(missing, &point, 0);
        set_monster_pick_up(missing, 1, 1);
        rename_monster(missing, "x");
    }
}

} // namespace
} // namespace unit_tests

// The handlers and group operations, on units of the army fixture.
#include "base/stand_ins.h"
#include "base/world_math.h"
#include "game/announcements.h"
#include "game/game_data.h"
#include "units/formations.h"
#include "units/monster_commands.h"

// Kept outside the test namespaces, next to the global type, so that the framework's templates
// find it by argument-dependent lookup when EXPECT_EQ compares points.
static bool operator==(const world_point2d& a, const world_point2d& b)
{
    return a.x == b.x && a.y == b.y;
}

// Lets a failed comparison print coordinates instead of raw bytes. The attribute keeps a build
// quiet if no use of it is instantiated.
[[maybe_unused]] static std::ostream& operator<<(std::ostream& out, const world_point2d& p)
{
    return out << "(" << p.x << ", " << p.y << ")";
}

namespace unit_tests {
namespace {

// A layout whose slots are easy to name: slot i stands at centre + i x step
// and faces the given way + i. Every call is kept.
struct layout_call
{
    // A copy of the point, since the layout receives a pointer that need not outlive the call.
    world_point2d center;
    angle         facing;
    int16_t       count;
};
std::vector<layout_call> layout_calls;
// Offset between neighbouring slots. A test may change it, so SetUp puts the default back.
world_point2d            layout_step = {1000, 0};

// Ignores the formation and fills both arrays from the centre alone. With a step of (1000, 0) and
// the centre (5000, 5000), three slots stand at x 5000, 6000 and 7000, facing the given angle plus
// 0, 1 and 2.
void fake_layout(int16_t, int16_t, const world_point2d* center, world_point2d* positions,
                 angle* facings, angle facing, int16_t count)
{
    layout_calls.push_back({*center, facing, count});
    for (int16_t slot = 0; slot < count; slot++) {
        positions[slot] = {center->x + slot * layout_step.x, center->y + slot * layout_step.y};
        // The cast wraps past a full turn, as angles do.
        facings[slot] = static_cast<angle>(facing + slot);
    }
}

std::vector<std::string> stand_ins;

void watch_stand_ins(const char*, const char* function)
{
    stand_ins.emplace_back(function);
}

// Runs the handlers on units of the army fixture with the layout replaced, so that slot positions
// in the tests can be worked out by hand.
class Handlers : public Army
{
  protected:
    void SetUp() override
    {
        Army::SetUp();
        // The recorders are globals shared by the tests, so they are emptied before the
        // replacements are installed.
        layout_calls.clear();
        layout_step = {1000, 0};
        stand_ins.clear();
        set_formation_layout_for_testing(fake_layout);
        set_stand_in_observer_for_testing(watch_stand_ins);
    }
    void TearDown() override
    {
        // Both hooks are global; they are taken out before the army they were used with is torn
        // down.
        set_stand_in_observer_for_testing(nullptr);
        set_formation_layout_for_testing(nullptr);
        Army::TearDown();
    }
    // Runs an order of player 0 (the captain of team 0) at once, as the
    // dispatcher would run it from the queue.
    static void move(const std::vector<int16_t>& units, uint16_t flags, angle facing,
                     const std::vector<world_point2d>& waypoints, int16_t formation = 4)
    {
        const movement_command_data data = {flags, formation, facing, 0};
        command_buffer  buffer;
        command_builder builder;
        begin_command(&builder, &buffer, monster_command_movement);
        // The command names units by identifier and not by index, so the indices are translated
        // here.
        std::vector<int16_t> identifiers;
        for (int16_t unit : units)
            identifiers.push_back(static_cast<int16_t>(get_monster(unit)->identifier));
        append_command_data(&builder, sizeof data, &data, movement_data_codes);
        // Elements are sized in bytes: 2 for an identifier, and 8 below for a waypoint with its
        // two 4-byte coordinates.
        append_command_array(&builder, int16_t(identifiers.size()), 2, identifiers.data(),
                             one_word_codes);
        append_command_array(&builder, int16_t(waypoints.size()), 8, waypoints.data(),
                             waypoint_codes);
        // The player is written into the finished header; the handler takes the issuer from there.
        buffer.header.player = 0;
        handle_movement_command(&buffer.header, -1);
    }
    static world_point2d waypoint_of(int16_t unit, int index = 0)
    {
        return get_monster(unit)->waypoints[index];
    }
};

TEST_F(Handlers, AFormationKeepsItsSlotsUntilTheGroupTurnsMoreThanAQuarter)
{
    const int16_t a = place(0, 1000, 1000), b = place(0, 3000, 1000),
                  c = place(0, 2000, 1000);
    // The square's rank never takes everybody: the slot farthest from the
    // units' centre (2000, 1000) chooses first, the nearest unit to it.
    move({a, b, c}, 0x18, 0, {{5000, 5000}});
    // Slot 2 at x 7000 is farthest from the centre and goes to b, the nearest unit. Slot 1 then
    // goes to c, and a is left with slot 0.
    EXPECT_EQ(waypoint_of(a), (world_point2d{5000, 5000}));
    EXPECT_EQ(waypoint_of(c), (world_point2d{6000, 5000}));
    EXPECT_EQ(waypoint_of(b), (world_point2d{7000, 5000}));
    EXPECT_EQ(get_monster(a)->formation_slot, 0);
    EXPECT_EQ(get_monster(b)->formation_slot, 2);
    // Unit i of the list keeps the facing of slot i.
    EXPECT_EQ(get_monster(b)->formation_facing, 1);
    const int16_t group = get_monster(a)->formation_group;
    EXPECT_EQ(get_monster(c)->formation_group, group);

    const struct
    {
        // A full turn is 0x10000, so 0x4000 is a quarter. A turn of exactly that much still keeps
        // the group.
        angle facing;
        bool  kept;
    } orders[] = {
        {0, true},      // the same facing
        {0x4000, true}, // exactly a quarter on average
        {0x0000, true},
        {0x4003, false}, // a little more than a quarter
    };
    // Moves the destination 1000 further for each order, so a waypoint left over from the previous
    // one would be noticed.
    int32_t row = 6000;
    for (const auto& order : orders) {
        SCOPED_TRACE(order.facing);
        row += 1000;
        move({a, b, c}, 0x18, order.facing, {{5000, row}});
        // The units do not walk between orders, so a fresh choice could hand out the same slots
        // again. The group number is what shows whether the old group was kept.
        EXPECT_EQ(get_monster(a)->formation_group == group, order.kept);
        if (order.kept) {
            EXPECT_EQ(waypoint_of(a), (world_point2d{5000, row}));
            EXPECT_EQ(waypoint_of(b), (world_point2d{7000, row}));
        }
    }
}

TEST_F(Handlers, OnATieTheEarlierUnitOfTheListTakesTheSlot)
{
    // Both slots lie on the line between the units, the farther first.
    layout_step = {0, 1000};
    // Both units are equally far from either slot. Swapping the list shows that list order
    // decides, and not the unit's index or side.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        const int16_t left = place(0, 1000, 1000), right = place(0, 3000, 1000);
        const std::vector<int16_t> list = reversed ? std::vector<int16_t>{right, left}
                                                   : std::vector<int16_t>{left, right};
        move(list, 0x18, 0, {{2000, 4000}});
        // Slot 1 at y 5000 is 4000 from the centre (2000, 1000), slot 0 only 3000, so slot 1 is
        // given out first.
        EXPECT_EQ(waypoint_of(list[0]), (world_point2d{2000, 5000}));
        EXPECT_EQ(waypoint_of(list[1]), (world_point2d{2000, 4000}));
        delete_monster(left, 0);
        delete_monster(right, 0);
    }
}

TEST_F(Handlers, TheCentreIsAddedAsAWaypointOnceByTheHandlerAndOnceForTheTable)
{
    const int16_t a = place(0, 1000, 1000), b = place(0, 3000, 1000);
    // The units' centre is (2000, 1000). Compared with the other moves, the flags have 0x40 added,
    // which appends that centre to the route.
    move({a, b}, 0x58, 0x1234, {{8000, 8000}});
    // The handler walks to the waypoint, then back to the centre.
    EXPECT_EQ(get_monster(a)->waypoint_count, 2);
    ASSERT_EQ(layout_calls.size(), 3u);
    EXPECT_EQ(layout_calls[0].center, (world_point2d{8000, 8000}));
    EXPECT_EQ(layout_calls[1].center, (world_point2d{2000, 1000}));
    EXPECT_EQ(layout_calls[2].center, (world_point2d{2000, 1000}));
    // On the first leg the formation faces where it goes next, from the waypoint towards the
    // centre. The last layout takes the facing of the order.
    EXPECT_EQ(layout_calls[0].facing, arctangent(2000 - 8000, 1000 - 8000));
    EXPECT_EQ(layout_calls[2].facing, 0x1234);
    // The facings of the table's last row are the ones that stay.
    EXPECT_EQ(get_monster(a)->final_facing + get_monster(b)->final_facing, 0x1234 * 2 + 1);

    // With four waypoints the centre takes the fourth's place.
    layout_calls.clear();
    move({a, b}, 0x58, 0, {{100, 100}, {200, 200}, {300, 300}, {400, 400}});
    // Four is the most a unit holds, so the centre cannot be added as a fifth.
    EXPECT_EQ(get_monster(a)->waypoint_count, 4);
    ASSERT_EQ(layout_calls.size(), 4u);
    EXPECT_EQ(layout_calls[3].center, (world_point2d{2000, 1000}));
}

TEST_F(Handlers, RotationTurnsEachUnitAboutTheCentreTruncatingTowardZero)
{
    const int16_t unit = place(0, 6000, 6000);
    monster_data* monster = get_monster(unit);
    monster->waypoint_count = 2;
    monster->current_waypoint = 1;
    // The turn starts from where the unit is heading, not from where it stands: the offset from
    // the centre is (1000, 0) and not (2000, 2000).
    monster->waypoints[1] = {5000, 4000};
    monster->final_facing = 0x1000;
    const rotation_command_data data = {0, 0x6000, {4000, 4000}};
    issue_rotation_command(-2, &data, 1, &unit);
    // 1000 x cos(135 degrees) is -707.1: -707, where a shift would give -708.
    EXPECT_EQ(waypoint_of(unit), (world_point2d{3293, 4707}));
    // The turn is added to the facing: 0x1000 + 0x6000.
    EXPECT_EQ(monster->final_facing, 0x7000);
    EXPECT_EQ(monster->formation_facing, 0x7000);
}

TEST_F(Handlers, ScatterStopsAtTheCornerOfTheLastCell)
{
    const int16_t edge = place(0, 16000, 16000), inner = place(0, 15000, 15000);
    const int16_t units[2] = {edge, inner};
    const general_command_data data = {0, general_command_scatter};
    issue_general_command(-2, &data, 2, units);
    // Moving outwards would take this unit past the edge, so both coordinates are held at 31 × 512
    // = 15872.
    EXPECT_EQ(waypoint_of(edge), (world_point2d{31 * 512, 31 * 512}));
    // Straight away from the centre: the 1.14 values shifted right by 3.
    const int32_t step = cosine_of(0xA000) >> 3;
    EXPECT_EQ(step, -1448);
    EXPECT_EQ(waypoint_of(inner), (world_point2d{15000 + step, 15000 + step}));
    // The unit ends up facing the way it was sent.
    EXPECT_EQ(get_monster(inner)->final_facing, 0xA000);
}

TEST_F(Handlers, StopStandGroundAndSpecialAbilitySetTheirFlags)
{
    const int16_t unit = place(0, 3000, 3000);
    const struct
    {
        int16_t  kind;
        uint32_t flags; // of 0x40, 0x400000, 0x800000 and 0x80000000
    } cases[] = {
        {general_command_stop, 0x00400040},
        {general_command_stand_ground, 0x80000040},
        {general_command_special_ability, 0x00800040},
        {9, 0x80C00000}, // unknown: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The three high flags start set and 0x40 clear, so a row shows which ones the order
        // clears and whether it sets 0x40. The unknown kind leaves this value as it is.
        get_monster(unit)->flags = 0x80C00000;
        const general_command_data data = {0, c.kind};
        issue_general_command(-2, &data, 1, &unit);
        EXPECT_EQ(get_monster(unit)->flags & 0x80C00040, c.flags);
    }
}

TEST_F(Handlers, TauntAndCelebrateLeaveReelingUnitsAlone)
{
    for (int16_t kind : {general_command_taunt, general_command_celebrate}) {
        for (int8_t action : {monster_action_idle, monster_action_afflicted, monster_action_stunned,
                              monster_action_wounded, monster_action_knocked_down}) {
            SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(action));
            const int16_t unit = place(0, 3000, 3000);
            get_monster(unit)->action = action;
            // Kept to show that a random number is drawn for a unit that obeys and not for one
            // that is skipped.
            const uint32_t seed = get_random_seed();
            const general_command_data data = {0, kind};
            issue_general_command(-2, &data, 1, &unit);
            const int8_t ordered = kind == general_command_taunt ? int8_t{monster_action_taunting}
                                                                 : int8_t{monster_action_celebrating};
            // An idle unit takes up the ordered action; the four reeling ones keep their own.
            const int8_t expected = action != monster_action_idle ? action : ordered;
            EXPECT_EQ(get_monster(unit)->action, expected);
            EXPECT_EQ(get_random_seed() != seed, action == monster_action_idle);
            delete_monster(unit, 0);
        }
    }
}

// Attackers in a row at y 1000 and targets placed per case.
TEST_F(Handlers, AttackersAreSharedOutNearestTargetsFirst)
{
    // Seven attackers on three targets make two each, and the one left over goes to the nearest,
    // at y 3000. With fewer attackers than targets, the nearest targets get one each. In the last
    // row even the closer target is about 30720 away.
    const struct
    {
        const char*          name;
        uint16_t             flags;
        int16_t              attackers;
        std::vector<int32_t> target_y;     // targets at x 1000
        std::vector<int16_t> per_target;   // attackers each target gets
    } cases[] = {
        {"3 attackers on 5 targets", 0, 3, {9000, 5000, 7000, 3000, 6000}, {0, 1, 0, 1, 1}},
        {"7 attackers on 3 targets", 0, 7, {5000, 3000, 7000}, {2, 3, 2}},
        {"one target, the nearest", 0x08, 3, {9000, 5000, 7000}, {0, 3, 0}},
        {"every target too far", 0x08, 2, {31720, 40000}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> attackers, targets;
        for (int16_t n = 0; n < c.attackers; n++)
            attackers.push_back(place(0, 1000 + 10 * n, 1000));
        // Placed in one cell, then moved far off without leaving its list (the
        // map is too small for them); put back before they are deleted.
        for (int32_t y : c.target_y) {
            targets.push_back(place(1, 1000, 2000));
            object_of(targets.back())->position.y = y;
        }
        // A value no target has, so that an attacker the order passed over can be told from one
        // whose target was cleared.
        for (int16_t unit : attackers)
            get_monster(unit)->target_unit = 99;
        const attack_command_data data = {c.flags};
        issue_attack_command(-2, &data, int16_t(attackers.size()), attackers.data(),
                             int16_t(targets.size()), targets.data());
        for (size_t t = 0; t < targets.size(); t++) {
            int16_t count = 0;
            for (int16_t unit : attackers)
                count += get_monster(unit)->target_unit == targets[t];
            EXPECT_EQ(count, c.per_target[t]) << "target " << t;
        }
        if (c.name == std::string("every target too far")) {
            // With nothing in reach the attackers still lose their old target: -1, not the 99 from
            // before.
            for (int16_t unit : attackers)
                EXPECT_EQ(get_monster(unit)->target_unit, -1);
        }
        for (int16_t unit : attackers)
            delete_monster(unit, 0);
        for (int16_t unit : targets) {
            object_of(unit)->position.y = 2000;
            delete_monster(unit, 0);
        }
    }
}

TEST_F(Handlers, APlayerWhoLeavesHandsHisUnitsToAnHeir)
{
    const struct
    {
        const char*              name;
        int16_t                  leaving;
        bool                     mate_watches;
        int16_t                  captain_after; // of the team left
        bool                     eliminated;
    } cases[] = {
        {"a member leaves: the captain inherits", 1, false, 0, false},
        {"the captain leaves: the team-mate inherits and leads", 0, false, 1, false},
        {"the captain leaves, his mate only watches", 0, true, 0, true},
        {"the last player of a team leaves", 2, false, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player_information players[3] = {};
        for (int16_t index = 0; index < 3; ++index) {
            players[index].team = index == 2 ? 1 : 0;
            players[index].player_identifier = index;
            // Players 0 and 1 form team 0 under player 0; player 2 is alone on team 1 and leads
            // it.
            players[index].captain_identifier = index == 1 ? 0 : index;
        }
        // Built again for each row, because leaving changes the teams, the flags and the captain.
        build_players_and_teams(3, players, 2);
        // Read before the command runs, as the leaving player's team is -1 afterwards.
        const int16_t team = get_player_data(c.leaving)->team;
        const int16_t count_before = get_team_data(team)->player_count;
        // A watching team-mate cannot inherit, so the team is left without an heir and is
        // eliminated.
        if (c.mate_watches)
            get_player_data(1)->flags |= player_flag_watching;
        const int16_t unit = place(team == 0 ? 0 : 1, 3000, 3000);
        // Gives the leaving player a unit, so there is something to hand over.
        get_monster(unit)->player = static_cast<int8_t>(c.leaving);
        stand_ins.clear();
        command_buffer buffer;
        handle_player_left_command(build_player_left_command(&buffer, c.leaving), -1);
        EXPECT_EQ(bool(get_team_data(team)->flags & team_flag_eliminated), c.eliminated);
        EXPECT_EQ(get_player_data(c.leaving)->team, -1);
        EXPECT_TRUE(get_player_data(c.leaving)->flags & player_flag_watching);
        EXPECT_EQ(get_team_captain(team), c.captain_after);
        const bool inherited = !c.eliminated; // no team left to eliminate
        // The count drops by one when there is an heir. An eliminated team keeps its count and, as
        // checked above, its captain.
        EXPECT_EQ(get_team_data(team)->player_count, count_before - (inherited ? 1 : 0));
        // The unit may be gone after the command, so it is looked up again before it is deleted.
        if (get_monster(unit))
            delete_monster(unit, 0);
    }
}

TEST_F(Handlers, ATeamOnlyChatFromAnEnemyIsNeitherShownNorAnnounced)
{
    // Static, because the recorders are plain function pointers: a lambda converts to one only if
    // it captures nothing.
    static std::vector<std::string> chats;
    static std::vector<int16_t>     announced;
    set_announcement_recorder_for_testing([](int16_t id) { announced.push_back(id); });
    const command_interface_procedures services = {
        nullptr, [](int16_t, int16_t player, const char* text) {
            chats.push_back(std::to_string(player) + " " + text);
        }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    set_command_interface_procedures(&services);
    // Sender 0 is an enemy of the local team and sender 2 belongs to it. Flag 1 limits a message
    // to the sender's team.
    const struct
    {
        const char* name;
        uint8_t     sender;
        uint16_t    flags;
        int16_t     game_mode;
        bool        shown;
        bool        announced;
    } cases[] = {
        {"team only from an enemy", 0, 1, game_mode_network, false, false},
        {"to everybody from an enemy", 0, 0, game_mode_network, true, true},
        {"team only from the local team", 2, 1, game_mode_network, true, true},
        {"in a replay", 0, 0, game_mode_replay, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Being static, the lists keep their contents between rows and must be emptied.
        chats.clear();
        announced.clear();
        current_game_data->game_mode = c.game_mode;
        command_buffer  buffer;
        command_builder builder;
        begin_command(&builder, &buffer, monster_command_chat_message);
        append_command_data(&builder, 2, &c.flags, one_word_codes);
        append_command_string(&builder, "hello", 49);
        buffer.header.player = c.sender;
        handle_chat_message_command(&buffer.header, -1);
        EXPECT_EQ(chats.size(), c.shown ? 1u : 0u);
        // A team message is announced with 22 and one to everybody with 21. The replay shows its
        // message without an announcement.
        EXPECT_EQ(announced, c.announced ? std::vector<int16_t>{c.flags ? int16_t{22} : int16_t{21}}
                                         : std::vector<int16_t>{});
    }
    set_announcement_recorder_for_testing(nullptr);
    // The procedures are a local of this test, so the pointer is withdrawn before they go out of
    // scope.
    set_command_interface_procedures(nullptr);
}

TEST_F(Handlers, AnAllianceTogglesOnlyWhileAlliancesMayChange)
{
    // Sent for team 1 and aimed at team 0. The same record is issued three times: refused, then
    // allying, then ending the alliance.
    const alliance_command_data data = {{0, 0}, 1, 0};
    current_game_data->game_flags &= ~game_flag_alliances_may_change;
    issue_alliance_command(-2, &data);
    EXPECT_FALSE(are_teams_allied(1, 0));
    current_game_data->game_flags |= game_flag_alliances_may_change;
    issue_alliance_command(-2, &data);
    EXPECT_TRUE(are_teams_allied(1, 0));
    // Only the issuing team's side changes, so team 0 does not count team 1 as an ally.
    EXPECT_FALSE(are_teams_allied(0, 1)); // one way
    issue_alliance_command(-2, &data);
    EXPECT_FALSE(are_teams_allied(1, 0));
}

} // namespace
} // namespace unit_tests
