// Units: which markers create a unit and with what flags, the spread of the
// target pass over 64 ticks, identifier lookups, removal callbacks and the
// centre of a group.
#include "units/monsters.h"

#include "base/stand_ins.h"
#include "game/game_data.h"
#include "sound/sound_manager.h"
#include "units/monster_actions.h"
#include "units/monster_attacks.h"
#include "units/monster_visibility.h"
#include "units/units_fixture.h"
#include "world/artifacts.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"

#include "scripting/map_actions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace unit_tests;

// Counts by function name, filled through count_stand_in_call. Reading a name that was never
// counted inserts it with 0, so a check for no calls needs no special case.
std::map<std::string, int> stand_in_calls;

void count_stand_in_call(const char*, const char* function)
{
    ++stand_in_calls[function];
}

// Sets up a game in which a plain marker of palette entry 0 or 1 yields a unit: difficulty 1, game
// type 3 and both masks with the bit of that type. Tests then change one condition at a time. The
// set-up runs once per test, not once per table row, so loops must undo their own changes.
class Units : public UnitMarkers
{
  protected:
    void SetUp() override
    {
        // The base set-up comes first because the following lines write to the palette and the
        // game data.
        UnitMarkers::SetUp();
        resolve_unit_marker(&palette[0]);
        resolve_unit_marker(&palette[1]);
        current_game_data->difficulty = 1;
        current_game_data->game_type = 3;
        current_game_data->game_time = 0;
        current_game_data->winner_team = -1;
        // Bit n of the mask stands for game type n, so 1 << 3 = 8 matches the game_type of 3 set
        // above.
        palette[0].game_type_mask = 1 << 3;
        palette[1].game_type_mask = 1 << 3;
        stand_in_calls.clear();
        set_stand_in_observer_for_testing(count_stand_in_call);
    }
    void TearDown() override
    {
        // The observer outlives the fixture object unless it is taken out. Doing so before the
        // base tear-down also keeps calls made there out of the counts.
        set_stand_in_observer_for_testing(nullptr);
        UnitMarkers::TearDown();
    }
    // Fields not set here are zero, including the minimum difficulty, and a created_index of -1
    // means no unit yet. The marker is returned by value, and new_monster writes its results back
    // through the pointer it gets, so the caller's copy is the one to inspect.
    marker_data make_marker(int16_t palette_index, world_distance x, world_distance y,
                            uint32_t flags = 0)
    {
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.palette_index = palette_index;
        marker.flags = flags;
        marker.position = {x, y, 0};
        marker.created_index = -1;
        return marker;
    }
    // count units of team 0 in a row along x.
    std::vector<int16_t> create_units(int16_t count)
    {
        // The list has count entries even if a creation fails, since new_monster's -1 is stored
        // like an index. Tests that depend on success have to check for it.
        std::vector<int16_t> units;
        for (int16_t index = 0; index < count; ++index) {
            // Units stand 10 apart: index 0 is at x = 100 and index 2 at x = 120. The marker lives
            // for one pass of the loop, so only the returned index survives.
            marker_data marker = make_marker(0, world_distance(100 + 10 * index), 500);
            units.push_back(new_monster(&marker));
        }
        return units;
    }
};

TEST_F(Units, MarkersAndPaletteFlagsDecideCreationAndFlags)
{
    // In rows where created is false the last two columns are not looked at, because the loop goes
    // on to the next row before reading the unit.
    const struct
    {
        const char* name;
        uint32_t    marker_flags;
        uint32_t    palette_flags;
        int16_t     minimum_difficulty;
        bool        game_type_bit;
        int16_t     game_mode;
        bool        created;
        uint32_t    unit_flags;
        uint16_t    unit_flags2;
    } cases[] = {
        {"plain", 0, 0, 0, true, game_mode_network, true, 0, 0},
        {"game type not placed", 0, 0, 0, false, game_mode_network, false, 0, 0},
        {"mask ignored alone", 0, 0, 0, false, game_mode_single_player, true, 0, 0},
        {"too hard", 0, 0, 2, true, game_mode_network, false, 0, 0},
        {"hard enough", 0, 0, 1, true, game_mode_network, true, 0, 0},
        {"out of play", 0x1, 0, 0, true, game_mode_network, false, 0, 0},
        {"out of play, carried only", 0x1, 0x80000, 0, true, game_mode_network, false, 0, 0},
        {"carried or new", 0, 0x40000, 0, true, game_mode_network, true, 0, 0},
        {"reinforcement", 0x10, 0, 0, true, game_mode_network, true, 0, 0x800},
        {"not orderable", 0, 0x10000, 0, true, game_mode_network, true, 0x10000000, 0x2},
        {"second flag byte", 0, 0x3000, 0, true, game_mode_network, true, 0, 0x3000},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        current_game_data->game_mode = test.game_mode;
        // The 32-bit value is spread over three fields: the low 16 bits go to flags, bits 24 to 31
        // to raw0[0] and bits 16 to 23 to raw0[1]. For 0x80000 that gives flags 0, raw0[0] 0 and
        // raw0[1] 8; for 0x3000 only flags is set.
        palette[0].flags = static_cast<int16_t>(test.palette_flags & 0xffff);
        palette[0].raw0[0] = static_cast<uint8_t>(test.palette_flags >> 24);
        palette[0].raw0[1] = static_cast<uint8_t>(test.palette_flags >> 16);
        // The other mask, 1 << 4, names game type 4 and so misses the current type 3. The single
        // player row shows that the mask does not stop creation there.
        palette[0].game_type_mask = test.game_type_bit ? 1 << 3 : 1 << 4;
        // Starting from zero in each row makes the later check mean one increment for a created
        // unit and none for a refused one.
        palette[0].count = 0;
        marker_data marker = make_marker(0, 300, 300, test.marker_flags);
        marker.minimum_difficulty = test.minimum_difficulty;
        int16_t unit = new_monster(&marker);

        EXPECT_EQ(unit != -1, test.created);
        // This holds for refusals too: the marker then keeps or receives -1, the same value
        // new_monster returns.
        EXPECT_EQ(marker.created_index, unit);
        EXPECT_EQ(palette[0].count, test.created ? 1 : 0);
        if (unit == -1)
            continue;
        const monster_data* monster = get_monster(unit);
        // The idle-ready flag is masked out because the table does not list it; the remaining
        // flags must match exactly.
        EXPECT_EQ(monster->flags & ~monster_flag_idle_ready, test.unit_flags);
        EXPECT_EQ(monster->flags2, test.unit_flags2);
        // Unit identifiers are unsigned and can have the top bit set, while the marker's field is
        // signed. Without the cast an identifier of 0x8000 would be compared as 32768 against
        // -32768.
        EXPECT_EQ(marker.created_identifier, static_cast<int16_t>(monster->identifier));
        EXPECT_EQ(monster->team, 0);
        EXPECT_EQ(monster->player, 0);
        EXPECT_EQ(monster->unit_definition, palette[0].definition_index);
        const object_data* object = get_object(monster->object);
        ASSERT_NE(object, nullptr);
        // Solid, explosion precedence, floating (0x4) and 0x10000 of the
        // definition; it has 0x2000, so no 0x4000000.
        uint32_t expected = object_flag_solid | object_flag_explosion_precedence |
                            object_flag_floats | 0x800 | 0x8000000;
        // Adding 0x4000000 to the mask but not to the expected value checks two things at once:
        // the expected bits are all set and that one is clear. Other object flags are ignored.
        EXPECT_EQ(object->flags & (expected | 0x4000000u), expected);
        EXPECT_EQ(object->owner_kind, object_owner_unit);
        EXPECT_EQ(object->owner_index, unit);
        // Frees the unit so that the next row does not start with units left over from this one.
        delete_monster(unit, 0);
    }
}

TEST_F(Units, SlotZeroIsAnOrdinaryUnitAndEveryUnitGetsANewFormationGroup)
{
    // Index 0 is a valid unit, and the absence of one is -1, so code that tests an index for truth
    // would lose the first unit.
    std::vector<int16_t> units = create_units(3);
    ASSERT_EQ(units, (std::vector<int16_t>{0, 1, 2}));
    const monster_data* first = get_monster(0);
    EXPECT_EQ(first->action, monster_action_idle);
    EXPECT_EQ(first->path, -1);
    EXPECT_EQ(first->target_unit, -1);
    EXPECT_EQ(first->display_change_flags, 0xff);
    EXPECT_EQ(first->power, 100);
    // The mask keeps group numbers non-negative in 16 bits: after 0x7fff comes (0x7fff + 1) &
    // 0x7fff = 0. The test masks as well, so it holds wherever the numbering starts.
    EXPECT_EQ(get_monster(1)->formation_group, int16_t((first->formation_group + 1) & 0x7fff));
    EXPECT_EQ(get_monster(2)->formation_group, int16_t((first->formation_group + 2) & 0x7fff));
    EXPECT_EQ(get_monster_object(0), first->object);
    // Slot 3 holds no unit, since only three were created, and the lookup answers -1.
    EXPECT_EQ(get_monster_object(3), -1);
    // Speed 25 varies by 25 × 7 / 256 = 0: exactly 25.
    EXPECT_EQ(first->speed, 25);
}

// The target pass clears each unit's projectile-target mark: marking every
// unit before a tick shows whose pass ran in it.
static int32_t run_tick_counting_target_passes(int32_t tick, std::vector<int32_t>* passes)
{
    // Free slots give null and are skipped, here and in the counting loop below.
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
        if (const monster_data* monster = get_monster(unit))
            get_object(monster->object)->flags |= object_flag_projectile_target;
    // The time has to be set before the update, because it decides which units get their target
    // pass in this tick.
    current_game_data->game_time = tick;
    update_monsters();
    int32_t count = 0;
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
        if (const monster_data* monster = get_monster(unit))
            if (!(get_object(monster->object)->flags & object_flag_projectile_target)) {
                // A mark that has gone means the pass ran. The vector is indexed by slot, so it
                // needs an entry for each live slot; the caller gets this by creating its units in
                // an empty world, where they take slots 0 to count - 1.
                ++(*passes)[size_t(unit)];
                ++count;
            }
    return count;
}

TEST_F(Units, EveryUnitsTargetPassRunsTwiceIn128Ticks)
{
    // The counts cover an empty world, fewer units than the 64 ticks of a round, and one more than
    // 64, where at least two units must share a tick.
    for (int16_t count : {int16_t{0}, int16_t{3}, int16_t{65}}) {
        SCOPED_TRACE(count);
        // Each count needs an empty world again, as the fixture's set-up ran only once. Units left
        // from the previous count would shift the slots and upset the totals.
        initialize_monsters_for_new_map();
        reset_world();
        allocate_visibility_buffers();
        create_units(count);
        std::vector<int32_t> passes(size_t(count), 0);
        int32_t              total = 0, swaps = 0;
        for (int32_t tick = 0; tick < 128; ++tick) {
            // A swap is seen by comparing the front buffer's address before and after the tick, so
            // the pointer must be fetched anew for each tick.
            const uint32_t* front = get_front_visibility_buffer();
            total += run_tick_counting_target_passes(tick, &passes);
            swaps += get_front_visibility_buffer() != front;
        }
        // Two rounds of 64 ticks give each unit two passes: 65 units make 130. The two swaps are
        // expected for a count of 0 as well, so they do not depend on there being units.
        EXPECT_EQ(total, 2 * count);
        EXPECT_EQ(swaps, 2);
        for (int16_t unit = 0; unit < count; ++unit) {
            EXPECT_EQ(passes[size_t(unit)], 2) << unit;
            EXPECT_EQ(get_monster(unit)->action, monster_action_idle) << unit;
        }
    }
}

TEST_F(Units, TheVisibilitySwapKeepsItsTicksWithSlotZeroFree)
{
    allocate_visibility_buffers();
    create_units(2);
    // Only slot 1 is left in use. If the swap hung on the pass of the unit in slot 0, it would
    // stop happening here.
    delete_monster(0, 0);
    std::vector<int32_t> swap_ticks;
    // The range starts shortly before 64 and ends just after 128, so it holds two multiples of 64
    // and would also reveal a swap on a neighbouring tick.
    for (int32_t tick = 60; tick < 130; ++tick) {
        const uint32_t* front = get_front_visibility_buffer();
        current_game_data->game_time = tick;
        update_monsters();
        if (get_front_visibility_buffer() != front)
            swap_ticks.push_back(tick);
    }
    EXPECT_EQ(swap_ticks, (std::vector<int32_t>{64, 128}));
}

TEST_F(Units, IdentifiersOfFreedSlotsNoLongerFindAUnit)
{
    std::vector<int16_t> units = create_units(3);
    int16_t identifiers[3];
    // The conversion returns how many entries it wrote; all three units are live at this point.
    ASSERT_EQ(monster_indexes_to_identifiers(units.data(), identifiers, 3), 3);
    delete_monster(1, 0);
    create_units(1); // takes slot 1 with a new identifier
    ASSERT_NE(get_monster(1), nullptr);
    int16_t found[3];
    // The identifier of the deleted unit is dropped even though its slot is in use again. Results
    // are packed: unit 2 moves up to position 1 instead of leaving a gap, so positions in the two
    // arrays no longer correspond.
    ASSERT_EQ(monster_identifiers_to_indexes(identifiers, found, 3), 2);
    EXPECT_EQ(found[0], 0);
    EXPECT_EQ(found[1], 2);

    reassign_monster_identifier(2);
    // 0x8000 and the next ones belong to units 0 and 1; 2's own is free again.
    std::vector<uint16_t> held = {get_monster(0)->identifier, get_monster(1)->identifier};
    // Works out the expected answer independently by counting up from 0x8000 past the identifiers
    // in use. If the other two units held 0x8000 and 0x8003, the result would be 0x8001.
    uint16_t lowest = 0x8000;
    while (std::find(held.begin(), held.end(), lowest) != held.end())
        ++lowest;
    EXPECT_EQ(get_monster(2)->identifier, lowest);
}

// A log of callback runs, one entry each, made of the callback's name, the unit and the reason.
// Comparing the whole vector checks order, arguments and number of calls together.
std::vector<std::string> removals;

// The reason is not a parameter: a callback has to ask for it while it is running.
void first_removal(int16_t unit)
{
    removals.push_back("first " + std::to_string(unit) + " " +
                       std::to_string(get_monster_removal_reason()));
}

void second_removal(int16_t unit)
{
    removals.push_back("second " + std::to_string(unit) + " " +
                       std::to_string(get_monster_removal_reason()));
}

TEST_F(Units, RemovalCallbacksRunInRegistrationOrderWithTheirReason)
{
    add_monster_removal_callback(first_removal);
    add_monster_removal_callback(second_removal);
    std::vector<int16_t> units = create_units(2);
    // Unit 1 is made to target unit 0 by hand, giving the removal of unit 0 something to clean up.
    get_monster(1)->target_unit = 0;
    get_monster(1)->flags |= monster_flag_has_target | monster_flag_target_is_unit;
    // Emptied just before the calls under test, so the log starts with them.
    removals.clear();
    // Running the callbacks directly does not remove the unit: unit 1 is still read after this.
    // Only delete_monster frees a slot.
    call_monster_removal_callbacks(1, 1);
    delete_monster(0, 0);
    EXPECT_EQ(removals, (std::vector<std::string>{"first 1 1", "second 1 1", "first 0 0",
                                                  "second 0 0"}));
    // The units' own callback cleared the target of the removed unit.
    EXPECT_EQ(get_monster(1)->target_unit, -1);
    EXPECT_EQ(get_monster(1)->flags & monster_flag_has_target, 0u);
    // Losing the target leaves the unit with the idle-ready flag set.
    EXPECT_NE(get_monster(1)->flags & monster_flag_idle_ready, 0u);
    EXPECT_EQ(get_monster(0), nullptr);
}

TEST_F(Units, TheCentreOfAGroupAndItsReach)
{
    world_point2d center = {};
    // An empty group accepts a null list, returns 0 and overwrites the centre with -1, -1 instead
    // of leaving the zeros in place.
    EXPECT_EQ(get_monsters_center(0, nullptr, &center), 0);
    EXPECT_EQ(center.x, -1);
    EXPECT_EQ(center.y, -1);

    marker_data a = make_marker(0, 100, 200), b = make_marker(0, 300, 260);
    // No unit has index 77. The results below show that it is left out of the centre and does not
    // count in the average.
    int16_t     units[3] = {new_monster(&a), new_monster(&b), 77};
    // The centre is ((100 + 300) / 2, (200 + 260) / 2) = (200, 230). Both units lie 100 from it in
    // x and 30 in y; the result of 100 equals the larger offset, whereas the straight-line
    // distance would be about 104.
    EXPECT_EQ(get_monsters_center(3, units, &center), 100);
    EXPECT_EQ(center.x, 200);
    EXPECT_EQ(center.y, 230);
}

TEST_F(Units, UnitsAreAlliedAsTheirTeamsAreUnlessOfTheNeverAlliedClass)
{
    std::vector<int16_t> dark = create_units(2);
    marker_data          marker = make_marker(1, 900, 900);
    int16_t              light = new_monster(&marker);
    ASSERT_NE(light, -1);
    EXPECT_TRUE(are_monsters_allied(dark[0], dark[1]));
    EXPECT_FALSE(are_monsters_allied(dark[0], light));

    // The game flag is set before the alliance is changed, since it governs whether alliances may
    // change during the game.
    current_game_data->game_flags |= game_flag_alliances_may_change;
    // Alliance has a direction. Only team 0's attitude to team 1 is set, so the dark unit counts
    // the light one as an ally but not the other way round, and the order of arguments matters.
    set_team_alliance(0, 1, 1);
    EXPECT_TRUE(are_monsters_allied(dark[0], light));
    EXPECT_FALSE(are_monsters_allied(light, dark[0]));
    // An index without a unit, like -1 below, gives false.
    EXPECT_FALSE(are_monsters_allied(dark[0], 399));
    EXPECT_FALSE(are_monsters_allied(-1, dark[0]));

    // This writes to the definition, not to the unit. Both dark units come from palette entry 0
    // and share it, so the class now applies to each of them.
    get_monster_definition(get_monster(dark[1])->definition)->monster_class =
        monster_class_never_allied;
    EXPECT_FALSE(are_monsters_allied(dark[0], dark[1]));
    // The class is stronger even than identity: such a unit is not allied with itself.
    EXPECT_FALSE(are_monsters_allied(dark[0], dark[0]));
}

TEST_F(Units, AFriendlyAttackNeedsBothFlags)
{
    int16_t             unit = create_units(1)[0];
    monster_definition* kind = get_monster_definition(get_monster(unit)->definition);
    // The fixture's attacks have second flags 1 and flags 0x100, 0x101.
    EXPECT_FALSE(monster_has_friendly_attack(unit));
    // The definition is edited in place, and the live unit sees the change at once. Attack 1
    // already has the second flag, so this bit completes the pair.
    kind->attacks[1].flags |= 0x80;
    EXPECT_TRUE(monster_has_friendly_attack(unit));
    // With the 0x80 bit still set, clearing the second flags alone is enough to turn the answer
    // back to false.
    kind->attacks[1].second_flags = 0;
    EXPECT_FALSE(monster_has_friendly_attack(unit));
    kind->attacks[2].flags |= 0x80; // past the attack count
    EXPECT_FALSE(monster_has_friendly_attack(unit));
    EXPECT_FALSE(monster_has_friendly_attack(-1));
}

TEST_F(Units, AUnitsOwnNameComesFirst)
{
    std::vector<int16_t> units = create_units(1);
    // EXPECT_STREQ tells a null pointer from an empty string, so these checks also show that a
    // missing name, or an index of -1, gives a real string that callers can print.
    EXPECT_STREQ(get_monster_name(units[0]), ""); // no name list, no own name
    std::strcpy(get_monster(units[0])->name, "Ulf");
    EXPECT_STREQ(get_monster_name(units[0]), "Ulf");
    EXPECT_STREQ(get_monster_name(-1), "");
    EXPECT_STREQ(get_monster_type_name(-1, 2), "");
}

TEST_F(Units, UnitMarkersBringTheirUnitsIntoAndOutOfPlay)
{
    // The list is handed over as a pointer, and activation writes to these very elements. The
    // vector must therefore stay alive and must not be resized while the markers are in use.
    std::vector<marker_data> markers = {make_marker(0, 600, 600), make_marker(0, 700, 600)};
    // Activation finds a marker by this identifier and not by its place in the list.
    markers[0].identifier = 1000;
    markers[1].identifier = 1001;
    set_marker_list(palette.data(), 3, markers.data(), 2);
    // The result is the unit's index. The first activation creates the unit and records it in
    // created_index; later ones return that same unit.
    int16_t first = activate_unit_marker(1000, -1); // no unit yet: created
    ASSERT_NE(first, -1);
    EXPECT_EQ(markers[0].created_index, first);

    deactivate_unit_marker(1000, -1);
    EXPECT_TRUE(markers[0].flags & unit_marker_flag_out_of_play);
    EXPECT_TRUE(get_monster(first)->flags & monster_flag_out_of_play);
    EXPECT_TRUE(get_object(get_monster(first)->object)->flags & object_flag_no_shape);

    // Kind -1 just returns the unit to play.
    EXPECT_EQ(activate_unit_marker(1000, -1), first);
    EXPECT_FALSE(markers[0].flags & unit_marker_flag_out_of_play);
    EXPECT_FALSE(get_monster(first)->flags & monster_flag_out_of_play);
    EXPECT_FALSE(get_object(get_monster(first)->object)->flags & object_flag_no_shape);

    // Kind 0 without an arrival group leaves the unit out of play.
    deactivate_unit_marker(1000, -1);
    // The return value does not tell whether the unit is in play: it is the unit's index here too,
    // although the unit stays out.
    EXPECT_EQ(activate_unit_marker(1000, 0), first);
    EXPECT_TRUE(get_monster(first)->flags & monster_flag_out_of_play);

    // Kind 1: a fading copy carries the unit back when the fade ends.
    deactivate_unit_marker(1000, -1);
    EXPECT_EQ(activate_unit_marker(1000, 1), first);
    EXPECT_TRUE(get_monster(first)->flags & monster_flag_out_of_play);
    // The loop ends as soon as the unit is back. The limit of 120 ticks turns a fade that never
    // finishes into a failed check instead of an endless loop.
    for (int32_t tick = 0; tick < 120 && (get_monster(first)->flags & monster_flag_out_of_play);
         ++tick)
        update_projectiles();
    EXPECT_FALSE(get_monster(first)->flags & monster_flag_out_of_play);
    EXPECT_FALSE(get_object(get_monster(first)->object)->flags & object_flag_no_shape);

    // The marker of a unit that is gone is still marked out of play.
    int16_t second = activate_unit_marker(1001, -1);
    ASSERT_NE(second, -1);
    delete_monster(second, 1);
    deactivate_unit_marker(1001, 1);
    EXPECT_TRUE(markers[1].flags & unit_marker_flag_out_of_play);
    // An identifier that no marker in the list has gives -1.
    EXPECT_EQ(activate_unit_marker(4321, -1), -1);
}

// Adds three kinds of item and one unit that can use them: ammunition that can also be held, an
// axe that can only be held, and a shell that is neither but leaves ammunition as its remains.
class PickingUp : public Units
{
  protected:
    void SetUp() override
    {
        Units::SetUp();
        projectile_definition ammunition = projectile_record();
        // This matches the held_object_kind of 5 given to the unit below; that match is what makes
        // an item holdable for it.
        ammunition.item_kind = 5; // also a holdable item
        ammunition_kind = add_projectile('amm1', ammunition);
        projectile_definition axe = projectile_record();
        axe.item_kind = 5;
        axe_kind = add_projectile('axe1', axe);
        projectile_definition shell = projectile_record();
        shell.item_kind = -1;
        // The shell refers to the ammunition by slot, so the ammunition has to be added first.
        shell.remains_index = ammunition_kind;
        shell_kind = add_projectile('shl1', shell);
        unit = create_units(1)[0];
        monster_definition* kind = get_monster_definition(get_monster(unit)->definition);
        kind->ammunition_projectile = ammunition_kind;
        // A small maximum lets the tests reach full ammunition with a count of 2.
        kind->maximum_ammunition = 2;
        kind->held_object_kind = 5;
    }
    // The definition is marked ready because it was added by hand and not loaded; the slot
    // returned is what items and other definitions refer to.
    static int16_t add_projectile(tag tag_id, const projectile_definition& definition)
    {
        int16_t slot = add_definition(&projectile_definition_group, tag_id, &definition);
        mark_definition_ready(&projectile_definition_group, slot);
        return slot;
    }
    // For an item the owner index holds a projectile definition's slot, not a unit, so the owner
    // kind has to be set along with it.
    int16_t place_item(int16_t kind)
    {
        int16_t index = place_object(500, 500, 0);
        object_data* object = get_object(index);
        object->owner_kind = object_owner_item;
        object->owner_index = kind;
        return index;
    }
    // An item naming the artifact, which is added as ready (its slot in slot).
    int16_t place_artifact(const artifact_definition& artifact, int16_t* slot)
    {
        int16_t artifact_slot = add_definition(&artifact_definition_group, 'art0', &artifact);
        mark_definition_ready(&artifact_definition_group, artifact_slot);
        // The caller may pass null when it does not need the artifact's slot.
        if (slot)
            *slot = artifact_slot;
        projectile_definition ring = projectile_record();
        // With no item kind of its own, the ring can be taken only because of its artifact.
        ring.item_kind = -1;
        ring.artifact_index = artifact_slot;
        return place_item(add_projectile('rng0', ring));
    }
    int16_t ammunition_kind = -1, axe_kind = -1, shell_kind = -1, unit = -1;
};

TEST_F(PickingUp, FlagsSayWhetherAndHowAnObjectIsTaken)
{
    // In the expected values 0x1 means the object can be taken. 0x4 is added when it goes in as
    // ammunition, 0x8 when that is through its remains, and 0x2 when another unit holds it. The
    // shell is therefore 0x1 + 0x4 + 0x8 = 0xD.
    const struct
    {
        const char* name;
        char        item; // a ammunition, x axe, s shell, - none
        int8_t      ammunition;
        bool        holding;
        uint32_t    object_flags;
        uint16_t    expected;
    } cases[] = {
        {"ammunition", 'a', 0, false, 0, 0x5},
        {"ammunition full, held instead", 'a', 2, false, 0, 0x1},
        {"ammunition full while holding", 'a', 2, true, 0, 0},
        {"axe", 'x', 0, false, 0, 0x1},
        {"axe while holding", 'x', 0, true, 0, 0},
        {"shell, as its remains", 's', 0, false, 0, 0xD},
        {"hidden", 'x', 0, false, object_flag_no_shape, 0},
        {"held by another", 'x', 0, false, object_flag_held, 0x3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        int16_t kind = test.item == 'a' ? ammunition_kind : test.item == 'x' ? axe_kind : shell_kind;
        int16_t index = place_item(kind);
        get_object(index)->flags |= test.object_flags;
        monster_data* monster = get_monster(unit);
        monster->ammunition = test.ammunition;
        // Object index 0 is valid, so it is enough to stand for a unit that is holding something.
        monster->held_object = test.holding ? int16_t{0} : int16_t{-1};
        EXPECT_EQ(get_object_pick_up_flags(unit, index, get_object(index)->identifier),
                  test.expected);
        delete_object(index);
    }
    int16_t index = place_item(axe_kind);
    get_monster(unit)->held_object = -1;
    // Objects are named by index and identifier together. With the identifier off by one the index
    // still finds the axe, but it counts as a different object and gives 0.
    EXPECT_EQ(get_object_pick_up_flags(unit, index, int16_t(get_object(index)->identifier + 1)),
              0);
    // The values are one below the range, the first index past its end and the largest 16-bit
    // index.
    for (int16_t outside : {int16_t{-1}, int16_t{maximum_objects}, int16_t{0x7fff}})
        EXPECT_EQ(get_object_pick_up_flags(unit, outside, 0), 0);
}

TEST_F(PickingUp, AmmunitionIsUsedUpAndAnythingElseIsHeldOutOfSight)
{
    monster_data* monster = get_monster(unit);
    // Below the maximum of 2, so the item goes in as ammunition, as the first row of the flags
    // test shows, and is not held.
    monster->ammunition = 0;
    int16_t shot = place_item(ammunition_kind);
    EXPECT_EQ(monster_pick_up_object(unit, shot), 0x5);
    EXPECT_EQ(monster->ammunition, 1);
    // Ammunition is used up: the count rises by one and the object itself is gone, so its index
    // must not be used afterwards.
    EXPECT_EQ(get_object(shot), nullptr);

    int16_t axe = place_item(axe_kind);
    // Set in advance so that the check below can show that taking the object clears it.
    get_object(axe)->flags |= object_flag_bars_drawn;
    EXPECT_EQ(monster_pick_up_object(unit, axe), 0x1);
    EXPECT_EQ(monster->held_object, axe);
    EXPECT_TRUE(get_object(axe)->flags & object_flag_no_shape);
    EXPECT_FALSE(get_object(axe)->flags & object_flag_bars_drawn);
    // Holding an axe blocks taking a second one, and the refusal returns 0.
    EXPECT_EQ(monster_pick_up_object(unit, place_item(axe_kind)), 0); // already holding
    EXPECT_EQ(monster_pick_up_object(unit, -1), 0);
}

TEST_F(Units, FadingCopiesCarryTheArrivalAndDepartureGroups)
{
    // Groups the map holds: the first arrival's and the first departure's.
    for (tag group_tag : {tag{'inti'}, tag{'into'}}) {
        projectile_group_definition group = {};
        group.mesh_effect = group.sound = group.local_projectile_group = NONE_TAG;
        // The record is swapped in place before it is stored, so its fields are not to be read
        // through this variable afterwards.
        byte_swap_data(projectile_group_definition_byte_swap.name, &group, sizeof group, 1,
                       projectile_group_definition_byte_swap.codes);
        add_tag('prgr', group_tag, &group, sizeof group);
    }
    // This looks up the groups by tag, so it has to run after both have been added.
    resolve_reaction_projectile_groups();
    ASSERT_NE(get_reaction_projectile_group(9), -1);
    ASSERT_NE(get_reaction_projectile_group(10), -1);
    // Group 11 is missing on purpose: a fading copy must still appear when its group is absent,
    // carrying -1.
    ASSERT_EQ(get_reaction_projectile_group(11), -1);

    std::vector<marker_data> markers = {make_marker(0, 600, 600)};
    markers[0].identifier = 1000;
    set_marker_list(palette.data(), 3, markers.data(), 1);
    int16_t unit = activate_unit_marker(1000, -1);
    ASSERT_NE(unit, -1);
    // The carrier of a fading copy of the unit's object, -1 none.
    auto find_carrier = [] {
        // Returns the first projectile without a definition. This is only unambiguous while one
        // such carrier exists, which is why each case frees its own.
        for (int16_t index = 0; index < maximum_projectiles; ++index)
            if (const projectile_data* carrier = get_projectile(index))
                if (carrier->definition_index == -1)
                    return index;
        // The cast makes both return statements yield the same type; with a plain -1 the lambda's
        // return type could not be deduced.
        return int16_t{-1};
    };
    // For kinds 1 and 2 the group follows 9 + 2 * (kind - 1), plus 1 for a departure: kind 1 uses
    // 9 and 10, kind 2 uses 11 and 12. Kind 3 has no group.
    const struct
    {
        bool    arriving;
        int16_t kind;
        int16_t group; // reaction group, -1 none
        int16_t owner; // 0: the unit
    } cases[] = {{false, 1, 10, -1}, {true, 1, 9, 0}, {false, 2, 12, -1}, {true, 2, 11, 0},
                 {false, 3, -1, -1}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.arriving << " " << test.kind);
        // Kind -1 first puts the unit into the opposite state without a fade, so the call with the
        // tested kind is a real change.
        if (test.arriving) {
            deactivate_unit_marker(1000, -1);
            activate_unit_marker(1000, test.kind);
        } else {
            activate_unit_marker(1000, -1);
            deactivate_unit_marker(1000, test.kind);
        }
        int16_t carrier = find_carrier();
        ASSERT_NE(carrier, -1);
        EXPECT_EQ(get_projectile(carrier)->delayed_group, get_reaction_projectile_group(test.group));
        // An arriving copy is owned by the unit it brings back, while a departing one has no
        // owner.
        EXPECT_EQ(get_projectile(carrier)->owner, test.owner == 0 ? unit : int16_t{-1});
        free_projectile(carrier);
    }
}

TEST_F(Units, ControlFlagsFollowAlliesOwnersAndTheGame)
{
    // The local player "Light" leads team 1; team 0 is "Dark"'s.
    marker_data markers[2] = {make_marker(1, 600, 600), make_marker(0, 700, 600)};
    int16_t     own = new_monster(&markers[0]);
    int16_t     other = new_monster(&markers[1]);
    ASSERT_NE(own, -1);
    ASSERT_NE(other, -1);
    // Set once for all rows; the rows differ only in unit, alliance, unit flags and game mode.
    current_game_data->game_flags |= 0x2000;
    // For an own unit, both not taking orders and a replay remove only the lowest bit, 0x7
    // becoming 0x6. An ally keeps that bit but lacks 0x4, giving 0x3.
    const struct
    {
        const char* name;
        int16_t     unit;
        bool        allied;
        uint32_t    unit_flags;
        int16_t     game_mode;
        uint16_t    expected;
    } cases[] = {
        {"own", own, false, 0, game_mode_network, 0x7},
        {"own, takes no orders", own, false, monster_flag_not_orderable, game_mode_network, 0x6},
        {"own in a replay", own, false, 0, game_mode_replay, 0x6},
        {"enemy", other, false, 0, game_mode_network, 0},
        {"ally, by the leader", other, true, 0, game_mode_network, 0x3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The direction is from team 0, the other unit's, to the local player's team 1.
        set_team_alliance(0, 1, test.allied);
        // Cleared before the row's flags are added, so that the second row does not affect the
        // later ones.
        get_monster(test.unit)->flags &= ~monster_flag_not_orderable;
        get_monster(test.unit)->flags |= test.unit_flags;
        current_game_data->game_mode = test.game_mode;
        EXPECT_EQ(get_monster_control_flags(test.unit), test.expected);
    }
    EXPECT_EQ(get_monster_control_flags(-1), 0);
}

TEST_F(Units, OrderResponsesUseTheGroupVariantAboveTwoUnits)
{
    // Slot 0 answers 0 without a sound; slot 1 answers 1 with one.
    std::vector<int16_t> units = create_units(3);
    monster_definition* kind = get_monster_definition(get_monster(units[0])->definition);
    kind->sound_responses[0] = 0;
    kind->sound_responses[1] = 1;
    kind->sounds[0] = -1;
    kind->sounds[1] = 0;
    // With more than two units, response 0 uses slot 1, which has a sound, and three plays follow,
    // one for each unit. With two units it uses slot 0 and is silent, while response 1 uses slot 1
    // and gives two.
    const struct
    {
        int16_t count;
        int16_t response;
        int     sounds;
    } cases[] = {{3, 0, 3}, {2, 0, 0}, {2, 1, 2}, {3, 2, 0}};
    set_sound_call_observer_for_testing(count_stand_in_call);
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.count << " " << test.response);
        stand_in_calls.clear();
        play_monster_order_response(units.data(), test.count, test.response);
        EXPECT_EQ(stand_in_calls["play_sound"], test.sounds);
    }
    set_sound_call_observer_for_testing(nullptr);
}

TEST_F(Units, TheSpecialAbilityStatusAsksForWhatItsAttackNeeds)
{
    int16_t             unit = create_units(1)[0];
    monster_data*       monster = get_monster(unit);
    monster_definition* kind = get_monster_definition(monster->definition);
    kind->special_ability_list = 7;
    // The expected status is 1 when the attack must be aimed, 0 when it need not be, and -1 when
    // no special attack can be used now.
    const struct
    {
        const char* name;
        uint16_t    attack_flags; // of attack 1
        int16_t     power_cost;
        int8_t      ammunition;
        int16_t     expected;
    } cases[] = {
        {"no special attack", 0, 0, 0, -1},
        {"aimed", monster_attack_special, 0, 0, 1},
        {"unaimed", monster_attack_special | monster_attack_unaimed, 0, 0, 0},
        {"without ammunition", monster_attack_special | monster_attack_uses_ammunition, 0, 0, -1},
        {"with ammunition", monster_attack_special | monster_attack_uses_ammunition, 0, 1, 1},
        {"without a held object", monster_attack_special | monster_attack_throws_held_object, 0,
         0, -1},
        {"too costly", monster_attack_special, 101, 0, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        kind->attacks[1].flags = test.attack_flags;
        // The unit has 100 power, so a cost of 101 is the smallest that it cannot pay.
        kind->attacks[1].power_cost = test.power_cost;
        monster->ammunition = test.ammunition;
        monster->power = 100;
        // A value that the function has no reason to produce: finding -5 afterwards shows that the
        // output is left untouched when the status is -1.
        int16_t names = -5;
        EXPECT_EQ(get_monster_special_ability_status(unit, &names), test.expected);
        EXPECT_EQ(names, test.expected == -1 ? -5 : 7);
    }
}

TEST_F(PickingUp, OnTheKeyFrameTheUnitTakesAFreeObjectWithinReach)
{
    // Distances of 256 and 257 sit on either side of the reach, which includes its limit.
    const struct
    {
        const char* name;
        int32_t     distance;
        uint32_t    object_flags;
        int16_t     identifier_change;
        uint32_t    unit_flags;
        bool        taken;
        int         successes;
    } cases[] = {
        {"within reach", 256, 0, 0, 0, true, 0},
        {"too far", 257, 0, 0, 0, false, 0},
        {"held", 100, object_flag_held, 0, 0, false, 0},
        {"another object in the slot", 100, 0, 1, 0, false, 0},
        {"ordered by a map action", 100, 0, 0, monster_flag_ordered_target, true, 1},
    };
    // The fixtures do not set up map actions, so this test does it and disposes of them at the
    // end.
    initialize_map_actions();
    initialize_map_actions_for_new_map();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        stand_in_calls.clear();
        monster_data* monster = get_monster(unit);
        const object_data* body = get_object(monster->object);
        monster->held_object = -1;
        const int16_t action = new_map_action(-1);
        // The unit refers to the action by identifier, not by index. Success is reported to it
        // only in the row where the unit carries the ordered-target flag, though the object is
        // taken in the first row as well.
        monster->succeeded_action = int32_t(get_map_action_identifier(action));
        int16_t axe = place_item(axe_kind);
        object_data* item = get_object(axe);
        // Moved along x only, so the distance from the unit is exactly the number in the table.
        item->position = {body->position.x + test.distance, body->position.y, 0};
        item->flags |= test.object_flags;
        set_monster_sequence(unit, monster_action_picking_up, 0);
        monster->pick_up_object = axe;
        // A change of 1 acts as if the wanted object had been replaced by another in the same
        // slot.
        monster->pick_up_identifier = static_cast<int16_t>(item->identifier + test.identifier_change);
        monster->flags |= test.unit_flags;
        // The event is raised by hand, so the pick-up is decided in the single update that
        // follows, without playing the animation up to that frame.
        get_object(monster->object)->flags |= object_event_key_frame;
        update_monster_action(unit);
        EXPECT_EQ(monster->held_object == axe, test.taken);
        EXPECT_EQ(bool(get_map_action(action)->flags & map_action_flag_succeeded), test.successes == 1);
        delete_map_action(action);
        // Both the flag and the held object are reset on the unit, which is shared by all rows;
        // otherwise it would keep the index of an object about to be deleted.
        monster->flags &= ~test.unit_flags;
        monster->held_object = -1;
        delete_object(axe);
    }
    dispose_map_actions();
}

TEST_F(PickingUp, AnArtifactIsHeldWithItsChargesByTheKindsItFits)
{
    // Charges of -1 mean none have been given yet: taking the object fills in the artifact's 4. A
    // count of 2 is kept, so picking up again does not recharge it, and a refused object stays at
    // -1.
    const struct
    {
        const char* name;
        tag         monster_tag;
        int16_t     charges_before;
        bool        taken;
        int16_t     charges_after;
    } cases[] = {
        {"any kind", NONE_TAG, -1, true, 4},
        {"this kind", 'mel1', -1, true, 4},
        {"charges already given", NONE_TAG, 2, true, 2},
        {"another kind", 'othr', -1, false, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        artifact_definition artifact = {};
        artifact.monster_tag = test.monster_tag;
        artifact.charges = 4;
        int16_t slot = -1;
        int16_t item = place_artifact(artifact, &slot);
        get_object(item)->charges = test.charges_before;
        monster_data* monster = get_monster(unit);
        // Both fields are cleared, since the previous row's unit may still be holding a deleted
        // item and would refuse the next one.
        monster->held_object = monster->held_artifact = -1;
        EXPECT_EQ(get_object_pick_up_flags(unit, item, get_object(item)->identifier) != 0,
                  test.taken);
        EXPECT_EQ(monster_pick_up_object(unit, item) != 0, test.taken);
        EXPECT_EQ(monster->held_artifact, test.taken ? slot : int16_t{-1});
        EXPECT_EQ(get_object(item)->charges, test.charges_after);
        delete_object(item);
    }
}

TEST_F(PickingUp, AHeldArtifactsSpecialAttackComesFirstWhileItHasCharges)
{
    artifact_definition artifact = {};
    artifact.monster_tag = NONE_TAG;
    artifact.flags = artifact_attack_usable;
    artifact.charges = 2;
    // The artifact's attack is unaimed and the unit's own is aimed, so the status alone, 0 or 1,
    // tells which was chosen. The name lists 9 and 7 confirm it.
    artifact.attack.flags = monster_attack_special | monster_attack_unaimed;
    artifact.name_list = 9;
    int16_t item = place_artifact(artifact, nullptr);
    ASSERT_NE(monster_pick_up_object(unit, item), 0);
    monster_definition* kind = get_monster_definition(get_monster(unit)->definition);
    kind->attacks[0].flags = monster_attack_special; // aimed
    kind->special_ability_list = 7;
    int16_t names = -1;
    EXPECT_EQ(get_monster_special_ability_status(unit, &names), 0); // the artifact's
    EXPECT_EQ(names, 9);
    // The artifact is still held; only its charges are gone, and that is enough for the unit's own
    // attack to be used.
    get_object(item)->charges = 0; // used up: the unit's own attack
    EXPECT_EQ(get_monster_special_ability_status(unit, &names), 1);
    EXPECT_EQ(names, 7);
}

TEST_F(PickingUp, ATakenObjectHasOneHolder)
{
    int16_t flag = place_item(axe_kind);
    // The held state consists of this flag on the object and the index in its holder, so both are
    // set by hand to match.
    get_object(flag)->flags |= object_flag_held;
    int16_t other = create_units(1)[0];
    get_monster(other)->held_object = flag;
    // New units start with all display change bits set, so they are cleared here; otherwise the
    // last check would pass without any change.
    get_monster(other)->display_change_flags = 0;
    EXPECT_EQ(monster_pick_up_object(unit, flag), pick_up_possible | pick_up_already_held);
    EXPECT_EQ(get_monster(unit)->held_object, flag);
    // Taking the object also releases it from the previous holder. If both kept the index, two
    // units would refer to one object.
    EXPECT_EQ(get_monster(other)->held_object, -1);
    EXPECT_TRUE(get_monster(other)->display_change_flags & 0x08);
}

} // namespace
