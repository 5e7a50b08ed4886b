// Carried units and unit trading: the stored record, which veteran a marker
// claims, what a level's end keeps, the backup of a level's start, the
// team's unit types as trading shares them out and a captain's choice.
#include "units/monster_initializers.h"

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "game/game_data.h"
#include "units/units_fixture.h"
#include "world/objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace unit_tests;

// Hands the bytes to the list under test along with their length. An empty string has length zero
// and leaves no carried units, which the marker cases use to say that no veteran is left.
void unpack(const std::string& bytes)
{
    unpack_monster_initializers(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Gives the names in list order, so tests can check both who is carried and how the list is
// sorted.
std::vector<std::string> carried_names()
{
    int16_t                    count = 0;
    const monster_initializer* records = get_monster_initializers(&count);
    std::vector<std::string>   names;
    for (int16_t index = 0; index < count; ++index)
        names.emplace_back(records[index].name);
    return names;
}

// Splits 32 flag bits over the entry: the low 16 go into the flags field, bits 24 to 31 into the
// first raw byte and bits 16 to 23 into the second. For 0x40002 that is flags 2 and bytes 0 and 4.
void set_palette_flags(marker_palette_entry* entry, uint32_t flags)
{
    entry->flags = static_cast<int16_t>(flags & 0xffff);
    entry->raw0[0] = static_cast<uint8_t>(flags >> 24);
    entry->raw0[1] = static_cast<uint8_t>(flags >> 16);
}

// Team 0 (players 0 "Dark" and 1 "Grey") and team 1 (player 2 "Light");
// 'uni1' and 'uni3' are of kind 'mel1' (cost 7), 'uni2' of 'mel2' (cost 14).
class CarriedUnits : public ListedUnits
{
  protected:
    void SetUp() override
    {
        ListedUnits::SetUp();
        std::string expensive = monster_bytes();
        // The cost is the one field that differs from 'mel1'; at 14 against 7, one 'uni2' is worth
        // two 'uni1' when units are traded.
        put_16(expensive, 502, 14);
        ASSERT_NE(load_monster('mel2', expensive), -1);
        add_unit('uni2', 'mel2', colours);
        add_unit('uni3', 'mel1', colours);
        // Without this flag a claim finds nobody, so the tests that place veterans rely on it.
        current_game_data->game_flags |= game_flag_claims_carried_units;
        current_game_data->difficulty = 1;
        clear_monster_initializers();
    }
    void TearDown() override
    {
        // The carried list lives outside the fixture, so it has to be emptied here or its veterans
        // would be there for the next test to claim.
        clear_monster_initializers();
        clear_error();
        ListedUnits::TearDown();
    }
};

// Reads two stored records, checks the fields, then packs them again and compares the bytes. Apart
// from the used flag, whatever was read must come back unchanged, including the reserved bytes.
TEST_F(CarriedUnits, PackAndUnpackKeepTheStoredLayout)
{
    // A record takes 40 bytes: four 32-bit values, four single bytes, two reserved bytes and 18
    // for the name. The second name has an 'x' after its terminating zero, which shows that the
    // whole name field is carried and not just the text.
    const unsigned char stored[80] = {
        0x00, 0x00, 0x00, 0x01,                 // flags: used
        0x00, 0x00, 0x00, 0x02,                 // player id 2
        'u', 'n', 'i', '1',                     // unit definition
        'm', 'e', 'l', '1',                     // monster definition
        0x2A,                                   // experience 42
        0x03,                                   // levels survived
        0x01,                                   // permutation position
        0x05,                                   // name index
        0xAB, 0xCD,                             // reserved
        'B', 'o', 'r', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00, 0x00, 0x00, 0x00,                 // flags
        0x01, 0x02, 0x03, 0x04,                 // player id
        'u', 'n', 'i', '2',
        'm', 'e', 'l', '2',
        0x7F, 0xFF, 0x00, 0x80,                 // experience 127, 255 levels, 0, 128
        0x00, 0x00,
        'N', 'o', 0, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unpack_monster_initializers(stored, sizeof stored);

    int16_t                    count = 0;
    const monster_initializer* records = get_monster_initializers(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(records[0].flags, 0u);
    EXPECT_EQ(records[0].player_identifier, 2u);
    EXPECT_EQ(records[0].unit_tag, 'uni1');
    EXPECT_EQ(records[0].monster_tag, 'mel1');
    EXPECT_EQ(records[0].experience, 42);
    EXPECT_EQ(records[0].levels_survived, 3);
    EXPECT_EQ(records[0].permutation, 1);
    EXPECT_EQ(records[0].name_index, 5);
    EXPECT_STREQ(records[0].name, "Boris");
    EXPECT_EQ(records[1].player_identifier, 0x01020304u);
    // The byte 0xFF has to read as 255 and the name index 0x80 as 128, so neither may be treated
    // as signed.
    EXPECT_EQ(records[1].levels_survived, 255);
    EXPECT_EQ(records[1].name_index, 128);

    // Packing without a buffer just reports the length needed, 2 * 40 = 80. Starting from -1 shows
    // that the call really sets it.
    int32_t length = -1;
    pack_monster_initializers(nullptr, &length);
    EXPECT_EQ(length, 80);
    unsigned char packed[80] = {};
    pack_monster_initializers(packed, &length);
    unsigned char expected[80];
    std::memcpy(expected, stored, sizeof expected);
    expected[3] = 0; // unpacking cleared the used flag
    EXPECT_EQ(0, std::memcmp(packed, expected, sizeof expected));
}

// A list whose length cannot be right is dropped whole with an error, while odd values inside a
// well-sized record are corrected and the record is kept.
TEST_F(CarriedUnits, DamagedListsEmptyTheListAndRecordsAreMadeSafe)
{
    const std::string good = record_bytes(0, 0, 'uni1', 'mel1', 9, 1, 0, 0, "Kept");
    const struct
    {
        const char* name;
        // Each length breaks a different rule: 41 is no multiple of 40, 16040 is 401 records where
        // 400 is the limit, and -40 is a multiple but negative.
        int32_t     length;
    } damaged[] = {{"41 bytes", 41}, {"16040 bytes", 16040}, {"negative", -40}};
    for (const auto& test : damaged) {
        SCOPED_TRACE(test.name);
        // A good record is loaded first, so an empty list afterwards proves that the damaged data
        // removed it and was not merely ignored.
        unpack(good);
        // The buffer always has the largest length used, so a length check that failed to refuse
        // would still read inside it.
        std::string bytes(16040, '\0');
        unpack_monster_initializers(bytes.data(), test.length);
        EXPECT_TRUE(carried_names().empty());
        EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
        clear_error();
    }

    // The experience of -5 becomes 0, and the 18-letter name loses its last letter because the 18
    // bytes must also hold a terminating zero. Permutation 200 is left for the placing step below.
    unpack(record_bytes(0, 0, 'uni1', 'mel1', -5, 1, 200, 0, "ABCDEFGHIJKLMNOPQR"));
    int16_t                    count = 0;
    const monster_initializer* record = get_monster_initializers(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(record->experience, 0);
    EXPECT_STREQ(record->name, "ABCDEFGHIJKLMNOPQ");
    // A permutation the reference lacks gives a fresh unit's colours.
    set_palette_flags(&palette[0], unit_palette_flag_carried);
    const int16_t unit = place(0, 300, 300);
    ASSERT_NE(get_monster(unit), nullptr);
    EXPECT_STREQ(get_monster(unit)->name, "ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(get_pending_error_kind(), 0);
}

// The list is replaced by two other records after the backup; restoring must bring back the single
// old record and not merge the two lists.
TEST_F(CarriedUnits, TheBackupGivesBackTheListOfTheLevelsStart)
{
    unpack(record_bytes(0, 0, 'uni1', 'mel1', 9, 1, 0, 0, "Start"));
    backup_monster_initializers();
    unpack(record_bytes(0, 0, 'uni1', 'mel1', 30, 2, 0, 0, "Collected") +
           record_bytes(0, 0, 'uni1', 'mel1', 3, 2, 0, 0, "Other"));
    restore_monster_initializers();
    EXPECT_EQ(carried_names(), std::vector<std::string>{"Start"});
}

// Runs one claim per case against a small list. A veteran qualifies by its unit tag or by its
// monster tag, must belong to a player of the claiming team, and must not be taken yet; among
// those that qualify, the highest experience wins.
TEST_F(CarriedUnits, AClaimTakesTheBestUnclaimedVeteranOfTheKindOwnedInTheTeam)
{
    const struct
    {
        const char* name;
        bool        claims_allowed;
        // The shared definition has player -1, so there is no team whose veterans it could claim.
        bool        shared_definition; // the definition without a player
        std::string list;
        const char* claimed; // nullptr: none
    } cases[] = {
        {"own unit tag", true, false, record_bytes(0, 0, 'uni1', 'xxxx', 5, 1, 0, 0, "A"), "A"},
        {"own monster tag", true, false, record_bytes(0, 0, 'uni9', 'mel1', 5, 1, 0, 0, "A"), "A"},
        {"another kind", true, false, record_bytes(0, 0, 'uni2', 'mel2', 5, 1, 0, 0, "A"), nullptr},
        {"without game flag 0x20", false, false, record_bytes(0, 0, 'uni1', 'mel1', 5, 1, 0, 0, "A"),
         nullptr},
        {"definition of no player", true, true, record_bytes(0, 0, 'uni1', 'mel1', 5, 1, 0, 0, "A"),
         nullptr},
        {"a team-mate's", true, false, record_bytes(0, 1, 'uni1', 'mel1', 5, 1, 0, 0, "A"), "A"},
        {"another team's", true, false, record_bytes(0, 2, 'uni1', 'mel1', 5, 1, 0, 0, "A"), nullptr},
        {"nobody's", true, false, record_bytes(0, 7, 'uni1', 'mel1', 5, 1, 0, 0, "A"), nullptr},
        {"highest experience", true, false,
         record_bytes(0, 0, 'uni1', 'mel1', 5, 1, 0, 0, "A") +
             record_bytes(0, 1, 'uni1', 'mel1', 8, 1, 0, 0, "B"),
         "B"},
        {"earlier on a tie", true, false,
         record_bytes(0, 0, 'uni1', 'mel1', 8, 1, 0, 0, "A") +
             record_bytes(0, 1, 'uni1', 'mel1', 8, 1, 0, 0, "B"),
         "A"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Replaces the flags as a whole, so a case that forbids claims is not affected by what the
        // setup or an earlier case switched on.
        current_game_data->game_flags = test.claims_allowed ? uint32_t{game_flag_claims_carried_units} : 0u;
        unpack(test.list);
        // The palette entry holds the copy made for player 0, which is how the claim learns the
        // team.
        const int16_t definition =
            test.shared_definition ? resolve_definition_index(&unit_definition_group, 'uni1')
                                   : palette[0].definition_index;
        const monster_initializer* claimed = claim_carried_unit(definition);
        if (!test.claimed) {
            EXPECT_EQ(claimed, nullptr);
            continue;
        }
        ASSERT_NE(claimed, nullptr);
        EXPECT_STREQ(claimed->name, test.claimed);
        EXPECT_EQ(claimed->flags, monster_initializer_used);
        // At 40 bytes the list has one record, so a second claim must come back empty. With two
        // records it could rightly return the other one.
        if (test.list.size() == 40) {
            EXPECT_EQ(claim_carried_unit(definition), nullptr) << "claimed twice";
            initialize_monsters_for_new_map(); // a new map clears the marks
            // The same pointer is expected: the mark was cleared on the record in place, and the
            // list was neither rebuilt nor moved.
            EXPECT_EQ(claim_carried_unit(definition), claimed);
        }
    }
}

// Places one marker per combination of palette flags, marker flags and available veteran. The
// carried flag prefers a veteran but falls back to a fresh unit; the other flag affects markers
// out of play, which appear for a veteran or not at all.
TEST_F(CarriedUnits, MarkersTakeVeteransAsTheirPaletteAsks)
{
    const struct
    {
        const char* name;
        uint32_t    palette_flags;
        // The value 0x1 puts the marker out of play. The last case leaves it at 0, and a fresh
        // unit appears although a veteran was waiting.
        uint32_t    marker_flags;
        bool        veteran_left;
        bool        created;
        bool        veteran;
    } cases[] = {
        {"veteran taken", unit_palette_flag_carried, 0, true, true, true},
        {"else a fresh unit", unit_palette_flag_carried, 0, false, true, false},
        {"no veteran asked", 0, 0, true, true, false},
        {"out of play, veterans only", unit_palette_flag_out_of_play_carried, 0x1, true, true, true},
        {"out of play, none left", unit_palette_flag_out_of_play_carried, 0x1, false, false, false},
        {"in play without 0x40000", unit_palette_flag_out_of_play_carried, 0, true, true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        unpack(test.veteran_left ? record_bytes(0, 0, 'uni1', 'mel1', 77, 4, 0, 9, "Ivo") : "");
        set_palette_flags(&palette[0], test.palette_flags);
        const int16_t       unit = place(0, 300, 300, test.marker_flags);
        const monster_data* monster = get_monster(unit);
        // Checked before any field is read, since a marker that yields no unit leaves a null
        // pointer here.
        ASSERT_EQ(monster != nullptr, test.created);
        if (!monster)
            continue;
        EXPECT_EQ(std::string(monster->name), test.veteran ? "Ivo" : "");
        EXPECT_EQ(monster->experience, test.veteran ? 77 : 0);
        EXPECT_EQ(monster->battles_survived, test.veteran ? 4 : 0);
        if (test.veteran) {
            EXPECT_EQ(monster->name_index, 9);
        }
        // Removes the unit so that the next case starts with an empty spot at the same position.
        delete_monster(unit, 0);
    }
}

// The marker asks for 'uni1', but the veteran is a 'uni3' of the same kind 'mel1'. It is still
// claimed, and the unit keeps the veteran's own type, in the copy that belongs to player 0.
TEST_F(CarriedUnits, AVeteranOfAnotherTypeComesAsItsOwnType)
{
    unpack(record_bytes(0, 0, 'uni3', 'mel1', 12, 1, 0, 0, "Mira"));
    set_palette_flags(&palette[0], unit_palette_flag_carried);
    const monster_data* monster = get_monster(place(0, 300, 300));
    ASSERT_NE(monster, nullptr);
    const unit_definition* type = get_unit_definition(monster->unit_definition);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->tag_id, 'uni3');
    EXPECT_EQ(type->player, 0);
    EXPECT_STREQ(monster->name, "Mira");
}

// Mixes waiting veterans with units in play and checks who is left after the level. An unclaimed
// veteran with experience stays even if its player is absent or its tags are unknown, while
// "Green" with no experience is dropped.
TEST_F(CarriedUnits, ALevelsEndKeepsUnclaimedVeteransAndAddsThePeoplesUnits)
{
    unpack(record_bytes(0, 0, 'uni1', 'mel1', 5, 1, 0, 0, "Claimed") +
           record_bytes(0, 0, 'uni1', 'mel1', 0, 1, 0, 0, "Green") +
           record_bytes(0, 9, 'uni2', 'mel2', 9, 1, 0, 0, "Absent") +
           record_bytes(0, 0, 'uni9', 'mel9', 3, 1, 0, 0, "Waiting"));
    set_palette_flags(&palette[0], unit_palette_flag_carried);
    // Two records fit this marker, "Claimed" with experience 5 and "Green" with 0, so the better
    // one is taken. "Absent" has 9 but belongs to player 9, who is not in the team.
    const int16_t claimed = place(0, 300, 300);
    ASSERT_STREQ(get_monster(claimed)->name, "Claimed");
    get_monster(claimed)->experience = 20;
    // Turns the carried flag off again; otherwise the next marker would take "Green" and it would
    // no longer be an unclaimed veteran.
    set_palette_flags(&palette[0], 0);
    const int16_t fresh = place(0, 600, 300);
    std::strcpy(get_monster(fresh)->name, "Fresh");
    get_monster(fresh)->experience = 3;
    const int16_t wounded = place(0, 900, 300);
    get_monster(wounded)->action = monster_action_wounded;
    resolve_unit_marker(&palette[1]);
    const int16_t computer_run = place(1, 1200, 300);
    ASSERT_NE(get_monster(computer_run), nullptr);
    // Set after the unit was placed, so it is in play when the level ends and yet must not be
    // collected.
    get_player_data(2)->computer_controlled = 1;

    // The new list is ordered by experience: "Claimed" with its new 20, "Absent" with 9, then
    // "Fresh" and "Waiting" with 3 each. The wounded unit and the computer player's unit are
    // missing from it.
    collect_veterans();

    // Equal experience keeps the order the sort leaves it in.
    EXPECT_EQ(carried_names(), (std::vector<std::string>{"Claimed", "Absent", "Fresh", "Waiting"}));
    int16_t                    count = 0;
    const monster_initializer* records = get_monster_initializers(&count);
    // "Claimed" came in with one level survived and leaves with two; "Fresh", checked below,
    // starts at one.
    EXPECT_EQ(records[0].levels_survived, 2);
    EXPECT_EQ(records[0].player_identifier, 0u);
    EXPECT_EQ(records[0].unit_tag, 'uni1');
    EXPECT_EQ(records[0].monster_tag, 'mel1');
    EXPECT_EQ(records[0].flags, 0u);
    EXPECT_EQ(records[2].levels_survived, 1);
}

// Starts from a full list, the longest that unpacking accepts, and ends the level with one more
// unit in play. The count has to stay at 400, or the packed list would be refused when it is read
// back.
TEST_F(CarriedUnits, TheListHoldsAtMost400)
{
    std::string list;
    for (int index = 0; index < 400; ++index)
        list += record_bytes(0, 0, 'uni1', 'mel1', 1, 1, 0, 0, "Old");
    unpack(list);
    place(0, 300, 300);
    collect_veterans();
    EXPECT_EQ(carried_names().size(), 400u);
}

// A team's palette laid out by a test: entries of unit types with their
// flags, each with markers in play (false) or out of play (true).
struct palette_layout
{
    tag               unit;
    int16_t           team;
    uint32_t          flags;
    // One marker is made per element, so {false, false, true} means two units in play and one held
    // back.
    std::vector<bool> out_of_play;
    // Minus one has every bit set, so the entry's markers count in any game type unless a case
    // narrows it.
    int32_t           game_type_mask = -1;
};

class Trading : public CarriedUnits
{
  protected:
    // Replaces the map's palette and markers with the given layout and resolves each entry. Units
    // made from the earlier markers are not removed, so a test that has placed some must delete
    // them first.
    void lay_out(const std::vector<palette_layout>& layout)
    {
        markers.clear();
        palette.assign(layout.size(), marker_palette_entry{});
        for (size_t index = 0; index < layout.size(); ++index) {
            marker_palette_entry& entry = palette[index];
            entry.type = marker_type_unit;
            entry.definition = layout[index].unit;
            entry.team = layout[index].team;
            entry.game_type_mask = layout[index].game_type_mask;
            set_palette_flags(&entry, layout[index].flags);
            for (bool out : layout[index].out_of_play) {
                marker_data marker = {};
                marker.type = marker_type_unit;
                marker.palette_index = static_cast<int16_t>(index);
                marker.flags = out ? uint32_t{unit_marker_flag_out_of_play} : 0u;
                marker.identifier = static_cast<int16_t>(1000 + markers.size());
                // No unit has been made from this marker yet.
                marker.created_index = -1;
                // Markers stand 200 apart from 300 onwards, so units placed from the same layout
                // do not share a position.
                marker.position = {static_cast<world_distance>(300 + 200 * markers.size()), 300, 0};
                markers.push_back(marker);
            }
        }
        // The map is given pointers into both vectors, so this has to wait until they are filled;
        // adding a marker later could move the storage and leave the map with stale addresses.
        set_marker_list(palette.data(), static_cast<int32_t>(palette.size()), markers.data(),
                        static_cast<int32_t>(markers.size()));
        for (marker_palette_entry& entry : palette)
            resolve_unit_marker(&entry);
    }
    // Offers every marker for placing, including those out of play, and leaves it to the creation
    // code to skip them. A layout of {false, false, true} thus yields two units.
    void place_all()
    {
        for (marker_data& marker : markers)
            new_monster(&marker);
    }
    // The team's units as "tag count" by unit type, in tag order.
    static std::vector<std::string> team_units(int16_t team)
    {
        std::vector<std::pair<tag, int>> counts;
        for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit) {
            const monster_data* monster = get_monster(unit);
            if (!monster || monster->team != team)
                continue;
            // Counting by tag and not by definition index puts the copies made for different
            // players of the team under one type.
            const tag type = get_unit_definition(monster->unit_definition)->tag_id;
            auto      found = std::find_if(counts.begin(), counts.end(),
                                           [&](const auto& count) { return count.first == type; });
            if (found == counts.end())
                counts.emplace_back(type, 1);
            else
                ++found->second;
        }
        std::vector<std::string> text;
        for (const auto& [type, count] : counts)
            text.push_back(tag_to_string(type) + std::string(" ") + std::to_string(count));
        std::sort(text.begin(), text.end());
        return text;
    }
};

// Builds the trading list for team 0 from a palette and compares it entry by entry. The base count
// is the units in play and the maximum adds those out of play; a tradeable type may go down to 0,
// a fixed one keeps its base as the minimum.
TEST_F(Trading, EntriesFollowThePaletteLayout)
{
    // A reduced entry that can be compared as a whole. It stores the unit's tag because definition
    // indices depend on load order.
    struct entry_view
    {
        tag     unit;
        bool    tradeable;
        int16_t base, minimum, maximum, cost;
        bool    operator==(const entry_view&) const = default;
    };
    const struct
    {
        const char*                 name;
        std::vector<palette_layout> layout;
        int16_t                     game_mode;
        // Entries of one type are summed: a tradeable one with 1 in play and a fixed one with 1 in
        // play and 1 out give base 2, minimum 0 + 1 = 1 and maximum 3. The merged entry is
        // tradeable because one of its parts is.
        std::vector<entry_view>     entries;
    } cases[] = {
        {"tradeable type",
         {{'uni1', 0, 0x2, {false, false, true}}},
         game_mode_single_player,
         {{'uni1', true, 2, 0, 3, 7}}},
        {"fixed type",
         {{'uni1', 0, 0, {false, true}}},
         game_mode_single_player,
         {{'uni1', false, 1, 1, 2, 7}}},
        {"player 0's type keeps its units",
         {{'uni1', 0, 0x12, {false, false}}},
         game_mode_single_player,
         {{'uni1', false, 2, 2, 2, 7}}},
        {"entries left out, other teams and missing types",
         {{'uni1', 0, 0x8, {false}}, {'uni1', 1, 0x2, {false}}, {'miss', 0, 0x2, {false}}},
         game_mode_single_player,
         {}},
        {"two entries of one type",
         {{'uni1', 0, 0x2, {false}}, {'uni1', 0, 0, {false, true}}},
         game_mode_single_player,
         {{'uni1', true, 2, 1, 3, 7}}},
        {"sorted",
         {{'uni1', 0, 0x2, {false, true}}, {'uni2', 0, 0, {false}},
          {'uni3', 0, 0x2, {false, false, true, true}}},
         game_mode_single_player,
         {{'uni3', true, 2, 0, 4, 7}, {'uni1', true, 1, 0, 2, 7}, {'uni2', false, 1, 1, 1, 14}}},
        {"another game type's markers",
         {{'uni1', 0, 0x2, {false}, 1 << 4}, {'uni2', 0, 0x2, {false}, 1 << 3}},
         game_mode_network,
         {{'uni2', true, 1, 0, 1, 14}, {'uni1', false, 0, 0, 0, 7}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        current_game_data->game_mode = test.game_mode;
        // Bit 3 of an entry's mask admits this game type. In the last case the entry with 1 << 4
        // is therefore listed with zero counts and as not tradeable, behind the one with 1 << 3.
        current_game_data->game_type = 3;
        lay_out(test.layout);
        int16_t                 shown = -1;
        unit_trading_entry*     entries = build_unit_trading_entries(0, &shown);
        std::vector<entry_view> built;
        for (int16_t index = 0; index < shown; ++index) {
            const unit_trading_entry& entry = entries[index];
            built.push_back({get_unit_definition(entry.unit_definition)->tag_id,
                             (entry.flags & unit_trading_tradeable) != 0, entry.base_count,
                             entry.minimum, entry.maximum, entry.cost});
        }
        // The caller owns the returned block; the values were copied out above, so it can be
        // released before the comparison.
        free_block(entries);
        EXPECT_TRUE(built == test.entries) << built.size() << " entries";
    }
}

// Offers 17 unit types, one more than the builder keeps, and reads both counts: 16 built, of which
// 8 are shown.
TEST_F(Trading, SixteenTypesAreBuiltAndEightShown)
{
    std::vector<palette_layout> layout;
    for (int index = 0; index < 17; ++index) {
        // The last two characters are raised as decimal digits, the lower one by 1 and the higher
        // one by 256, since each character fills a byte. Index 16 gives 'ut16'.
        const tag unit = 'ut00' + (index / 10) * 256 + index % 10;
        add_unit(unit, 'mel1', colours);
        layout.push_back({unit, 0, 0x2, {false}});
    }
    lay_out(layout);
    int16_t             shown = 0, built = 0;
    unit_trading_entry* entries = build_unit_trading_entries(0, &shown, &built);
    EXPECT_EQ(shown, 8);
    EXPECT_EQ(built, 16);
    free_block(entries);
}

// Applies a captain's choice and counts the units afterwards. A valid choice is carried out and
// points left over buy further units; a refused one leaves the team exactly as it was, and the
// other team must not change in any case.
TEST_F(Trading, AChoiceRemakesTheTeamsUnitsOrChangesNothing)
{
    // Sorted: 'uni2' (cost 14, 2 in play) then 'uni1' (cost 7, 2 in play of
    // 3): a budget of 42.
    const std::vector<palette_layout> layout = {{'uni1', 0, 0x2, {false, false, true}},
                                                {'uni2', 0, 0x2, {false, false}},
                                                {'uni1', 1, 0x2, {false}}};
    const std::vector<std::string> before = {"uni1 2", "uni2 2"};
    const struct
    {
        const char*                 name;
        // One count per entry in sorted order, so {1, 3} is one 'uni2' and three 'uni1' for 14 +
        // 21 = 35. {0, 3} costs 21 and the 21 left buy one 'uni2'; {2, 3} would cost 49, above the
        // 42 available.
        std::vector<int16_t>        values;
        uint32_t                    game_flags;
        int16_t                     end_state;
        // In a timed game the choice is still accepted 449 ticks after the start and refused at
        // 450.
        int32_t                     ticks_past_start;
        std::vector<std::string>    units;
    } cases[] = {
        {"as chosen", {1, 3}, game_flag_units_traded, end_state_planning, 0, {"uni1 3", "uni2 1"}},
        {"points left are spent", {0, 3}, game_flag_units_traded, end_state_planning, 0,
         {"uni1 3", "uni2 1"}},
        {"449 ticks into a timed game", {1, 3}, game_flag_units_traded, end_state_timed, 449,
         {"uni1 3", "uni2 1"}},
        {"450 ticks into a timed game", {1, 3}, game_flag_units_traded, end_state_timed, 450, before},
        {"no trading in the game", {1, 3}, 0, end_state_planning, 0, before},
        {"not planning", {1, 3}, game_flag_units_traded, end_state_no_time_limit, 0, before},
        {"fewer values than shown", {1}, game_flag_units_traded, end_state_planning, 0, before},
        {"16 values", std::vector<int16_t>(16, 1), game_flag_units_traded, end_state_planning, 0,
         before},
        {"below the minimum", {-1, 3}, game_flag_units_traded, end_state_planning, 0, before},
        {"above the maximum", {1, 32767}, game_flag_units_traded, end_state_planning, 0, before},
        {"more than the budget", {2, 3}, game_flag_units_traded, end_state_planning, 0, before},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Units of the previous case must go before the new layout is placed, or they would be
        // counted with the new ones and the check of the starting team would fail.
        for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
            if (get_monster(unit))
                delete_monster(unit, 0);
        lay_out(layout);
        place_all();
        ASSERT_EQ(team_units(0), before);
        current_game_data->game_flags = test.game_flags;
        current_game_data->end_state = test.end_state;
        current_game_data->time_limit = 9000;
        // The countdown runs down from the time limit, so 450 ticks past the start means 9000 -
        // 450 = 8550 left.
        current_game_data->countdown = 9000 - test.ticks_past_start;
        apply_unit_trading(0, static_cast<int16_t>(test.values.size()), test.values.data());
        EXPECT_EQ(team_units(0), test.units);
        EXPECT_EQ(team_units(1), std::vector<std::string>{"uni1 1"});
    }
}

} // namespace
