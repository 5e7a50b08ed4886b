// Routes to the nearest destination, the healer's choice of ally, sounds at
// the nearest visible unit or everywhere, and ambient fades, run as map
// actions on the army fixture.
#include "scripting/procedures/route_procedures.h"

#include "base/world_math.h"
#include "sound/sound_manager.h"
#include "game/game_data.h"
#include "units/monster_visibility.h"
#include "world/objects.h"
#include "scripting/script_orders_fixture.h"

namespace {

using namespace unit_tests;

// Kept at namespace scope because the observer lambda captures nothing and could not reach a
// member.
int played = 0;

// Adds to the army fixture a count of the play_sound calls, and a way to set a unit's health
// outright.
class RouteProcedures : public ScriptOrders
{
  protected:
    void SetUp() override
    {
        ScriptOrders::SetUp();
        played = 0;
        set_sound_call_observer_for_testing([](const char*, const char* function) {
            // Other sound calls reach the observer too, so the name is compared, as text and not
            // as a pointer.
            if (std::string(function) == "play_sound")
                played++;
        });
    }
    void TearDown() override
    {
        // The observer goes first, so that nothing the base fixture does while closing down is
        // counted.
        set_sound_call_observer_for_testing(nullptr);
        ScriptOrders::TearDown();
    }
    // The healer compares vitality with the maximum, so both are written: 40 of 100 is a fraction
    // of 0.4, and a maximum of 0 gives no fraction at all.
    static void set_vitality(int16_t unit, int16_t vitality, int16_t maximum)
    {
        object_data* object = get_object(get_monster(unit)->object);
        object->vitality = vitality;
        object->maximum_vitality = maximum;
    }
};

TEST_F(RouteProcedures, EachUnitGoesToItsNearestDestinationInItsOwnCommand)
{
    const int16_t kind = add_kind({1});
    const int16_t west = place(kind, 1000, 5000), east = place(kind, 9000, 5000);
    // Exactly 3000 from both destinations, so it shows that the first one listed wins a tie.
    const int16_t tie = place(kind, 5000, 5000);
    const int16_t mine = place(kind, 1200, 5000);
    // The player's own unit is left out of the routing, which is why four subjects give three
    // commands.
    get_monster(mine)->flags |= monster_flag_player_controlled;
    const int16_t action = make_action('rout');
    put_units(action, 'subj', {west, east, tie, mine});
    put(action, 'dest', map_action_parameter_world_point2d,
        std::vector<world_point2d>{{2000, 5000}, {8000, 5000}});
    EXPECT_EQ(route_action_proc(action), 0);
    ASSERT_EQ(recorded().size(), 3u);
    const struct
    {
        int16_t unit;
        int32_t x;
    } expected[] = {{west, 2000}, {east, 8000}, {tie, 2000}};
    // The commands come in the order of the subjects. The unit at 1000 is 1000 from the first
    // destination and 7000 from the second, so it goes to 2000.
    for (size_t n = 0; n < 3; n++) {
        const recorded_command& command = recorded()[n];
        EXPECT_EQ(command.type, monster_command_movement);
        EXPECT_EQ(command.issuer, issuer_of(action));
        EXPECT_EQ(block_word(command, 0), 0); // flags
        EXPECT_EQ(command.units, identifiers_of({expected[n].unit}));
        ASSERT_EQ(command.points.size(), 1u);
        EXPECT_EQ(command.points[0].x, expected[n].x);
    }
}

TEST_F(RouteProcedures, RoutingWithoutUnitsIsDoneAndWithoutDestinationsOrdersNothing)
{
    const int16_t unit = place(add_kind({1}), 1000, 1000);
    const int16_t empty = make_action('rout');
    EXPECT_EQ(route_action_proc(empty), map_action_status_succeeded | map_action_status_done);
    // A 'dest' that is absent and one that is present but empty must behave alike: one diagnostic,
    // no order and a result of 0, unlike the missing units above, which finish the action.
    for (bool empty_list : {false, true}) {
        const int16_t action = make_action('rout');
        put_units(action, 'subj', {unit});
        if (empty_list)
            put(action, 'dest', map_action_parameter_world_point2d, std::vector<world_point2d>{});
        diagnostics().clear();
        EXPECT_EQ(route_action_proc(action), 0);
        EXPECT_EQ(diagnostics().size(), 1u);
    }
    EXPECT_TRUE(recorded().empty());
}

TEST_F(RouteProcedures, TheHealerHelpsTheWeakestAllyBelowTheFractionElseTheFallbackRuns)
{
    const int16_t kind = add_kind({1});
    const int16_t healer = place(kind, 1000, 1000), second_healer = place(kind, 1100, 1000);
    const int16_t a = place(kind, 2000, 1000), b = place(kind, 3000, 1000);
    const int16_t broken = place(kind, 4000, 1000);
    // Thresholds are 16.16: 0x8000 is 0.5 and 0x20000 is 2.0. Units at 100 of 100 are below 2.0
    // and still are not chosen, so full health is ruled out apart from the fraction. The value -1
    // stands for leaving the parameter out, so the negative case uses -0x8000.
    const struct
    {
        const char* name;
        int16_t     a_vitality, b_vitality; // of 100
        int32_t     threshold;              // 16.16; -1: none
        int16_t     helped;                 // -1 none
        int16_t     result;
    } cases[] = {
        {"60% and 40% under 0.5: the 40% one", 60, 40, 0x8000, b, 0x02},
        {"a tie: the first", 40, 40, 0x8000, a, 0x02},
        {"60% only: the fallback", 60, 60, 0x8000, -1, 0},
        {"full health never, whatever the fraction", 100, 100, 0x20000, -1, 0},
        {"a negative fraction helps nobody", 10, 10, -0x8000, -1, 0},
        {"no fraction: nothing", 10, 10, -1, -1, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        set_vitality(a, test.a_vitality, 100);
        set_vitality(b, test.b_vitality, 100);
        // This unit is first in the list of allies, so it would be met before the others if a
        // maximum of 0 were not passed over.
        set_vitality(broken, 0, 0); // a maximum of 0 is never chosen
        // The fallback is an action that orders something of its own, so its running shows as a
        // general command with its own issuer.
        const int16_t fallback = make_action('gene');
        put_units(fallback, 'subj', {a});
        put(fallback, 'type', map_action_parameter_integer, std::vector<int32_t>{0});
        const int16_t action = make_action('sham');
        put_units(action, 'subj', {healer, second_healer});
        put_units(action, 'ally', {broken, a, b});
        if (test.threshold != -1)
            put(action, '<vit', map_action_parameter_fixed, std::vector<int32_t>{test.threshold});
        // The parameter holds the identifier of the action, not its index.
        put(action, 'fall', map_action_parameter_action_identifier,
            std::vector<int16_t>{int16_t(get_map_action_identifier(fallback))});
        recorded().clear();
        EXPECT_EQ(heal_weakest_ally_action_proc(action), test.result);
        if (test.helped != -1) {
            ASSERT_EQ(recorded().size(), 1u);
            EXPECT_EQ(recorded()[0].type, monster_command_attack);
            EXPECT_EQ(recorded()[0].issuer, issuer_of(action));
            EXPECT_EQ(block_word(recorded()[0], 0), attack_flag_special_ability);
            // Two healers are given and one is sent, the first in the list.
            EXPECT_EQ(recorded()[0].units, identifiers_of({healer}));
            EXPECT_EQ(recorded()[0].targets, identifiers_of({test.helped}));
        } else if (test.threshold != -1) {
            ASSERT_EQ(recorded().size(), 1u); // the fallback's order
            EXPECT_EQ(recorded()[0].type, monster_command_general);
            EXPECT_EQ(recorded()[0].issuer, issuer_of(fallback));
        } else {
            // Without a fraction the action stops before the fallback, so even that gives no
            // order.
            EXPECT_TRUE(recorded().empty());
        }
    }
    // Neither allies nor a fallback are given here, and the action still returns 0 without needing
    // them.
    const int16_t no_allies = make_action('sham');
    put_units(no_allies, 'subj', {healer});
    put(no_allies, '<vit', map_action_parameter_fixed, std::vector<int32_t>{0x8000});
    EXPECT_EQ(heal_weakest_ally_action_proc(no_allies), 0);
}

TEST_F(RouteProcedures, ASoundPlaysEverywhereAtAVisibleSubjectOrNotAtAll)
{
    // Visibility is limited for this test, so a subject can be out of sight; the buffers are then
    // made and reset before any cell is marked.
    current_game_data->game_flags |= game_flag_limited_visibility;
    allocate_visibility_buffers();
    initialize_visibility_for_new_map();
    const int16_t kind = add_kind({1});
    // Cells are 512 wide, so 2 * 512 + 256 is the middle of cell 2, and the other unit is in the
    // middle of cell 30.
    const int16_t seen = place(kind, 2 * 512 + 256, 2 * 512 + 256);
    const int16_t unseen = place(kind, 30 * 512 + 256, 30 * 512 + 256);
    // In the same visible cell as the seen unit (1324 / 512 is 2), so its silence comes from
    // belonging to the player and not from being out of sight.
    const int16_t mine = place(kind, 2 * 512 + 300, 2 * 512 + 256);
    get_monster(mine)->flags |= monster_flag_player_controlled;
    mark_visibility_at_cell(2, 2, 2); // a disc of 12 cells
    // The mark becomes readable through cell_is_visible after the swap; the two assertions confirm
    // the setting before the cases rely on it.
    swap_visibility_buffers();
    ASSERT_TRUE(cell_is_visible(2, 2));
    ASSERT_FALSE(cell_is_visible(30, 30));
    const struct
    {
        const char*          name;
        std::vector<int16_t> subjects; // empty: no 'subj'
        bool                 over;
        bool                 sound;
        int                  plays;
    } cases[] = {
        {"no subjects: heard everywhere", {}, false, true, 1},
        {"a visible subject", {unseen, seen}, false, true, 1},
        {"only unseen subjects: silence", {unseen}, false, true, 0},
        {"the player's unit is dropped", {mine}, false, true, 0},
        {"unless 'over' keeps it", {mine}, true, true, 1},
        {"no sound: silence", {seen}, false, false, 0},
    };
    // Saved to show at the end that playing sounds draws nothing from the global generator; one
    // draw would change the seed.
    const uint32_t seed = get_random_seed();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t action = make_action('soun');
        if (!test.subjects.empty())
            put_units(action, 'subj', test.subjects);
        if (test.over)
            put_flag(action, 'over');
        if (test.sound)
            put(action, 'soun', map_action_parameter_sound, std::vector<int32_t>{0});
        played = 0;
        // The result is the same whether or not anything is heard, so the count of plays is what
        // tells the cases apart.
        EXPECT_EQ(sound_action_proc(action), map_action_status_succeeded);
        EXPECT_EQ(played, test.plays);
    }
    EXPECT_EQ(get_random_seed(), seed);
    dispose_visibility_buffers();
}

TEST_F(RouteProcedures, AmbientSourcesFadeToAClampedVolumeOverTheDuration)
{
    // Full volume is 0x100, so 0x8000 (0.5) becomes 0x80, while 5.0 is held at 0x100 and -1.0 at
    // 0. Durations are seconds at 30 ticks each: 0x20000 is 2.0 and gives 60, and a negative one
    // gives 0.
    const struct
    {
        const char*          name;
        std::vector<int16_t> sources;
        int32_t              volume, duration; // 16.16; -1 none
        std::vector<std::string> texts;
    } cases[] = {
        {"half volume over two seconds", {7, 8}, 0x8000, 0x20000,
         {"setting ambient sound identifier 7 volume to 0x80 over 60 ticks",
          "setting ambient sound identifier 8 volume to 0x80 over 60 ticks"}},
        {"five times full is full, a negative time is at once", {7}, 0x50000, -0x10000,
         {"setting ambient sound identifier 7 volume to 0x100 over 0 ticks"}},
        {"below silence is silence", {7}, -0x10000, 0x10000,
         {"setting ambient sound identifier 7 volume to 0x0 over 30 ticks"}},
        {"no sources", {}, 0x10000, 0x10000, {"missing sound source identifier list"}},
        {"no volume", {7}, -1, 0x10000, {"missing volume"}},
        {"no duration", {7}, 0x10000, -1, {"missing fade duration"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t action = make_action('ambi');
        if (!test.sources.empty())
            put(action, 'subj', map_action_parameter_sound_source_identifier, test.sources);
        if (test.volume != -1)
            put(action, 'volu', map_action_parameter_fixed, std::vector<int32_t>{test.volume});
        if (test.duration != -1)
            put(action, 'dura', map_action_parameter_fixed, std::vector<int32_t>{test.duration});
        diagnostics().clear();
        // Success and a missing parameter both return 0, so the diagnostics carry the outcome. The
        // last three cases leave out one parameter each, so the text names exactly that one.
        EXPECT_EQ(ambient_sound_action_proc(action), 0);
        EXPECT_EQ(diagnostics(), test.texts);
    }
}

} // namespace
