/*
 * Checks which map texels count as covered by media, and how stamped decals change a landscape's
 * colour and light bitmaps around them. A test writes its landscape and decal as tags through the
 * fixture's loaders, hands a region and the landscape's index to build_media_coverage, then
 * queries points or stamps decals and reads texels back through ground and light. The build comes
 * before any stamping, since a decal request names no landscape. Messages posted during a test
 * gather in one vector shared by the whole file.
 */
#include "shapes_fixture.h"

#include "base/world_math.h"
#include "shapes/bitmaps.h"
#include "shapes/media_coverage.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace shapes_tests {
namespace {

using testing::HasSubstr;

// A map of 64 × 32 cells: 512 × 256 texels, two landscape tiles side by side.
constexpr int16_t map_width = 64;
constexpr int16_t map_height = 32;
constexpr int32_t texel_rows = 256;

// The message procedure is a plain function with no context argument, so its record lives at
// namespace scope. SetUp empties it, or a count of messages would depend on the tests run before.
std::vector<std::string> posted_messages;

void record_message(const char* text)
{
    posted_messages.push_back(text);
}

// Every row holds only its terminator but row 0, which toggles at 10 and 20.
std::vector<uint16_t> region_with_one_pool()
{
    // 512 is the map's width in texels and ends a row. With the 255 bare terminators added below,
    // the region has 3 + 255 = 258 entries for 256 rows.
    std::vector<uint16_t> region = {10, 20, 512};
    for (int32_t row = 1; row < texel_rows; row++)
        region.push_back(512);
    return region;
}

class MediaCoverage : public ShapesTest
{
  protected:
    void SetUp() override
    {
        ShapesTest::SetUp();
        posted_messages.clear();
        set_shapes_message_procedure(record_message);
    }

    void TearDown() override
    {
        set_shapes_message_procedure(nullptr);
        ShapesTest::TearDown();
    }

    // A landscape collection of `tiles` tiles: colour texels 10, light 200.
    // Palette: 1 green, 2 red. Its blend table puts the decal's colour on
    // the ground.
    static int16_t load_landscape(int tiles)
    {
        written_collection landscape;
        landscape.flags = collection_flag_landscape;
        landscape.colors = {{0, 0, 0, 0}, {0, 0xFFFF, 0, 0}, {0xFFFF, 0, 0, 0}};
        // Each tile adds its colour bitmap and then its light bitmap, so tile t owns bitmaps 2t
        // and 2t + 1. ground and light rely on this order.
        for (int tile = 0; tile < tiles; tile++)
            for (uint32_t value : {10u, 200u})
                landscape.bitmaps.push_back(
                    {"tile", 256, 256, 4, 0, false, std::vector<uint32_t>(65536, value)});
        landscape.blend_table.resize(65536);
        // The result is the low byte of the index, which holds the decal's colour; the ground's is
        // in the high byte. Decal 2 over ground 10 is entry 0x0A02 and gives 2.
        for (int32_t entry = 0; entry < 65536; entry++)
            landscape.blend_table[static_cast<size_t>(entry)] = static_cast<uint8_t>(entry & 0xff);
        // The tag depends on the tile count, so one test can load both landscapes side by side.
        add_collection(tiles == 2 ? 'land' : 'lan1', landscape);
        return load_collection(tiles == 2 ? 'land' : 'lan1');
    }

    // A decal of width × 2: colour pixels `color` (1 red, 2 green in its
    // palette), shadow 55; its shadow bitmap shadow_width wide.
    static int16_t load_decal(int16_t width, int16_t shadow_width,
                              std::vector<uint32_t> colors = {})
    {
        written_collection decal;
        decal.colors = {{0, 0, 0, 0}, {0xFFFF, 0, 0, 0}, {0, 0xFFFF, 0, 0}};
        if (colors.empty())
            colors.assign(static_cast<size_t>(2 * width), 1);
        decal.bitmaps = {{"color", width, 2, 4, 0, false, colors},
                         {"shadow", shadow_width, 2, 4, 0, false,
                          std::vector<uint32_t>(static_cast<size_t>(2 * shadow_width), 55)}};
        decal.instances = {{0, 0, 0, 0, 0, 0}};
        // The last field picks bitmap 1, the shadow. The sequence's only frame names shadow map 0
        // and instance 0, which is how one request reaches both bitmaps.
        decal.shadow_maps = {{0, 0, 0, 1}};
        decal.sequences = {
            {"mark", 0, 0x10000, 1, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {{0, {0}}}}};
        add_collection('decl', decal);
        return load_collection('decl');
    }

    // Takes x in texels of the whole map: x = 511 is column 255 of tile 1, whose colour is bitmap
    // 2. y needs no split because the map is one tile high, so it must stay within 0 to 255.
    static uint8_t ground(int16_t landscape, int32_t x, int32_t y)
    {
        return bitmap_row_address(
            get_collection_bitmap(landscape, static_cast<int16_t>(2 * (x >> 8))), y)[x & 255];
    }

    static uint8_t light(int16_t landscape, int32_t x, int32_t y)
    {
        return bitmap_row_address(
            get_collection_bitmap(landscape, static_cast<int16_t>(2 * (x >> 8) + 1)), y)[x & 255];
    }
};

TEST_F(MediaCoverage, AMeshWithoutARegionCoversNothing)
{
    ASSERT_TRUE(build_media_coverage(nullptr, 0, false, map_width, map_height, -1));
    for (int32_t column : {0, 10, 15, 511})
        EXPECT_FALSE(point_under_media(column, 0)) << column;
    // Queries must still answer after disposal, with nothing covered.
    dispose_media_coverage();
    EXPECT_FALSE(point_under_media(15, 0));
}

TEST_F(MediaCoverage, ARowTogglesCoverageAtItsEntries)
{
    std::vector<uint16_t> region = region_with_one_pool();
    ASSERT_TRUE(build_media_coverage(region.data(), static_cast<int32_t>(region.size()), true,
                                     map_width, map_height, -1));
    // An entry takes effect behind its own column: 10 is still dry and 20 still covered, so the
    // pool spans 11 to 20. Points outside the map on any side are uncovered.
    const struct
    {
        int32_t column, row;
        bool    covered;
    } cases[] = {{9, 0, false},   {10, 0, false},  {11, 0, true},   {20, 0, true},
                 {21, 0, false},  {15, 1, false},  {15, -1, false}, {-3, 0, false},
                 {512, 0, false}, {15, 256, false}};
    for (const auto& test : cases)
        EXPECT_EQ(point_under_media(test.column, test.row), test.covered)
            << test.column << ", " << test.row;
}

TEST_F(MediaCoverage, ABrokenRegionIsReplacedByTheDefaultOne)
{
    // The three faults are a row without its terminator, entries that fall from 10 to 5, and two
    // finished rows where 256 are needed.
    std::vector<uint16_t> unended = {10, 20};
    std::vector<uint16_t> falling = region_with_one_pool();
    falling[1] = 5;
    std::vector<uint16_t> short_of_rows = {10, 20, 512, 512};
    for (const std::vector<uint16_t>* region : {&unended, &falling, &short_of_rows}) {
        // Without this, the error left by the previous region would satisfy the check for the next
        // one.
        clear_error();
        EXPECT_FALSE(build_media_coverage(region->data(), static_cast<int32_t>(region->size()),
                                          true, map_width, map_height, -1));
        EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
        EXPECT_THAT(collected_errors(), HasSubstr("media coverage region is corrupted."));
        // The build reports failure yet leaves a usable region that covers nothing, even at
        // columns the broken one would have toggled.
        EXPECT_FALSE(point_under_media(15, 0));
        EXPECT_FALSE(point_under_media(5, 255));
    }
}

TEST_F(MediaCoverage, ADecalDarkensAndColoursTheGroundButSparesMedia)
{
    int16_t landscape = load_landscape(2);
    int16_t decal = load_decal(16, 16);
    ASSERT_NE(landscape, -1) << collected_errors();
    ASSERT_NE(decal, -1) << collected_errors();
    std::vector<uint16_t> region = region_with_one_pool();
    ASSERT_TRUE(build_media_coverage(region.data(), static_cast<int32_t>(region.size()), true,
                                     map_width, map_height, landscape));
    EXPECT_EQ(get_landscape_blend_table(), get_collection_blend_table(landscape));
    EXPECT_NE(get_landscape_shading_table(), nullptr);
    // Cleared after the build, so that the flag seen below can only come from the stamp.
    set_landscape_textures_changed(false);

    uint32_t            seed = get_random_seed();
    const decal_request request = {decal, 0, 0, 8, 0};
    stamp_map_decal(&request);
    EXPECT_EQ(get_random_seed(), seed); // the mirroring draws come from the local stream
    EXPECT_TRUE(landscape_textures_changed());
    // Decal colour 1 (red) is the landscape's colour 2; light (255 − 55) × 200 >> 8.
    for (int32_t x = 6; x < 26; x++) {
        bool stamped = x >= 8 && x < 24;
        // Stamping spares texels 10 to 19, the entries taken as a half-open span, while
        // point_under_media answers for 11 to 20. Row 1 has no pool and takes the whole decal.
        bool spared = x >= 10 && x < 20;
        SCOPED_TRACE(x);
        EXPECT_EQ(ground(landscape, x, 0), stamped && !spared ? 2 : 10);
        EXPECT_EQ(light(landscape, x, 0), stamped && !spared ? 156 : 200);
        EXPECT_EQ(ground(landscape, x, 1), stamped ? 2 : 10);
    }
    EXPECT_EQ(ground(landscape, 8, 2), 10);
    // The colour bitmap was remapped once: stamping again keeps its colours.
    const bitmap_data* color = get_collection_bitmap(decal, 0);
    EXPECT_TRUE(color->flags & bitmap_flag_remapped);
    EXPECT_EQ(bitmap_first_row(color)[0], 2);
    stamp_map_decal(&request);
    // A second remap would read the 2 as the decal's green and turn it into the landscape's colour
    // 1.
    EXPECT_EQ(bitmap_first_row(color)[0], 2);
    // Light multiplies with each stamp: 200 becomes 156, then 200 × 156 >> 8 = 121.
    EXPECT_EQ(light(landscape, 8, 1), (200 * 156) >> 8);
}

TEST_F(MediaCoverage, ADecalIsMirroredOneOfFourWays)
{
    int16_t landscape = load_landscape(2);
    // Colours 1 2 1 1 / 1 1 1 1: the 2 sits at one corner-adjacent place.
    int16_t decal = load_decal(4, 4, {1, 2, 1, 1, 1, 1, 1, 1});
    ASSERT_NE(decal, -1);
    ASSERT_TRUE(build_media_coverage(nullptr, 0, false, map_width, map_height, landscape));
    for (int attempt = 0; attempt < 4; attempt++) {
        // Steps of 8 keep the 4-texel decals apart, so each attempt is read from untouched ground.
        const decal_request request = {decal, 0, 0, static_cast<int16_t>(40 + 8 * attempt), 40};
        stamp_map_decal(&request);
        int32_t left = 40 + 8 * attempt;
        // Remapped: decal colour 2 (green) is landscape colour 1.
        int found = 0;
        // The 2 starts at (1, 0); mirroring across, down or both moves it to (2, 0), (1, 1) or (2,
        // 1). Exactly one place may hold it, whichever way was drawn.
        for (const auto& [dx, dy] :
             {std::pair{1, 0}, std::pair{2, 0}, std::pair{1, 1}, std::pair{2, 1}})
            found += ground(landscape, left + dx, 40 + dy) == 1;
        EXPECT_EQ(found, 1);
    }
}

TEST_F(MediaCoverage, DecalsAreClippedToTheTilesThatExist)
{
    int16_t landscape = load_landscape(2);
    int16_t decal = load_decal(16, 16);
    ASSERT_TRUE(build_media_coverage(nullptr, 0, false, map_width, map_height, landscape));
    // The first would span columns 500 to 515 and loses those from 512 on, the second keeps only
    // row 255 of its two, and the third starts at -4 and keeps columns 0 to 11.
    for (const decal_request& request :
         {decal_request{decal, 0, 0, 500, 10}, decal_request{decal, 0, 0, 500, 255},
          decal_request{decal, 0, 0, -4, 20}}) {
        stamp_map_decal(&request);
    }
    EXPECT_EQ(ground(landscape, 511, 11), 2);
    EXPECT_EQ(ground(landscape, 499, 11), 10);
    EXPECT_EQ(ground(landscape, 511, 255), 2);
    EXPECT_EQ(ground(landscape, 0, 21), 2);
    EXPECT_EQ(ground(landscape, 11, 21), 2);
    EXPECT_EQ(ground(landscape, 12, 21), 10);

    // A landscape collection with one tile for a map of two: the second is
    // skipped.
    dispose_media_coverage();
    int16_t small = load_landscape(1);
    ASSERT_NE(small, -1);
    ASSERT_TRUE(build_media_coverage(nullptr, 0, false, map_width, map_height, small));
    // Columns 250 to 255 fall on the only tile; 256 to 265 would need bitmaps 2 and 3, which this
    // collection lacks.
    const decal_request across = {decal, 0, 0, 250, 30};
    stamp_map_decal(&across);
    EXPECT_EQ(ground(small, 255, 30), 2);
    EXPECT_EQ(get_collection_bitmap_count(small), 2);
}

TEST_F(MediaCoverage, MismatchedDecalBitmapsArePostedAndSkipped)
{
    int16_t landscape = load_landscape(2);
    int16_t decal = load_decal(16, 8);
    ASSERT_TRUE(build_media_coverage(nullptr, 0, false, map_width, map_height, landscape));
    set_landscape_textures_changed(false);
    const decal_request request = {decal, 0, 0, 8, 8};
    stamp_map_decal(&request);
    ASSERT_EQ(posted_messages.size(), 1u);
    EXPECT_EQ(posted_messages[0], "### decl:mark color(#16x#2) != shadow(#8x#2)");
    EXPECT_EQ(ground(landscape, 8, 8), 10);
    EXPECT_FALSE(landscape_textures_changed());
    // The sizes are compared before anything is altered, so a rejected decal keeps its own colour
    // indices.
    EXPECT_FALSE(get_collection_bitmap(decal, 0)->flags & bitmap_flag_remapped);
}

} // namespace
} // namespace shapes_tests
