// The interface definition: a hand-written 'stin' loads through the tag
// system with its collection, shading table and fonts; bad definitions fail
// the map's interface; the palette reads bitmap 0's first row through its
// encoding; the cursor takes views of sequence 3, refuses large ones, builds
// the window's colour cursor and draws into frames at the mouse position;
// the drag box becomes bar nodes and the facing arrow is filled in the view.
#include "interface/interface.h"

#include "base/world_math.h"
#include "interface/input_controller_linux.h"
#include "interface/keyboard_configurations.h"
#include "platform/color_cursor.h"
#include "platform/media_layer.h"
#include "render/fonts.h"
#include "render/render.h"
#include "render/render_nodes.h"
#include "render/screen.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "shapes/shapes.h"
#include "shapes/shapes_fixture.h"
#include "support/demo_installation.h"
#include "support/drawing_bitmaps.h"
#include "support/game_modules.h"
#include "support/pushed_events.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "tags/tag_test_fixture.h"

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tag_tests {
namespace {

using testing::HasSubstr;

// A font with no characters: ascent 8, descent 2, the leading given and
// style font 0 when named.
std::string font_bytes(int16_t leading, tag style_font = NONE_TAG)
{
    // The fields add up to 64 bytes, which is also the middle value of the characters triple:
    // character data would start right after this header, and there is none. A change to a field's
    // width has to keep that sum.
    return big_endian_32(0) +                                      // flags
           big_endian_16(8) + big_endian_16(2) +                   // ascent, descent
           big_endian_16(static_cast<uint16_t>(leading)) +         // leading
           big_endian_16(0) +                                      // margin
           big_endian_32(0) + big_endian_32(64) + big_endian_32(0) + // characters
           big_endian_32(static_cast<uint32_t>(style_font)) +      // style fonts 0-3
           big_endian_32(0xFFFFFFFF) + big_endian_32(0xFFFFFFFF) + big_endian_32(0xFFFFFFFF) +
           std::string(24, '\0'); // reserved and run time
}

// A 'stin' of the collection and six font tags: reserved tags -1, the rest
// (reserved bytes and run-time fields) filled with the byte given, which a
// stored definition has as zero.
std::string interface_bytes(tag collection, const std::vector<tag>& fonts, char filler = '\0')
{
    // With six fonts the parts come to 4 + 24 + 8 + 200 + 12 + 4 + 4 = 256 bytes, the size the
    // byte swap program covers. The font count is not checked here, so a list of another length
    // gives a record of the wrong size.
    std::string bytes = big_endian_32(static_cast<uint32_t>(collection));
    for (tag font : fonts)
        bytes += big_endian_32(static_cast<uint32_t>(font));
    // These two stay -1 whatever the filler is, so a test can fill the untouched bytes with a
    // pattern and still expect NONE_TAG here.
    bytes += big_endian_32(0xFFFFFFFF) + big_endian_32(0xFFFFFFFF); // reserved tags
    bytes += std::string(200, filler);                               // reserved
    bytes += std::string(12, filler);                                // run time: font indexes
    bytes += std::string(4, filler);                                 // reserved
    bytes += std::string(4, filler); // run time: collection, shading table
    return bytes;
}

// The position in this list is the font slot. Slot 5 names no font on purpose, which lets the
// tests tell an empty slot from a font that could not be found.
const std::vector<tag> fixture_fonts = {'dial', 'over', 'half', 'entr', 'vers', NONE_TAG};

// Palette: colour 0 black, 1 to 59 grey levels n × 0x0400, 60 red.
std::vector<rgb_color> fixture_palette()
{
    // The result has 61 entries. The brightest grey is 59 × 0x400 = 0xEC00, so no level overflows
    // 16 bits, and the high byte of grey n is 4 × n, which the cursor image tests rely on: grey 9
    // gives 0x24.
    std::vector<rgb_color> colors;
    for (uint16_t n = 0; n < 60; n++)
        colors.push_back({static_cast<uint16_t>(n * 0x400), static_cast<uint16_t>(n * 0x400),
                          static_cast<uint16_t>(n * 0x400), 0});
    colors.push_back({0xFF00, 0, 0, 0});
    return colors;
}

// Bitmap 0 (the palette row), then the cursor views of sequence 3: view 0 a
// 3 x 2 picture with its key point at (1, 1), view 1 a picture 17 wide.
written_collection fixture_collection(const written_bitmap& palette_row)
{
    written_collection collection = {};
    collection.colors = fixture_palette();
    collection.bitmaps.push_back(palette_row);
    // The pixels run row by row: {60, 0, 7} over {0, 9, 0}. Index 0 is the clear pixel, so the
    // picture has both drawn and clear pixels in each row.
    collection.bitmaps.push_back({"cursor", 3, 2, 4, 0, false, {60, 0, 7, 0, 9, 0}});
    // At 17 pixels this is one column wider than the 16 a cursor can hold, the smallest width that
    // has to be refused.
    collection.bitmaps.push_back({"wide", 17, 2, 4, 0, false, std::vector<uint32_t>(34, 9)});
    // The last number of an instance is its bitmap. Instance 1 shows the small picture and
    // instance 2 the wide one, and the cursor sequence below lists just these two as its views.
    collection.instances = {{0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 2}};
    written_sequence single = {"single", 0, 0x10000, 1, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0,
                               {{-1, {0}}}};
    written_sequence cursors = {"cursors", 0, 0x10000, 2, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0,
                                {{-1, {1, 2}}}};
    // The first three places are filled with the same plain sequence only to push the cursors to
    // index 3, where the interface looks for them.
    collection.sequences = {single, single, single, cursors};
    return collection;
}

// A plain palette row: pixel n is n for n below the width.
written_bitmap plain_row(int16_t width)
{
    // The width decides how many interface colours exist: a row of 8 answers colours 0 to 7, and a
    // higher number lies past its end.
    written_bitmap row = {"palette", width, 1, 4, 0, false, {}};
    for (int16_t n = 0; n < width; n++)
        row.pixels.push_back(static_cast<uint32_t>(n));
    return row;
}

// The artwork groups come from the shapes fixture; the string, font and
// interface groups join them.
class Interface : public shapes_tests::ShapesTest
{
  protected:
    void SetUp() override
    {
        // The base fixture comes first because the tags below are added through it. The
        // collection, fonts and strings are in place before a test runs, but no 'stin' is: each
        // test adds its own before begin_map.
        ShapesTest::SetUp();
        start_game_modules();
        add_tag('stli', 'in#1', "0\n...\n .,\n -\n(\n.,;:!?)\n0\n");
        // The dialog font names 'dali' as its style font, with leadings 5 and 4. They differ so
        // that the tests can see each one being tightened on its own, to 3 and 2.
        add_tag('font', 'dial', font_bytes(5, 'dali'));
        add_tag('font', 'dali', font_bytes(4));
        for (tag font : {'over', 'half', 'entr', 'vers'})
            add_tag('font', font, font_bytes(1));
        add_collection('intf', fixture_collection(plain_row(60)));
        register_string_definitions();
        register_fonts();
        // This stays the last registration, since interface_group() takes whichever group was
        // registered last.
        initialize_interface();
        // Most tests want no window cursor. One that inspects the colour cursor image turns this
        // off again before begin_map, because the image is built while the map loads.
        set_software_cursor(true);
    }

    void TearDown() override
    {
        // The map is taken down before the base fixture it was loaded from. If the test has
        // already ended its map, the call does nothing.
        end_map();
        ShapesTest::TearDown();
    }

    static void add_tag(tag group, tag tag_id, const std::string& bytes)
    {
        // Hides the base function of the same name and passes 1 as its last argument, so the tests
        // give only group, id and bytes.
        ShapesTest::add_tag(group, tag_id, bytes, 1);
    }

    // Begins a map as the new-map order does and loads the interface.
    bool begin_map(tag interface_id = 'stin')
    {
        // Strings, fonts and shapes are made ready first, because loading the interface resolves
        // its collection and first three fonts at once.
        begin_string_definitions();
        initialize_fonts_for_new_map();
        initialize_shapes_for_new_map(false);
        // Set before the interface is loaded, not after: when the load fails, the three modules
        // above have still been started and end_map has to dispose of them.
        in_map = true;
        // Only one stderr capture can be active at a time, so it is closed again before returning.
        // A test can then start its own capture after the map has begun.
        testing::internal::CaptureStderr();
        bool loaded = initialize_interface_for_new_map(interface_id);
        log = testing::internal::GetCapturedStderr();
        return loaded;
    }

    void end_map()
    {
        // Makes the call harmless when no map is open, so a loop can call it before its first map
        // and TearDown can call it after a test that ended its map itself.
        if (!in_map)
            return;
        // The reverse of the order in begin_map: the interface goes first, while the shapes and
        // fonts it refers to still exist.
        dispose_interface_for_map();
        dispose_shapes_for_map();
        dispose_fonts_for_map();
        dispose_string_definitions();
        in_map = false;
    }

    static definition_group* interface_group()
    {
        // Depends on SetUp registering the interface after the string and font groups. A group
        // registered later would be returned instead.
        return get_registered_definition_group(get_definition_group_count() - 1);
    }

    static interface_definition* loaded_definition()
    {
        // Index 0 is enough because a test map loads a single interface definition.
        return static_cast<interface_definition*>(get_definition(interface_group(), 0));
    }

    static int16_t font_leading(int16_t font)
    {
        // Finds the font group by its code rather than by position, so the order of registration
        // does not matter here. The index is passed on unchecked, so the caller needs one that was
        // really loaded. The result is -1 when no font group is registered, which matches none of
        // the leadings used.
        for (int16_t n = 0; n < get_definition_group_count(); n++) {
            definition_group* group = get_registered_definition_group(n);
            if (group->group_code == 'font')
                return static_cast<const font_definition*>(get_definition(group, font))->leading;
        }
        return -1;
    }

    bool        in_map = false;
    // Holds what the latest begin_map wrote to stderr; the next call replaces it.
    std::string log;
};

TEST_F(Interface, TheByteSwapProgramCoversTheDefinition)
{
    EXPECT_EQ(byte_swap_program_size(interface_definition_byte_swap.codes), 256);
    // Tags swap, the reserved and run-time bytes stay as they are.
    std::string bytes = interface_bytes('coll', fixture_fonts, '\x5A');
    // The whole record is swapped in place as one item, in the same way as a stored definition.
    byte_swap_data("interface", bytes.data(), 256, 1, interface_definition_byte_swap.codes);
    interface_definition definition;
    // Copying into a real definition object avoids reading the structure through a pointer to
    // character data, whose alignment is not guaranteed.
    std::memcpy(&definition, bytes.data(), sizeof definition);
    EXPECT_EQ(definition.collection_tag, 'coll');
    EXPECT_EQ(definition.font_tags[3], 'entr');
    EXPECT_EQ(definition.font_tags[5], NONE_TAG);
    EXPECT_EQ(definition.reserved_tags[1], NONE_TAG);
    EXPECT_EQ(definition.reserved[199], 0x5A);
    EXPECT_EQ(definition.collection_index, 0x5A5A);
}

TEST_F(Interface, TheHandWrittenDefinitionLoadsWithItsCollectionAndFonts)
{
    add_tag('inte', 'stin', interface_bytes('intf', fixture_fonts));
    ASSERT_TRUE(begin_map()) << collected_errors();
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();

    const interface_definition* definition = loaded_definition();
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->collection_tag, 'intf');
    EXPECT_EQ(definition->font_tags[4], 'vers');
    // Loading the collection again has to give the index the interface already holds, which shows
    // that both names lead to one loaded collection.
    EXPECT_EQ(get_interface_collection(), load_collection('intf'));
    EXPECT_EQ(definition->collection_index, get_interface_collection());
    EXPECT_EQ(get_interface_shading_table(), 0);
    // Levels count from 0, so 4 is the last of the five.
    EXPECT_NE(get_shading_table(get_interface_collection(), 0, 4), nullptr); // five levels

    // Fonts 0-2 now, 3-5 on first use.
    for (int16_t slot = 0; slot < 3; slot++)
        EXPECT_EQ(definition->font_indexes[slot], get_font_index(fixture_fonts[slot])) << slot;
    for (int16_t slot = 3; slot < 6; slot++)
        EXPECT_EQ(definition->font_indexes[slot], -1) << slot;
    // The order matters: asking for slot 3 is what loads its font, so the check for -1 in the
    // definition has to come before this line.
    EXPECT_EQ(get_interface_font(3), get_font_index('entr'));
    EXPECT_NE(get_interface_font(3), -1);
    // Slot 5 exists but names no font, while 6 is one past the last slot. Both answer -1, so a
    // caller need not check the range first.
    EXPECT_EQ(get_interface_font(5), -1);
    EXPECT_EQ(get_interface_font(6), -1);

    // The dialog font and its style font are two pixels tighter; others not.
    EXPECT_EQ(font_leading(get_interface_font(0)), 3);
    EXPECT_EQ(font_leading(get_font_index('dali')), 2);
    EXPECT_EQ(font_leading(get_interface_font(1)), 1);

    // The cursor starts at shape 0 of the interface collection.
    EXPECT_EQ(get_cursor_data()->shape, 0);
    EXPECT_EQ(get_cursor_data()->collection, get_interface_collection());

    // Ended here rather than in TearDown so that the state left behind can be checked: the indexes
    // and the cursor go back to -1 and no stale index survives the map.
    end_map();
    EXPECT_EQ(get_interface_collection(), -1);
    EXPECT_EQ(get_interface_font(0), -1);
    EXPECT_EQ(get_cursor_data()->shape, -1);
    EXPECT_EQ(get_cursor_data()->collection, -1);
}

TEST_F(Interface, TheDependencyProcedureNamesTheCollectionAndTheSixFonts)
{
    interface_definition definition = {};
    definition.collection_tag = 'intf';
    for (int16_t slot = 0; slot < 6; slot++)
        definition.font_tags[slot] = fixture_fonts[static_cast<size_t>(slot)];
    // The callback is passed as a plain function, so the lambda cannot capture locals; static
    // variables can be used without a capture. They keep their contents between runs in one
    // process, hence the two clears.
    static std::vector<std::pair<tag, tag>> reported;
    static std::vector<int16_t*>            fields;
    reported.clear();
    fields.clear();
    list_interface_dependencies(&definition, [](tag group, tag tag_id, int16_t* index, int32_t) {
        reported.emplace_back(group, tag_id);
        fields.push_back(index);
    });
    // One collection and six fonts. Slot 5 is reported too, although its tag is NONE_TAG, so the
    // callback has to expect that value.
    ASSERT_EQ(reported.size(), 7u);
    EXPECT_EQ(reported[0], std::make_pair(tag{'.256'}, tag{'intf'}));
    // The reported pointer has to be the address of the field inside this definition, since that
    // is where the resolved index is to be stored.
    EXPECT_EQ(fields[0], &definition.collection_index);
    for (size_t slot = 0; slot < 6; slot++) {
        EXPECT_EQ(reported[slot + 1], std::make_pair(tag{'font'}, fixture_fonts[slot]));
        EXPECT_EQ(fields[slot + 1], &definition.font_indexes[slot]);
    }
}

// Each bad definition fails the interface and leaves an error pending, so
// that the map load fails.
struct bad_definition_case
{
    const char* name;
    std::string bytes;
    // The kind tells the failures apart: a dependency that cannot be found counts as a file error,
    // a record of the wrong size as corrupted data.
    int16_t     pending_kind;
    const char* message;
};

TEST_F(Interface, BadDefinitionsFailTheMapsInterface)
{
    std::vector<tag> missing_dialog_font = fixture_fonts;
    missing_dialog_font[0] = 'gone';
    // The font case uses slot 0, which is resolved during the load and so is fatal; a later slot
    // would only fail on first use. The truncated record has 255 bytes, one short of the full
    // size.
    const bad_definition_case cases[] = {
        {"missing collection", interface_bytes('gone', fixture_fonts), error_file_open,
         "collection"},
        {"missing font in slot 0", interface_bytes('intf', missing_dialog_font), error_file_open,
         "font"},
        {"truncated", interface_bytes('intf', fixture_fonts).substr(0, 255),
         error_data_corrupted, "too short"},
    };
    for (const bad_definition_case& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears the error left by the case before, so that the kind checked below belongs to this
        // one.
        clear_error();
        // The id is the same in each round, so the bytes added last have to be the ones that are
        // loaded.
        add_tag('inte', 'stin', test.bytes);
        EXPECT_FALSE(begin_map());
        EXPECT_EQ(get_pending_error_kind(), test.pending_kind);
        EXPECT_THAT(collected_errors(), HasSubstr(test.message));
        EXPECT_THAT(collected_errors(), HasSubstr("interface appearance missing."));
        EXPECT_EQ(get_interface_collection(), -1);
        // Slot 1 names a font that does exist. It still answers -1, because a failed load leaves
        // no interface to ask.
        EXPECT_EQ(get_interface_font(1), -1);
        // Needed even though the load failed: the strings, fonts and shapes were started and the
        // next round starts them again.
        end_map();
    }
}

TEST_F(Interface, AMissingDefinitionIsReportedAsMissingAppearance)
{
    // No 'stin' has been added, so the definition itself is absent. That gives error_data_missing,
    // unlike an absent collection or font, which gives error_file_open.
    EXPECT_FALSE(begin_map());
    EXPECT_EQ(get_pending_error_kind(), error_data_missing);
    EXPECT_THAT(collected_errors(), HasSubstr("interface appearance missing."));
    EXPECT_EQ(get_cursor_data()->shape, -1);
}

TEST_F(Interface, AMissingOptionalFontAnswersNoneFromThenOn)
{
    std::vector<tag> fonts = fixture_fonts;
    // Slot 4 is resolved on first use, so the map still loads and the failure only shows when the
    // font is asked for.
    fonts[4] = 'gone';
    add_tag('inte', 'stin', interface_bytes('intf', fonts));
    ASSERT_TRUE(begin_map()) << collected_errors();
    EXPECT_EQ(get_interface_font(4), -1);
    EXPECT_EQ(loaded_definition()->font_tags[4], NONE_TAG); // never looked up again
    // Removes whatever the first lookup left pending. An error after the second call could then
    // only come from a second lookup.
    clear_error();
    EXPECT_EQ(get_interface_font(4), -1);
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

// Interface colour n through bitmap 0's first row.
struct palette_case
{
    const char*    name;
    written_bitmap row;
    int16_t        n;
    rgb_color      expected;
};

// The answer for a colour number outside the row, and for any colour while no interface is loaded.
constexpr rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};

rgb_color grey(uint16_t n)
{
    // The same formula as in fixture_palette(), and the two have to stay in step. It holds up to
    // 63; 64 × 0x400 is 0x10000, which would be cut to 0.
    return {static_cast<uint16_t>(n * 0x400), static_cast<uint16_t>(n * 0x400),
            static_cast<uint16_t>(n * 0x400), 0};
}

TEST_F(Interface, PaletteColoursComeFromTheFirstRowOfBitmapZero)
{
    // Row 0 of a run-length bitmap 60 wide: pixels 60 (red) at 1, 5 at 56,
    // the columns between in no span.
    std::vector<uint32_t> spans(120, 0);
    // The list is row by row and 60 wide, so 1 and 56 lie in row 0 and 60 + 3 is column 3 of row
    // 1. Colour 56 reads pixel 5 and so gives grey(5), 0x1400, not grey(56): the number picks a
    // column, and the pixel there picks the palette entry.
    spans[1] = 60;
    spans[56] = 5;
    spans[60 + 3] = 9; // row 1 is never read
    written_bitmap run_length = {"palette", 60, 2, 4, 0, true, spans};
    // A column that lies in no span reads as index 0, which is black here, while a column past the
    // width is white. The two must not be confused.
    const palette_case cases[] = {
        {"plain, colour 56", plain_row(60), 56, grey(56)},
        {"plain, colour 1", plain_row(60), 1, grey(1)},
        {"plain, last column", plain_row(60), 59, grey(59)},
        {"plain, past the width", plain_row(60), 60, white},
        {"negative", plain_row(60), -1, white},
        {"eight wide, colour 56", plain_row(8), 56, white},
        {"eight wide, colour 7", plain_row(8), 7, grey(7)},
        {"run length, in a span", run_length, 1, {0xFF00, 0, 0, 0}},
        {"run length, colour 56", run_length, 56, grey(5)},
        {"run length, between spans", run_length, 30, grey(0)},
    };
    for (const palette_case& test : cases) {
        SCOPED_TRACE(test.name);
        // The old map has to go before its collection is replaced. In the first round no map is
        // open and the call returns at once.
        end_map();
        add_collection('intf', fixture_collection(test.row));
        add_tag('inte', 'stin', interface_bytes('intf', fixture_fonts));
        ASSERT_TRUE(begin_map()) << collected_errors();
        // Starts from values that no case expects, so a call that left the colour unwritten would
        // fail the checks.
        rgb_color color = {1, 2, 3, 4};
        get_interface_palette_color(test.n, &color);
        EXPECT_EQ(color.red, test.expected.red);
        EXPECT_EQ(color.green, test.expected.green);
        EXPECT_EQ(color.blue, test.expected.blue);
    }
}

TEST_F(Interface, BetweenMapsThePaletteIsWhite)
{
    rgb_color color = {};
    get_interface_palette_color(1, &color);
    EXPECT_EQ(color.red, 0xFFFF);
    EXPECT_EQ(color.blue, 0xFFFF);
}

TEST_F(Interface, ACursorViewIsUnpackedWithItsEdgesFilled)
{
    add_tag('inte', 'stin', interface_bytes('intf', fixture_fonts));
    ASSERT_TRUE(begin_map()) << collected_errors();
    // The buffer is 16 values to a row whatever the picture's size, so row 1 starts at 16.
    const uint16_t* pixels = get_cursor_pixels();
    // View 0: row 0 {60, 0, 7}, row 1 {0, 9, 0} as alpha × 256 + index.
    EXPECT_EQ(pixels[0], 0xFF3C);
    EXPECT_EQ(pixels[2], 0xFF07);
    // Column 1 of row 1 holds index 9, and the high byte 0xFF marks it as drawn.
    EXPECT_EQ(pixels[16 + 1], 0xFF09);
    // Clear pixels take their first neighbour's index (right, down, left, up).
    EXPECT_EQ(pixels[1], 0x0007);
    EXPECT_EQ(pixels[16], 0x0009);
    // Column 3 is just outside the picture. Right and below are clear, so it takes the 7 on its
    // left.
    EXPECT_EQ(pixels[3], 0x0007);
    EXPECT_EQ(pixels[15], 0x003C); // its right neighbour wraps to column 0
    // Far from the picture with no drawn neighbour, so it stays 0.
    EXPECT_EQ(pixels[16 * 8 + 8], 0x0000);
}

TEST_F(Interface, TooLargeViewsAreRefusedAndTheCurrentShapeIsNotRebuilt)
{
    add_tag('inte', 'stin', interface_bytes('intf', fixture_fonts));
    ASSERT_TRUE(begin_map()) << collected_errors();
    // A copy is needed, because the pointer leads to the cursor's own buffer and would show any
    // later change on both sides of the comparison.
    std::vector<uint16_t> before(get_cursor_pixels(), get_cursor_pixels() + 256);

    testing::internal::CaptureStderr();
    set_cursor_shape(1);
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_THAT(warning, HasSubstr("mouse cursor larger than"));
    EXPECT_THAT(warning, HasSubstr("16x"));
    // The shape is recorded although its picture was refused, and the old picture stays. That is
    // why the second call below is silent: the shape already is the current one, so the view is
    // not tried and the warning is not repeated.
    EXPECT_EQ(get_cursor_data()->shape, 1);
    EXPECT_EQ(get_cursor_data()->view, 1);
    EXPECT_EQ(std::vector<uint16_t>(get_cursor_pixels(), get_cursor_pixels() + 256), before);

    testing::internal::CaptureStderr();
    set_cursor_shape(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The colour cursor the window gets: RGBA of the palette entry with the
// value's alpha, the hotspot at the key point.
TEST_F(Interface, TheColourCursorIsBuiltFromTheViewAndItsKeyPoint)
{
    // Has to come before begin_map, since the window's cursor is built when the interface sets its
    // first shape.
    set_software_cursor(false);
    add_tag('inte', 'stin', interface_bytes('intf', fixture_fonts));
    ASSERT_TRUE(begin_map()) << collected_errors();
    const color_cursor_image* image = get_last_color_cursor_image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->hotspot_x, 1);
    EXPECT_EQ(image->hotspot_y, 1);
    auto pixel = [&](int32_t x, int32_t y) {
        // Four bytes to a pixel and 16 pixels to a row, so (1, 1) starts at byte 4 × 17 = 68.
        const uint8_t* bytes = image->pixels + 4 * (16 * y + x);
        return std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0xFF, 0, 0, 0xFF}));   // colour 60
    EXPECT_EQ(pixel(1, 1), (std::vector<int>{0x24, 0x24, 0x24, 0xFF})); // grey 9
    EXPECT_EQ(pixel(1, 0), (std::vector<int>{0x1C, 0x1C, 0x1C, 0})); // clear, grey 7
    EXPECT_EQ(pixel(8, 8), (std::vector<int>{0, 0, 0, 0}));
}

TEST(ColorCursorImage, AlphaComesFromTheValuesHighByte)
{
    std::vector<rgb_color> palette(256, rgb_color{});
    // The three channels differ, so a swapped channel order would show. Only the high byte of each
    // is kept: 0x1234 becomes 0x12.
    palette[3] = {0x1234, 0x5678, 0x9ABC, 0};
    std::vector<uint16_t> values(256, 0);
    values[0] = 0xFF03;
    values[1] = 0x7703; // transparency nibble 8: 255 − 17 × 8
    // The last of the 256 values, which shows that the loop reaches the end of the image. Its
    // alpha is 0 but its colour is still written.
    values[255] = 0x0003;
    color_cursor_image image;
    build_color_cursor_image(values.data(), palette.data(), 15, 0, &image);
    EXPECT_EQ(image.hotspot_x, 15);
    EXPECT_EQ(image.hotspot_y, 0);
    const uint8_t expected[][4] = {{0x12, 0x56, 0x9A, 0xFF}, {0x12, 0x56, 0x9A, 0x77}};
    for (int n = 0; n < 2; n++)
        EXPECT_EQ(std::vector<uint8_t>(image.pixels + 4 * n, image.pixels + 4 * n + 4),
                  std::vector<uint8_t>(expected[n], expected[n] + 4));
    EXPECT_EQ(image.pixels[4 * 255 + 3], 0);
    EXPECT_EQ(image.pixels[4 * 255], 0x12);
}

// draw_cursor on a frame: the media layer on the dummy driver gives the
// mouse position.
class CursorDrawing : public Interface
{
  protected:
    void SetUp() override
    {
        Interface::SetUp();
        ASSERT_TRUE(start_media_layer()) << get_media_layer_error();
        // The same size as the frames the tests draw into, and the pixel format set below matches
        // them as well.
        get_screen_globals()->width = 64;
        get_screen_globals()->height = 64;
        set_shapes_screen_format(pixel_format_32);
    }

    void TearDown() override
    {
        // The reverse of SetUp: the map ends while the media layer is still running.
        Interface::TearDown();
        shut_down_media_layer();
    }

    // As a member it is set when the fixture is constructed, before SetUp starts the media layer,
    // and it lasts until after TearDown.
    scoped_environment_variable video{"SDL_VIDEODRIVER", "dummy"};
};

TEST_F(CursorDrawing, TheKeyPointLandsOnTheMousePosition)
{
    add_tag('inte', 'stin', interface_bytes('intf', fixture_fonts));
    ASSERT_TRUE(begin_map()) << collected_errors();
    push_mouse_motion(20, 30);
    owned_bitmap frame = make_bitmap(64, 64, pixel_format_32);
    // The background is a colour the cursor does not use, so each pixel that was written can be
    // listed.
    fill_pixels(frame.get(), 0x123456);
    draw_cursor(frame.get());
    // Key point (1, 1): the picture's top-left is at (19, 29).
    EXPECT_EQ(list_pixels_not(frame.get(), 0x123456), "(19,29)(21,29)(20,30)");
    const auto* table =
        static_cast<const uint32_t*>(get_shading_table(get_interface_collection(), 0, 0));
    EXPECT_EQ(read_pixel(frame.get(), 19, 29), table[60]);
    EXPECT_EQ(read_pixel(frame.get(), 20, 30), table[9]);
}

TEST_F(CursorDrawing, NothingIsDrawnWithoutACollection)
{
    // No map has been begun, so the cursor has no collection and the frame has to stay as it was
    // filled.
    owned_bitmap frame = make_bitmap(64, 64, pixel_format_32);
    fill_pixels(frame.get(), 0x123456);
    draw_cursor(frame.get());
    EXPECT_EQ(list_pixels_not(frame.get(), 0x123456), "");
}

// The demo installation's interface: its palette and cursors.
TEST_F(Interface, TheDemoInterfaceLoadsWithItsPaletteAndCursors)
{
    // The files are copied into the test's own folder, where the tag system looks for them, so the
    // installation itself is only read.
    for (const std::string file : {"small install", "international small install", "large install"})
        folder.write_file("data/tags/" + file,
                          read_file(get_demo_installation() + "/tags/" + file));
    ASSERT_TRUE(open_tag_files(-1));
    set_software_cursor(false);
    ASSERT_TRUE(begin_map()) << collected_errors();
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();
    int16_t collection = get_interface_collection();
    const color_table* table = get_collection_color_table(collection);
    ASSERT_NE(table, nullptr);
    // Equality with entry n of the colour table means that the demo's row leads number n to the
    // colour at that same index. The numbers are a sample, not the whole row.
    for (int16_t n : {1, 2, 5, 12, 55, 56}) {
        rgb_color color;
        get_interface_palette_color(n, &color);
        EXPECT_EQ(color.red, table->colors[n].red) << n;
        EXPECT_EQ(color.green, table->colors[n].green) << n;
    }
    // Slots 3 and 4 are loaded by this call, so the loop also covers the fonts that the map load
    // left alone.
    for (int16_t slot = 0; slot < 5; slot++)
        EXPECT_NE(get_interface_font(slot), -1) << slot;
    EXPECT_EQ(get_interface_font(5), -1);

    // Every cursor view fits 16 x 16; the arrow points with its top-left.
    int32_t views = get_sequence_counts(collection, cursor_sequence, sequence_count_views);
    EXPECT_GE(views, 2);
    for (int16_t view = 0; view < views; view++) {
        const bitmap_data* bitmap =
            get_sequence_bitmap(collection, cursor_sequence, view, 0, nullptr, nullptr);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_LE(bitmap->width, 16);
        EXPECT_LE(bitmap->height, 16);
    }
    const color_cursor_image* image = get_last_color_cursor_image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->hotspot_x, 0);
    EXPECT_EQ(image->hotspot_y, 0);
    EXPECT_EQ(image->pixels[3], 0xFF); // the tip is drawn
}

// ---- The battlefield markers ----

// The drag box and the facing arrow draw over a loaded interface: colour 1
// is grey(1). The render pool is started once per program.
class Markers : public Interface
{
  protected:
    void SetUp() override
    {
        Interface::SetUp();
        initialize_world_math();
        // Static because the pool outlives a single test: each later test in the same process
        // finds it already started.
        static bool pool_started = false;
        if (!pool_started) {
            initialize_render();
            pool_started = true;
        }
        add_tag('inte', 'stin', interface_bytes('intf', fixture_fonts));
        // A fatal failure in SetUp keeps the test body from running, so the tests below can count
        // on a loaded interface.
        ASSERT_TRUE(begin_map()) << collected_errors();
    }

    static render_view view_of(int16_t width, int16_t height, bool half_resolution)
    {
        render_view view = {};
        view.width = width;
        view.height = height;
        // The flag halves the bar width from 2 to 1; the size of the view is given as it is.
        view.change_flags = half_resolution ? view_change_half_resolution : 0;
        return view;
    }
};

struct drag_box_case
{
    const char*              name;
    rectangle2d              box;
    bool                     half_resolution;
    // Expected in the order they are added: top, bottom, left, right. The corners of a rectangle
    // read top, left, bottom, right.
    std::vector<rectangle2d> bars;
};

TEST_F(Markers, TheDragBoxIsFourEdgeBarsOrOneSmallBar)
{
    // A box under 2 in height or width is widened to 2 first. If either side is at most twice the
    // bar width, opposite bars would meet and one bar covers the box: 4 x 4 gives one, 5 x 5 gives
    // four. The left and right bars run only between the top and bottom ones, so no pixel is
    // covered twice. A box that crosses the view is cut to it and gets its bars along the cut
    // edges.
    const drag_box_case cases[] = {
        {"3 x 3 at width 2", {10, 20, 13, 23}, false, {{10, 20, 13, 23}}},
        {"4 x 4 at width 2", {10, 20, 14, 24}, false, {{10, 20, 14, 24}}},
        {"no size, widened", {10, 20, 10, 20}, false, {{10, 20, 12, 22}}},
        {"one row, widened down", {10, 20, 10, 60}, false, {{10, 20, 12, 60}}},
        {"5 x 5 at width 2",
         {10, 20, 15, 25},
         false,
         {{10, 20, 12, 25}, {13, 20, 15, 25}, {12, 20, 13, 22}, {12, 23, 13, 25}}},
        {"large",
         {10, 20, 60, 120},
         false,
         {{10, 20, 12, 120}, {58, 20, 60, 120}, {12, 20, 58, 22}, {12, 118, 58, 120}}},
        {"large at half resolution",
         {10, 20, 60, 120},
         true,
         {{10, 20, 11, 120}, {59, 20, 60, 120}, {11, 20, 59, 21}, {11, 119, 59, 120}}},
        {"3 x 3 at half resolution",
         {10, 20, 13, 23},
         true,
         {{10, 20, 11, 23}, {12, 20, 13, 23}, {11, 20, 12, 21}, {11, 22, 12, 23}}},
        {"cut to the view",
         {-30, -40, 500, 700},
         false,
         {{0, 0, 2, 640}, {478, 0, 480, 640}, {2, 0, 478, 2}, {2, 638, 478, 640}}},
        {"outside the view", {500, 10, 520, 50}, false, {}},
        {"a point on the right edge", {100, 640, 100, 640}, false, {}},
    };
    for (const drag_box_case& test : cases) {
        SCOPED_TRACE(test.name);
        render_view      view = view_of(640, 480, test.half_resolution);
        render_node_list nodes;
        // A fresh list for each case, so bars from the case before are not counted again.
        initialize_render_node_list(&nodes);
        add_drag_box_bars(&view, &test.box, &nodes);
        std::vector<rectangle2d> bars;
        for (const render_node* node = nodes.first; node; node = node->next) {
            const auto* bar = static_cast<const render_rectangle_node*>(node);
            EXPECT_EQ(node->node_class, render_node_class_rectangle);
            EXPECT_EQ(node->kind, render_node_bar);
            EXPECT_EQ(bar->transparency, 0x8000);
            EXPECT_EQ(bar->red, grey(1).red);
            EXPECT_EQ(bar->blue, grey(1).blue);
            EXPECT_EQ(bar->top_clip, 0);
            EXPECT_EQ(bar->bottom_clip, 480);
            bars.push_back({bar->top, bar->left, bar->bottom, bar->right});
        }
        // Stops the test on a wrong count, because the loop below indexes both lists with the same
        // n.
        ASSERT_EQ(bars.size(), test.bars.size());
        for (size_t n = 0; n < bars.size(); n++) {
            EXPECT_EQ(bars[n].top, test.bars[n].top) << n;
            EXPECT_EQ(bars[n].left, test.bars[n].left) << n;
            EXPECT_EQ(bars[n].bottom, test.bars[n].bottom) << n;
            EXPECT_EQ(bars[n].right, test.bars[n].right) << n;
        }
    }
}

// Corners in world units around (1000, 2000) at height 300, worked out from
// the 1.14 tables: cos 22.5 degrees is 15137 and sin 6270, so 256 units make
// 236.5 and 97.97, floored.
struct arrow_case
{
    const char*   name;
    // A quarter turn is 0x4000: 0 points along +x and 0x4000 along +y.
    angle         direction;
    world_point2d shaft[4];
    world_point2d head[3];
};

TEST_F(Markers, TheFacingArrowsCornersLieAtTheirDistancesAndAngles)
{
    // Along +x the shaft is 768 long and 32 to each side, and the tip lies 896 ahead at 1896. The
    // back corners are 256 from the tip: 1896 - 236.5 floors to 1659, and 2000 - 97.97 and 2000 +
    // 97.97 floor to 1902 and 2097. Flooring is why the two sides are not mirror images.
    const arrow_case cases[] = {
        {"along +x",
         0,
         {{1000, 2032}, {1768, 2032}, {1768, 1968}, {1000, 1968}},
         {{1896, 2000}, {1659, 1902}, {1659, 2097}}},
        {"along +y",
         0x4000,
         {{968, 2000}, {968, 2768}, {1032, 2768}, {1032, 2000}},
         {{1000, 2896}, {1097, 2659}, {902, 2659}}},
    };
    const world_point3d at = {1000, 2000, 300};
    for (const arrow_case& test : cases) {
        SCOPED_TRACE(test.name);
        facing_arrow_outline outline;
        build_facing_arrow_outline(&at, test.direction, &outline);
        for (int n = 0; n < 4; n++) {
            EXPECT_EQ(outline.shaft[n].x, test.shaft[n].x) << "shaft " << n;
            EXPECT_EQ(outline.shaft[n].y, test.shaft[n].y) << "shaft " << n;
            EXPECT_EQ(outline.shaft[n].z, 300) << "shaft " << n;
        }
        for (int n = 0; n < 3; n++) {
            EXPECT_EQ(outline.head[n].x, test.head[n].x) << "head " << n;
            EXPECT_EQ(outline.head[n].y, test.head[n].y) << "head " << n;
        }
    }
    // 31 still reads the tables' first entry, 32 their second (sine 101).
    facing_arrow_outline outline;
    // The tables step once per 32 angle units. With a sine of 101 the tip moves sideways by 896 ×
    // 101 / 16384 = 5.5, floored to 5, so 2000 becomes 2005.
    build_facing_arrow_outline(&at, 31, &outline);
    EXPECT_EQ(outline.head[0].y, 2000);
    build_facing_arrow_outline(&at, 32, &outline);
    EXPECT_EQ(outline.head[0].y, 2005);
}

// From 4000 units straight above the arrow: its shaft's middle is filled in
// colour 1, the ground beside it is not; behind the camera nothing is drawn.
TEST_F(Markers, TheFacingArrowIsProjectedWithTheView)
{
    owned_bitmap destination = make_bitmap(640, 480, pixel_format_32);
    set_shapes_screen_format(pixel_format_32);
    render_view view = {};
    view.destination = destination.get();
    view.field_of_view = 50;
    view.vertical_scale = view.horizontal_scale = 1;
    view.camera_position = {1000, 2000, 4300};
    // Three quarters of a turn, which points the camera straight down at the arrow.
    view.elevation = 0xC000;
    // Has to run after the fields above are set, and again after any change to them: the drawing
    // and the projection use what it works out from them.
    build_render_view(&view);
    const world_point3d at = {1000, 2000, 300};
    // Projects a world point with the same view as the drawing, so the pixels to check follow the
    // camera and need no fixed screen positions.
    auto screen_point = [&](world_point3d point) {
        render_vertex vertex = {};
        transform_point_to_view(&view, &point, &vertex, false);
        compute_vertex_clip_codes(&view, &vertex);
        return point2d{vertex.screen_x, vertex.screen_y};
    };
    draw_facing_arrow(&view, &at, 0);
    // 400 along the arrow is inside the shaft, which ends at 768. 800 is inside the head, which
    // runs from about 659 to 896. 200 to the side is outside both, as the head reaches only 98.
    point2d shaft = screen_point({1400, 2000, 300});
    point2d beside = screen_point({1400, 2200, 300});
    point2d head = screen_point({1800, 2000, 300});
    EXPECT_NE(read_pixel(destination.get(), shaft.x, shaft.y), 0u);
    EXPECT_NE(read_pixel(destination.get(), head.x, head.y), 0u);
    EXPECT_EQ(read_pixel(destination.get(), beside.x, beside.y), 0u);

    fill_pixels(destination.get(), 0);
    view.camera_position.z = 200; // the arrow is now above the eye
    build_render_view(&view);
    draw_facing_arrow(&view, &at, 0);
    EXPECT_EQ(list_pixels_not(destination.get(), 0), "");
}

// ---- The key reference ----

// The demo installation's interface fonts and key and action names, the
// current keyboard set, F8 held on the media layer: the frame's overlay
// callback darkens each line of the reference (grey 0x80 becomes 0x48) and
// writes the names in white; the rest of the frame is untouched, and without F8 nothing is
// drawn.
TEST_F(CursorDrawing, F8HeldDarkensTheKeyReferenceLinesAndWritesTheNames)
{
    for (const std::string file : {"small install", "international small install", "large install"})
        folder.write_file("data/tags/" + file,
                          read_file(get_demo_installation() + "/tags/" + file));
    ASSERT_TRUE(open_tag_files(-1));
    ASSERT_TRUE(begin_map()) << collected_errors();
    initialize_keyboard_configurations();
    // The overlay callback stays registered for the rest of the program, so a repeated run in the
    // same process must not add it again.
    static bool registered = false;
    if (!registered) {
        initialize_key_reference_overlay();
        registered = true;
    }
    get_screen_globals()->flags |= screen_full_resolution;
    owned_bitmap frame = make_bitmap(640, 480, pixel_format_32);
    render_view  view = {};
    view.destination = frame.get();
    // An empty list, so that whatever appears in the frame comes from the overlay.
    render_node_list nothing;
    initialize_render_node_list(&nothing);
    constexpr uint32_t grey_pixel = 0x808080;

    fill_pixels(frame.get(), grey_pixel);
    // Runs before the key is pushed, to show that the overlay leaves the frame alone while F8 is
    // up.
    finish_render_frame(&view, &nothing);
    EXPECT_EQ(list_pixels_not(frame.get(), grey_pixel), "");

    push_key(SDL_KEYDOWN, SDLK_F8, SDL_SCANCODE_F8);
    finish_render_frame(&view, &nothing);
    // Released only after the frame has been drawn, and so that the key does not stay held for
    // later code.
    push_key(SDL_KEYUP, SDLK_F8, SDL_SCANCODE_F8);
    key_reference_entry entries[maximum_input_bindings];
    // Builds the entries again to learn where the lines lie, rather than repeating their positions
    // in the test.
    int16_t             count = build_key_reference_entries(false, entries);
    // The last entry is read at count - 1, which needs at least one.
    ASSERT_GT(count, 0);
    rectangle2d first = entries[0].rectangle, last = entries[count - 1].rectangle;
    int32_t     darkened = 0, white = 0, other = 0;
    for (int32_t y = 0; y < 480; y++)
        for (int32_t x = 0; x < 640; x++) {
            // The top byte is masked off, since only the colour is compared.
            uint32_t pixel = read_pixel(frame.get(), x, y) & 0xFFFFFF;
            // The first and last entries are taken as the left and right columns: their outer
            // edges bound the area, and the gap between them counts as outside.
            bool     in_lines = y >= first.top && y < last.bottom && x >= first.left &&
                            x < last.right && !(x >= first.right && x < last.left);
            // The true or false of the comparison is added as 1 or 0, so this counts the changed
            // pixels outside the lines.
            if (!in_lines)
                other += pixel != grey_pixel;
            else if (pixel == 0xFFFFFF)
                white++;
            else if ((pixel & 0xFF) < 0x60)
                darkened++;
        }
    EXPECT_EQ(other, 0);
    EXPECT_GT(white, 1000);
    // Two columns of equal width have twice the area of the first, so 3/2 asks for about three
    // quarters of it to be dark. The rest is left for the white text and its edges.
    EXPECT_GT(darkened, (last.bottom - first.top) * (first.right - first.left) * 3 / 2);
}

} // namespace
} // namespace tag_tests
