// Groups handing their units to state actions, leaders keeping a band of
// followers, and legions advancing along a line and deciding together when
// to attack, on units of the army fixture.
#include "scripting/procedures/group_procedures.h"

#include "base/world_math.h"
#include "game/game_data.h"
#include "scripting/squad_tactics_fixture.h"
#include "world/objects.h"

#include <cstring>
#include <string>

namespace {

using namespace unit_tests;

// Calls the group, leader and legion procedures directly on hand-built actions and checks what
// they leave behind: return status, triggered or activated actions, recorded unit orders, attack
// AI groups, diagnostics and state kept in action parameters. The fixture's logs accumulate, so
// they are cleared before a call whose own effects are to be measured. Units must exist before an
// action lists them, and spatial groups are built after the units are placed and before a legion
// runs. Two derived fixtures share the longer parameter set-ups, and legion state is read back as
// raw bytes from '#glo'.
class GroupProcedures : public SquadTactics
{
};

// A pass walks 'stat' in order and leaves the group's identifier in 'owgr' of a state, which is
// how the state can find its owner. Setting the states from outside puts 'subs' to -1 on both the
// group and the new state.
TEST_F(GroupProcedures, GroupTriggersItsStatesUntilOneSetsItsStateThroughALink)
{
    const int16_t first = make_action('test'), second = make_action('test');
    const int16_t group = make_action('grou');
    // The link back to the group is what lets first end the pass once it carries 'stop'; second
    // has no link and shows whether the walk went on.
    put_actions(first, 'link', {group});
    put_actions(group, 'stat', {first, second});
    EXPECT_EQ(group_action_proc(group), 0);
    EXPECT_EQ(triggered(), (std::vector<int16_t>{first, second}));
    int16_t owner = 0;
    ASSERT_TRUE(get_map_action_parameter_short(second, 'owgr',
                                               map_action_parameter_action_identifier, &owner, 0));
    // The parameter holds the group's identifier, not its index, and is read as 16 bits, hence the
    // cast on the expected side.
    EXPECT_EQ(owner, int16_t(get_map_action_identifier(group)));

    put_flag(first, 'stop');
    triggered().clear();
    EXPECT_EQ(group_action_proc(group), 0);
    EXPECT_EQ(triggered(), std::vector<int16_t>{first});

    // States set from outside: only on a 'grou'.
    const int16_t other = make_action('test');
    const std::vector<int16_t> states = {int16_t(get_map_action_identifier(second))};
    set_group_state_actions(other, states.data(), 1);
    EXPECT_EQ(diagnostics().back(), "isn't a group action!");
    // integer_of gives -99 for a parameter that is not stored, so the refused call wrote nothing
    // to this action.
    EXPECT_EQ(integer_of(other, 'subs'), -99);
    set_group_state_actions(group, states.data(), 1);
    EXPECT_EQ(integer_of(second, 'subs'), -1);
    EXPECT_EQ(integer_of(group, 'subs'), -1);
    triggered().clear();
    EXPECT_EQ(group_action_proc(group), 0);
    // first was listed in 'stat' before, so its absence shows that the call replaced the list
    // instead of adding to it.
    EXPECT_EQ(triggered(), std::vector<int16_t>{second});
}

// A leader at (4000, 8000), followers around (2000, 8000), a route east.
TEST_F(GroupProcedures, LeaderOutcomesFollowTheParametersAndTheBand)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    // Rows with status 4 store no '#stt' and give no order. Rows with status 0 store 1 while the
    // leader moves and 0 while it waits or flees.
    const struct
    {
        const char*   name;
        // Written to 'mira', 'dera' and 'mara'. A follower at 2000 is 2000 away from the leader at
        // 4000: inside a band of 1000 to 3000, but beyond a maximum of 1500. A type of -1 leaves
        // 'type' out.
        int32_t       minimum, desired, maximum, type;
        world_distance follower_x; // -1 no followers
        bool          leader_alive;
        // A last waypoint at 4500 already counts as reached from 4000, so the leader need not
        // stand exactly on it.
        world_distance last_waypoint_x;
        world_distance enemy_x; // -1 none; at y 8000
        bool          succeeded_flag;
        int16_t       status;
        const char*   activated; // of died, gone, succ, flee, beck
        int32_t       state;     // '#stt' afterwards, -99 not stored
        // The ordered x is the follower's x plus the desired distance: 2000 + 1000 = 3000 when the
        // follower is too far, 2000 + 2000 = 4000 under way. In flight it is 976, which lies 1024
        // beyond the follower on the side away from the enemy at 5000.
        world_point2d order;     // of the leader; x -1 none
    } cases[] = {
        {"mira above dera", 3000, 2000, 4000, 0, 2000, true, 12000, -1, false, 4, "", -99, {-1, 0}},
        {"no followers", 1000, 2000, 3000, 0, -1, true, 12000, -1, false, 4, "", -99, {-1, 0}},
        {"no type", 1000, 2000, 3000, -1, 2000, true, 12000, -1, false, 4, "", -99, {-1, 0}},
        {"leader gone", 1000, 2000, 3000, 0, 2000, false, 12000, -1, false, 4, "died", -99, {-1, 0}},
        {"goal unit gone", 1000, 2000, 3000, 1, 2000, true, 12000, -1, false, 4, "gone", -99, {-1, 0}},
        {"last waypoint reached", 1000, 2000, 3000, 0, 2000, true, 4500, -1, false, 4, "succ", -99,
         {-1, 0}},
        {"follower too far: moving", 500, 1000, 1500, 0, 2000, true, 12000, -1, false, 0, "", 1,
         {3000, 8000}},
        {"in the band, arrived: waiting", 1000, 2000, 3000, 0, 2000, true, 12000, -1, true, 0,
         "beck", 0, {-1, 0}},
        {"in the band, under way", 1000, 2000, 3000, 0, 2000, true, 12000, -1, false, 0, "", 1,
         {4000, 8000}},
        {"enemy near: flight", 1000, 2000, 3000, 0, 2000, true, 12000, 5000, true, 0, "flee", 0,
         {976, 8000}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t leader_unit = place(ours, 4000, 8000);
        std::vector<int16_t> followers;
        if (test.follower_x != -1)
            followers = {place(ours, test.follower_x, 8000)};
        const int16_t enemy = test.enemy_x != -1 ? place(theirs, test.enemy_x, 8000) : -1;
        const int16_t lead = make_action('lead');
        std::vector<int16_t> lists;
        // The tags must stay in the same order as the names further down, because a list is
        // matched to its name by position.
        for (tag name : {'died', 'gone', 'succ', 'flee', 'beck'}) {
            lists.push_back(make_action('test'));
            put_actions(lead, name, {lists.back()});
        }
        if (!followers.empty())
            put_units(lead, 'subj', followers);
        put_units(lead, 'lead', {leader_unit});
        put_distance(lead, 'mira', test.minimum);
        put_distance(lead, 'dera', test.desired);
        put_distance(lead, 'mara', test.maximum);
        if (test.type != -1)
            put_integer(lead, 'type', {test.type});
        put(lead, 'wayp', map_action_parameter_world_point2d,
            std::vector<world_point2d>{{test.last_waypoint_x, 8000}});
        // The goal unit is deleted after 'mons' was filled, so the parameter refers to a unit that
        // existed and is gone, which differs from having no 'mons'.
        if (test.type == 1) {
            const int16_t goal = place(theirs, 9000, 9000);
            put_units(lead, 'mons', {goal});
            delete_monster(goal, monster_removal_killed);
        }
        // The flag stands for arrival: it turns the in-band row from moving into waiting with a
        // beckon. The flight row sets it too, and there 'flee' is activated without 'beck', so an
        // enemy nearby takes precedence.
        if (test.succeeded_flag)
            get_map_action(lead)->flags |= map_action_flag_succeeded;
        if (!test.leader_alive)
            delete_monster(leader_unit, monster_removal_killed);
        recorded().clear();
        EXPECT_EQ(leader_action_proc(lead), test.status);
        std::string activated;
        const char* names[] = {"died", "gone", "succ", "flee", "beck"};
        // Joining the names of the active lists lets one comparison catch an unwanted activation
        // as well as a missing one.
        for (size_t n = 0; n < lists.size(); n++)
            if (active(lists[n]))
                activated += names[n];
        EXPECT_EQ(activated, test.activated);
        EXPECT_EQ(integer_of(lead, '#stt'), test.state);
        if (test.order.x == -1) {
            EXPECT_TRUE(recorded().empty());
        } else {
            ASSERT_EQ(recorded().size(), 1u);
            EXPECT_EQ(recorded()[0].issuer, issuer_of(lead));
            EXPECT_EQ(recorded()[0].units, identifiers_of({leader_unit}));
            EXPECT_EQ(recorded()[0].points, std::vector<world_point2d>{test.order});
        }
        // Each row places its own units at the same spots, so what the last row left has to go or
        // it would count in the next one. The two kinds were added before the loop and are used
        // again.
        reset_world();
        initialize_monsters_for_new_map();
        markers.clear();
        (void)enemy;
    }
}

// A leader of the kind at (4000, 8000), its band 1000 to 3000
// wide, on its way to (12000, 8000).
class Leader : public GroupProcedures
{
  protected:
    // The follower is passed in so that a test can change it before or after. At x 2000 it is
    // exactly the desired 2000 from the leader, so nothing but the succeeded flag decides between
    // waiting and moving.
    int16_t make_leader(int16_t kind, int16_t follower)
    {
        leader_unit = place(kind, 4000, 8000);
        const int16_t lead = make_action('lead');
        put_units(lead, 'subj', {follower});
        put_units(lead, 'lead', {leader_unit});
        put_distance(lead, 'mira', 1000);
        put_distance(lead, 'dera', 2000);
        put_distance(lead, 'mara', 3000);
        put_integer(lead, 'type', {0});
        put(lead, 'wayp', map_action_parameter_world_point2d,
            std::vector<world_point2d>{{12000, 8000}});
        return lead;
    }
    // Set by make_leader; -1 until then.
    int16_t leader_unit = -1;
};

// Two limits apply together: enough time since the last beckon, and beckons left in '#bec', which
// starts from 'bect'.
TEST_F(Leader, BeckoningIsLimitedByItsDelayAndCount)
{
    const int16_t ours = add_kind({0}), follower = place(ours, 2000, 8000);
    const int16_t lead = make_leader(ours, follower), beckon = make_action('test');
    put_actions(lead, 'beck', {beckon});
    put_integer(lead, 'debe', {100, 0});
    put_integer(lead, 'bect', {2});
    // At 50 the delay of 100 since the beckon at 0 has not passed; at 100 it has. At 400 the time
    // would allow another, but the count is used up.
    const struct
    {
        int32_t game_time;
        bool    beckons;
        int32_t count_left;
    } steps[] = {{0, true, 1}, {50, false, 1}, {100, true, 0}, {400, false, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.game_time);
        current_game_data->game_time = step.game_time;
        // Arrival is marked again before each call, since the leader beckons while waiting and not
        // while under way.
        get_map_action(lead)->flags |= map_action_flag_succeeded;
        // An action left active by the previous step would look like a new beckon.
        deactivate_map_action(beckon);
        EXPECT_EQ(leader_action_proc(lead), 0);
        EXPECT_EQ(active(beckon), step.beckons);
        EXPECT_EQ(integer_of(lead, '#bec'), step.count_left);
    }
    // Moving again resets the count.
    get_object(get_monster(follower)->object)->position.x = 500;
    // The follower at 500 is 3500 from the leader, past the maximum of 3000, so the leader leaves
    // the waiting state.
    EXPECT_EQ(leader_action_proc(lead), 0);
    EXPECT_EQ(integer_of(lead, '#stt'), 1);
    EXPECT_EQ(integer_of(lead, '#bec'), 2);
}

TEST_F(Leader, FollowersUnderThePlayersControlStillCount)
{
    const int16_t ours = add_kind({0}), follower = place(ours, 2000, 8000);
    get_monster(follower)->flags |= monster_flag_player_controlled;
    const int16_t lead = make_leader(ours, follower);
    EXPECT_EQ(leader_action_proc(lead), 0);
    ASSERT_EQ(recorded().size(), 1u);
    // The order is measured from the follower, 2000 + 2000 = 4000. Had the player's unit been
    // skipped, the leader would have had no followers and given no order.
    EXPECT_EQ(recorded()[0].points, (std::vector<world_point2d>{{4000, 8000}}));
}

class Legions : public GroupProcedures
{
  protected:
    // A legion of one group of four (team 0) along the line, its units in a
    // container action.
    int16_t make_legion(world_point2d start, world_point2d end, world_point2d place,
                        int16_t kind)
    {
        const std::vector<int16_t> units = place_many(kind, 4, place.x, place.y);
        const int16_t container = make_action('test');
        put_units(container, 'subj', units);
        const int16_t legion = make_action('legi');
        put(legion, 'line', map_action_parameter_world_point2d,
            std::vector<world_point2d>{start, end});
        put_integer(legion, 'coun', {1});
        put_actions(legion, 'grun', {container});
        return legion;
    }
    struct stored_legion
    {
        int32_t flags;
        int16_t state;
    };
    // Copies two fields out of the 384 bytes of private data, flags at offset 0 and state at
    // offset 26, so these offsets must follow the layout the procedure stores. Both fields are -1
    // when no such data exists.
    static stored_legion stored(int16_t legion)
    {
        uint8_t bytes[384];
        if (!get_map_action_private_data(legion, '#glo', 384, bytes))
            return {-1, -1};
        stored_legion state;
        std::memcpy(&state.flags, bytes, 4);
        std::memcpy(&state.state, bytes + 26, 2);
        return state;
    }
};

TEST_F(Legions, FaultyParametersBuildNoState)
{
    const int16_t ours = add_kind({0});
    const int16_t container = make_action('test');
    put_units(container, 'subj', place_many(ours, 2, 3000, 3000));
    const int16_t deleted = make_action('test');
    // Taken while the action still exists, so that a container entry can name an action that is
    // gone.
    const int16_t deleted_identifier = int16_t(get_map_action_identifier(deleted));
    delete_map_action(deleted);
    // Each row spoils one parameter of a legion of two groups. Messages number groups from 1,
    // while guard indices count from 0 with -1 for none: {0, -1} makes group #1 guard itself, {-1,
    // 9} points past the two groups, and {-1, 0} in the last row is valid.
    const struct
    {
        const char*          expected;
        int32_t              line_points;
        std::vector<int32_t> count; // empty: none
        int32_t              centres;
        std::vector<int32_t> guarded;
        bool                 container_deleted;
    } cases[] = {
        {"missing or incomplete line parameter", 1, {2}, 2, {-1, -1}, false},
        {"missing group count", 2, {}, 2, {-1, -1}, false},
        {"invalid group count", 2, {7}, 2, {-1, -1}, false},
        {"invalid group count", 2, {0}, 2, {-1, -1}, false},
        {"invalid group count", 2, {-1}, 2, {-1, -1}, false},
        {"group #2/#2 has missing or invalid centerpoint", 2, {2}, 1, {-1, -1}, false},
        {"group #1/#2 has missing or invalid guard dependency index", 2, {2}, 2, {0, -1}, false},
        {"group #2/#2 has missing or invalid guard dependency index", 2, {2}, 2, {-1, 9}, false},
        {"group #1/#2 has missing or invalid unit container", 2, {2}, 2, {-1, 0}, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.expected);
        const int16_t legion = make_action('legi');
        put(legion, 'line', map_action_parameter_world_point2d,
            std::vector<world_point2d>(size_t(test.line_points), {4000, 4000}));
        if (!test.count.empty())
            put_integer(legion, 'coun', test.count);
        put(legion, 'grce', map_action_parameter_world_point2d,
            std::vector<world_point2d>(size_t(test.centres), {3000, 3000}));
        put_integer(legion, 'grgd', test.guarded);
        std::vector<int16_t> containers(2, int16_t(get_map_action_identifier(container)));
        if (test.container_deleted)
            containers[0] = deleted_identifier;
        // Stored as raw identifiers, because the deleted container has no live action to pass to
        // put_actions.
        put(legion, 'grun', map_action_parameter_action_identifier, containers);
        recorded().clear();
        EXPECT_EQ(legion_action_proc(legion), 0);
        EXPECT_EQ(diagnostics().back(), test.expected);
        // The legion is new in each row, so -1 means that this call stored no '#glo'.
        EXPECT_EQ(stored(legion).flags, -1);
        EXPECT_TRUE(recorded().empty());
        EXPECT_EQ(attack_groups(), "");
    }
}

TEST_F(Legions, AdvancesAlongTheLineAndOrdersOnlyOnChange)
{
    const int16_t ours = add_kind({0});
    const int16_t legion = make_legion({2000, 8000}, {12000, 8000}, {2000, 8000}, ours);
    put_integer(legion, 'grfo', {2});
    build_spatial_groups();
    EXPECT_EQ(legion_action_proc(legion), 0);
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_EQ(recorded()[0].issuer, command_issuer_script);
    EXPECT_EQ(block_word(recorded()[0], 0), 0x18);
    // Word 2 carries the formation from 'grfo' and word 4 the facing.
    EXPECT_EQ(block_word(recorded()[0], 2), 2);
    EXPECT_EQ(block_word(recorded()[0], 4), 0); // east, along the line
    // With a single group and no centres there is no offset, so the group is sent to the end of
    // the line itself.
    EXPECT_EQ(recorded()[0].points, (std::vector<world_point2d>{{12000, 8000}}));
    EXPECT_EQ(stored(legion).flags, 0x01);
    recorded().clear();
    EXPECT_EQ(legion_action_proc(legion), 0);
    // The second call finds the same destination in the stored state and does not repeat the
    // order, which would otherwise go out on each pass.
    EXPECT_TRUE(recorded().empty());
}

TEST_F(Legions, GroupsKeepTheirPlacesInTheLayoutAsTheLegionTurns)
{
    const int16_t ours = add_kind({0});
    // Facing east, the first group stands north (left) of the reference
    // point, the second south; along a line north the first stands west.
    const int16_t legion = make_legion({8000, 2000}, {8000, 12000}, {8000, 2000}, ours);
    const int16_t second = make_action('test');
    put_units(second, 'subj', place_many(ours, 4, 8000, 2500));
    put_integer(legion, 'coun', {2});
    put(legion, 'cent', map_action_parameter_world_point2d, std::vector<world_point2d>{{0, 0}});
    put(legion, 'grce', map_action_parameter_world_point2d,
        std::vector<world_point2d>{{0, 500}, {0, -500}});
    // Entry 0 is a placeholder until the next call reads the container make_legion stored; the
    // list is then written back with both groups.
    std::vector<int16_t> containers = {0, int16_t(get_map_action_identifier(second))};
    get_map_action_parameter_short(legion, 'grun', map_action_parameter_action_identifier,
                                   &containers[0], 0);
    put(legion, 'grun', map_action_parameter_action_identifier, containers);
    build_spatial_groups();
    EXPECT_EQ(legion_action_proc(legion), 0);
    ASSERT_EQ(recorded().size(), 2u);
    // The line runs along y, a quarter turn (0x4000) from east. Turning the offset (0, 500) gives
    // (-500, 0), so x is 8000 - 500 = 7500; (0, -500) gives (500, 0) and 8500.
    EXPECT_EQ(recorded()[0].points, (std::vector<world_point2d>{{7500, 12000}}));
    EXPECT_EQ(recorded()[1].points, (std::vector<world_point2d>{{8500, 12000}}));
    EXPECT_EQ(block_word(recorded()[0], 4), 0x4000);
}

TEST_F(Legions, AWeakerTargetInRangeStartsTheAttackAndCallsTheAllies)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1});
    const int16_t legion = make_legion({2000, 8000}, {12000, 8000}, {2000, 8000}, ours);
    const int16_t ally = make_legion({1000, 1000}, {1000, 2000}, {1000, 1000}, ours);
    const int16_t on_attack = make_action('test'), on_advance = make_action('test');
    // on_attack is not a legion; it is listed to show that such an entry is reported while the
    // real ally is still called.
    put_actions(legion, 'alli', {ally, on_attack});
    put_actions(legion, 'acat', {on_attack});
    put_actions(legion, 'deat', {on_advance});
    place(theirs, 7000, 11000);
    build_spatial_groups();
    // The ally runs once on its own first, so that it has a stored state, not yet attacking, for
    // the call to mark.
    EXPECT_EQ(legion_action_proc(ally), 0);
    EXPECT_EQ(stored(ally).state, 0);
    // Activated beforehand, so that finding it inactive later proves the attack switched it off.
    activate_map_action(on_advance);
    recorded().clear();
    EXPECT_EQ(legion_action_proc(legion), 0);
    EXPECT_EQ(stored(legion).state, 1);
    // Masks three bits: 0x01 and 0x04 must be set and 0x20 clear, since 0x20 marks a legion called
    // by another and this one started the attack itself.
    EXPECT_EQ(stored(legion).flags & 0x25, 0x05);
    EXPECT_TRUE(active(on_attack));
    EXPECT_FALSE(active(on_advance));
    EXPECT_EQ(diagnostics().back(), "not a legion");
    // Compares just the leading unit count; the text after it is left open. The units go to the
    // attack AI, so no movement order is recorded.
    EXPECT_EQ(attack_groups().substr(0, 9), "#4 units ");
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(stored(ally).flags & 0x20, 0x20);
    // Emptied so that the four units found below are the ally's and not those of the first legion.
    clear_attack_ai_groups();
    EXPECT_EQ(legion_action_proc(ally), 0);
    EXPECT_EQ(stored(ally).state, 1);
    // The call is used up once the ally has acted on it by going to state 1.
    EXPECT_EQ(stored(ally).flags & 0x20, 0);
    EXPECT_EQ(attack_groups().substr(0, 9), "#4 units ");
}

TEST_F(Legions, AThreatCoveringTheWholeLineActivatesTheFallBack)
{
    const int16_t ours = add_kind({0}), giant = add_kind({1, 0, 12, 9000});
    const int16_t legion = make_legion({2000, 8000}, {12000, 8000}, {2000, 8000}, ours);
    const int16_t fall_back = make_action('test');
    put_actions(legion, 'fall', {fall_back});
    // Both ends of the line are about 5025 away (5000 along x, 500 along y), well inside the 9000
    // given for this kind, so no stretch of the line lies outside it.
    place(giant, 7000, 8500);
    build_spatial_groups();
    // Falling back ends the legion's action with the done status, where the other legion runs
    // return 0.
    EXPECT_EQ(legion_action_proc(legion), map_action_status_done);
    EXPECT_TRUE(active(fall_back));
    EXPECT_EQ(stored(legion).flags & 0x02, 0x02);
}

} // namespace
