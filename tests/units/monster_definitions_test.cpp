// Monster and unit definitions read from hand-written big-endian tags: every
// field where the layout puts it, the attacks converted once by their own
// codes, what a definition may leave out, what refuses it, and the copies of
// a unit definition made for players.
#include "units/monster_definitions.h"
#include "units/unit_definitions.h"

#include "units/units_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace unit_tests;

// Each conversion program has to add up to the exact size of its stored record, because a sum that
// is short or long would leave the fields after the gap read from the wrong bytes. The monster's
// 1024 also explains the truncated case below, where 1000 bytes are refused.
TEST(MonsterRecords, ConversionProgramsCoverTheRecords)
{
    EXPECT_EQ(byte_swap_program_size(monster_definition_byte_swap.codes), 1024);
    EXPECT_EQ(byte_swap_program_size(monster_attack_byte_swap.codes), 64);
    EXPECT_EQ(byte_swap_program_size(unit_definition_byte_swap.codes), 128);
}

// Loads one hand-written record and compares the decoded fields one by one. The expected values
// are mostly lopsided or signed, so that a wrong offset, a missed swap or a wrong width shows up
// as a different number.
TEST_F(Definitions, AStoredMonsterDecodesFieldByField)
{
    // Read before the load, so the comparison at the end of the test is made against the artwork
    // as it stood before the monster touched its collection.
    const float still_radius = float(get_sequence_data(collection, 0)->world_radius);
    int16_t     slot = load_monster('mel1', monster_bytes());
    ASSERT_NE(slot, -1) << get_collected_error_text();
    const monster_definition* definition = get_monster_definition(slot);
    ASSERT_NE(definition, nullptr);

    // The stored bytes are 00 01 20 04; a field left unswapped on a little-endian machine would
    // read 0x04200100 instead.
    EXPECT_EQ(definition->flags, 0x00012004u);
    EXPECT_EQ(definition->collection_tag, artwork);
    EXPECT_EQ(definition->sequences[0], 0);
    EXPECT_EQ(definition->sequences[1], 2);
    EXPECT_EQ(definition->sequences[4], 1);
    EXPECT_EQ(definition->sequences[3], -1);
    EXPECT_EQ(definition->passability[3], -1);
    EXPECT_EQ(definition->passability[4], 0x7F);
    // The mask agrees with the passability checks above: the -1 at index 3 sets bit 3, while the
    // 0x7F at index 4 leaves bit 4 clear. With bit 9 the whole value is 0x208.
    EXPECT_EQ(definition->impassable_terrain_mask, (1u << 3) | (1u << 9));
    EXPECT_EQ(definition->speed_factors[2], 200);
    EXPECT_EQ(definition->armour, 3);
    EXPECT_EQ(definition->vision_range, 2048);
    EXPECT_EQ(definition->turning_speed, 546);
    // The comparison is with 32768, so the field must not read as a signed 16-bit number, which
    // would give -32768. The panic fraction of 0xC000 below depends on the same thing.
    EXPECT_EQ(definition->mirroring_probability, 0x8000);
    EXPECT_EQ(definition->object_tag, body);
    // The exact slot depends on what was loaded earlier, so the test asks just that the object tag
    // was resolved to some definition.
    EXPECT_NE(definition->object_definition_index, -1);
    EXPECT_EQ(definition->collection_index, collection);
    EXPECT_EQ(definition->maximum_ammunition, 6);
    // A negative value shows that the sign survives the conversion.
    EXPECT_EQ(definition->experience_value, -2);
    EXPECT_EQ(definition->visibility_stamp, 1);
    EXPECT_EQ(definition->strength, 12);
    EXPECT_EQ(definition->cost, 7);
    EXPECT_EQ(definition->sound_responses[0], 7);
    EXPECT_EQ(definition->maximum_power, 100);
    EXPECT_EQ(definition->panic_fraction, 0xC000);
    EXPECT_EQ(definition->name_counter, -1);
    for (int16_t sound : definition->sounds)
        EXPECT_EQ(sound, -1);
    EXPECT_EQ(definition->hit_group, -1);
    EXPECT_EQ(definition->arrival_group, -1);
    EXPECT_EQ(definition->type_name_list, -1);

    // All four attacks converted once, by their own codes; only the counted
    // ones resolved (entries 2 and 3 name a sequence the collection lacks).
    for (int16_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        const monster_attack& attack = definition->attacks[index];
        // The index is part of the stored value here and in the burst count, so an attack read
        // from a neighbouring 64-byte entry would be noticed.
        EXPECT_EQ(attack.flags, 0x0100 + index);
        EXPECT_EQ(attack.skip_threshold, 0x0203);
        EXPECT_EQ(attack.projectile_tag, NONE_TAG);
        EXPECT_EQ(attack.maximum_range, 0x0A0B);
        // Sequence 99 in entries 2 and 3 would refuse the monster if the checks ran past the
        // attack count, so the successful load above already proves that they stop there.
        EXPECT_EQ(attack.sequences[0].sequence, index < 2 ? 2 : 99);
        EXPECT_EQ(attack.burst_count, 0x0300 + index);
        EXPECT_EQ(attack.second_flags, 1);
        EXPECT_EQ(attack.projectile_index, -1); // run time: none until resolved
    }
    // The still sequence's sizes reach the walk (also an attack sequence)
    // and the turn.
    for (int16_t sequence : {1, 2})
        EXPECT_EQ(float(get_sequence_data(collection, sequence)->world_radius), still_radius)
            << sequence;
}

// Each case damages one field of an otherwise good record and expects the load to return -1 with
// an error pending. A case therefore fails for its own change alone, provided the unchanged record
// loads, which the field-by-field test shows.
TEST_F(Definitions, BadMonstersAreRefused)
{
    // The bad values sit just past the limits where there is one: 5 attacks where the record has
    // room for 4, and sequence 3 in a collection that has sequences 0 to 2. A tag that cannot be
    // found refuses the monster, and so does an object tag of none.
    const struct
    {
        const char*                        name;
        // Edits the stored big-endian bytes before loading, so positions are offsets in the
        // record. The attacks begin at 140 and their first sequence lies 14 bytes in, giving 154;
        // entry 17 of the 16-bit sequence list that starts at 8 lies at 8 + 2 * 17 = 42.
        std::function<void(std::string&)> change;
        int16_t                            kind; // 0: any kind
    } cases[] = {
        {"attack count 5", [](std::string& b) { put_16(b, 136, 5); }, error_data_corrupted},
        {"attack count -1", [](std::string& b) { put_16(b, 136, 0xFFFF); }, error_data_corrupted},
        {"visibility stamp 3", [](std::string& b) { put_16(b, 496, 3); }, error_data_corrupted},
        {"truncated", [](std::string& b) { b.resize(1000); }, error_data_corrupted},
        {"attack sequence out of range", [](std::string& b) { put_16(b, 140 + 14, 3); }, 0},
        {"kind sequence out of range", [](std::string& b) { put_16(b, 8 + 2 * 17, 3); }, 0},
        {"missing sound", [](std::string& b) { put_big_endian_32(b, 448, 'nosd'); }, 0},
        {"missing collection", [](std::string& b) { put_big_endian_32(b, 4, 'nocl'); }, 0},
        {"missing object", [](std::string& b) { put_big_endian_32(b, 132, 'noob'); }, 0},
        {"no object", [](std::string& b) { put_big_endian_32(b, 132, 0xFFFFFFFF); }, 0},
        {"missing hit group", [](std::string& b) { put_big_endian_32(b, 416, 'nohg'); }, 0},
        {"missing name list", [](std::string& b) { put_big_endian_32(b, 428, 'nonl'); }, 0},
    };
    // Every case gets a tag of its own, so that none can be answered by what was stored or loaded
    // under an earlier case's tag. Adding one changes the last character: 'bad0', 'bad1' and so
    // on, running past '9' to ':' and ';' for the last two of the twelve.
    tag next = 'bad0';
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // An error left by the previous case would otherwise satisfy the check for a pending
        // error, even if this load had raised none.
        clear_error();
        std::string bytes = monster_bytes();
        test.change(bytes);
        EXPECT_EQ(load_monster(next, bytes), -1);
        EXPECT_NE(get_pending_error_kind(), error_none);
        // Cases with kind 0 fail while looking up something the monster names; for them the test
        // accepts whatever error is pending.
        if (test.kind != 0) {
            EXPECT_EQ(get_pending_error_kind(), test.kind);
        }
        ++next;
    }
}

// A record may leave out its visibility stamp, its attacks and its optional effects and still
// load, with -1 in the run-time slots of the effects and no error left pending.
TEST_F(Definitions, NoneIsMinusOneEverywhereAndZeroForTheOptionalEffects)
{
    std::string bytes = monster_bytes();
    // Four neighbouring 32-bit tags, bytes 516 to 531, are set to zero instead of minus one. Zero
    // has to count as none here; if it were looked up as a tag, the load would fail as it does for
    // the missing hit group.
    for (size_t at : {516, 520, 524, 528})
        put_big_endian_32(bytes, at, 0);
    put_16(bytes, 496, 0xFFFF); // no visibility stamp
    put_16(bytes, 136, 0);      // no attacks: their sequences go unchecked
    // In the refusal test a bad sequence at this same place rejects the monster, because there the
    // attack is counted.
    put_16(bytes, 140 + 14, 99);
    int16_t slot = load_monster('opt1', bytes);
    ASSERT_NE(slot, -1) << get_collected_error_text();
    const monster_definition* definition = get_monster_definition(slot);
    EXPECT_EQ(definition->arrival_group, -1);
    EXPECT_EQ(definition->departure_group, -1);
    EXPECT_EQ(definition->creation_local_group, -1);
    EXPECT_EQ(definition->special_ability_list, -1);
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

TEST_F(Definitions, TheBuiltInMonsterIsTheDocumentedDefault)
{
    // The lookup serves definition groups in general, so its result has to be cast to the type
    // that belongs to the monster group.
    const auto* definition =
        static_cast<const monster_definition*>(get_default_definition(&monster_definition_group));
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->sequences[0], -1);
    EXPECT_EQ(definition->speed_factors[15], 255);
    EXPECT_EQ(definition->passing_radius, 51);
    EXPECT_EQ(definition->preference_distance, 6144);
    EXPECT_EQ(definition->restoration_level, 204);
    EXPECT_EQ(definition->turning_speed, 546);
    EXPECT_EQ(definition->stagger_threshold, 0x1999);
    EXPECT_EQ(definition->value_400, 30);
    EXPECT_EQ(definition->cost, 1);
    // The last of the four attacks is checked, so defaults written into the first one alone would
    // not pass.
    EXPECT_EQ(definition->attacks[3].minimum_range, 512);
    EXPECT_EQ(definition->attacks[3].recovery_reduction, 3);
    EXPECT_EQ(definition->attacks[3].sequences[2].elevation_mask, 1);
    EXPECT_EQ(definition->sound_tags[9], NONE_TAG);
    EXPECT_EQ(definition->departure_group_tag, NONE_TAG);
}

// The unit reaches its artwork by two routes, through its colours (tcl2) and through its monster
// (tcol), and both must lead to the same collection. Resolving the unit has to fail with a
// mismatch that names both tags.
TEST_F(Definitions, AUnitWhoseArtworkDiffersFromItsMonstersIsAMismatch)
{
    ASSERT_NE(load_monster('mel1', monster_bytes()), -1);
    std::vector<uint8_t> other = write_collection(test_artwork());
    add_tag('.256', 'tcl2', other.data(), other.size(), 4);
    add_colours('tcl2');
    add_unit('uni1', 'mel1', colours);
    // Drops whatever the setup may have raised, so the error kind and text checked below belong to
    // the resolve call.
    clear_error();

    EXPECT_EQ(resolve_definition_index(&unit_definition_group, 'uni1'), -1);
    EXPECT_EQ(get_pending_error_kind(), error_data_mismatch);
    // Searches for the sentence instead of comparing the whole text, since the collected text may
    // hold more than this one message.
    EXPECT_NE(std::string(get_collected_error_text())
                  .find("uni1 unit definition has mismatched collection reference (tcl2) and "
                        "monster (tcol)."),
              std::string::npos)
        << get_collected_error_text();
}

// Compares three definitions of one tag: the shared one, a copy made with player colours and a
// copy made without. Colours give the copy its own collection reference at the price of one random
// draw; without them the copy keeps the shared reference and the random seed does not move.
TEST_F(Definitions, PlayersCopiesCostOneDrawWithColoursAndNoneWithout)
{
    ASSERT_NE(load_monster('mel1', monster_bytes()), -1);
    add_colours(artwork);
    add_unit('uni1', 'mel1', colours);
    int16_t shared = resolve_definition_index(&unit_definition_group, 'uni1');
    ASSERT_NE(shared, -1) << get_collected_error_text();
    const unit_definition* original = get_unit_definition(shared);
    EXPECT_EQ(original->player, -1);
    EXPECT_EQ(original->tag_id, 'uni1');
    EXPECT_NE(original->monster_definition_index, -1);
    int16_t shared_reference = original->collection_reference_index;

    const rgb_color primary = {0xF000, 0, 0, 0}, secondary = {0, 0, 0xF000, 0};
    // Taken just before the load, so that replaying from it counts the draws made by this one
    // call. The number matters because each extra draw would shift the results of later ones.
    uint32_t        seed = get_random_seed();
    int16_t         coloured = load_unit_definition('uni1', &primary, &secondary);
    ASSERT_NE(coloured, -1);
    EXPECT_EQ(replay_draws(seed).draws.size(), 1u);
    const unit_definition* copy = get_unit_definition(coloured);
    EXPECT_NE(copy->collection_reference_index, shared_reference);
    // The copy holds the single permutation made from the two given colours.
    EXPECT_EQ(get_collection_reference(copy->collection_reference_index)->permutation_count, 1);
    EXPECT_EQ(copy->tag_id, 'uni1');

    seed = get_random_seed();
    int16_t plain = load_unit_definition('uni1', nullptr, nullptr);
    ASSERT_NE(plain, -1);
    EXPECT_EQ(get_random_seed(), seed);
    EXPECT_EQ(get_unit_definition(plain)->collection_reference_index, shared_reference);

    // Later requests for the tag still find the shared definition.
    EXPECT_EQ(resolve_definition_index(&unit_definition_group, 'uni1'), shared);
    EXPECT_EQ(load_unit_definition('nope', nullptr, nullptr), -1);
}

// One palette entry of a team with two players makes a copy for each of them, and the entry itself
// ends up pointing at the copy of player 0. Repeating the team must find those copies again
// without loading or drawing anything.
TEST_F(UnitMarkers, EveryPlayerOfTheTeamGetsACopyAndTheCaptainsIsTheEntrys)
{
    // The test needs both players in one team; otherwise a single copy would be enough and the
    // draw count would prove nothing.
    ASSERT_EQ(get_player_data(0)->team, 0);
    ASSERT_EQ(get_player_data(1)->team, 0);
    int16_t  shared = resolve_definition_index(&unit_definition_group, 'uni1');
    uint32_t seed = get_random_seed();
    resolve_unit_marker(&palette[0]);
    // Only the background-game player's copy draws its permutation.
    EXPECT_EQ(replay_draws(seed).draws.size(), 1u);
    const unit_definition* captains = get_unit_definition(palette[0].definition_index);
    ASSERT_NE(captains, nullptr);
    EXPECT_EQ(captains->player, 0);
    EXPECT_NE(captains->collection_reference_index,
              get_unit_definition(shared)->collection_reference_index);

    // Both the slot count and the seed are compared, because a second set of copies could be made
    // without a draw, as the light player's copy below is made without its own colours.
    int16_t slots_before = unit_definition_group.loaded_count;
    seed = get_random_seed();
    resolve_unit_marker(&palette[2]); // the same team again: the copies are found
    EXPECT_EQ(get_random_seed(), seed);
    EXPECT_EQ(unit_definition_group.loaded_count, slots_before);
    EXPECT_EQ(palette[2].definition_index, palette[0].definition_index);

    resolve_unit_marker(&palette[1]);
    const unit_definition* light = get_unit_definition(palette[1].definition_index);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->player, 2);
    EXPECT_EQ(light->collection_reference_index,
              get_unit_definition(shared)->collection_reference_index);
}

// Three entries leave the usual path of a copy per player: one flagged for player 0, one flagged
// 0x1 in game type 13, and one whose team does not exist. The first two use the shared definition,
// the last gets none.
TEST_F(UnitMarkers, PaletteFlagsChooseTheSharedDefinition)
{
    int16_t shared = resolve_definition_index(&unit_definition_group, 'uni1');

    palette[1].flags = unit_palette_flag_player_0;
    resolve_unit_marker(&palette[1]);
    EXPECT_EQ(palette[1].definition_index, shared);
    EXPECT_EQ(palette[1].team, 0); // player 0's team
    // The shared definition itself is changed here: its player was -1 when it was resolved and is
    // 0 once the flagged entry has claimed it.
    EXPECT_EQ(get_unit_definition(shared)->player, 0);

    // The bits above 15 come from the two bytes after the team.
    palette[2].raw0[0] = 0x00;
    // This byte supplies bits 16 to 23, so 0x04 becomes 0x40000, the carried flag, and together
    // with the low word the flags read 0x00040001.
    palette[2].raw0[1] = 0x04;
    palette[2].flags = 0x1;
    EXPECT_EQ(get_unit_palette_flags(&palette[2]), unit_palette_flag_carried | 0x1u);
    current_game_data->game_type = 13;
    resolve_unit_marker(&palette[2]);
    EXPECT_EQ(palette[2].definition_index, shared);

    palette[0].team = 7; // a team the map does not have
    resolve_unit_marker(&palette[0]);
    EXPECT_EQ(palette[0].definition_index, -1);
}

// Every dependency a definition reports, as "group tag flags", and whether
// each slot address lies inside the definition reported on.
std::vector<std::string> reported_dependencies;
// The listing functions take a plain callback with no context argument, so the address range and
// the collected lines are kept in globals. A test must clear the lines and set both range
// variables before each listing.
const char*              reporting_definition = nullptr;
size_t                   reporting_size = 0;

// Turns one reported dependency into a line of text, adding "outside" when the slot address does
// not belong to the definition. Expected lists carry no such word, so one comparison checks tags,
// flags, order and addresses together.
void record_dependency(tag group, tag tag_id, int16_t* slot, int32_t flags)
{
    const char* at = reinterpret_cast<const char*>(slot);
    // The slot is a 16-bit index, so both of its bytes must fit; a slot that starts on the last
    // byte counts as outside.
    bool inside = at >= reporting_definition && at + 2 <= reporting_definition + reporting_size;
    std::string line = tag_to_string(group);
    line += " ";
    line += tag_to_string(tag_id);
    line += " " + std::to_string(flags) + (inside ? "" : " outside");
    reported_dependencies.push_back(line);
}

// Expects the dependencies in a fixed order, with projectiles reported just for counted attacks.
// The groups and string lists appear even when their tag is none, so the caller has to cope with
// none tags.
TEST_F(Definitions, DefinitionsListWhatTheyNameWithTheirSlots)
{
    monster_definition monster;
    // Starting from the defaults leaves the tags not set below at none, which is what the expected
    // list shows for them.
    build_default_monster_definition(&monster);
    monster.collection_tag = 'coll';
    monster.object_tag = 'body';
    monster.attack_count = 2;
    monster.attacks[0].projectile_tag = 'prj0';
    monster.attacks[1].projectile_tag = 'prj1';
    monster.attacks[2].projectile_tag = 'prj2'; // past the count
    monster.death_group_tag = 'dead';
    monster.type_name_list_tag = 'name';
    reported_dependencies.clear();
    reporting_definition = reinterpret_cast<const char*>(&monster);
    reporting_size = sizeof monster;
    list_monster_dependencies(&monster, record_dependency);
    const std::string none = tag_to_string(NONE_TAG);
    EXPECT_EQ(reported_dependencies,
              (std::vector<std::string>{".256 coll 0", "obje body 0", "proj prj0 0",
                                        "proj prj1 0", "prgr " + none + " 1", "prgr dead 1",
                                        "prgr " + none + " 1", "stli name 1",
                                        "stli " + none + " 1", "stli " + none + " 1"}));

    unit_definition unit = {};
    unit.monster_tag = 'mel1';
    unit.collection_reference_tag = colours;
    reported_dependencies.clear();
    // The range has to move to the unit, or its slots would be measured against the monster and
    // reported as outside.
    reporting_definition = reinterpret_cast<const char*>(&unit);
    reporting_size = sizeof unit;
    list_unit_dependencies(&unit, record_dependency);
    EXPECT_EQ(reported_dependencies,
              (std::vector<std::string>{"core tcor 2", "mons mel1 2"}));
}

} // namespace
