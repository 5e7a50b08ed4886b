// The search party: the state it refuses to build, noticing the moved unit
// in front or by chance within reach, every searcher state's exit and the
// entry it leads to, the end when the unit shows itself, and losses.
#include "scripting/procedures/hunting_procedures.h"

#include "base/world_math.h"
#include "scripting/squad_tactics_fixture.h"
#include "world/objects.h"

#include <cstring>

namespace {

using namespace unit_tests;

// The stored 496 bytes: entries of 10 bytes from 34 (unit, identifier,
// state, countdown, repeats, chance).
constexpr size_t first_entry = 34;

// The tests drive one action through two runs: the first builds the '#glo' state, set_entry then
// rewrites the first searcher's entry, and the second run is the one examined. Orders given by
// that second run are read from recorded(), and the entry it leaves behind is read with entry_of.
class PursueInvisible : public SquadTactics
{
  protected:
    // The last six bytes of an entry, in the order the case tables fill them: state at byte 4,
    // countdown at 6, repeats at 7, chance at 8.
    struct entry_fields
    {
        int16_t state;
        int8_t  countdown;
        int8_t  repeats;
        int16_t chance;
    };
    // Returns a copy, so changing it does nothing to the action until it is put back, as set_entry
    // does. The check fails when the action has not yet run and stored its state.
    static std::vector<uint8_t> stored(int16_t action)
    {
        std::vector<uint8_t> bytes(496);
        EXPECT_TRUE(get_map_action_private_data(action, '#glo', 496, bytes.data()));
        return bytes;
    }
    static entry_fields entry_of(int16_t action, int16_t entry = 0)
    {
        const std::vector<uint8_t> bytes = stored(action);
        // The 4 skipped bytes are the unit and its identifier: entry 0 is read from byte 38, entry
        // 1 from byte 48.
        const uint8_t*             at = bytes.data() + first_entry + 10 * entry + 4;
        entry_fields               fields;
        std::memcpy(&fields.state, at, 2);
        // The cast keeps the sign: a countdown can be below zero, as the -5 of the "attacking goes
        // on" case.
        fields.countdown = int8_t(at[2]);
        fields.repeats = int8_t(at[3]);
        std::memcpy(&fields.chance, at + 4, 2);
        return fields;
    }
    // Reads the whole block, patches six bytes of the first entry and stores all 496 bytes again,
    // so the header, the unit and its identifier stay as the action wrote them. The action must
    // have run once before.
    static void set_entry(int16_t action, const entry_fields& fields)
    {
        std::vector<uint8_t> bytes = stored(action);
        uint8_t*             at = bytes.data() + first_entry + 4;
        std::memcpy(at, &fields.state, 2);
        at[2] = uint8_t(fields.countdown);
        at[3] = uint8_t(fields.repeats);
        std::memcpy(at + 4, &fields.chance, 2);
        set_map_action_parameter(action, '#glo', map_action_parameter_string, 496, bytes.data());
    }
    // An invisible enemy, a searcher facing east at (8000, 8000) and the
    // action hunting it with one search point.
    void SetUp() override
    {
        SquadTactics::SetUp();
        ours = add_kind({0});
        const int16_t theirs = add_kind({1});
        hidden = place(theirs, 12000, 12000);
        // This flag is what keeps the unit hidden from the action: the last test clears it and the
        // hunt ends at once.
        get_monster(hidden)->flags2 |= monster_flag2_marked;
        searcher = place(ours, 8000, 8000);
        action = make_action('invi');
        put_units(action, 'invi', {hidden});
        put_units(action, 'subj', {searcher});
        put(action, 'wayp', map_action_parameter_world_point2d,
            std::vector<world_point2d>{{4000, 4000}});
    }
    // Writes the position straight into the object, so no movement order is recorded and the
    // action can learn of the move only by looking at the unit on its next run.
    void move_hidden(world_distance x, world_distance y)
    {
        get_object(get_monster(hidden)->object)->position.x = x;
        get_object(get_monster(hidden)->object)->position.y = y;
    }
    int16_t ours = -1, hidden = -1, searcher = -1, action = -1;
};

TEST_F(PursueInvisible, RefusesTwoUnitsOrSeventeenPoints)
{
    const int16_t two = make_action('invi');
    put_units(two, 'invi', {hidden, searcher});
    put_units(two, 'subj', {searcher});
    const int16_t many = make_action('invi');
    put_units(many, 'invi', {hidden});
    // The points may all be zero, since it is their number that is refused.
    put(many, 'wayp', map_action_parameter_world_point2d, std::vector<world_point2d>(17));
    EXPECT_EQ(pursue_invisible_action_proc(two), 0);
    EXPECT_EQ(pursue_invisible_action_proc(many), 0);
    // A refusal returns 0 just as a normal run does, so the absent '#glo' parameter, counted as
    // -1, is what proves that no state was built.
    EXPECT_EQ(count_map_action_parameter_elements(two, '#glo', map_action_parameter_string), -1);
    EXPECT_EQ(count_map_action_parameter_elements(many, '#glo', map_action_parameter_string), -1);
    EXPECT_EQ(diagnostics(), (std::vector<std::string>{
                                 "unable to get the invisible unit! (or more than 1)",
                                 "too many waypoints in search group!"}));
}

TEST_F(PursueInvisible, SearchersNoticeTheMovedUnitInFrontOrByChanceWithinReach)
{
    // Distances are from the searcher at (8000, 8000), who faces east: 9900 is 1900 away and
    // inside 2048, 10100 is 2100 away and outside, and the unit in water is 4000 away, inside
    // 4096. Noticing on land leads to state 5 (sniffing), in water to state 2 (watching).
    const struct
    {
        const char*   name;
        world_point2d to;
        uint32_t      object_flags;
        int16_t       chance;
        int16_t       state; // after the run
    } cases[] = {
        {"still: nothing seen", {12000, 12000}, 0, 300, 0},
        {"in front within 2048", {9900, 8000}, 0, 0, 5},
        {"in front beyond 2048", {10100, 8000}, 0, 0, 0},
        {"in water in front within 4096", {12000, 8000}, object_flag_in_media, 0, 2},
        {"behind, no chance", {7000, 8000}, 0, 0, 0},
        {"behind, a sure chance", {7000, 8000}, 0, 300, 5},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The units are shared by all cases, so the position and the water flag left by the case
        // before must be undone; otherwise the cases after the one in water would also run in
        // water.
        move_hidden(12000, 12000);
        get_object(get_monster(hidden)->object)->flags &= ~object_flag_in_media;
        const int16_t hunt = make_action('invi');
        put_units(hunt, 'invi', {hidden});
        put_units(hunt, 'subj', {searcher});
        // This run builds the state while the unit is still at (12000, 12000), which makes the
        // later move a change from what the action last saw.
        pursue_invisible_action_proc(hunt);
        // A countdown of 20 cannot run out in the next run, so a change of state can come only
        // from noticing the unit.
        set_entry(hunt, {0, 20, 0, test.chance});
        move_hidden(test.to.x, test.to.y);
        get_object(get_monster(hidden)->object)->flags |= test.object_flags;
        // A watch drawn at its shortest would end at once on a unit that
        // moved: seed the draws so that it is longer.
        uint32_t seed = 1;
        for (;; seed++) {
            set_random_seed(seed);
            // Both of the first two draws must leave a remainder when divided by 4; a seed giving
            // 4 or 8 in either place is passed over.
            if (global_random() % 4 != 0 && global_random() % 4 != 0)
                break;
        }
        // The trial draws have advanced the generator, so the chosen seed is set again to give the
        // action those same numbers.
        set_random_seed(seed);
        recorded().clear();
        EXPECT_EQ(pursue_invisible_action_proc(hunt), 0);
        EXPECT_EQ(entry_of(hunt).state, test.state);
        if (test.state != 0) {
            // It turns where it stands toward the unit.
            const std::vector<recorded_command> turns = of_type(monster_command_movement);
            ASSERT_EQ(turns.size(), 1u);
            // The single waypoint is the searcher's own position, so the movement order changes
            // its facing and not its place.
            EXPECT_EQ(turns[0].points[0], (world_point2d{8000, 8000}));
            // The facing is the word at byte 4 of the movement block. block_word extends the sign,
            // so the cast turns an angle of 32768 or more back from a negative number.
            EXPECT_EQ(uint16_t(block_word(turns[0], 4)),
                      arctangent(test.to.x - 8000, test.to.y - 8000));
            EXPECT_EQ(turns[0].issuer, issuer_of(hunt));
            EXPECT_GE(entry_of(hunt).countdown, 1); // 2 to 5, less this run's
            EXPECT_LE(entry_of(hunt).countdown, 4);
        }
    }
}

TEST_F(PursueInvisible, EachStateLeadsToTheNext)
{
    const world_point2d hidden_at = {12000, 12000};
    // The values index the types array further down, so the two must keep the same order.
    enum order_kind
    {
        none,
        move_to_point, // the search point, scattered by 1536
        move_to_unit,
        yell,
        attack,
        attack_ground
    };
    // Choosing a new point takes 10 off the chance, stopping at 0: 30 becomes 20, and 4 becomes 0
    // instead of -6. A watch or sniff that runs out adds 21: 300 becomes 321 and leads to a yell,
    // while -21 becomes 0 and leads to moving on. When the unit moves during a watch, the yell
    // comes with the countdown still at 2 and the chance untouched.
    const struct
    {
        const char*  name;
        entry_fields before;
        bool         moved;
        int16_t      state;
        order_kind   order;
        int16_t      chance;
    } cases[] = {
        {"moving, still counting", {0, 5, 0, 30}, false, 0, none, 30},
        {"moving: a new point", {0, 0, 0, 30}, false, 0, move_to_point, 20},
        {"moving on: a new point, chance not below 0", {1, 0, 0, 4}, false, 0, move_to_point, 0},
        {"watching: moving on", {2, 0, 0, -21}, false, 1, move_to_point, 0},
        {"watching: yelling", {2, 0, 0, 300}, false, 3, yell, 321},
        {"watching: yelling as it moves", {2, 2, 0, 0}, true, 3, yell, 0},
        {"yelling: attacking", {3, 0, 0, 0}, false, 6, attack, 0},
        {"yelling and attacking the ground", {4, 0, 0, 0}, false, 7, attack_ground, 0},
        {"sniffing: moving on", {5, 0, 0, -21}, false, 1, move_to_point, 0},
        {"sniffing: yelling", {5, 0, 0, 600}, false, 4, yell, 621},
        {"attacking goes on", {6, -5, 0, 0}, false, 6, none, 0},
        {"attacking the ground again", {7, 0, 1, 0}, false, 7, attack_ground, 0},
        {"attacking the ground ends", {7, 0, 0, 0}, false, 0, move_to_point, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t hunt = make_action('invi');
        put_units(hunt, 'invi', {hidden});
        put_units(hunt, 'subj', {searcher});
        put(hunt, 'wayp', map_action_parameter_world_point2d,
            std::vector<world_point2d>{{4000, 4000}});
        // An earlier case may have left the unit 10 further east, so it is put back before the
        // first run records where it is.
        move_hidden(hidden_at.x, hidden_at.y);
        pursue_invisible_action_proc(hunt);
        set_entry(hunt, test.before);
        if (test.moved)
            move_hidden(hidden_at.x + 10, hidden_at.y);
        // Drops whatever the first run ordered, so that the count of one below concerns the second
        // run alone.
        recorded().clear();
        EXPECT_EQ(pursue_invisible_action_proc(hunt), 0);
        const entry_fields after = entry_of(hunt);
        EXPECT_EQ(after.state, test.state);
        EXPECT_EQ(after.chance, test.chance);
        const int32_t types[] = {-1,
                                 monster_command_movement,
                                 monster_command_movement,
                                 monster_command_general,
                                 monster_command_attack,
                                 monster_command_attack_location};
        // For these cases silence is the result under test: the searcher goes on with what it was
        // doing and gets no repeated order.
        if (test.order == none) {
            EXPECT_TRUE(recorded().empty());
            continue;
        }
        ASSERT_EQ(recorded().size(), 1u);
        const recorded_command& order = recorded()[0];
        EXPECT_EQ(order.type, types[test.order]);
        EXPECT_EQ(order.issuer, issuer_of(hunt));
        switch (test.order) {
        case move_to_point:
            // The scatter is half open: from 1536 below the point to 1535 above it, so x and y lie
            // between 2464 and 5535.
            EXPECT_GE(order.points[0].x, 4000 - 1536);
            EXPECT_LT(order.points[0].x, 4000 + 1536);
            EXPECT_GE(order.points[0].y, 4000 - 1536);
            EXPECT_LT(order.points[0].y, 4000 + 1536);
            {
                // The walk at the unit's speed x 32 a tick, and 2 more.
                const world_point2d from = {8000, 8000};
                // A speed of 0 counts as 1, which keeps the division below defined. As an example,
                // 5656 to walk at speed 10 is 5656 / 320 = 17 ticks, and the 2 more make 19. The
                // equality needs the searcher to be still at (8000, 8000) and the result to fit
                // the countdown's limit of 127.
                const int32_t       speed = std::max<int32_t>(get_monster(searcher)->speed, 1);
                EXPECT_EQ(after.countdown,
                          distance2d(&from, &order.points[0]) / (speed * 32) + 2);
            }
            break;
        case yell:
            EXPECT_EQ(block_word(order, 2), general_command_special_ability);
            EXPECT_EQ(after.countdown, 1);
            break;
        case attack: EXPECT_EQ(order.targets, identifiers_of({hidden})); break;
        case attack_ground: {
            // The target point is stored big-endian at bytes 4 and 8 of the block. It is scattered
            // by 768 around the unit's position, so both coordinates lie between 11232 and 12767.
            const int32_t x = read_be32(order.block.data() + 4);
            const int32_t y = read_be32(order.block.data() + 8);
            EXPECT_GE(x, hidden_at.x - 768);
            EXPECT_LT(x, hidden_at.x + 768);
            EXPECT_GE(y, hidden_at.y - 768);
            EXPECT_LT(y, hidden_at.y + 768);
            // The same wait of 4 follows the first shot at the ground and a repeated one.
            EXPECT_EQ(after.countdown, 4);
            break;
        }
        default: break;
        }
    }
}

TEST_F(PursueInvisible, FarPointsSaturateTheCountdownAndNoPointsKeepThePlace)
{
    // Speed 1: 20000 away is 625 ticks of walking, held at 127.
    const int16_t slow = add_kind({0, 0, 12, 700, 0});
    const int16_t plodder = place(slow, 1000, 1000);
    // With the speed at 0 the walk is reckoned at speed 1, 32 a tick.
    get_monster(plodder)->speed = 0;
    const int16_t far = make_action('invi');
    put_units(far, 'invi', {hidden});
    put_units(far, 'subj', {plodder});
    // Even with the scatter at its nearest, about 17600 remains, or 550 ticks, so the countdown
    // reaches its limit whatever is drawn.
    put(far, 'wayp', map_action_parameter_world_point2d,
        std::vector<world_point2d>{{15000, 15000}});
    pursue_invisible_action_proc(far);
    // A countdown of 0 in state 0 makes the next run choose a point, which is where the walk is
    // reckoned.
    set_entry(far, {0, 0, 0, 0});
    pursue_invisible_action_proc(far);
    EXPECT_EQ(entry_of(far).countdown, 127);
    const int16_t nowhere = make_action('invi');
    put_units(nowhere, 'invi', {hidden});
    put_units(nowhere, 'subj', {searcher});
    pursue_invisible_action_proc(nowhere);
    set_entry(nowhere, {0, 0, 0, 0});
    recorded().clear();
    EXPECT_EQ(pursue_invisible_action_proc(nowhere), 0);
    EXPECT_TRUE(recorded().empty());
    // With no point to go to the searcher stays, and the countdown gets just the 2 ticks that are
    // added to a walk.
    EXPECT_EQ(entry_of(nowhere).countdown, 2);
}

TEST_F(PursueInvisible, EndsWhenTheUnitShowsItselfOrTheSearchIsOver)
{
    // These two do nothing themselves; the test looks at whether the hunt has activated them.
    const int16_t visible = make_action('test');
    const int16_t casualties = make_action('test');
    put_actions(action, 'visi', {visible});
    put_actions(action, 'casu', {casualties});
    // A second searcher lets the party lose one and still go on, which separates the casualties
    // action from the end of the hunt.
    const int16_t other = place(ours, 8100, 8000);
    put_units(action, 'subj', {searcher, other});
    EXPECT_EQ(pursue_invisible_action_proc(action), 0);
    // The loss happens between two runs, so the action has to find it by itself on the next one.
    delete_monster(other, 1);
    EXPECT_EQ(pursue_invisible_action_proc(action), 0);
    EXPECT_TRUE(active(casualties));
    EXPECT_FALSE(active(visible));
    // Nobody saw it: it shows itself all the same.
    get_monster(hidden)->flags2 &= ~monster_flag2_marked;
    EXPECT_EQ(pursue_invisible_action_proc(action), map_action_status_done);
    EXPECT_TRUE(active(visible));
    const int16_t lost = make_action('invi');
    put_units(lost, 'invi', {hidden});
    put_units(lost, 'subj', {searcher});
    // Hides the unit again, so that this hunt can end only through the loss of its last searcher
    // and not because the unit shows itself.
    get_monster(hidden)->flags2 |= monster_flag2_marked;
    EXPECT_EQ(pursue_invisible_action_proc(lost), 0);
    delete_monster(searcher, 1);
    EXPECT_EQ(pursue_invisible_action_proc(lost), map_action_status_done);
}

} // namespace
