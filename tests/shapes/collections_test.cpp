/*
 * Checks the loading of shape collections, from the bytes of a tag to bitmaps, sequences, frame
 * values and shading tables. A test either registers the hand-written bytes, patched where it
 * needs a fault, or alters the described collection and has the writer produce the bytes. It then
 * loads the tag by name and queries the returned index, where -1 stands for failure. Errors stay
 * pending until cleared, so tests with several failing steps call clear_error between them. Pixel
 * format decides the size of shading tables and has to be set before they are made.
 */
#include "shapes_fixture.h"

#include "base/world_math.h"
#include "shapes/bitmaps.h"

#include <gmock/gmock.h>

#include <cstring>

namespace shapes_tests {
namespace {

using testing::HasSubstr;

// Ties the two fixtures together: the writer must turn the description into exactly the
// hand-written bytes. Tests that patch offsets and tests that edit the description thus start from
// the same collection.
TEST_F(ShapesTest, TheWriterLaysACollectionOutByteForByte)
{
    std::vector<uint8_t> written = write_collection(described_collection());
    EXPECT_EQ(std::string(written.begin(), written.end()), hand_written_collection());
}

TEST_F(ShapesTest, ASmallCollectionAnswersEveryFieldAsWritten)
{
    add_tag('.256', 'smal', hand_written_collection(), 4);
    int16_t collection = load_collection('smal');
    ASSERT_NE(collection, -1) << collected_errors();
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();
    EXPECT_STREQ(get_collection_name(collection), "smal");
    EXPECT_FALSE(collection_is_landscape(collection));

    const color_table* colors = get_collection_color_table(collection);
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->count, 3);
    EXPECT_EQ(colors->colors[0].red, 0); // colour 0 is forced black
    EXPECT_EQ(colors->colors[0].blue, 0);
    EXPECT_EQ(colors->colors[1].red, 0xFFFF);
    EXPECT_EQ(colors->colors[2].green, 0x8000);
    EXPECT_EQ(colors->colors[2].blue, 0xFFFF);

    ASSERT_EQ(get_collection_hue_change_count(collection), 1);
    const hue_change* hue = get_collection_hue_change(collection, 0);
    EXPECT_EQ(hue->hue_end, 0x2000);
    EXPECT_EQ(hue->color_set[0], 0x02);
    EXPECT_EQ(hue->minimum_saturation, 0x100);
    EXPECT_EQ(hue->flags, hue_change_flag_primary);

    ASSERT_EQ(get_collection_bitmap_count(collection), 3);
    EXPECT_STREQ(get_bitmap_reference(collection, 1)->name, "spans"); // lower-cased
    EXPECT_EQ(get_bitmap_reference(collection, 2)->width, 2);
    EXPECT_EQ(find_collection_bitmap_by_name(collection, "alpha"), 2);
    // Stored names are lower-cased on loading but the name searched for is not, so a capital
    // letter in the argument finds nothing.
    EXPECT_EQ(find_collection_bitmap_by_name(collection, "Spans"), -1);

    const bitmap_data* plain = get_collection_bitmap(collection, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->width, 4);
    EXPECT_EQ(plain->bytes_per_row, 4);
    // A 4 × 2 bitmap has both sides a power of two, and its pixels include a zero byte, which
    // makes it transparent. The "known" flag records that the scan has been done, whatever it
    // found.
    EXPECT_EQ(plain->flags,
              bitmap_flag_power_of_two | bitmap_flag_transparent | bitmap_flag_transparency_known);
    EXPECT_EQ(plain->log2_width, 2);
    EXPECT_EQ(plain->collection_index, collection);
    EXPECT_EQ(plain->bitmap_index, 0);
    EXPECT_EQ(bitmap_row_address(plain, 1)[3], 2);
    const bitmap_data* spans = get_collection_bitmap(collection, 1);
    ASSERT_NE(spans, nullptr);
    EXPECT_EQ(spans->row_offsets[1], 11u);
    EXPECT_EQ(bitmap_row_address(spans, 1)[9], 9);
    const bitmap_data* alpha = get_collection_bitmap(collection, 2);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->pixel_format, pixel_format_16_alpha_index);
    uint16_t pixel;
    // The row address counts bytes, so + 2 reaches the second 16-bit pixel of the row. Copying the
    // bytes avoids assuming that the address is aligned for a uint16_t.
    std::memcpy(&pixel, bitmap_row_address(alpha, 1) + 2, 2);
    EXPECT_EQ(pixel, 0x0A03);

    ASSERT_EQ(get_collection_sequence_count(collection), 2);
    EXPECT_STREQ(get_sequence_reference(collection, 0)->name, "walking");
    EXPECT_EQ(find_collection_sequence_by_name(collection, "still"), 1);
    const sequence_data* walk = get_sequence_data(collection, 0);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->flags, sequence_flag_mirrored_views);
    EXPECT_EQ(walk->scale, 0x10000);
    EXPECT_EQ(walk->view_count, 8);
    EXPECT_EQ(walk->frame_count, 2);
    EXPECT_EQ(walk->ticks_per_frame, 3);
    EXPECT_EQ(walk->key_frame, 1);
    EXPECT_EQ(walk->sound_indexes[2], -1);
    EXPECT_EQ(walk->sound_tags[0], NONE_TAG);
    EXPECT_EQ(walk->world_radius, 20);
    EXPECT_EQ(walk->world_bottom, 10);
    EXPECT_EQ(walk->world_top, 30);
    EXPECT_EQ(get_sequence_frame(walk, 0)->shadow_map_index, 0);
    EXPECT_EQ(get_sequence_frame(walk, 1)->shadow_map_index, -1);
    // Frame 1 names instance 6 for view 6, not 8 + 6 = 14: the collection holds just 8 instances,
    // and frames may share them.
    EXPECT_EQ(get_frame_instance_index(get_sequence_frame(walk, 1), 6), 6);
    // 2 frames × 8 views = 16.
    EXPECT_EQ(get_sequence_counts(collection, 0, sequence_count_frames_times_views), 16);
    EXPECT_EQ(get_sequence_counts(collection, 1, sequence_count_views), 0);

    // The sequence without a view has nothing to show.
    EXPECT_EQ(get_sequence_bitmap_index(collection, 1, 0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(get_sequence_frame(get_sequence_data(collection, 1), 0)->key_reach, 0);

    // Instance 0: registration (1, 1) and key point (3, 0) of a 4 × 2 bitmap
    // at 10 world units a pixel.
    const bitmap_instance* first = get_bitmap_instance(collection, 0);
    // Bounds are measured from the registration point with y upwards: top 1 × 10, bottom (1 − 2) ×
    // 10, left −1 × 10, right (4 − 1) × 10.
    EXPECT_EQ(first->top, 10);
    EXPECT_EQ(first->bottom, -10);
    EXPECT_EQ(first->left, -10);
    EXPECT_EQ(first->right, 30);

    ASSERT_EQ(get_collection_shadow_map_count(collection), 1);
    const shadow_map* shadow = get_shadow_map(collection, 0);
    EXPECT_EQ(shadow->flags, shadow_map_flag_light);
    EXPECT_EQ(shadow->registration_x, 0x18000);
    EXPECT_EQ(shadow->registration_y, 0x10000);
    EXPECT_EQ(shadow->bitmap_index, 2);
    EXPECT_EQ(get_collection_blend_table(collection), nullptr);
    EXPECT_EQ(get_collection_remap_table(collection), nullptr);
}

TEST_F(ShapesTest, MirroredViewsShowTheirSourceViewsTurnedOver)
{
    add_tag('.256', 'smal', hand_written_collection(), 4);
    int16_t collection = load_collection('smal');
    ASSERT_NE(collection, -1);
    // Eight views store five; views 5, 6, 7 are views 3, 2, 1 mirrored.
    for (int16_t view = 5; view < 8; view++) {
        SCOPED_TRACE(view);
        // In this collection view v uses instance v, so the view number serves as the instance
        // index too. These instances are filled in by the load from their source views.
        const bitmap_instance* copy = get_bitmap_instance(collection, view);
        EXPECT_EQ(copy->flags, instance_flag_mirrored_horizontally);
        EXPECT_EQ(copy->bitmap_index, 0);
        EXPECT_EQ(copy->registration_x, 1);
        EXPECT_EQ(copy->key_x, 1); // width 4 − key x 3
        // The source's −10 to 30 is negated and swapped, giving −30 to 10. The registration x
        // keeps the source's value 1 and is not turned over with the key point.
        EXPECT_EQ(copy->left, -30);
        EXPECT_EQ(copy->right, 10);
        int16_t key[2];
        // The lookup returns bitmap 0 for a mirrored view as well, since mirroring reuses the
        // source's pixels; the key point handed back is the mirrored one.
        EXPECT_EQ(get_sequence_bitmap_index(collection, 0, view, 1, nullptr, key), 0);
        EXPECT_EQ(key[0], 1);
    }
    // Key offsets 2 for the stored views and 0 for the mirrored ones:
    // m = (20 − 0) / 2 = 10 and n = 20, so m² − n² = −300, whose square root
    // as an unsigned 32-bit value is 65536 and 0 in 16 bits.
    const sequence_frame* frame = get_sequence_frame(get_sequence_data(collection, 0), 0);
    // These values depend on the mirrored instances being complete: their key offset is 1 − 1 = 0,
    // which is what widens the spread beyond the stored views' 2 pixels.
    EXPECT_EQ(frame->key_reach, 0);
    EXPECT_EQ(frame->key_offset_x, 20);
    EXPECT_EQ(frame->key_offset_y, 10); // −(10 × −8 / 8)
}

// One lookup with the view and frame it should resolve to. View -1 asks for the frame number to
// run through all frames of all views.
struct lookup_case
{
    int16_t view;
    int16_t frame;
    int16_t expected_view;
    int16_t expected_frame;
};

// Every instance carries its own frame and view in its registration x, so the value returned by a
// lookup tells which instance was chosen, although all of them show bitmap 0.
TEST_F(ShapesTest, SequenceLookupsWrapViewsAndFrames)
{
    written_collection collection = described_collection();
    // F = 4, V = 3: instance 3f + v has registration x 10f + v.
    written_sequence grid = {"grid", 0, 0x10000, 3, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {}};
    // The described instances have to go first, or the 3f + v numbering used by the frames would
    // point at them.
    collection.instances.clear();
    for (int16_t frame = 0; frame < 4; frame++) {
        grid.frames.push_back({-1, {}});
        for (int16_t view = 0; view < 3; view++) {
            grid.frames.back().instances.push_back(static_cast<int16_t>(3 * frame + view));
            collection.instances.push_back(
                {0, static_cast<int16_t>(10 * frame + view), 0, 0, 0, 0});
        }
    }
    collection.sequences = {grid};
    add_collection('grid', collection);
    int16_t index = load_collection('grid');
    ASSERT_NE(index, -1) << collected_errors();
    // With view -1 the number counts frames within a view before moving on: 5 = 1 × 4 + 1 is view
    // 1, frame 1, and 11 = 2 × 4 + 3 is view 2, frame 3. With a view given, each number wraps by
    // itself: frame 6 mod 4 = 2, view 4 mod 3 = 1.
    const lookup_case cases[] = {{-1, 13, 0, 1}, // 13 mod 12 = 1
                                 {-1, 5, 1, 1},  {-1, 11, 2, 3}, {2, 6, 2, 2},
                                 {4, 1, 1, 1},   {0, 0, 0, 0}};
    for (const lookup_case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.view << ", " << test.frame);
        int16_t registration[2] = {-1, -1};
        EXPECT_EQ(get_sequence_bitmap_index(index, 0, test.view, test.frame, registration, nullptr),
                  0);
        EXPECT_EQ(registration[0], 10 * test.expected_frame + test.expected_view);
    }
    // Negative frame, collection and sequence numbers mean "none" here: the lookup answers -1
    // quietly, and no error may be left pending.
    EXPECT_EQ(get_sequence_bitmap_index(index, 0, 0, -1, nullptr, nullptr), -1);
    EXPECT_EQ(get_sequence_bitmap_index(-1, 0, 0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(get_sequence_bitmap_index(index, -1, 0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(get_pending_error_kind(), error_none);

    // Sequence -1 counts as valid, again as "none", but a collection is still required. An index
    // at or past the count is an error, unlike the negative ones above.
    EXPECT_TRUE(sequence_index_valid(index, -1));
    EXPECT_FALSE(sequence_index_valid(-1, 0));
    EXPECT_FALSE(sequence_index_valid(index, 1));
    EXPECT_EQ(get_pending_error_kind(), error_out_of_bounds);
    EXPECT_THAT(collected_errors(),
                HasSubstr("sequence #1 not in [#0,#1) for \"grid\" collection"));
    clear_error();
    // A sequence past the end gives the same -1 as "none" but also raises an error, so callers can
    // tell the two apart only by the pending error.
    EXPECT_EQ(get_sequence_bitmap_index(index, 3, 0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(get_pending_error_kind(), error_out_of_bounds);
    clear_error();
    EXPECT_FALSE(bitmap_index_valid(index, 3));
    EXPECT_THAT(collected_errors(), HasSubstr("bitmap #3 not in [#0,#3) for \"grid\" collection"));
}

// Covers the values worked out for a frame at load time from its views' key points, measured from
// their registration points in world units.
TEST_F(ShapesTest, FrameValuesComeFromTheKeyPoints)
{
    written_collection collection = described_collection();
    // One view, scale 0.5 (5 units a pixel): key point (7, 9) off the
    // registration (2, 1). d = 5: m = (25 − 25) / 2 = 0 and n = 25, so
    // m² − n² = −625, kept modulo 2^32 (4294966671), whose square root rounds
    // to 65536: 0 in 16 bits. The mean key y offset 8 gives −(5 × 8) = −40.
    collection.instances = {{0, 2, 1, 7, 9, 0}};
    collection.sequences = {
        {"key", 0, 0x8000, 1, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {{-1, {0}}}}};
    add_collection('keys', collection);
    int16_t index = load_collection('keys');
    ASSERT_NE(index, -1) << collected_errors();
    const sequence_frame* frame = get_sequence_frame(get_sequence_data(index, 0), 0);
    EXPECT_EQ(frame->key_reach, 0);
    EXPECT_EQ(frame->key_offset_x, 25);
    EXPECT_EQ(frame->key_offset_y, -40);
    // Two views spread the key points: d = 5 and −3, m = (25 − (−15)) / 2 = 20,
    // n = 25: m² − n² = −225 again wraps; with d = −3 first, n = −15 and
    // m² − n² = 400 − 225 = 175, whose square root rounds to 13.
    collection.instances.push_back({0, 5, 1, 2, 1, 0});
    collection.sequences[0].views = 2;
    // Instance 1 is listed first, so view 0 has d = 2 − 5 = −3. The first view supplies n, and
    // key_offset_x with it: −3 × 5 = −15. In the order 0, 1 the offset would be 25 and the root
    // would wrap to 0.
    collection.sequences[0].frames = {{-1, {1, 0}}};
    add_collection('key2', collection);
    index = load_collection('key2');
    ASSERT_NE(index, -1) << collected_errors();
    frame = get_sequence_frame(get_sequence_data(index, 0), 0);
    EXPECT_EQ(frame->key_reach, 13);
    EXPECT_EQ(frame->key_offset_x, -15);
}

// The two flags exclude each other. The conflict is settled with a warning in favour of mirroring,
// and the collection still loads.
TEST_F(ShapesTest, MirroringAndNoRotationTogetherLoseNoRotation)
{
    written_collection collection = described_collection();
    collection.sequences[0].flags = sequence_flag_mirrored_views | sequence_flag_no_rotation;
    add_collection('both', collection);
    // The warning goes to stderr and not to the pending error. Capture is ended before the first
    // assertion, so a failing ASSERT cannot return with stderr still redirected.
    testing::internal::CaptureStderr();
    int16_t     index = load_collection('both');
    std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_NE(index, -1);
    EXPECT_THAT(warnings, HasSubstr("both: sequence #0 had mirroring and no rotation flags set."));
    EXPECT_EQ(get_sequence_data(index, 0)->flags, sequence_flag_mirrored_views);
}

// Other collections have colour 0 forced to black on loading; with the landscape flag the stored
// red of 0x1111 survives.
TEST_F(ShapesTest, ColourZeroStaysInALandscapeCollection)
{
    written_collection collection = described_collection();
    collection.flags = collection_flag_landscape;
    add_collection('land', collection);
    int16_t index = load_collection('land');
    ASSERT_NE(index, -1);
    EXPECT_TRUE(collection_is_landscape(index));
    EXPECT_EQ(get_collection_color_table(index)->colors[0].red, 0x1111);
}

TEST_F(ShapesTest, TheTransparencyScanLooksForAZeroByte)
{
    written_collection collection = described_collection();
    collection.bitmaps[0].pixels = {1, 2, 3, 1, 2, 2, 2, 2};
    add_collection('full', collection);
    int16_t index = load_collection('full');
    ASSERT_NE(index, -1);
    const bitmap_data* bitmap = get_collection_bitmap(index, 0);
    // None of the eight pixels is 0, so the scan marks the answer as known without marking the
    // bitmap transparent. The mask leaves out the power-of-two flag, which is not at issue here.
    EXPECT_EQ(bitmap->flags & (bitmap_flag_transparent | bitmap_flag_transparency_known),
              bitmap_flag_transparency_known);
    // Starting from true proves that the call itself writes false.
    bool read = true;
    preload_sequence_bitmaps(index, 0, &read);
    EXPECT_FALSE(read);
    preload_collection_bitmap(index, 2, &read);
    EXPECT_FALSE(read);
    EXPECT_EQ(get_collection_bitmap(index, 2)->flags,
              bitmap_flag_alpha_index | bitmap_flag_power_of_two | bitmap_flag_transparency_known);
}

// The lookup takes a sequence and an x, reads the palette index there and returns that palette
// entry. Positions left or right of the bitmap give white instead of an error.
TEST_F(ShapesTest, ACollectionColourIsReadFromTheFirstRow)
{
    add_tag('.256', 'smal', hand_written_collection(), 4);
    int16_t index = load_collection('smal');
    ASSERT_NE(index, -1);
    const struct
    {
        int16_t  x;
        uint16_t red;
    } cases[] = {{0, 0xFFFF}, {1, 0}, {2, 0}, {-1, 0xFFFF}, {4, 0xFFFF}};
    // Row 0 of the sequence's bitmap holds 1 2 0 1; outside it: white.
    for (const auto& test : cases) {
        rgb_color color = get_collection_color(index, 0, test.x);
        EXPECT_EQ(color.red, test.red) << test.x;
    }
    // Red is 0 for both colour 2 and the black colour 0, so green is needed to tell x = 1 from x =
    // 2.
    EXPECT_EQ(get_collection_color(index, 0, 1).green, 0x8000);
    EXPECT_EQ(get_collection_color(index, 0, 2).green, 0);
    EXPECT_EQ(get_collection_color(index, 1, 0).green, 0xFFFF); // no bitmap: white
}

TEST_F(ShapesTest, AMissingSequenceSoundIsReported)
{
    written_collection collection = described_collection();
    // Only the middle of the three sound slots names a tag, and no such tag has been added.
    collection.sequences[1].sounds = {-1, 'gone', -1};
    add_collection('loud', collection);
    int16_t index = load_collection('loud');
    // A missing sound does not fail the collection: the load succeeds with an error pending, and
    // the slot's index stays -1 as if no sound had been named.
    ASSERT_NE(index, -1);
    EXPECT_EQ(get_pending_error_kind(), error_data_missing);
    EXPECT_THAT(collected_errors(), HasSubstr("failed to load sequence sound loud:still:'gone'"));
    EXPECT_EQ(get_sequence_data(index, 1)->sound_indexes[1], -1);
}

// A version and flags pair with the verdict expected of the loader.
struct version_case
{
    int16_t  version;
    uint32_t flags;
    bool     accepted;
};

// Version 1 loads without flags, version 3 only as a landscape, and versions 2 and 5 are refused.
// The body is written in the same way each time; apart from the flags, only the version given to
// add_tag changes. The other tests use version 4.
TEST_F(ShapesTest, OlderCollectionsAreAcceptedByVersion)
{
    const version_case cases[] = {{1, 0, true},
                                  {2, 0, false},
                                  {2, collection_flag_landscape, false},
                                  {3, 0, false},
                                  {3, collection_flag_landscape, true},
                                  {5, 0, false}};
    tag                tag_id = 'ver0';
    for (const version_case& test : cases) {
        SCOPED_TRACE(testing::Message() << "version " << test.version << " flags " << test.flags);
        written_collection collection = described_collection();
        collection.flags = test.flags;
        std::vector<uint8_t> bytes = write_collection(collection);
        // Incrementing the tag changes its last character, so the cases run from 'ver1' to 'ver6'
        // and each load meets a tag not seen before.
        add_tag('.256', ++tag_id, std::string(bytes.begin(), bytes.end()), test.version);
        clear_error();
        EXPECT_EQ(load_collection(tag_id) != -1, test.accepted);
    }
}

// A level holds 256 pixels. At 32 bits that is 256 × 4 = 1024 bytes, times 256 levels = 262144 for
// a full table and times 5 = 5120 for a short one. At 16 bits it is 256 × 2 = 512 bytes, times 64
// levels = 32768, or times 5 = 2560.
TEST_F(ShapesTest, ShadingSizesFollowThePixelFormat)
{
    EXPECT_EQ(get_shapes_pixel_format(), 2);
    EXPECT_EQ(get_shading_levels(), 256);
    EXPECT_EQ(get_shading_bytes_per_level(), 1024);
    EXPECT_EQ(get_full_shading_table_size(), 262144);
    EXPECT_EQ(get_five_level_shading_table_size(), 5120);
    // Switched before the collection is loaded and a table made, because the table's layout
    // follows the format in force.
    set_shapes_screen_format(1);
    EXPECT_EQ(get_shapes_bit_depth(), 16);
    EXPECT_EQ(get_shading_levels(), 64);
    EXPECT_EQ(get_shading_levels_log2(), 6);
    EXPECT_EQ(get_shading_bytes_per_level(), 512);
    EXPECT_EQ(get_full_shading_table_size(), 32768);
    EXPECT_EQ(get_five_level_shading_table_size(), 2560);

    add_tag('.256', 'smal', hand_written_collection(), 4);
    int16_t index = load_collection('smal');
    ASSERT_NE(index, -1);
    const rgb_color black = {0, 0, 0, 0}, white = {0xFFFF, 0xFFFF, 0xFFFF, 0};
    int16_t         table = add_tinted_shading_table(index, 0, &black, 0x8000, 0, &white);
    ASSERT_EQ(table, 0);
    // 16-bit 5-6-5 pixels: colour 1 (pure red) is 0xF800 at every level.
    const auto* pixels = static_cast<const uint16_t*>(get_shading_table(index, table, 63));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[1], 0xF800);
    EXPECT_EQ(get_shading_table(index, table, 64), nullptr);
}

// Loading a collection makes no shading table. The first request for table 0 creates it, so what
// looks like a plain getter can raise the table count.
TEST_F(ShapesTest, TableZeroIsMadeOnFirstUse)
{
    add_tag('.256', 'smal', hand_written_collection(), 4);
    int16_t index = load_collection('smal');
    ASSERT_NE(index, -1);
    EXPECT_EQ(get_shading_table_count(index), 0);
    auto* level = static_cast<const uint32_t*>(get_shading_table(index, 0, 3));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(get_shading_table_count(index), 1);
    // Level -1 gives the start of the table, and level n lies n × 256 pixels after it.
    EXPECT_EQ(level, static_cast<const uint32_t*>(get_shading_table(index, 0, -1)) + 3 * 256);
    // Five one-level tables, tinted by the five shading tints (none yet):
    // the palette in each, without alpha.
    EXPECT_EQ(level[1], 0xFF0000u);
    // Without hue colours, table 0 serves again.
    EXPECT_EQ(add_shading_table(index, nullptr, shading_table_five_level, 0, &rgb_black), 0);
    EXPECT_EQ(get_shading_table_count(index), 1);
}

// A collection takes 64 shading tables, numbered 0 to 63. The next one is refused with -1 and an
// error, and nothing is replaced to make room.
TEST_F(ShapesTest, TheSixtyFifthShadingTableIsRefused)
{
    add_tag('.256', 'smal', hand_written_collection(), 4);
    int16_t index = load_collection('smal');
    ASSERT_NE(index, -1);
    // An array is passed, even one of zeros, because null would return table 0 again and the limit
    // would not be reached.
    const rgb_color targets[8] = {};
    for (int16_t table = 0; table < 64; table++)
        ASSERT_EQ(add_shading_table(index, targets, shading_table_five_level, 0, &rgb_black),
                  table);
    EXPECT_EQ(add_shading_table(index, targets, shading_table_five_level, 0, &rgb_black), -1);
    EXPECT_EQ(get_pending_error_kind(), error_array_full);
    EXPECT_THAT(collected_errors(),
                HasSubstr("can't add more than #64 color tables (smal collection)."));
}

TEST_F(ShapesTest, HueChangesRecolourTheirColours)
{
    add_tag('.256', 'smal', hand_written_collection(), 4);
    int16_t index = load_collection('smal');
    ASSERT_NE(index, -1);
    // Hue change 0 holds colour 1 (red, hue 0) with reference hue 0: a blue
    // target makes it blue; an unchanged target leaves it.
    rgb_color targets[8] = {};
    targets[0] = {0, 0, 0xFFFF, 0};
    color_table recolored;
    recolor_color_table(index, targets, &recolored);
    // The bounds leave a little room for rounding when the colour is converted to a hue and back.
    EXPECT_LT(recolored.colors[1].red, 16);
    EXPECT_GT(recolored.colors[1].blue, 0xFFF0);
    EXPECT_EQ(recolored.colors[2].green, 0x8000); // not in the hue change
    targets[0].flags = color_flag_unchanged;
    // Recolouring starts from the collection's own palette and writes only to the output, so the
    // blue of the previous call leaves no trace and red returns in full.
    recolor_color_table(index, targets, &recolored);
    EXPECT_EQ(recolored.colors[1].red, 0xFFFF);

    // The primary colour replaces the target of a hue change that asks for it.
    const rgb_color primary = {0, 0xFFFF, 0, 0}, secondary = {0, 0, 0xFFFF, 0};
    // The target still carries the unchanged flag, yet colour 1 turns green: hue change 0 has the
    // primary flag, and a primary colour without the unchanged flag overrides the target.
    int16_t         table = add_hue_changed_shading_table(index, targets, &primary, &secondary,
                                                          shading_table_five_level, false);
    ASSERT_NE(table, -1);
    const auto* level = static_cast<const uint32_t*>(get_shading_table(index, table, 4));
    EXPECT_EQ(level[1], 0x00FF00u);

    // The computed colour set of the hue change holds colour 1 only.
    uint8_t set[32];
    compute_hue_change_color_set(get_collection_hue_change(index, 0),
                                 get_collection_color_table(index), set);
    EXPECT_EQ(set[0], 0x02);
}

// One field overwritten in otherwise valid bytes, with the fault text the loader must report for
// it.
struct corrupt_case
{
    const char* what;
    size_t      at; // a field of the hand-written collection
    uint32_t    value;
    int         width; // 2 or 4 bytes
    const char* fault;
};

// Each case damages a fresh copy of the hand-written bytes, so the reported fault can come only
// from that change. The load must be refused with the matching message, not just with some error.
TEST_F(ShapesTest, CorruptCollectionsAreRefused)
{
    // The data block starts here in the tag. Offsets written as block + n are relative to it,
    // while plain ones such as 248 and 252 lie in the header before it.
    const size_t       block = 320;
    // The values are picked to hit particular limits: 0x7FFFFFF0 is 16 short of 2^31, so adding
    // the block's size leaves the signed 32-bit range; bitmap 3 of 3 is the first index past the
    // end; 0xFFFF reads as −1 in a signed 16-bit width; and 3692 places a second bitmap where
    // another already begins.
    const corrupt_case cases[] = {
        {"data block past the tag", 252, 3901, 4, "data block past the tag"},
        {"data block wrapping", 248, 0x7FFFFFF0, 4, "data block past the tag"},
        {"count past the block", 64 + 16 * 3, 1000, 4, "section past the data block"},
        {"negative count", 64 + 16 * 1, 0xFFFFFFFF, 4, "negative section count"},
        {"300 colours", block + 0, 300, 4, "colour table count out of range"},
        {"spans out of order", block + 3756 + 60, 4, 2, "run-length spans out of order"},
        {"pixel count disagrees", block + 3756 + 58, 2, 2,
         "run-length pixel count disagrees with its spans"},
        {"instance 99 of 8", block + 3392 + 64 + 46, 99, 2, "frame names a missing instance"},
        {"shadow map 5 of 1", block + 3392 + 64, 5, 2, "frame names a missing shadow map"},
        {"instance names bitmap 3 of 3", block + 2592 + 28, 3, 2,
         "instance names a missing bitmap"},
        {"32-bit bitmap of format 1", block + 3692 + 16, 1, 2,
         "bitmap depth and pixel format disagree"},
        {"bitmap past the block", block + 2208 + 64, 3890, 4, "bitmap past the data block"},
        {"sequence frames past it", block + 3392 + 10, 3, 2, "sequence frames past the sequence"},
        {"overlapping bitmaps", block + 2208 + 128 + 64, 3692, 4, "records overlap"},
        {"negative width", block + 3836, 0xFFFF, 2, "negative bitmap size"}};
    tag tag_id = 'bada'; // names of letters only
    for (const corrupt_case& test : cases) {
        SCOPED_TRACE(test.what);
        std::string bytes = hand_written_collection();
        // This case needs three fields to differ and a row describes just one, so the other two
        // are written here before the row's own value goes in.
        if (std::string(test.what) == "32-bit bitmap of format 1") {
            bytes.replace(block + 3692 + 8, 2, tag_tests::big_endian_16(32));
            bytes.replace(block + 3692 + 14, 2, tag_tests::big_endian_16(2));
        }
        // Replacing exactly as many bytes as the field is wide keeps the length, and with it every
        // later offset, unchanged.
        if (test.width == 2)
            bytes.replace(test.at, 2, tag_tests::big_endian_16(static_cast<uint16_t>(test.value)));
        else
            bytes.replace(test.at, 4, tag_tests::big_endian_32(test.value));
        add_tag('.256', ++tag_id, bytes, 4);
        clear_error();
        EXPECT_EQ(load_collection(tag_id), -1);
        EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
        EXPECT_THAT(collected_errors(), HasSubstr(std::string(tag_to_string(tag_id)) +
                                                  " collection is corrupted (" + test.fault));
        // The slot is not ready and stays so.
        clear_error();
        // A refused collection keeps its failed slot, so a second load returns -1 at once without
        // examining the bytes again. The cleared error staying clear is what shows this.
        EXPECT_EQ(load_collection(tag_id), -1);
        EXPECT_EQ(get_pending_error_kind(), error_none);
    }
}

} // namespace
} // namespace shapes_tests
