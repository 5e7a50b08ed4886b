/*
 * Checks how a collection reference tag turns into shading tables on the collection it names.
 * Loading a reference adds one table for each of its permutations, while instantiating it draws
 * one permutation at random into a separate one-permutation copy. The fixture puts the 'smal'
 * collection in place first; a test then adds its own reference tags and loads them by name.
 * Recolouring is judged by a single pixel, colour 1, because hue change 0 covers it. The random
 * seed and the map tint are global, so they must be set before the call that reads them.
 */
#include "shapes_fixture.h"

#include "base/world_math.h"

#include <gmock/gmock.h>

#include <array>
#include <cstring>

namespace shapes_tests {
namespace {

using testing::HasSubstr;

// Permutation i recolours hue change 0 to colour i of these.
const rgb_color permutation_colors[3] = {{0xFFFF, 0, 0, 0}, {0, 0xFFFF, 0, 0}, {0, 0, 0xFFFF, 0}};

// Hue changes 1 to 7 are given black in each permutation. The colours repeat after three, so a
// count of 5 yields red, green, blue, red, green.
std::vector<std::array<rgb_color, 8>> permutations(size_t count)
{
    std::vector<std::array<rgb_color, 8>> list(count);
    for (size_t index = 0; index < count; index++) {
        list[index].fill({0, 0, 0, 0});
        list[index][0] = permutation_colors[index % 3];
    }
    return list;
}

class CollectionReferences : public ShapesTest
{
  protected:
    void SetUp() override
    {
        ShapesTest::SetUp();
        add_tag('.256', 'smal', hand_written_collection(), 4);
    }

    // Only registers the tag; the collection is not touched until a test loads the reference.
    // Tables are therefore numbered in the order of loading, not of adding.
    static void add_reference(tag tag_id, size_t count, int16_t tint_amount = 0,
                              rgb_color tint = {0, 0, 0, 0}, tag collection = 'smal')
    {
        std::vector<uint8_t> bytes =
            write_collection_reference(collection, permutations(count), tint_amount, tint);
        add_tag('core', tag_id, std::string(bytes.begin(), bytes.end()), 1);
    }

    // Level 4 of a five-level table: the palette's pixel of colour 1.
    static uint32_t table_color(int16_t collection, int16_t table)
    {
        return static_cast<const uint32_t*>(get_shading_table(collection, table, 4))[1];
    }

    // How many global random numbers were drawn between two seeds.
    static int draws_between(uint32_t before, uint32_t after)
    {
        // Replays the generator from the first seed until it reaches the second, then puts the
        // caller's seed back so that measuring disturbs nothing. Equal seeds give 0. The cap of 8
        // ends the loop when the second seed is not met, so a result of 8 may mean "not found".
        uint32_t saved = get_random_seed();
        set_random_seed(before);
        int draws = 0;
        while (get_random_seed() != after && draws < 8) {
            global_random();
            draws++;
        }
        set_random_seed(saved);
        return draws;
    }
};

TEST_F(CollectionReferences, TheWriterLaysAReferenceOut)
{
    const rgb_color      tint = {1, 2, 3, color_flag_map_tint};
    std::vector<uint8_t> bytes = write_collection_reference('smal', permutations(2), 7, tint);
    // A permutation takes 8 colours of 8 bytes, 64 in all, so permutation 1 starts at 8 + 64 = 72.
    // The tint sits at 8 + 5 × 64 = 328 even with two permutations, since room for five is always
    // laid out.
    fixture_bytes        expected(384);
    expected.put_text(0, "smal");        // collection
    expected.put_16(4, 2);               // two permutations
    expected.put_16(6, 7);               // tint amount
    expected.put_16(8, 0xFFFF);          // permutation 0, colour 0: red
    expected.put_16(8 + 64 + 2, 0xFFFF); // permutation 1, colour 0: green
    expected.put_16(328, 1);             // tint colour
    expected.put_16(330, 2);
    expected.put_16(332, 3);
    expected.put_16(334, 2); // its flags: the map's tint
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected.bytes);
}

TEST_F(CollectionReferences, EachPermutationAddsATable)
{
    add_reference('thre', 3);
    int16_t slot = load_collection_reference('thre');
    ASSERT_NE(slot, -1) << collected_errors();
    const collection_reference_definition* reference = get_collection_reference(slot);
    int16_t                                collection = load_collection('smal');
    EXPECT_EQ(reference->collection_index, collection);
    EXPECT_EQ(reference->permutation_count, 3);
    EXPECT_EQ(get_shading_table_count(collection), 3);
    // The collection had no tables before this load, so permutation and table numbers coincide.
    for (int16_t index = 0; index < 3; index++) {
        EXPECT_EQ(reference->shading_tables[index], index);
        EXPECT_EQ(find_collection_reference_permutation(slot, index), index);
    }
    EXPECT_EQ(table_color(collection, 1), 0x00FF00u);
    EXPECT_EQ(table_color(collection, 2), 0x0000FFu);
    // A lookup without a match, or with no reference at all, falls back to permutation 0 instead
    // of reporting -1.
    EXPECT_EQ(find_collection_reference_permutation(slot, 40), 0);
    EXPECT_EQ(find_collection_reference_permutation(-1, 1), 0);
}

TEST_F(CollectionReferences, AMapTintFlagTakesTheMapsTint)
{
    const rgb_color map_tint = {0x8000, 0x4000, 0xFFFF, 0};
    // Must come before the loads below, which build the tables from the tint in force. The 'flag'
    // reference is written with amount 0 and a black tint, so both the 96 and the colour have to
    // come from the map.
    set_collection_tint(&map_tint, 96);
    add_reference('flag', 1, 0, {0, 0, 0, color_flag_map_tint});
    add_reference('expl', 1, 96, map_tint);
    add_reference('none', 1);
    int16_t collection = load_collection('smal');
    int16_t tables[3];
    int16_t index = 0;
    for (tag tag_id : {'flag', 'expl', 'none'}) {
        int16_t slot = load_collection_reference(tag_id);
        ASSERT_NE(slot, -1);
        tables[index++] = get_collection_reference(slot)->shading_tables[0];
    }
    // Level -1 addresses the start of the whole table: 5 levels of 256 four-byte pixels, 5 × 1024
    // bytes.
    EXPECT_EQ(std::memcmp(get_shading_table(collection, tables[0], -1),
                          get_shading_table(collection, tables[1], -1), 5 * 1024),
              0);
    // The untinted table guards against both tints being ignored, which would also make the first
    // two tables equal.
    EXPECT_NE(table_color(collection, tables[0]), table_color(collection, tables[2]));
}

TEST_F(CollectionReferences, PermutationCountsOutsideOneToFiveAreRefused)
{
    for (size_t count : {size_t{0}, size_t{6}}) {
        SCOPED_TRACE(count);
        tag                  tag_id = count ? 'six_' : 'zero';
        std::vector<uint8_t> bytes = write_collection_reference('smal', permutations(5), 0, {});
        // The count is a big-endian 16-bit field at offset 4, so byte 5 is its low half. The rest
        // stays a valid five-permutation reference, leaving the count as the one thing wrong.
        bytes[5] = static_cast<uint8_t>(count);
        add_tag('core', tag_id, std::string(bytes.begin(), bytes.end()), 1);
        clear_error();
        EXPECT_EQ(load_collection_reference(tag_id), -1);
        EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
        EXPECT_THAT(collected_errors(),
                    HasSubstr(count ? "collection reference six_ has too many permutations"
                                    : "collection reference zero has no permutations."));
    }
}

TEST_F(CollectionReferences, InstantiatingDrawsOnePermutationFromTheGlobalStream)
{
    add_reference('thre', 3);
    // The primary colour is left unchanged, so the drawn permutation's own
    // target recolours hue change 0.
    const rgb_color primary = {0, 0, 0, color_flag_unchanged}, secondary = {0, 0, 0, 0};
    int16_t         original = load_collection_reference('thre');
    ASSERT_NE(original, -1);
    int16_t collection = get_collection_reference(original)->collection_index;
    for (uint32_t seed : {1u, 2u, 3u, 0x12345u}) {
        SCOPED_TRACE(seed);
        set_random_seed(seed);
        // Predicts the choice by making the same draw first; seeding again then lets the call
        // start from the identical state.
        int expected = global_random() % 3;
        set_random_seed(seed);
        int16_t copy = instantiate_collection_reference('thre', &primary, &secondary, false);
        ASSERT_NE(copy, -1);
        EXPECT_EQ(draws_between(seed, get_random_seed()), 1);
        EXPECT_NE(copy, original);
        const collection_reference_definition* made = get_collection_reference(copy);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->permutation_count, 1);
        const uint32_t colors[3] = {0xFF0000, 0x00FF00, 0x0000FF};
        EXPECT_EQ(table_color(collection, made->shading_tables[0]), colors[expected]);
        // The original stays the tag's definition.
        EXPECT_EQ(load_collection_reference('thre'), original);
        EXPECT_EQ(get_collection_reference(original)->permutation_count, 3);
    }

    // A missing colour: no copy and no draw.
    set_random_seed(7);
    EXPECT_EQ(instantiate_collection_reference('thre', nullptr, &secondary, false), -1);
    EXPECT_EQ(instantiate_collection_reference('thre', &primary, nullptr, false), -1);
    EXPECT_EQ(get_random_seed(), 7u);
}

TEST_F(CollectionReferences, AReferenceToACorruptCollectionIsNeverReady)
{
    std::string broken = hand_written_collection();
    broken.replace(320, 4, tag_tests::big_endian_32(300)); // a 300-colour table
    add_tag('.256', 'brok', broken, 4);
    add_reference('core', 2, 0, {}, 'brok');
    // The slot exists although its postprocess failed, so a valid index alone does not mean the
    // definition can be used; load_collection_reference turns this state into -1.
    int16_t slot = get_definition_index(get_collection_reference_group(), 'core');
    ASSERT_NE(slot, -1); // handed back, failed
    EXPECT_FALSE(is_definition_ready(get_collection_reference_group(), slot));
    EXPECT_EQ(load_collection_reference('core'), -1);
    // With the earlier errors cleared, a second attempt at the postprocess would show up as a new
    // pending error.
    clear_error();
    set_random_seed(9);
    const rgb_color color = {};
    EXPECT_EQ(instantiate_collection_reference('core', &color, &color, false), -1);
    EXPECT_EQ(get_random_seed(), 9u);
    // The postprocess does not run again.
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();
}

} // namespace
} // namespace shapes_tests
