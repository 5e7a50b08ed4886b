// Game-type flags: registration from markers and its refusals, the team
// colours, the owners by the rules of the game types with their
// announcements and counts, carriers and goal lines, goal areas, portable
// flags struck, knocked and landing, and removal, also of a flag whose
// object went under it.
#include "game/flags.h"

#include "game/announcements.h"
#include "game/game_evaluation.h"
#include "game/players.h"
#include "game/main_menu.h"
#include "game/tick_loop.h"
#include "game/vosk.h"
#include "shapes/shading_tables.h"
#include "sound/sound_tag_fixture.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "units/units_fixture.h"
#include "world/projectiles.h"
#include "world/scenery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace unit_tests;

// The announcement ids queued since the last clear.
std::vector<int16_t> announced;

// The point 16 cells along both axes, at 512 distance units to a cell.
constexpr world_distance centre = 16 * 512;

// The units fixture's map (team 0: palette entries 0 and 2, players "Dark"
// and "Grey"; team 1, the local team: palette entry 1, player "Light") with
// flag scenery markers beside the units' and the evaluation's state.
class Flags : public ListedUnits
{
  protected:
    void SetUp() override
    {
        // The base fixture comes first, because the steps below add to the palette, the collection
        // and the game data it prepares.
        ListedUnits::SetUp();
        for (auto& entry : palette)
            resolve_unit_marker(&entry);
        // add_flag appends an entry with each call and hands the array's address to the marker
        // list. Room for 64 keeps the entries where they are while flags are added, even in the
        // test that fills all flag slots.
        palette.reserve(64);
        register_definition_group(&scenery_definition_group);
        begin_definition_group(&scenery_definition_group);
        // A copy of the group's default, changed in its colour reference alone. That reference
        // supplies the colour tables from which the flags take their neutral and team colours.
        scenery_definition scenery = *static_cast<const scenery_definition*>(
            get_default_definition(&scenery_definition_group));
        scenery.collection_reference_index = load_collection_reference(colours);
        flag_scenery = add_definition(&scenery_definition_group, 'flag', &scenery);
        mark_definition_ready(&scenery_definition_group, flag_scenery);
        // The projectile definition a portable flag's object belongs to before registration; the
        // flag keeps it as its first_owner.
        item = add_projectile_definition('flit', projectile_record());
        initialize_flags();
        // Begins the flags' state for a map with no flags in it. Tests that run several cases call
        // it again before each, so that slots and counts start from nothing.
        initialize_flags_for_new_map();
        initialize_game_evaluation();
        initialize_game_evaluation_for_new_map();
        // The plain case for the tests: a type they can change before an update, and a game time
        // of 100 that shows up again as the time of a capture or a point.
        current_game_data->game_type = 1;
        current_game_data->game_time = 100;
        announced.clear();
        // The recorder is a plain function, so the lambda cannot capture; this is why the list of
        // ids stands outside the fixture.
        set_announcement_recorder_for_testing([](int16_t id) { announced.push_back(id); });
    }
    void TearDown() override
    {
        // The recorder goes first, then the evaluation, the flags and the scenery group, in the
        // reverse of the order in which they were set up.
        set_announcement_recorder_for_testing(nullptr);
        dispose_game_evaluation_for_map();
        dispose_flags_for_map();
        end_definition_group(&scenery_definition_group);
        ListedUnits::TearDown();
    }

    // A flag marker of a new palette entry of the team at a point, its
    // object placed with the reference's first colour table; the flag's
    // index, -1 when refused.
    int16_t add_flag(world_distance x, world_distance y, int16_t team, int16_t goal_bit = -1,
                     bool portable = false, uint32_t marker_flags = 0)
    {
        // Each flag has a palette entry of its own, because the team is read from the entry and
        // not from the marker.
        marker_palette_entry entry = {};
        entry.type = marker_type_scenery;
        entry.team = team;
        entry.definition_index = flag_scenery;
        palette.push_back(entry);
        object_placement placement = {};
        placement.definition_index = -1;
        // The owner placed here is all that sets a portable flag apart from a fixed one in this
        // function: an item of the projectile definition against scenery of the scenery
        // definition.
        placement.owner_kind = portable ? object_owner_item : object_owner_scenery;
        placement.owner_index = portable ? item : flag_scenery;
        placement.scale = 256;
        placement.position = {x, y, 0};
        placement.collection = collection;
        // The first colour table of the reference. The first flag registered makes the table it
        // was placed with the neutral colour.
        placement.permutation =
            static_cast<uint8_t>(get_collection_reference(load_collection_reference(colours))
                                     ->shading_tables[0]);
        const int16_t object = create_object(&placement);
        marker_data marker = {};
        marker.type = marker_type_scenery;
        marker.flags = marker_flags;
        // Counts the scenery entries alone, from 0. It is not the position in the palette, where
        // the entries of the units stand before those of the flags.
        marker.palette_index = static_cast<int16_t>(scenery_entries++);
        marker.identifier = static_cast<int16_t>(2000 + markers.size());
        marker.position = placement.position;
        // The marker remembers the object by slot and identifier. A slot can be used again by
        // another object, and the identifier then tells the two apart.
        marker.created_index = object;
        marker.created_identifier = get_object(object)->identifier;
        markers.push_back(marker);
        // The arrays have grown and the markers may have moved, so the list must be set again
        // before registration looks up the new marker's entry.
        set_marker_list(palette.data(), static_cast<int32_t>(palette.size()), markers.data(),
                        static_cast<int32_t>(markers.size()));
        if (!register_flag(&markers.back(), goal_bit))
            return -1;
        // Registration makes the flag the owner of the object, so the object's owner index is now
        // the flag's index.
        return get_object(object)->owner_index;
    }
    static flag_data* flag(int16_t index)
    {
        // get_flag gives read access only; the tests need to write an owner or a holding time that
        // would otherwise take many updates to reach.
        return const_cast<flag_data*>(get_flag(index));
    }
    static object_data* flag_object(int16_t index)
    {
        // The flag must still exist: a removed one gives a null pointer from get_flag.
        return get_object(get_flag(index)->object);
    }
    static bool update(int16_t* counts, uint32_t rules)
    {
        // Each update stands for 15 ticks. A flag held for 165 ticks before it therefore reaches
        // 180.
        return update_flag_owners(counts, rules, 15);
    }

    int16_t  flag_scenery = -1;
    int16_t  item = -1;
    // Goes on counting over all cases of a test, as the palette entries of earlier cases stay in
    // the list.
    uint32_t scenery_entries = 0;
};

struct registration_case
{
    const char* name;
    int16_t     team;
    int16_t     goal_bit;
    bool        portable;
    bool        accepted;
};

TEST_F(Flags, RegistrationTakesFlagsOfTeamsWithPlayersAndGoalBitsInRange)
{
    // A team of -1 means a flag without owner and is accepted, while -3 and 16 lie outside the
    // teams and team 5 has no players. For the goal bit -1 means none, and 0 to 31 are the bits of
    // a 32-bit mask.
    const std::vector<registration_case> cases = {
        {"no team", -1, -1, false, true},
        {"team 1", 1, -1, false, true},
        {"a team without players", 5, -1, false, false},
        {"team 16", 16, -1, false, false},
        {"team -3", -3, -1, false, false},
        {"goal bit 31", 0, 31, false, true},
        {"goal bit 32", 0, 32, false, false},
        {"goal bit -2", 0, -2, false, false},
        {"portable", 0, -1, true, true},
    };
    for (const registration_case& c : cases) {
        // Without this the flags of the earlier cases would add to the counts checked below.
        initialize_flags_for_new_map();
        const int16_t index = add_flag(centre, centre, c.team, c.goal_bit, c.portable);
        ASSERT_EQ(index != -1, c.accepted) << c.name;
        // Even a refused flag has left its marker at the end of the list, since add_flag appends
        // it before it tries to register.
        const object_data* object = get_object(markers.back().created_index);
        if (!c.accepted) {
            // A refusal must come before the object is touched: it keeps the owner it was placed
            // with and takes up no slot.
            EXPECT_NE(object->owner_kind, object_owner_flag) << c.name;
            EXPECT_EQ(get_flag_count() + get_flag_goal_count(), 0) << c.name;
            continue;
        }
        const flag_data* flag = get_flag(index);
        EXPECT_EQ(object->owner_kind, object_owner_flag) << c.name;
        EXPECT_EQ(object->owner_index, index) << c.name;
        EXPECT_EQ(flag->owner, c.team) << c.name;
        EXPECT_EQ(flag->last_owner, -1) << c.name;
        EXPECT_EQ(flag->kind, c.portable ? flag_kind_portable : flag_kind_fixed) << c.name;
        EXPECT_EQ(flag->first_owner, c.portable ? item : int16_t{-1}) << c.name;
        EXPECT_EQ(object->flags & 0x500000u, c.portable ? 0x500000u : 0u) << c.name;
        // A flag is counted on one side or the other: those with a goal bit among the goals, the
        // rest among the flags.
        EXPECT_EQ(get_flag_count(), c.goal_bit == -1 ? 1 : 0) << c.name;
        EXPECT_EQ(get_flag_goal_count(), c.goal_bit == -1 ? 0 : 1) << c.name;
    }
}

TEST_F(Flags, GoalBitsCountOnceAndTheThirtyThirdFlagIsRefused)
{
    EXPECT_NE(add_flag(centre, centre, -1, 3), -1);
    EXPECT_NE(add_flag(centre, centre, -1, 3), -1);
    EXPECT_NE(add_flag(centre, centre, -1, 0), -1);
    EXPECT_EQ(get_flag_goal_count(), 2);
    // Bits 3 and 0 give 8 + 1 = 9. The second flag with bit 3 changes neither the mask nor the
    // count of goals, though it does take a slot.
    EXPECT_EQ(get_flag_globals()->goal_mask, 0x9u);
    // Starts at 3 because the goal flags above already hold three slots; the loop fills the
    // remaining ones.
    for (int n = 3; n < maximum_flags; ++n)
        ASSERT_NE(add_flag(centre, centre, -1), -1) << n;
    EXPECT_EQ(add_flag(centre, centre, -1), -1);
    // The count leaves out the three goal flags, although they used up slots.
    EXPECT_EQ(get_flag_count(), maximum_flags - 3);
}

TEST_F(Flags, TheFirstFlagChoosesTheNeutralAndTheCaptainsColours)
{
    const int16_t index = add_flag(centre, centre, -1);
    const flag_globals* globals = get_flag_globals();
    // The colour byte holds the colour table in its upper five bits and the shade level in the
    // lower three, so the shift leaves the table.
    const int16_t placed = flag_object(index)->color_byte >> 3;
    EXPECT_EQ(globals->neutral_color, placed);
    EXPECT_NE(globals->team_colors[0], placed);
    EXPECT_NE(globals->team_colors[1], placed);
    EXPECT_NE(globals->team_colors[0], globals->team_colors[1]);
    // Teams without players have no captain to take a colour from and are given the neutral one.
    for (int16_t team = 2; team < 16; ++team)
        EXPECT_EQ(globals->team_colors[team], placed) << team;
    // The flag shows its owner's colour, and the neutral one when it is lost.
    const int16_t first = place(1, centre + 100, centre);
    int16_t counts[16];
    update(counts, 0);
    EXPECT_EQ(flag_object(index)->color_byte >> 3, globals->team_colors[1]);
    // A unit whose object has no shape no longer counts at a flag. Hiding it is how these tests
    // take a unit away without removing it.
    get_object(get_monster(first)->object)->flags |= object_flag_no_shape;
    // One unit of each team at the flag makes it contested, so it loses its owner and goes back to
    // the neutral colour.
    place(0, centre - 100, centre);
    place(1, centre, centre + 100);
    update(counts, 0);
    EXPECT_EQ(get_flag(index)->owner, -1);
    EXPECT_EQ(flag_object(index)->color_byte >> 3, placed);
}

// One fixed flag at the centre, its state before the update, the units
// standing at it, the rules: what the update leaves.
struct owner_case
{
    const char*                                 name;
    uint32_t                                    rules;
    int16_t                                     owner, last_owner;
    int32_t                                     ticks_held;
    uint32_t                                    marker_flags;
    // A distance of -1 is a mark and not a place: it stands for a hidden unit of team 1.
    std::vector<std::pair<int16_t, world_distance>> units; // palette entry, distance east
    int16_t                                     new_owner;
    std::vector<int16_t>                        counts; // teams 0 and 1
    // What the update returns: whether all flags count as held under the rules.
    bool                                        all_held;
    std::vector<int16_t>                        announced;
};

TEST_F(Flags, OwnersFollowTheTeamsPresentByTheRules)
{
    // Each rule is shown against the plain case. With both teams present the flag loses its owner,
    // but under 0x04 the owner keeps it and under 0x02 both teams count it. Rule 0x10 makes an
    // unowned flag spoil the result, and rule 0x08 asks for 180 ticks of holding: 164 + 15 = 179
    // fails and 165 + 15 = 180 passes. Of the ids, 11 goes with a flag taken, 13 with one taken
    // from the local team and 12 with a contest.
    const std::vector<owner_case> cases = {
        {"one team takes it", 0, -1, -1, 0, 0, {{0, 500}, {2, -500}}, 0, {1, 0}, true, {11}},
        {"taken from the local team", 0, 1, 1, 500, 0, {{0, 500}}, 0, {1, 0}, true, {13}},
        {"taken back by its last owner", 0, -1, 0, 0, 0, {{0, 500}}, 0, {1, 0}, true, {}},
        {"nobody keeps the owner", 0, 1, 1, 0, 0, {{0, 2600}}, 1, {0, 1}, true, {}},
        {"contested", 0, 1, 1, 0, 0, {{0, 500}, {1, 500}}, -1, {0, 0}, false, {12}},
        {"defended", 0x04, 1, 1, 0, 0, {{0, 500}, {1, 500}}, 1, {0, 1}, true, {}},
        {"both count", 0x02, 1, 1, 0, 0, {{0, 500}, {1, 500}}, -1, {1, 1}, false, {12}},
        {"unowned, nobody there", 0, -1, -1, 0, 0, {}, -1, {0, 0}, true, {}},
        {"unowned needs an owner", 0x10, -1, -1, 0, 0, {}, -1, {0, 0}, false, {}},
        {"held 179 ticks", 0x08, 0, 0, 164, 0, {}, 0, {1, 0}, false, {}},
        {"held 180 ticks", 0x08, 0, 0, 165, 0, {}, 0, {1, 0}, true, {}},
        {"taken once, silently", 0, 1, 1, 0, 0x02, {{0, 500}}, 0, {1, 0}, true, {}},
        {"a hidden unit", 0, -1, -1, 0, 0, {{0, 500}, {1, -1}}, 0, {1, 0}, true, {11}},
    };
    for (const owner_case& c : cases) {
        // The flags and the world are both begun anew, so neither flags nor units of the last case
        // can reach into this one.
        initialize_flags_for_new_map();
        reset_world();
        const int16_t index = add_flag(centre, centre, -1, -1, false, c.marker_flags);
        // The state is written directly after registration, since a marker can give an owner but
        // no last owner and no holding time.
        flag(index)->owner = c.owner;
        flag(index)->last_owner = c.last_owner;
        flag(index)->ticks_held = c.ticks_held;
        for (const auto& [entry, east] : c.units) {
            if (east == -1) {
                // Team 1 hidden at the flag does not count.
                int16_t unit = place(1, centre, centre + 100);
                get_object(get_monster(unit)->object)->flags |= object_flag_no_shape;
                continue;
            }
            ASSERT_NE(place(entry, centre + east, centre), -1) << c.name;
        }
        // Cleared after everything is placed, so that the ids compared below come from the update
        // alone.
        announced.clear();
        int16_t counts[16];
        EXPECT_EQ(update(counts, c.rules), c.all_held) << c.name;
        EXPECT_EQ(get_flag(index)->owner, c.new_owner) << c.name;
        EXPECT_EQ(std::vector<int16_t>(counts, counts + 2), c.counts) << c.name;
        EXPECT_EQ(announced, c.announced) << c.name;
        // The three values are set when a team takes the flag. A contested flag merely loses its
        // owner, and an owner who stays starts no new holding time.
        if (c.new_owner != c.owner && c.new_owner != -1) {
            EXPECT_EQ(get_flag(index)->ticks_held, 0) << c.name;
            EXPECT_EQ(get_flag(index)->last_owner, c.new_owner) << c.name;
            EXPECT_EQ(get_team_data(c.new_owner)->last_capture_time, 100) << c.name;
        }
    }
}

TEST_F(Flags, TheCarryTypeCountsUnitsCloserThan2048)
{
    // The unit stands 2100 away, beyond the 2048 of type 10 but within the wider reach of type 1.
    // That reach ends before 2600, as the case of the flag nobody is near shows.
    for (int16_t type : {10, 1}) {
        initialize_flags_for_new_map();
        reset_world();
        current_game_data->game_type = type;
        const int16_t index = add_flag(centre, centre, -1);
        place(0, centre + 2100, centre);
        int16_t counts[16];
        update(counts, 0);
        EXPECT_EQ(get_flag(index)->owner, type == 10 ? -1 : 0) << type;
    }
}

TEST_F(Flags, PortableFlagsAnnounceApartAndATakenOnceOneGoesWithItsOwner)
{
    int16_t index = add_flag(centre, centre, 1, -1, true);
    // With team 1 as last owner, team 0's arrival is news. A fixed flag taken from the local team
    // gives 13; the portable one gives 16.
    flag(index)->last_owner = 1;
    place(0, centre + 500, centre);
    int16_t counts[16];
    update(counts, 0);
    EXPECT_EQ(announced, std::vector<int16_t>{16});

    initialize_flags_for_new_map();
    reset_world();
    index = add_flag(centre, centre, -1, -1, true, 0x02);
    // Marker and object are noted before the update, because the flag through which they could be
    // found is gone after it.
    const size_t  marker = markers.size() - 1;
    const int16_t object = get_flag(index)->object;
    place(1, centre + 500, centre);
    update(counts, 0);
    // The flag's slot is free at once, while its object stays in the world to fade out and the
    // marker no longer names it.
    EXPECT_EQ(get_flag(index), nullptr);
    EXPECT_EQ(get_object(object)->owner_kind, object_owner_fading);
    EXPECT_EQ(markers[marker].created_index, -1);
}

TEST_F(Flags, AGoalFlagGivesItsBitOnceAndIsHeldWhenEveryTeamThereHasIt)
{
    const int16_t index = add_flag(centre, centre, -1, 5);
    const int16_t unit = place(0, centre + 500, centre);
    int16_t counts[16];
    // Held although the flag was taken in this very update and rule 0x08 asks for 180 ticks of
    // other flags: a goal flag is judged by whether the teams present have its bit.
    EXPECT_TRUE(update(counts, 0x08));
    // Bit 5 of the mask is 0x20.
    EXPECT_EQ(get_team_data(0)->goal_flags, 0x20u);
    EXPECT_EQ(get_team_data(0)->goal_flag_count, 1);
    // Goal flags are counted by their bits and stay out of the per-team counts.
    EXPECT_EQ(counts[0], 0);
    // The bit and the new owner each announce it; the queue keeps one.
    EXPECT_EQ(announced, (std::vector<int16_t>{11, 11}));
    // Team 1 arrives: contested, and it lacks the bit.
    get_object(get_monster(unit)->object)->flags |= object_flag_no_shape;
    place(1, centre + 500, centre);
    // The first unit of team 0 is hidden by now, so a second one is needed to make the flag
    // contested.
    place(0, centre - 500, centre);
    EXPECT_FALSE(update(counts, 0x08));
    // Team 0 stands at the flag again but has the bit already, so its count does not rise. Team 1
    // gets no bit from a contested flag.
    EXPECT_EQ(get_team_data(0)->goal_flag_count, 1);
    EXPECT_EQ(get_team_data(1)->goal_flags, 0u);
    EXPECT_EQ(get_flag(index)->owner, -1);
}

TEST_F(Flags, CarriersAtTheirFlagAreDeliveredAndScore)
{
    const int16_t index = add_flag(centre, centre, 0);
    const int16_t carrier = place(0, centre + 500, centre);
    const int16_t other = place(1, centre - 500, centre);
    // The mark that makes a unit a carrier. Both units have it, so what differs between them is
    // whose flag they stand at.
    get_monster(carrier)->flags2 |= monster_flag2_reinforcement;
    get_monster(other)->flags2 |= monster_flag2_reinforcement;
    // Read before the update, as the delivery takes the unit out of its row.
    const int32_t units = get_game_evaluation_data()->unit_rows[get_monster(carrier)->unit_definition].units;
    int16_t counts[16];
    // Team 0's unit is at its own team's flag and is delivered; team 1's unit is at a flag of
    // another team and plays on. That both stand there does not hold up the delivery, and a fixed
    // flag stays in place.
    update(counts, 0x01);
    EXPECT_TRUE(get_monster(carrier)->flags & monster_flag_out_of_play);
    EXPECT_FALSE(get_monster(other)->flags & monster_flag_out_of_play);
    EXPECT_EQ(get_team_data(0)->score, 1);
    EXPECT_EQ(get_team_data(1)->score, 0);
    EXPECT_EQ(get_game_evaluation_data()->unit_rows[get_monster(carrier)->unit_definition].units,
              units - 1);
    EXPECT_NE(get_flag(index), nullptr);
}

TEST_F(Flags, APortableFlagAcrossAnotherTeamsGoalLineScoresAndLeaves)
{
    // Team 0's line runs south along x = 20 cells: the flag west of it lies
    // across.
    const world_point2d line[3] = {{20 * 512, 30 * 512}, {20 * 512, 0}, {0, 0}};
    for (int16_t owner : {1, 0}) {
        initialize_flags_for_new_map();
        reset_world();
        // Set after the flags have been begun anew, and again for each owner, so both rounds have
        // the same line. Its third point has no part in it.
        set_team_goal_area(0, 3, line);
        // No units are placed here, so the flag keeps the owner from its marker and its position
        // alone decides.
        const int16_t index = add_flag(centre, centre, owner, -1, true);
        const int16_t object = get_flag(index)->object;
        announced.clear();
        int16_t counts[16];
        // Under rule 0x01 the update looks at goal lines as well as at carriers.
        update(counts, 0x01);
        // Only across another team's line: team 1's flag scores.
        if (owner == 1) {
            EXPECT_EQ(get_flag(index), nullptr);
            EXPECT_EQ(get_object(object)->owner_kind, object_owner_fading);
            EXPECT_EQ(get_team_data(1)->score, 1);
            EXPECT_EQ(get_team_data(1)->last_point_time, 100);
            EXPECT_EQ(announced, std::vector<int16_t>{23});
        } else {
            EXPECT_NE(get_flag(index), nullptr);
            EXPECT_TRUE(announced.empty());
        }
    }
}

TEST_F(Flags, GoalAreasTakeTheFirstTwoPointsOfTeamsInRange)
{
    const world_point2d points[3] = {{1, 2}, {3, 4}, {5, 6}};
    // Team 15 is the last one in range. It is given three points, of which the first two become
    // the ends of the line.
    set_team_goal_area(15, 3, points);
    // The remaining calls must change nothing: teams 16 and -1 are out of range, one point makes
    // no line, and the last call has no points at all.
    set_team_goal_area(16, 2, points);
    set_team_goal_area(-1, 2, points);
    set_team_goal_area(3, 1, points);
    set_team_goal_area(4, 2, nullptr);
    const flag_globals* globals = get_flag_globals();
    for (int16_t team = 0; team < 16; ++team) {
        const team_goal_area& area = globals->goal_areas[team];
        EXPECT_EQ(area.set, team == 15) << team;
        if (team == 15) {
            EXPECT_EQ(std::vector<int32_t>({area.x0, area.y0, area.x1, area.y1}),
                      std::vector<int32_t>({1, 2, 3, 4}));
        }
    }
}

TEST_F(Flags, AStruckPortableFlagFliesAwayAndIsAFlagAgainWhereItLands)
{
    const int16_t fixed = add_flag(centre, centre, -1);
    const int16_t portable = add_flag(centre + 3000, centre, -1, -1, true);
    // The striker is 300 west of the portable flag, so the blow must carry it east, seen below as
    // a positive velocity.
    const world_point3d striker = {centre + 3000 - 300, centre, 0};
    // A fixed flag refuses the blow and its object keeps its owner.
    EXPECT_FALSE(strike_flag_object(get_flag(fixed)->object, fixed, 40, &striker));
    EXPECT_EQ(flag_object(fixed)->owner_kind, object_owner_flag);

    const int16_t object = get_flag(portable)->object;
    EXPECT_TRUE(strike_flag_object(object, portable, 40, &striker));
    // In flight the object belongs to a projectile, yet the flag still refers to the same object.
    // Code that looks for flags by the object's owner would miss it during this time.
    ASSERT_EQ(get_object(object)->owner_kind, object_owner_projectile);
    EXPECT_GT(get_object(object)->velocity.i, 0);
    EXPECT_TRUE(get_object(object)->flags & object_flag_held);
    // While it flies it is still the flag's, and it counts where it is.
    int16_t counts[16];
    place(0, centre + 3000, centre + 200);
    update(counts, 0);
    EXPECT_EQ(get_flag(portable)->owner, 0);
    // While the object flies, its owner index is the projectile's index. Landing puts back the
    // flag's kind and index.
    settle_projectile(get_object(object)->owner_index);
    EXPECT_EQ(get_object(object)->owner_kind, object_owner_flag);
    EXPECT_EQ(get_object(object)->owner_index, portable);
}

TEST_F(Flags, AFlagWhoseObjectWentIsRemovedWithoutTouchingTheSlot)
{
    const int16_t index = add_flag(centre, centre, -1);
    const int16_t object = get_flag(index)->object;
    delete_object(object);
    // Another object takes the slot.
    const int16_t other = place_object(centre, centre, 0);
    // The test means nothing unless the new object has the same slot: then the flag's stored index
    // leads to an object that exists but is not its own.
    ASSERT_EQ(other, object);
    int16_t counts[16];
    // Under rule 0x10 a flag without owner would make this false. The true result shows that the
    // flag was removed before it could be judged.
    EXPECT_TRUE(update(counts, 0x10));
    EXPECT_EQ(get_flag(index), nullptr);
    // The newcomer keeps its owner: the removal clears the flag and its marker but must not fade
    // or delete whatever now has the slot.
    EXPECT_EQ(get_object(other)->owner_kind, object_owner_scenery);
    EXPECT_EQ(markers.back().created_index, -1);
}

TEST_F(Flags, UnitsAndFlagsAtTheMapsCornersAndEdges)
{
    // The last distance that still lies on the map; one more would be in a cell that does not
    // exist. A search around a flag here has to stop at the map's edges.
    const world_distance far_edge = cells_per_side * 512 - 1;
    for (const world_point2d corner :
         {world_point2d{0, 0}, world_point2d{far_edge, far_edge}, world_point2d{0, far_edge}}) {
        initialize_flags_for_new_map();
        reset_world();
        const int16_t index = add_flag(corner.x, corner.y, -1);
        place(0, corner.x, corner.y);
        int16_t counts[16];
        update(counts, 0);
        EXPECT_EQ(get_flag(index)->owner, 0);
    }
}

// The evaluation's types with real flags: team 0 stands at some flags, team
// 1 far off at none.
class FlagGames : public Flags
{
  protected:
    void SetUp() override
    {
        // Must come before the fields below, because it sets up the game data and the palette they
        // change.
        Flags::SetUp();
        game_data* game = current_game_data;
        game->game_mode = game_mode_network;
        game->game_flags = 0;
        game->runtime_flags = 0;
        // No winner yet, a timed end and time left on the countdown, so that an end seen in a test
        // comes from the flags.
        game->winner_team = -1;
        game->end_state = end_state_timed;
        game->countdown = 3000;
        // A network game places units of the types their entries name.
        for (marker_palette_entry& entry : palette)
            if (entry.type == marker_type_unit)
                entry.game_type_mask = -1;
        // Keeps team 1 in the game without touching any flag: the nearest one in these tests is
        // more than 6 cells off, and units 2600 away already do not count.
        place(1, 2 * 512, 2 * 512);
    }
    static bool over() { return current_game_data->runtime_flags & runtime_flag_game_over; }
    static int count(int16_t id)
    {
        // Counts since the list was last cleared, over several evaluations, which shows whether an
        // announcement was repeated.
        return static_cast<int>(std::count(announced.begin(), announced.end(), id));
    }
};

TEST_F(FlagGames, Type3AnnouncesTheLastGoalFlagMissingOnceAndEndsWithAll)
{
    current_game_data->game_type = 3;
    // The flags are 6 cells, or 3072, apart. A unit 300 east of one is 2772 from the next, too far
    // to gain that one's bit as well.
    for (int16_t bit = 0; bit < 4; ++bit)
        add_flag(6 * 512 + bit * 6 * 512, 20 * 512, -1, bit);
    for (int16_t bit = 0; bit < 3; ++bit)
        place(0, 6 * 512 + bit * 6 * 512 + 300, 20 * 512);
    reevaluate_game();
    // The second evaluation finds the same state; id 3 must not be queued again for it.
    reevaluate_game();
    EXPECT_EQ(get_team_data(0)->goal_flag_count, 3);
    EXPECT_EQ(count(3), 1);
    EXPECT_FALSE(over());
    // The fourth flag is at 6 + 3 * 6 = 24 cells, so this unit brings the missing bit.
    place(0, 24 * 512 + 300, 20 * 512);
    reevaluate_game();
    EXPECT_TRUE(over());
}

TEST_F(FlagGames, Type7EndsWhenATeamHoldsEveryFlagWithoutAGoalBit)
{
    current_game_data->game_type = 7;
    add_flag(8 * 512, 20 * 512, -1);
    add_flag(20 * 512, 20 * 512, -1);
    // The flag with a goal bit is left alone throughout. The game ends without it, and flags_held
    // counts the two others.
    add_flag(14 * 512, 8 * 512, -1, 4);
    place(0, 8 * 512 + 300, 20 * 512);
    reevaluate_game();
    EXPECT_FALSE(over());
    place(0, 20 * 512 + 300, 20 * 512);
    reevaluate_game();
    EXPECT_TRUE(over());
    EXPECT_EQ(get_team_data(0)->flags_held, 2);
}

TEST_F(FlagGames, Type1AtTheTimeLimitWaitsUntilEveryFlagIsHeld)
{
    current_game_data->game_type = 1;
    const int16_t flags[3] = {add_flag(8 * 512, 20 * 512, -1), add_flag(20 * 512, 20 * 512, -1),
                              add_flag(14 * 512, 8 * 512, -1)};
    place(0, 8 * 512 + 300, 20 * 512);
    reevaluate_game();
    // One of the three flags is held, so the time limit does not finish the game but moves it to
    // the state before the end.
    end_game();
    EXPECT_EQ(current_game_data->end_state, end_state_pre_end);
    EXPECT_FALSE(over());
    // Team 0 went round the others; held long enough, all of them count.
    for (int16_t index : flags) {
        // No units stand at the two other flags, and an owner stays when nobody is near, so the
        // values written here survive the next evaluation.
        flag(index)->owner = flag(index)->last_owner = 0;
        // Well over the 180 ticks that the holding rule asks for.
        flag(index)->ticks_held = 1000;
    }
    reevaluate_game();
    end_game();
    EXPECT_TRUE(over());
    EXPECT_EQ(current_game_data->winner_team, 0);
}

// Flag events narrated through fake sound and message services: 'inns'
// gives ids 11 and 12 the sound 'tick' and 13 'tock'; 'ings' a line each.
class NarratedFlags : public Flags
{
  protected:
    // Static because the services are plain functions without a fixture object to reach. They
    // outlive a single test and are therefore cleared in SetUp.
    static inline std::vector<int16_t>     played;
    static inline std::vector<std::string> posted;

    void SetUp() override
    {
        Flags::SetUp();
        register_string_definitions();
        begin_string_definitions();
        register_definition_group(&sound_list_definition_group);
        begin_definition_group(&sound_list_definition_group);
        add_bytes('soun', 'tick', sound_tests::stored_sound({{1, {0x0080}}}));
        add_bytes('soun', 'tock', sound_tests::stored_sound({{1, {0x0080}}}));
        std::string list = tag_tests::big_endian_16(28) + std::string(14, '\0');
        // Each entry is 8 bytes: a big-endian sound tag and four zero bytes. Ids 11 and 12 share a
        // sound, so the lines are needed to tell them apart.
        for (int entry = 0; entry < 30; ++entry) {
            tag sound = entry == 11 || entry == 12 ? 'tick' : entry == 13 ? 'tock' : NONE_TAG;
            list += tag_tests::big_endian_32(static_cast<uint32_t>(sound)) + std::string(4, '\0');
        }
        add_bytes('soli', 'inns', list);
        std::string lines;
        // The line's number is the announcement's id, which lets a posted line name the id that
        // caused it.
        for (int entry = 0; entry < 28; ++entry)
            lines += "line " + std::to_string(entry) + "\n";
        add_bytes('stli', 'ings', lines);
        played.clear();
        posted.clear();
        // Static, since its address is handed over and must stay good after SetUp returns. The
        // first two services answer no, and the other two note down sounds and lines instead of
        // playing or showing them.
        static const announcement_services services = {
            [] { return false; }, [](int16_t) { return false; },
            [](int16_t sound) { played.push_back(sound); },
            [](const char* text) { posted.emplace_back(text); }};
        set_announcement_services(&services);
        // The announcements begin after the sounds, the list, the lines and the services are in
        // place, so that they can find them all.
        initialize_announcements();
        initialize_announcements_for_new_map();
    }
    void TearDown() override
    {
        // The announcements end while their services and definitions still exist; only then are
        // those taken away.
        dispose_announcements_for_map();
        set_announcement_services(nullptr);
        end_definition_group(&sound_list_definition_group);
        dispose_string_definitions();
        Flags::TearDown();
    }
    static void add_bytes(tag group, tag tag_id, const std::string& bytes)
    {
        add_tag(group, tag_id, bytes.data(), bytes.size());
    }
    static void play_frames(int frames)
    {
        for (int frame = 0; frame < frames; ++frame)
            update_announcements(11);
    }
    static int16_t sound_of(tag tag_id)
    {
        // The played list holds definition indexes, so a tag has to be looked up before it can be
        // compared.
        return find_definition_index(&sound_definition_group, tag_id);
    }
};

TEST_F(NarratedFlags, TheLocalTeamTakesAFlagLosesItAndFightsForItInThatOrder)
{
    const int16_t index = add_flag(centre, centre, -1);
    const int16_t local = place(1, centre + 500, centre);
    int16_t counts[16];
    update(counts, 0);
    play_frames(1);
    EXPECT_EQ(posted, std::vector<std::string>{"line 11"});
    // Team 0 takes it from the local team while the line still plays out,
    // then the local team comes back: both follow in order.
    get_object(get_monster(local)->object)->flags |= object_flag_no_shape;
    place(0, centre - 500, centre);
    // This queues 13, and the update below, with both teams at the flag, queues 12. No frame
    // passes between them, so both wait behind the first announcement.
    update(counts, 0);
    place(1, centre, centre + 500);
    update(counts, 0);
    EXPECT_EQ(get_flag(index)->owner, -1);
    play_frames(10);
    // The two ticks are ids 11 and 12, which have the same sound; the posted lines confirm which
    // came first.
    EXPECT_EQ(played, (std::vector<int16_t>{sound_of('tick'), sound_of('tock'), sound_of('tick')}));
    EXPECT_EQ(posted, (std::vector<std::string>{"line 11", "line 13", "line 12"}));
}

// The colour the flag's cloth (colour 1 of the demo flag artwork, a pure
// red the owner's colour recolours) is drawn in with a colour table, at the
// flag's own shade level, as 0xRRGGBB of the 32-bit screen.
std::string describe_cloth_color(const object_data* flag_object, int16_t table)
{
    // The lower three bits of the colour byte choose the shade level and the caller's table
    // replaces the upper five, so several colours can be compared at the same light.
    const auto* shades = static_cast<const uint32_t*>(
        get_shading_table(flag_object->collection, table, flag_object->color_byte & 7));
    char text[16];
    // The mask drops the top byte, which is no part of the colour. A missing table gives BADBAD,
    // so the test fails with a readable text instead of a crash.
    std::snprintf(text, sizeof text, "%06X", shades ? shades[1] & 0xFFFFFF : 0xBADBAD);
    return text;
}

TEST(FlagMap, TheSinglePlayerFlagOfTheCaptureMapTurnsToTheLocalTeamsColour)
{
    temporary_folder       home;
    // What the body finds comes back as one text, compared as a whole at the end; the exit status
    // and the error output tell about a start that failed.
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        game_setup setup = {};
        setup_single_player_game(&setup, 'cptf');
        if (!initialize_vosk_for_new_map(&setup))
            return std::string("failed");
        std::string text;
        const flag_globals* globals = get_flag_globals();
        // This first pass looks at the flags before the test's own evaluation, and so shows what
        // loading the map has already done.
        for (int16_t index = 0; index < maximum_flags; ++index)
            if (const flag_data* flag = get_flag(index)) {
                const int16_t color = get_object(flag->object)->color_byte >> 3;
                text += std::to_string(flag->owner) + " " +
                        (color == globals->neutral_color ? "neutral" : "coloured") + "\n";
            }
        reevaluate_game();
        const int16_t team = get_local_team_index();
        // Three values for each flag: its owner is the local team, it shows that team's colour,
        // and that colour is not the neutral one. Without the third, a team colour equal to the
        // neutral one would pass unnoticed.
        for (int16_t index = 0; index < maximum_flags; ++index)
            if (const flag_data* flag = get_flag(index))
                text += std::to_string(flag->owner == team) + " " +
                        std::to_string(get_object(flag->object)->color_byte >> 3 ==
                                       globals->team_colors[team]) +
                        " " + std::to_string(globals->team_colors[team] != globals->neutral_color) +
                        "\n";
        for (int16_t index = 0; index < maximum_flags; ++index)
            if (const flag_data* flag = get_flag(index)) {
                const object_data* object = get_object(flag->object);
                // Four colours of the same cloth: with the neutral table, with those of teams 0
                // and 1, and with the table the object has now.
                text += "neutral " + describe_cloth_color(object, globals->neutral_color) +
                        " light " + describe_cloth_color(object, globals->team_colors[0]) +
                        " dark " + describe_cloth_color(object, globals->team_colors[1]) +
                        " drawn " + describe_cloth_color(object, object->color_byte >> 3) + "\n";
            }
        // Comes after the text is complete, since the loops above read the flags and objects of
        // the map.
        dispose_vosk_map();
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // Only the type-13 flag is placed, without owner; the map load's own
    // evaluation finds the local army beside it and gives it the local
    // team's colour, which is not the neutral one. The sprite drawing reads
    // the table the colour byte names: the neutral one is the flag
    // reference's white (0xE000), each team's is its captain's colour, which
    // the single-player setup makes white for "Light" (team 0) and grey
    // 0x4000 for "Dark" (team 1); the local flag is drawn in white.
    EXPECT_EQ(result.body_result,
              "0 coloured\n1 1 1\nneutral DFDFDF light FFFFFF dark 3F3F3F drawn FFFFFF\n")
        << result.standard_error;
}

} // namespace
