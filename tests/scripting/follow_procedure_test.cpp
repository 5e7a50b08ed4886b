// 'foll': followers keep behind their friends or their escorts on the side
// away from the enemy, and retreat when only enemies are near; its state
// lives across triggers in '!glb'.
#include "scripting/procedures/unit_order_procedures.h"

#include "base/world_math.h"
#include "scripting/script_orders_fixture.h"
#include "world/objects.h"

#include <cstring>

namespace {

using namespace unit_tests;

class FollowProcedure : public ScriptOrders
{
  protected:
    // A blank action to be activated by a list; its index.
    static int16_t listed(int16_t action, tag list)
    {
        const int16_t target = make_action('acli');
        put(action, list, map_action_parameter_action_identifier,
            std::vector<int16_t>{int16_t(get_map_action_identifier(target))});
        return target;
    }
    static bool active(int16_t action)
    {
        return get_map_action(action)->flags & map_action_flag_active;
    }
};

TEST_F(FollowProcedure, OnlyEnemiesNearMeansARetreatAnnouncedOnce)
{
    const std::vector<int16_t> followers = place_many(add_kind({1}), 2, 5000, 5000);
    place_many(add_kind({0}), 3, 5000, 8000);
    const int16_t action = make_action('foll');
    put_units(action, 'subj', followers);
    const int16_t retreat = listed(action, 'acab');
    for (int trigger = 0; trigger < 3; trigger++) {
        SCOPED_TRACE(trigger);
        build_spatial_groups();
        recorded().clear();
        EXPECT_EQ(follow_action_proc(action), 0);
        ASSERT_EQ(recorded().size(), 1u);
        EXPECT_EQ(recorded()[0].type, monster_command_general);
        EXPECT_EQ(recorded()[0].issuer, command_issuer_script);
        EXPECT_EQ(block_word(recorded()[0], 2), general_command_retreat);
        EXPECT_EQ(active(retreat), trigger == 0);
        deactivate_map_action(retreat);
    }
}

TEST_F(FollowProcedure, FollowersStandBeyondTheirFriendsAwayFromTheThreat)
{
    const int16_t ours = add_kind({1});
    const std::vector<int16_t> followers = place_many(ours, 2, 5000, 5000);
    place_many(ours, 4, 5000, 2000);
    place_many(add_kind({0}), 3, 5000, 9000);
    build_spatial_groups();
    ASSERT_EQ(supergroups().size(), 3u);
    const spatial_supergroup* friends = supergroups()[1];
    ASSERT_EQ(friends->team, 1);
    const int16_t action = make_action('foll');
    put_units(action, 'subj', followers);
    put(action, 'fora', map_action_parameter_world_distance, std::vector<int32_t>{1024});
    put_flag(action, 'stop');
    const int16_t far = listed(action, 'acfa');
    EXPECT_EQ(follow_action_proc(action), 0);
    // The threat points straight down (-y): the place lies below the friends.
    ASSERT_EQ(recorded().size(), 1u);
    const recorded_command& order = recorded()[0];
    EXPECT_EQ(order.type, monster_command_movement);
    EXPECT_EQ(order.issuer, command_issuer_script);
    EXPECT_EQ(block_word(order, 0), movement_flag_final_facing);
    EXPECT_EQ(uint16_t(block_word(order, 4)), 0x4000); // facing the threat
    ASSERT_EQ(order.points.size(), 1u);
    EXPECT_NEAR(order.points[0].x, friends->centre.x, 1);
    EXPECT_NEAR(order.points[0].y, friends->centre.y - (friends->radius + 1024), 1);
    EXPECT_TRUE(active(far)); // some 4000 from the place
    // Nothing moved: no new order, and 'stop' holds the followers.
    recorded().clear();
    EXPECT_EQ(follow_action_proc(action), 0);
    EXPECT_TRUE(recorded().empty());
    for (int16_t unit : followers)
        EXPECT_TRUE(get_monster(unit)->flags & monster_flag_holding);
    uint8_t state[36];
    EXPECT_TRUE(get_map_action_private_data(action, '!glb', 36, state));
}

TEST_F(FollowProcedure, EscortsAheadOfTheFollowersAgainstTheThreatComeFirstElseTheNearest)
{
    // The enemy lies above the followers: the threat points down (-y). Of the
    // escorts, the nearest stands above; two stand below, ahead against the
    // threat, and the first listed of them is taken though the other is nearer.
    const struct
    {
        const char*   name;
        bool          enemy;
        world_point2d destination; // 256 beyond the chosen escort
    } cases[] = {
        {"threatened: the first escort ahead", true, {5000, 2000 - 256}},
        {"no threat: the nearest escort", false, {5000, 7000 - 256}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t ours = add_kind({1}), escorting = add_kind({1});
        const int16_t follower = place(ours, 5000, 5000);
        const std::vector<int16_t> escorts = {place(escorting, 5000, 7000),
                                              place(escorting, 5000, 2000),
                                              place(escorting, 5000, 3000)};
        if (test.enemy)
            place_many(add_kind({0}), 3, 5000, 9000);
        build_spatial_groups();
        const int16_t action = make_action('foll');
        put_units(action, 'subj', {follower});
        put_units(action, 'obje', escorts);
        recorded().clear();
        EXPECT_EQ(follow_action_proc(action), 0);
        ASSERT_EQ(recorded().size(), 1u);
        ASSERT_EQ(recorded()[0].points.size(), 1u);
        EXPECT_NEAR(recorded()[0].points[0].x, test.destination.x, 1);
        EXPECT_NEAR(recorded()[0].points[0].y, test.destination.y, 1);
        reset_world();
        initialize_monsters_for_new_map();
        markers.clear();
    }
}

TEST_F(FollowProcedure, FollowersCountAsFarBeyond2560AndStayFarUntilWithin1536)
{
    // One escort, no threat: the place lies 256 from the escort towards the
    // follower, so the follower is its distance from the escort less 256
    // from it.
    const int16_t kind = add_kind({1});
    const int16_t escort = place(kind, 5000, 5000), follower = place(kind, 5000, 8000);
    const int16_t action = make_action('foll');
    put_units(action, 'subj', {follower});
    put_units(action, 'obje', {escort});
    const int16_t became_far = listed(action, 'acfa');
    const struct
    {
        world_distance from_place;
        bool           far;
        bool           announced;
    } steps[] = {
        {2744, true, true},   // beyond 2560: far, announced
        {2000, true, false},  // within 2560 but beyond 1536: still far, not again
        {1000, false, false}, // within 1536: near
        {2000, false, false}, // near again needs 2560
        {2600, true, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.from_place);
        object_data* object = get_object(get_monster(follower)->object);
        remove_object_from_cell(get_monster(follower)->object);
        object->position.y = 5256 + step.from_place;
        add_object_to_cell(get_monster(follower)->object);
        get_map_action(became_far)->flags &= ~map_action_flag_active;
        EXPECT_EQ(follow_action_proc(action), 0);
        uint8_t state[36];
        ASSERT_TRUE(get_map_action_private_data(action, '!glb', 36, state));
        int32_t flags;
        std::memcpy(&flags, state + 4, sizeof flags);
        EXPECT_EQ((flags & 0x02) != 0, step.far);
        EXPECT_EQ(active(became_far), step.announced);
    }
}

TEST_F(FollowProcedure, LostFollowersOrEscortsEndTheActionAndABadStateIsRemade)
{
    const int16_t kind = add_kind({1});
    const int16_t follower = place(kind, 5000, 5000), escort = place(kind, 6000, 5000);
    build_spatial_groups();
    const int16_t lost_escorts = make_action('foll');
    put_units(lost_escorts, 'subj', {follower});
    put_units(lost_escorts, 'obje', {escort});
    put(lost_escorts, '!glb', map_action_parameter_string, std::vector<char>(35, 'x'));
    const int16_t escorts_gone = listed(lost_escorts, 'edel');
    EXPECT_EQ(follow_action_proc(lost_escorts), 0); // a 35-byte state is made anew
    EXPECT_EQ(recorded().size(), 1u);
    get_monster(escort)->action = monster_action_wounded; // wounded escorts do not count
    EXPECT_EQ(follow_action_proc(lost_escorts), map_action_status_done);
    EXPECT_TRUE(active(escorts_gone));

    const int16_t no_followers = make_action('foll');
    const int16_t followers_gone = listed(no_followers, 'erel');
    EXPECT_EQ(follow_action_proc(no_followers), map_action_status_done);
    EXPECT_TRUE(active(followers_gone));
}

} // namespace
