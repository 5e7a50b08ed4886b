// Markers: identifiers, placement type by type through the types' procedures
// (stand-ins here, watched), lookups and iterators, conversion and sorting.
#include "base/stand_ins.h"
#include "sound/sound_sources.h"
#include "world/markers.h"

#include "mesh_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a marker with everything zeroed except its arguments and created_index. An identifier
// left at 0 counts as unassigned, and reset_markers gives it a number if its type is in range; any
// other value, such as 1000, is kept.
marker_data make_marker(int16_t type, int16_t palette_index, int16_t identifier = 0)
{
    marker_data marker = {};
    marker.type = type;
    marker.palette_index = palette_index;
    marker.identifier = identifier;
    // 55 is neither a cleared value nor one that a test expects from a create, so a marker still
    // holding it was never touched by placement, while -1 shows that placement reached it and
    // cleared the field.
    marker.created_index = 55;
    return marker;
}

marker_palette_entry make_entry(int16_t type, tag definition = NONE_TAG)
{
    marker_palette_entry entry = {};
    entry.type = type;
    entry.definition = definition;
    // The two 9s are deliberately stale, so a test can see reset_markers turn them into 0 and -1;
    // zeroed fields would hide a missing reset of count.
    entry.count = 9;
    entry.definition_index = 9;
    return entry;
}

int32_t progress_steps = 0;

void count_step()
{
    progress_steps++;
}

class Markers : public testing::Test
{
  protected:
    void SetUp() override
    {
        tag_tests::start_errors_once();
        initialize_markers(count_step);
        // Zeroed after initialize_markers, which receives the callback, so a step reported during
        // initialisation cannot leak into the count a test checks.
        progress_steps = 0;
    }
    void TearDown() override
    {
        // The vectors given to use() belong to the test body and are already destroyed here, so
        // the marker code must let go of their pointers before the next test starts.
        set_marker_list(nullptr, 0, nullptr, 0);
        set_stand_in_observer_for_testing(nullptr);
        clear_error();
    }
    // The lists are used in place, not copied: lookups return addresses inside these vectors and
    // placement writes into them. A test must therefore not add or remove elements after this
    // call.
    void use(std::vector<marker_palette_entry>& palette, std::vector<marker_data>& markers)
    {
        set_marker_list(palette.data(), static_cast<int32_t>(palette.size()), markers.data(),
                        static_cast<int32_t>(markers.size()));
    }
};

TEST_F(Markers, IdentifiersAreCountedFromAThousandPerType)
{
    std::vector<marker_palette_entry> palette = {make_entry(3), make_entry(1)};
    std::vector<marker_data>          markers = {make_marker(3, 0), make_marker(1, 0),
                                                 make_marker(3, 0), make_marker(3, 0),
                                                 make_marker(1, 0), make_marker(9, 0, 1000),
                                                 make_marker(9, 0), make_marker(40, 0)};
    use(palette, markers);
    reset_markers();
    // Each type has its own counter. Type 3 at indexes 0, 2 and 3 gets 1000, 1001 and 1002, while
    // type 1 at 1 and 4 gets 1000 and 1001. The preset 1000 at index 5 does not advance type 9's
    // counter, so index 6 also gets 1000. Type 40 is out of range and keeps 0.
    const int16_t expected[] = {1000, 1000, 1001, 1002, 1001, 1000, 1000, 0};
    for (size_t i = 0; i < markers.size(); i++)
        EXPECT_EQ(markers[i].identifier, expected[i]) << i;
    EXPECT_EQ(palette[0].count, 0);
    EXPECT_EQ(palette[1].definition_index, -1);
}

// Filled by record_call while it is installed as the observer. It outlives a single test, so a
// test clears it before installing the observer.
std::vector<std::string> calls;

void record_call(const char* module, const char* function)
{
    calls.push_back(std::string(module) + " " + function);
}

TEST_F(Markers, PlacementResolvesThenCreatesTypeByTypeInOrder)
{
    std::vector<marker_palette_entry> palette = {make_entry(11), make_entry(3), make_entry(1),
                                                 make_entry(0),  make_entry(10), make_entry(6),
                                                 make_entry(9),  make_entry(3)};
    std::vector<marker_data> markers = {make_marker(11, 0), make_marker(3, 1), make_marker(1, 0),
                                        make_marker(0, 0),  make_marker(3, 0), make_marker(9, 0),
                                        make_marker(6, 0),  make_marker(10, 0), make_marker(2, 0),
                                        make_marker(-4, 0)};
    use(palette, markers);
    calls.clear();
    set_stand_in_observer_for_testing(record_call);
    place_markers_for_new_map();
    set_stand_in_observer_for_testing(nullptr);
    // Every type's procedures are real: none stands in any more.
    EXPECT_EQ(calls, std::vector<std::string>{});
    EXPECT_EQ(progress_steps, 32);
    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ(markers[i].created_index, -1) << i; // cleared before each create
    EXPECT_EQ(markers[9].created_index, 55);          // a type out of range is left alone
}

// Same 32 steps as with ten markers in the list, so the number of progress steps does not depend
// on what is being placed.
TEST_F(Markers, PlacementWithoutMarkersStillStepsThirtyTwoTimes)
{
    set_marker_list(nullptr, 0, nullptr, 0);
    place_markers_for_new_map();
    EXPECT_EQ(progress_steps, 32);
}

TEST_F(Markers, AMarkerNamingNoPaletteEntryOfItsTypeIsNotCreated)
{
    // A marker's palette_index counts only entries of its own type. Type 3 has two here, at list
    // positions 0 and 2, so index 1 means position 2 and index 9 names nothing.
    std::vector<marker_palette_entry> palette = {make_entry(3), make_entry(1), make_entry(3)};
    std::vector<marker_data>          markers = {make_marker(3, 9, 1234), make_marker(3, 1)};
    use(palette, markers);
    calls.clear();
    set_stand_in_observer_for_testing(record_call);
    testing::internal::CaptureStderr();
    place_markers_for_new_map();
    // Ends the capture begun before placement; GoogleTest allows only one stderr capture at a
    // time, so the two calls must stay paired.
    std::string warnings = testing::internal::GetCapturedStderr();
    set_stand_in_observer_for_testing(nullptr);
    EXPECT_EQ(markers[0].created_index, -1);
    EXPECT_NE(warnings.find("### Unit marker #1234 names palette entry #9"), std::string::npos)
        << warnings;
}

TEST_F(Markers, LookupsAndIteratorsGoInListOrder)
{
    std::vector<marker_palette_entry> palette = {make_entry(3, 'aaaa'), make_entry(1, 'bbbb'),
                                                 make_entry(3, 'cccc'), make_entry(3, 'aaaa')};
    std::vector<marker_data> markers = {make_marker(1, 0, 7), make_marker(3, 1, 7),
                                        make_marker(3, 0, 8), make_marker(3, 1, 9)};
    markers[1].created_index = 4;
    markers[3].created_index = 4;
    use(palette, markers);
    // Type -1 matches any type, so the first marker with identifier 7 wins, which is the type 1
    // marker. Asking for type 3 skips it and finds markers[1], as identifiers are unique only
    // within a type.
    EXPECT_EQ(find_marker(-1, 7), &markers[0]);
    EXPECT_EQ(find_marker(3, 7), &markers[1]);
    EXPECT_EQ(find_marker(3, 10), nullptr);
    EXPECT_EQ(find_marker_by_instance(-1, 4), &markers[1]);
    // The only type 1 marker still has created_index 55, so the type filter rules out both markers
    // that hold 4.
    EXPECT_EQ(find_marker_by_instance(1, 4), nullptr);

    marker_iterator iterator;
    // Asks for type 3 markers using palette index 1. That passes over markers[2], which has the
    // right type but palette index 0.
    begin_marker_iteration(&iterator, 3, 1, -1);
    EXPECT_EQ(next_marker(&iterator), &markers[1]);
    EXPECT_EQ(next_marker(&iterator), &markers[3]);
    EXPECT_EQ(next_marker(&iterator), nullptr);
    // An exhausted iterator stays exhausted; asking again neither restarts nor runs past the list.
    EXPECT_EQ(next_marker(&iterator), nullptr);

    // The palette iterator counts the entries of its type it has passed.
    marker_palette_iterator entries;
    begin_marker_palette_iteration(&entries, 3, 'aaaa');
    EXPECT_EQ(next_marker_palette_entry(&entries), &palette[0]);
    EXPECT_EQ(entries.counted, 1);
    EXPECT_EQ(next_marker_palette_entry(&entries), &palette[3]);
    // Entries of the right type count even when their tag does not match: palette[2] is 'cccc' and
    // is skipped, yet it raises the count from 1 to 3 by the time palette[3] is returned. So
    // counted minus one is the returned entry's index within its type, here 2.
    EXPECT_EQ(entries.counted, 3);
    EXPECT_EQ(next_marker_palette_entry(&entries), nullptr);

    EXPECT_EQ(get_marker_palette_entry(3, 1), &palette[2]);
    // Type 3 has three entries, so its valid indexes are 0 to 2 and 3 is the first one past the
    // end.
    EXPECT_EQ(get_marker_palette_entry(3, 3), nullptr);
    EXPECT_EQ(count_markers_of_type(3), 3);
    EXPECT_EQ(count_palette_entries_of_type(3), 3);
    EXPECT_EQ(count_palette_entries_of_type(6), 0);
}

TEST_F(Markers, TheTypeTableAnswersInRangeOnly)
{
    EXPECT_STREQ(get_marker_type_name(5), "Sound Source");
    EXPECT_STREQ(get_marker_type_name(9), "projectile");
    EXPECT_EQ(get_marker_type_group(3), static_cast<tag>('unit'));
    // NONE_TAG or a null procedure does not by itself mean a bad type: types 0 and 2 are in range
    // and simply lack a group or a resolve procedure.
    EXPECT_EQ(get_marker_type_group(0), NONE_TAG);
    EXPECT_NE(get_marker_type_resolve_procedure(1), nullptr);
    EXPECT_EQ(get_marker_type_resolve_procedure(2), nullptr);
    // -1 and 12 lie directly outside the valid types 0 to 11, and 300 lies far outside.
    for (int16_t type : {-1, 12, 300}) {
        EXPECT_EQ(get_marker_type_name(type), nullptr);
        EXPECT_EQ(get_marker_type_group(type), NONE_TAG);
        marker_data marker = make_marker(type, 0);
        EXPECT_EQ(create_marker_thing(&marker), -1);
        // Returns nothing to compare; the check is that a type outside the table is ignored
        // without a crash.
        delete_marker_thing(&marker);
    }
    marker_data observer = make_marker(0, 0);
    EXPECT_EQ(create_marker_thing(&observer), -1); // a type without a create procedure
}

// Each type occurs once, so the order among markers of equal type is not fixed by this test.
TEST_F(Markers, SortingPutsHigherTypesFirst)
{
    std::vector<marker_palette_entry> palette;
    std::vector<marker_data> markers = {make_marker(1, 0), make_marker(9, 0), make_marker(0, 0),
                                        make_marker(5, 0), make_marker(11, 0), make_marker(3, 0)};
    use(palette, markers);
    sort_markers();
    const int16_t expected[] = {11, 9, 5, 3, 1, 0};
    for (size_t i = 0; i < markers.size(); i++)
        EXPECT_EQ(markers[i].type, expected[i]);
}

// A sound-source marker and a unit marker as stored: the sound source's user
// data starts with a word in its type's codes, the unit's 16 bytes are raw.
const unsigned char stored_markers[128] = {
    0x00, 0x00, 0x00, 0x01,                         // flags
    0x00, 0x05, 0x00, 0x02, 0x03, 0xE8, 0x00, 0x01, // type 5, palette 2, id 1000, difficulty 1
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x30, // position
    0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, // velocity, height
    0x40, 0x00, 0x01, 0x00,                         // facing, elevation
    0x12, 0x34, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, // user data: a word, then raw
    0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, // raw
    0x00, 0x00, 0x00, 0x00,                         // run time
    0x00, 0x00, 0x00, 0x10,                         // flags
    0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, // type 3, palette 0, id 0, difficulty -1
    0x00, 0x00, 0x1B, 0x58, 0x00, 0x00, 0x1F, 0x40, 0x00, 0x00, 0x03, 0x84, // position
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // velocity, height
    0x80, 0x00, 0x00, 0x00,                         // facing, elevation
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, // user data: raw
    0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, // raw
    0x00, 0x00, 0x00, 0x00};                        // run time

TEST(MarkerConversion, UserDataFollowsItsTypeInBothDirections)
{
    // Two records of 64 bytes fill the 128 bytes of stored_markers, which the copy below relies
    // on.
    EXPECT_EQ(byte_swap_program_size(marker_data_byte_swap.codes), 64);
    EXPECT_EQ(byte_swap_program_size(marker_palette_entry_byte_swap.codes), 32);
    marker_data markers[2];
    std::memcpy(markers, stored_markers, sizeof markers);
    byte_swap_markers_from_file(markers, 2);
    EXPECT_EQ(markers[0].type, 5);
    EXPECT_EQ(markers[0].identifier, 1000);
    EXPECT_EQ(markers[0].position.y, 0x200);
    int16_t word;
    // Copied out because user_data is a byte array. Stored bytes 12 34 must read as 0x1234 in host
    // order, while the bytes after that word stay as stored.
    std::memcpy(&word, markers[0].user_data, 2);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(markers[0].user_data[2], 0xA0);
    EXPECT_EQ(markers[1].minimum_difficulty, -1);
    EXPECT_EQ(markers[1].facing, 0x8000);
    // The unit's bytes keep their stored order; treating them as a word, as for type 5, would
    // exchange C0 and C1 on a little-endian host.
    EXPECT_EQ(markers[1].user_data[0], 0xC0);
    EXPECT_EQ(markers[1].user_data[1], 0xC1);
    byte_swap_markers_to_file(markers, 2);
    // Comparing all 128 bytes shows that both directions choose the same codes for each type, so
    // swapped fields return to their stored form and raw bytes never move.
    EXPECT_EQ(std::memcmp(markers, stored_markers, sizeof markers), 0);
}

} // namespace

namespace {

// Sound-source markers go to the sound sources with what they read of the
// marker and its palette entry.
class SoundSourceMarkers : public mesh_tests::MeshTest
{
  protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        static bool allocated = false;
        if (!allocated)
            allocate_sound_sources();
        allocated = true;
        initialize_sound_sources_for_new_map();
    }
    void TearDown() override
    {
        set_marker_list(nullptr, 0, nullptr, 0);
        dispose_sound_sources();
        MeshTest::TearDown();
    }
};

TEST_F(SoundSourceMarkers, AreResolvedAndCreatedThroughTheSoundSources)
{
    using tag_tests::big_endian_16;
    using tag_tests::big_endian_32;
    // The pieces add up to a 64-byte definition: 4 + 2 + 2 + 2 + 2 + 24 + 2 + 26. Only 'ring' is
    // added, so the palette entry naming 'gone' cannot be resolved.
    add_tag('amso', 'ring',
            big_endian_32(0) + big_endian_16(1000) + big_endian_16(3000) + big_endian_16(150) +
                big_endian_16(150) + std::string(24, '\xFF') + big_endian_16(3072) +
                std::string(26, '\0'));
    std::vector<marker_palette_entry> palette = {make_entry(5, 'ring'), make_entry(5, 'gone')};
    std::vector<marker_data> markers = {make_marker(5, 0, 1000), make_marker(5, 1, 1001)};
    markers[0].flags = 1;
    markers[0].position = {700, 800, 90};
    set_marker_list(palette.data(), 2, markers.data(), 2);
    // Must come before placement: it takes count and definition_index from 9 to 0 and -1, so the
    // values checked below can only come from placement.
    reset_markers();
    place_markers_for_new_map();
    clear_error(); // the missing 'gone'
    EXPECT_NE(palette[0].definition_index, -1);
    EXPECT_EQ(palette[1].definition_index, -1);
    EXPECT_NE(markers[0].created_index, -1);
    EXPECT_EQ(palette[0].count, 1);
    EXPECT_EQ(markers[1].created_index, -1); // no ambient sound, no source
    world_point3d location;
    // The source is looked up by the marker's identifier, 1000, which reset_markers kept because
    // it was already set.
    get_sound_source_location(1000, &location);
    EXPECT_EQ(location.x, 700);
    EXPECT_EQ(location.z, 90);
}

} // namespace
