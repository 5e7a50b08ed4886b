// Harassers: the state table against an enemy pair close in front, close
// behind, mounted, far or absent; the choice of items to pick up; going
// home; losses reported one by one.
#include "scripting/procedures/hunting_procedures.h"

#include "base/world_math.h"
#include "scripting/squad_tactics_fixture.h"
#include "units/monster_definitions.h"
#include "world/objects.h"
#include "world/projectiles.h"

#include <cmath>
#include <cstring>

namespace {

using namespace unit_tests;

// Where the first entry's state lies in the stored 672 bytes: after the
// action, the count and both radii, at +6 in the entry.
constexpr size_t first_entry_state = 12 + 6;

// Helpers over the '#glo' block in which the procedure keeps its state between runs. They read or
// patch that block directly, so a test can start the table in a state without first playing
// through the runs that lead there.
class HarassProcedure : public SquadTactics
{
  protected:
    // Returns a copy, so changing it has no effect on the action until it is written back. The
    // size asked for has to be the full 672 bytes, and the buffer starts zeroed.
    static std::vector<uint8_t> stored(int16_t action)
    {
        std::vector<uint8_t> bytes(672);
        EXPECT_TRUE(get_map_action_private_data(action, '#glo', 672, bytes.data()));
        return bytes;
    }
    // Entries are 10 bytes apart: entry 3 has its state at 18 + 30 = 48. The temporary vector
    // lives until the end of the memcpy statement, which is long enough for the copy.
    static int16_t state_of(int16_t action, int16_t entry = 0)
    {
        int16_t value;
        std::memcpy(&value, stored(action).data() + first_entry_state + 10 * entry, 2);
        return value;
    }
    // Reads the whole block, changes two bytes and writes it all back, so the count, the radii and
    // the other entries keep what the procedure stored. The block must exist already, so the
    // procedure has to run once before this.
    static void set_state(int16_t action, int16_t value)
    {
        std::vector<uint8_t> bytes = stored(action);
        std::memcpy(bytes.data() + first_entry_state, &value, 2);
        set_map_action_parameter(action, '#glo', map_action_parameter_string, 672, bytes.data());
    }
};

TEST_F(HarassProcedure, StatesFollowTheTable)
{
    const int16_t ours = add_kind({0}), theirs = add_kind({1}), mounted = add_kind({1, 1});
    const world_point2d position = {8000, 8000};
    // The expected effect of one run: flank and circle each give one movement command and no
    // attack group, strike gives an attack group and no movement, none gives neither.
    enum order_kind
    {
        none,
        flank,
        circle,
        strike
    };
    // Facing 0x8000 is half a turn, so a pair at x 9000 looks back at the unit at 8000, while
    // facing 0 turns its back on it. 13000 is the far distance, 5000 away.
    const struct
    {
        int16_t    state;
        int32_t    enemy_x; // 0 none; the pair stands 200 above and below
        angle      enemy_facing;
        bool       enemy_mounted;
        int16_t    next;
        order_kind order;
    } cases[] = {
        {0, 9000, 0x8000, false, 3, flank},  {0, 9000, 0, false, 6, circle},
        {0, 9000, 0, true, 4, strike},       {0, 13000, 0, false, 3, strike},
        {0, 0, 0, false, 0, none},           {1, 9000, 0x8000, false, 3, flank},
        {2, 13000, 0, false, 3, strike},     {3, 9000, 0x8000, false, 3, flank},
        {3, 9000, 0, true, 4, strike},       {3, 9000, 0, false, 6, circle},
        {3, 13000, 0, false, 3, strike},     {3, 0, 0, false, 0, none},
        {4, 9000, 0, false, 6, circle},      {4, 9000, 0x8000, true, 4, strike},
        {4, 0, 0, false, 0, none},           {5, 13000, 0, false, 5, strike},
        {5, 0, 0, false, 0, none},           {6, 9000, 0x8000, false, 6, none},
        {6, 13000, 0, false, 3, strike},     {6, 0, 0, false, 0, none},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "state " << test.state << " enemy at " << test.enemy_x
                                        << " facing " << test.enemy_facing
                                        << (test.enemy_mounted ? " mounted" : ""));
        const int16_t unit = place(ours, position.x, position.y);
        std::vector<int16_t> enemies;
        if (test.enemy_x != 0)
            for (int32_t dy : {-200, 200})
                enemies.push_back(place(test.enemy_mounted ? mounted : theirs, test.enemy_x,
                                        position.y + dy, 0, test.enemy_facing));
        const int16_t action = make_action('girl');
        put_units(action, 'subj', {unit});
        // Home is the spot where the unit already stands, so a case without enemies expects state
        // 0 and no movement.
        put(action, 'wayp', map_action_parameter_world_point2d,
            std::vector<world_point2d>{position});
        // The first run only serves to create the stored block, which set_state then patches.
        EXPECT_EQ(harass_action_proc(action), 0);
        set_state(action, test.state);
        build_spatial_groups();
        // The first run may have given orders of its own. Both the attack groups and the recorded
        // commands are emptied so that the checks below see the second run alone.
        clear_attack_ai_groups();
        recorded().clear();
        EXPECT_EQ(harass_action_proc(action), 0);
        EXPECT_EQ(state_of(action), test.next);
        const std::vector<recorded_command> moves = of_type(monster_command_movement);
        EXPECT_EQ(moves.size(), test.order == flank || test.order == circle ? 1u : 0u);
        EXPECT_EQ(attack_groups().empty(), test.order != strike);
        const world_point2d centre = {test.enemy_x, position.y};
        // The size is tested again because EXPECT_EQ does not stop the test, and moves[0] must not
        // be read from an empty list.
        if (test.order == flank && moves.size() == 1) {
            // The pair faces west: the unit is in front; D is the least, 3072,
            // a quarter turn on from the facing.
            EXPECT_EQ(moves[0].points[0], (world_point2d{9000, 8000 - 3072}));
            EXPECT_EQ(block_word(moves[0], 0), movement_flag_final_facing);
            // Facing 0x8000 plus a quarter turn of 0x4000 is 0xC000, which points to negative y,
            // hence the point (9000, 4928) above. The cast keeps the comparison unsigned.
            EXPECT_EQ(uint16_t(block_word(moves[0], 4)), 0xC000);
        }
        if (test.order == circle && moves.size() == 1) {
            // On the pair's radius of 200, 2048 off the unit's bearing.
            const double turn = (unit & 1 ? 2048 : -2048) * M_PI / 32768;
            EXPECT_NEAR(moves[0].points[0].x, centre.x + 200 * std::cos(M_PI + turn), 3);
            EXPECT_NEAR(moves[0].points[0].y, centre.y + 200 * std::sin(M_PI + turn), 3);
        }
        // The world is shared by all cases, so units left behind would count as enemies or
        // subjects' neighbours in the next one.
        delete_monster(unit, 0);
        for (int16_t enemy : enemies)
            delete_monster(enemy, 0);
    }
}

TEST_F(HarassProcedure, ItemsByClassGoHomeAndLosses)
{
    const int16_t ours = add_kind({0});
    // The three definitions differ in their class alone; the item kind 5 is the same number given
    // to the units' definition as held_object_kind below.
    const auto item = [](int16_t item_class, tag name) {
        projectile_definition definition = projectile_record();
        definition.item_kind = 5;
        definition.class_ = item_class;
        const int16_t slot = add_definition(&projectile_definition_group, name, &definition);
        mark_definition_ready(&projectile_definition_group, slot);
        return slot;
    };
    const int16_t any = item(0, 'itm0'), middling = item(6, 'itm6'), best = item(8, 'itm8');
    const auto lay = [](int16_t kind, world_distance x) {
        const int16_t index = place_object(x, 8000, 0);
        get_object(index)->owner_kind = object_owner_item;
        get_object(index)->owner_index = kind;
        return index;
    };
    // Nearest first: any, the middling, the best, and another middling far
    // beyond the pick-up radius.
    const int16_t near_any = lay(any, 8300), near_middling = lay(middling, 8600);
    const int16_t far_best = lay(best, 9500);
    lay(middling, 8000 + 7000);
    // All four stand on one spot, so distance cannot tell them apart and the outcome rests on the
    // items.
    const std::vector<int16_t> units = {place(ours, 8000, 8000), place(ours, 8000, 8000),
                                        place(ours, 8000, 8000), place(ours, 8000, 8000)};
    get_monster_definition(get_monster(units[0])->definition)->held_object_kind = 5;
    const int16_t casualties = make_action('test');
    const int16_t action = make_action('girl');
    put_units(action, 'subj', units);
    put_distance(action, 'prra', 4000);
    put_actions(action, 'casu', {casualties});
    put(action, 'wayp', map_action_parameter_world_point2d,
        std::vector<world_point2d>{{2000, 8000}});
    EXPECT_EQ(harass_action_proc(action), 0);
    const std::vector<recorded_command> picks = of_type(monster_command_pick_up);
    ASSERT_EQ(picks.size(), 3u);
    // Class goes before distance: the class 8 item 1500 away is taken first, then class 6 at 600,
    // then class 0 at 300. Each item is given to one unit, and the one 7000 away is beyond the
    // 4000 of 'prra'.
    const int16_t chosen[] = {far_best, near_middling, near_any};
    for (size_t n = 0; n < 3; n++) {
        EXPECT_EQ(block_word(picks[n], 4), chosen[n]) << n;
        EXPECT_EQ(state_of(action, int16_t(n)), 1) << n;
    }
    // Nothing left for the fourth: it goes home, 6000 away.
    const std::vector<recorded_command> moves = of_type(monster_command_movement);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].points[0], (world_point2d{2000, 8000}));
    EXPECT_EQ(state_of(action, 3), 2);
    // The first takes its item and holds it: home it goes too, and stays
    // going home until within 2560 of it.
    monster_pick_up_object(units[0], far_best);
    recorded().clear();
    harass_action_proc(action);
    EXPECT_EQ(state_of(action, 0), 2);
    // At 4600 the unit is 2600 from home and keeps state 2; at 4400 it is 2400 away, inside 2560,
    // and returns to 0.
    for (world_distance x : {4600, 4400}) {
        get_object(get_monster(units[0])->object)->position.x = x;
        harass_action_proc(action);
        EXPECT_EQ(state_of(action, 0), x > 2000 + 2560 ? 2 : 0) << x;
    }
    // Each death must activate the 'casu' action anew, so it is deactivated after every round. The
    // procedure reports done only when the last of the four is gone.
    for (int16_t unit : units) {
        EXPECT_FALSE(active(casualties));
        delete_monster(unit, 1);
        EXPECT_EQ(harass_action_proc(action), unit == units.back() ? map_action_status_done : 0);
        EXPECT_TRUE(active(casualties));
        deactivate_map_action(casualties);
    }
}

} // namespace
