// Fonts and text drawing: a hand-written fixture font loads through the tag
// system; the text layout (truncation, wrapping, style codes, alignment,
// shadow) is watched line by line; glyphs are drawn into bitmaps of each
// format; the demo installation's fonts load and ink.
#include "render/fonts.h"

#include "base/text_characters.h"
#include "shapes/bitmaps.h"
#include "shapes/shading_tables.h"
#include "support/demo_installation.h"
#include "support/drawing_bitmaps.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "tags/tag_test_fixture.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace tag_tests {
namespace {

using testing::HasSubstr;

// A glyph of a fixture font: its header fields and coverage bytes.
struct fixture_glyph
{
    uint16_t             code;
    // In the order of the stored header. An image starts x_offset right of the pen and y_offset
    // above the baseline.
    int16_t              advance, width, rows, x_offset, y_offset;
    std::vector<uint8_t> coverage; // width × rows bytes
};

// The bytes of a 'font' tag: the 64-byte definition, then each glyph's
// 16-byte header and its coverage padded to an even count.
std::string font_tag_bytes(int16_t ascent, int16_t descent, int16_t leading,
                           const std::vector<fixture_glyph>& glyphs,
                           const std::vector<tag>&           style_fonts = {})
{
    // The characters are built first because the definition stores their total size.
    std::string characters;
    for (const fixture_glyph& glyph : glyphs) {
        characters += big_endian_16(glyph.code) +
                      big_endian_16(static_cast<uint16_t>(glyph.advance)) +
                      big_endian_16(static_cast<uint16_t>(glyph.width)) +
                      big_endian_16(static_cast<uint16_t>(glyph.rows)) +
                      big_endian_16(static_cast<uint16_t>(glyph.x_offset)) +
                      big_endian_16(static_cast<uint16_t>(glyph.y_offset)) + big_endian_16(0) +
                      big_endian_16(0); // cache slot, reserved
        characters += std::string(glyph.coverage.begin(), glyph.coverage.end());
        // The pad byte keeps the next header on an even offset. The five coverage bytes of 'b'
        // become six, so its record takes 16 + 6 = 22 bytes.
        if (glyph.coverage.size() % 2)
            characters += '\0';
    }
    // The count lands at byte 12, the data offset at 16 and the data size at 20.
    // CorruptCharacterDataIsRefused patches these positions, so a change of layout here must be
    // followed there.
    std::string definition =
        big_endian_32(0) + // flags
        big_endian_16(static_cast<uint16_t>(ascent)) +
        big_endian_16(static_cast<uint16_t>(descent)) +
        big_endian_16(static_cast<uint16_t>(leading)) + big_endian_16(0) +        // margin
        big_endian_32(static_cast<uint32_t>(glyphs.size())) + big_endian_32(64) + // data offset
        big_endian_32(static_cast<uint32_t>(characters.size()));
    // Four style tags are always written, and those not supplied become NONE_TAG. The three of
    // 'fixt' leave its fourth style without a font.
    for (size_t style = 0; style < 4; style++)
        definition += big_endian_32(
            static_cast<uint32_t>(style < style_fonts.size() ? style_fonts[style] : NONE_TAG));
    // Fills bytes 40 to 63, so that the characters start at the stored offset of 64.
    definition += std::string(24, '\0');
    return definition + characters;
}

// The fixture font 'fixt': ascent 8, descent 2, leading 1 (margin 2). Style
// font 0 is 'fiti', 1 is 'fitb', 2 the font itself.
std::vector<fixture_glyph> fixture_glyphs()
{
    // Coverage runs backwards: 0 is full ink and 255 leaves the target alone. The advances differ
    // so that a width tells which glyphs were counted; many expected numbers below are sums of
    // them.
    return {
        {'a', 4, 3, 2, 0, 2, {0, 128, 255, 0, 128, 255}},
        {'b', 6, 5, 1, 0, 1, {0, 0, 0, 0, 0}},
        {' ', 2, 0, 0, 0, 0, {}},
        {'.', 2, 1, 1, 0, 1, {0}},
        {',', 2, 1, 1, 0, 1, {0}},
        {'-', 3, 2, 1, 0, 4, {0, 0}},
        {'|', 1, 1, 1, 0, 8, {0}},
        {'x', 5, 4, 1, 0, 1, {0, 0, 0, 0}},
        {0x82A0, 7, 6, 1, 0, 1, {0, 0, 0, 0, 0, 0}},
        {'a', 9, 0, 0, 0, 0, {}}, // a duplicate: the first 'a' stays
    };
}

// One string a line. The first is the number of the text encoding, the second the ellipsis and the
// last the language code.
const char* const demo_localisation = "0\n...\n .,\n -\n(\n.,;:!?)\n0\n";

// Kept outside the fixture because the observer is a plain function with no object to write to.
std::vector<std::string> observed_lines;

// Records a line as "text @x,y", where y is the baseline. The length is needed because a line may
// end in the middle of the text.
void observe_line(const char* text, int32_t length, int32_t x, int32_t y, bool shadow)
{
    observed_lines.push_back(std::string(text, size_t(length)) + " @" + std::to_string(x) + "," +
                             std::to_string(y) + (shadow ? " shadow" : ""));
}

// Sets up three small fonts and a localisation list as local tags, but begins no map. A test may
// therefore replace or delete tags first and then call begin_map or load_fixture_font.
class Fonts : public TagFilesTest
{
  protected:
    void SetUp() override
    {
        TagFilesTest::SetUp();
        add_tag('stli', 'in#1', demo_localisation);
        add_tag('font', 'fixt',
                font_tag_bytes(8, 2, 1, fixture_glyphs(), {'fiti', 'fitb', 'fixt'}));
        // The 'a' of this font advances 8 and that of 'fitb' 10, against 4 in 'fixt', so an
        // advance shows which font a style led to.
        add_tag('font', 'fiti',
                font_tag_bytes(8, 2, 1,
                               {{'a', 8, 3, 3, -1, 3, {0, 255, 255, 128, 0, 255, 255, 128, 0}}}));
        add_tag('font', 'fitb',
                font_tag_bytes(8, 2, 1, {{'a', 10, 4, 4, 0, 4, std::vector<uint8_t>(16, 0)}}));
        // Groups left by an earlier test are dropped first. Fonts are registered last because
        // font_group takes the last group.
        clear_definition_groups();
        register_string_definitions();
        register_fonts();
        observed_lines.clear();
        set_text_line_observer_for_testing(observe_line);
    }

    void TearDown() override
    {
        set_text_line_observer_for_testing(nullptr);
        end_map();
        // The encoding is global, and a test that loaded a list for another encoding would
        // otherwise hand it on to the next.
        set_text_encoding(text_encoding_single_byte);
        TagFilesTest::TearDown();
    }

    void begin_map()
    {
        // The string definitions come first, since starting the fonts reads the localisation list
        // through them.
        begin_string_definitions();
        initialize_fonts_for_new_map();
        in_map = true;
    }

    void end_map()
    {
        // Tests may end a map themselves and TearDown calls this again, so the flag keeps a map
        // from being disposed of twice. Disposal runs in the reverse order of begin_map.
        if (in_map) {
            dispose_fonts_for_map();
            dispose_string_definitions();
        }
        in_map = false;
    }

    static void add_tag(tag group, tag tag_id, const std::string& bytes)
    {
        // The tag gets a fixed id, so tests can ask for it by that id. A failed ASSERT leaves only
        // this function; the test itself goes on.
        int32_t index = create_local_tag_with_id(group, tag_to_string(tag_id), 1, tag_id);
        ASSERT_NE(index, -1);
        ASSERT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
    }

    // The fixture font in a map just begun.
    int16_t load_fixture_font()
    {
        // Begins a map of its own, so a test that already has one open must call end_map first.
        begin_map();
        // The warning about the duplicate 'a' is printed while the font loads, so the capture has
        // to enclose the first request for it.
        testing::internal::CaptureStderr();
        int16_t font = get_font_index('fixt');
        warnings = testing::internal::GetCapturedStderr();
        return font;
    }

    // The lines draw_text hands on for the text in the rectangle.
    std::vector<std::string> lines_of(int16_t font, const char* text, rectangle2d rectangle,
                                      uint16_t flags, point2d* pen = nullptr)
    {
        // There is no bitmap, so only the layout runs and its lines reach the observer. Emptying
        // the list first keeps out the lines of an earlier call.
        observed_lines.clear();
        draw_text(nullptr, pen, &rectangle, nullptr, font, -1, &white, text, flags, 0);
        return observed_lines;
    }

    // The font group: the last one registered.
    static definition_group* font_group()
    {
        // Holds only while SetUp registers the fonts after every other group.
        return get_registered_definition_group(get_definition_group_count() - 1);
    }

    bool        in_map = false;
    std::string warnings;
    rgb_color   white = {65535, 65535, 65535, 0};
};

TEST_F(Fonts, StoredRecordsAreConvertedByTheirPrograms)
{
    // The sizes must match what font_tag_bytes writes: a 64-byte definition and 16-byte glyph
    // headers.
    EXPECT_EQ(byte_swap_program_size(font_definition_byte_swap.codes), 64);
    EXPECT_EQ(byte_swap_program_size(font_character_byte_swap.codes), 16);
    EXPECT_STREQ(font_character_byte_swap.name, "font character");
}

TEST_F(Fonts, TheFixtureFontLoadsWithItsStyleFonts)
{
    int16_t font = load_fixture_font();
    ASSERT_NE(font, -1);
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();
    // The second 'a' is reported but is no error: the font still loads, and the first 'a', with
    // advance 4 and not 9, is the one found.
    EXPECT_THAT(warnings, HasSubstr(" character 0x0061 ("));
    EXPECT_THAT(warnings, HasSubstr(") appears in font fixt twice\n"));

    const font_character* a = get_font_character(font, -1, 'a');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->advance, 4);
    EXPECT_EQ(a->width, 3);
    // The stored field is 0; loading sets it to -1.
    EXPECT_EQ(a->cache_slot, -1);
    // Code 0 gives a blank of its own. Its advance is 4, while the blank stored in the font
    // advances 2.
    const font_character* blank = get_font_character(font, -1, 0);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->code, ' ');
    EXPECT_EQ(blank->advance, 4);
    // Ascent 8 plus descent 2; the leading of 1 is not included.
    EXPECT_EQ(get_font_line_height(font), 10);

    auto* definition = static_cast<const font_definition*>(get_definition(font_group(), font));
    ASSERT_NE(definition, nullptr);
    // The tag stores 0 here, so the 2 is filled in on loading.
    EXPECT_EQ(definition->margin, 2);
    EXPECT_EQ(definition->character_data_slot, 0u);
    EXPECT_EQ(definition->lead_byte_table_slot, 0u);

    // Style 0 italic, 1 bold, 2 the font itself, 3 none: the font.
    const int16_t expected_advances[] = {8, 10, 4, 4};
    for (int16_t style = 0; style < 4; style++)
        EXPECT_EQ(get_font_character(font, style, 'a')->advance, expected_advances[style]) << style;
    // A font may name itself as a style font. It then holds its own index, while a missing style
    // font holds -1.
    EXPECT_EQ(definition->style_font_indexes[2], font);
    EXPECT_EQ(definition->style_font_indexes[3], -1);
    EXPECT_EQ(get_font_character(font, -1, 'z'), nullptr);
}

TEST_F(Fonts, LeadingIsAdjustedWithTheStyleFonts)
{
    int16_t font = load_fixture_font();
    // All three fonts start with a leading of 1. 'fixt' is also its own style font and must still
    // end at 1 + 3 = 4, not 7, so the adjustment may reach it only once.
    adjust_font_leading(font, 3);
    auto* group = font_group();
    for (tag font_tag : {'fixt', 'fiti', 'fitb'})
        EXPECT_EQ(
            static_cast<const font_definition*>(get_definition(group, get_font_index(font_tag)))
                ->leading,
            4)
            << tag_to_string(font_tag);
}

struct corrupt_font_case
{
    // Names the case in failure messages; the loop also compares it to find the case that needs
    // its size patched.
    const char* fault;
    std::string bytes;
};

// A font whose records do not lie inside its data is refused with kind 10
// before anything past them is read; its slot stays, not ready, and draws
// nothing.
TEST_F(Fonts, CorruptCharacterDataIsRefused)
{
    // Each record takes 22 bytes: 16 + 6 for 'a', and 16 + 5 and a pad byte for 'b'. That makes 44
    // bytes of data and a tag of 108.
    const std::vector<fixture_glyph> two = {{'a', 4, 3, 2, 0, 2, {0, 128, 255, 0, 128, 255}},
                                            {'b', 6, 5, 1, 0, 1, {0, 0, 0, 0, 0}}};
    const std::string                sound = font_tag_bytes(8, 2, 1, two);
    // Copies the sound font and replaces one 32-bit field, so each such case has a single fault.
    auto                             with = [&sound](size_t at, uint32_t value) {
        std::string bytes = sound;
        put_big_endian_32(bytes, at, value);
        return bytes;
    };
    // The first size is chosen so that adding the offset of 64 passes the largest signed 32-bit
    // number. With a count of 3, the third header would begin at byte 44, exactly where the data
    // ends.
    const corrupt_font_case cases[] = {
        {"data past the tag", with(20, 0x7FFFFFF0)},
        {"offset past the tag", with(16, 200)},
        {"negative offset", with(16, 0xFFFFFFF0)},
        {"negative size", with(20, 0xFFFFFFFF)},
        {"negative count", with(12, 0xFFFFFFFF)},
        {"more records than the data holds", with(12, 3)},
        {"negative width", font_tag_bytes(8, 2, 1, {{'a', 4, -3, 2, 0, 2, {}}})},
        {"negative rows", font_tag_bytes(8, 2, 1, {{'a', 4, 3, -2, 0, 2, {}}})},
        {"pixels past the data", font_tag_bytes(8, 2, 1, {{'a', 4, 40, 40, 0, 2, {0, 0}}})},
        {"no padding byte", sound.substr(0, sound.size() - 1)},
    };
    begin_map();
    // Raised before each use, so every case gets a new id and is loaded afresh instead of being
    // found in the slot of the case before.
    tag tag_id = 'bad0';
    for (const corrupt_font_case& test : cases) {
        SCOPED_TRACE(test.fault);
        std::string bytes = test.bytes;
        // The size must shrink along with the bytes, from 44 to 43. Otherwise this would only
        // repeat the case of data reaching past the tag.
        if (std::string(test.fault) == "no padding byte")
            put_big_endian_32(bytes, 20, static_cast<uint32_t>(bytes.size() - 64));
        add_tag('font', ++tag_id, bytes);
        // An error left by the case before would make the check below pass without this font being
        // refused.
        clear_error();
        int16_t font = get_font_index(tag_id);
        // Even a refused font returns an index, so callers cannot take a valid index as proof of a
        // usable font. The checks below show what they get from it: height 0, null characters and
        // no lines.
        ASSERT_NE(font, -1);
        EXPECT_EQ(get_pending_error_kind(), error_data_corrupted) << collected_errors();
        EXPECT_FALSE(is_definition_ready(font_group(), font));
        EXPECT_EQ(get_font_line_height(font), 0);
        EXPECT_EQ(get_font_character(font, -1, 'a'), nullptr);
        EXPECT_TRUE(lines_of(font, "ab", {0, 0, 20, 40}, 0).empty());
    }
    // The last case leaves its error pending on purpose, so it is taken away before the test ends.
    clear_error();
}

struct width_case
{
    const char* text;
    int16_t     width;
};

TEST_F(Fonts, WidthsStopAtALineBreakAndFollowStyleCodes)
{
    int16_t          font = load_fixture_font();
    // A width is the sum of the advances. For "a|ba|pa" that is 4 + 10 + 4 = 18, the codes
    // themselves adding nothing. In "|x" the bar is an ordinary glyph, so the width is 1 + 5 = 6.
    const width_case cases[] = {
        {"ab", 10},
        {"a\rb", 4},
        {"a?b", 10},           // '?' has no glyph
        {"a|ba|pa", 18},       // bold a is 10
        {"|ia", 8},            // italic a
        {"|x", 6},             // no style code: '|' and 'x'
        {"a|ca|ra|la|sa", 20}, // taken out of the text
        {"", 0},
    };
    for (const width_case& test : cases)
        EXPECT_EQ(get_text_width(font, -1, test.text), test.width) << test.text;
    // Starts in bold: 10 for the first 'a', then 4. The code |p goes back to the font itself, not
    // to the style the call began with.
    EXPECT_EQ(get_text_width(font, 1, "a|pa"), 14);
}

TEST_F(Fonts, TheEncodingComesFromTheLocalisationList)
{
    int16_t font = load_fixture_font();
    EXPECT_EQ(get_text_encoding(), text_encoding_single_byte);
    // In the single-byte encoding the two bytes are separate characters without glyphs, so only
    // the 'a' counts. The literal is split because 'a' is a hex digit and would otherwise join the
    // \xA0 escape.
    EXPECT_EQ(get_text_width(font, -1,
                             "\x82\xA0"
                             "a"),
              4);
    EXPECT_STREQ(get_check_mark_text(), "\xC3");
    EXPECT_EQ(get_language_code(), 0);
    end_map();

    struct localisation_case
    {
        const char* list;
        int16_t     encoding, language;
    };
    // Numbers outside the range are brought to its nearest end: 9 becomes 5 and -2 becomes 0. The
    // language is taken from the last string and is independent of the encoding.
    const localisation_case cases[] = {{"1\n...\n .,\n -\n(\n.,;:!?)\n7\n", 1, 7},
                                       {"9\n...\n .,\n -\n(\n.,;:!?)\n0\n", 5, 0},
                                       {"-2\n...\n .,\n -\n(\n.,;:!?)\n0\n", 0, 0}};
    for (const localisation_case& test : cases) {
        SCOPED_TRACE(test.list);
        // The list is read when a map begins, so it has to be replaced while none is open.
        add_tag('stli', 'in#1', test.list);
        begin_map();
        EXPECT_EQ(get_text_encoding(), test.encoding);
        EXPECT_EQ(get_language_code(), test.language);
        EXPECT_STREQ(get_check_mark_text(), test.encoding == 0 ? "\xC3" : "!");
        end_map();
    }
    add_tag('stli', 'in#1', "1\n...\n .,\n -\n(\n.,;:!?)\n0\n");
    begin_map();
    // In encoding 1 the two bytes form the single code 0x82A0, whose glyph advances 7, and 7 + 4 =
    // 11.
    EXPECT_EQ(get_text_width(get_font_index('fixt'), -1,
                             "\x82\xA0"
                             "a"),
              11);
}

TEST_F(Fonts, AMissingLocalisationListLeavesAnErrorPending)
{
    // Deleted before the map begins, since that is when the list is looked up.
    int32_t index = find_tag('stli', 'in#1');
    ASSERT_TRUE(delete_local_tag(index));
    begin_map();
    EXPECT_NE(get_pending_error_kind(), error_none);
    clear_error();
}

struct truncation_case
{
    const char* text;
    int16_t     right;
    std::string drawn;
};

// "aaa aaa" is 26 pixels; the ellipsis "..." 6. The first line must be
// narrower than the width less the margin of 2.
TEST_F(Fonts, TooWideTextIsCutAndGetsTheEllipsis)
{
    int16_t               font = load_fixture_font();
    // At 29 the limit is 27 and 26 fits; at 28 the limit is 26 and 26 is no longer narrower. "aaa
    // a..." then takes 24. At 20 the limit is 18, which "aaa..." just reaches, so one more 'a'
    // goes. At 6 the limit of 4 has no room even for the ellipsis.
    const truncation_case cases[] = {
        {"aaa aaa", 40, "aaa aaa"}, {"aaa aaa", 29, "aaa aaa"}, {"aaa aaa", 28, "aaa a..."},
        {"aaa aaa", 23, "aaa..."}, // "aaa ..." would fit too: the blank goes first
        {"aaa aaa", 20, "aa..."},   {"aaa aaa", 6, "aaa aaa"}, // cut to nothing: drawn whole
    };
    for (const truncation_case& test : cases) {
        SCOPED_TRACE(test.right);
        std::vector<std::string> lines = lines_of(font, test.text, {0, 0, 20, test.right}, 0);
        ASSERT_EQ(lines.size(), 1u);
        // A cut never moves the line: x is the margin of 2 and the baseline is the ascent of 8.
        EXPECT_EQ(lines[0], test.drawn + " @2,8");
    }
}

TEST_F(Fonts, WrappingBreaksAfterTheLastBreakCharacterThatFits)
{
    // Baselines are 8 + 2 + 1 = 11 apart, hence 8, 19 and 30. The blank at a break stays at the
    // end of the upper line. A word with no place to break is split: eight of the nine letters
    // stay and the ninth starts the next line.
    int16_t font = load_fixture_font();
    // Lines start at x = 2; a glyph fits while its image ends left of 30.
    EXPECT_EQ(lines_of(font, "aa aa aaaaaaaaa aa", {0, 0, 60, 30}, text_wrapped),
              (std::vector<std::string>{"aa aa  @2,8", "aaaaaaaa @2,19", "a aa @2,30"}));
    // A line break ends a line whatever the width; the next starts behind it.
    EXPECT_EQ(lines_of(font, "a\rb", {0, 0, 60, 30}, text_wrapped),
              (std::vector<std::string>{"a @2,8", "b @2,19"}));
    // A break character followed by one that may not begin a line is no
    // place to break.
    EXPECT_EQ(lines_of(font, "aa .aaaaaa", {0, 0, 60, 30}, text_wrapped),
              (std::vector<std::string>{"aa .aaaaa @2,8", "a @2,19"}));
}

TEST_F(Fonts, LinesArePlacedByTheFlags)
{
    int16_t           font = load_fixture_font();
    const rectangle2d box = {0, 0, 20, 40}; // top, left, bottom, right
    struct placement_case
    {
        uint16_t                 flags;
        const char*              text;
        std::vector<std::string> lines;
    };
    // "aa" is 8 wide, so centred it starts at (40 - 8) / 2 = 16 and right-aligned at 40 - 8 - 2 =
    // 30; both flags together cancel out. Vertically, (20 - 10) / 2 + 8 = 13. From the bottom, the
    // first baseline is 20 - 2 = 18 and the next lies 11 higher. The shadow comes first, one pixel
    // right and down, so that the text covers it.
    const placement_case cases[] = {
        {0, "aa", {"aa @2,8"}},
        {text_horizontally_centred, "aa", {"aa @16,8"}},
        {text_right_aligned, "aa", {"aa @30,8"}},
        {text_horizontally_centred | text_right_aligned, "aa", {"aa @2,8"}},
        {text_vertically_centred, "aa", {"aa @2,13"}},
        {text_from_bottom, "a\ra", {"a @2,18", "a @2,7"}},
        {text_shadowed, "aa", {"aa @3,9 shadow", "aa @2,8"}},
        {text_wrapped, "a\ra\ra", {"a @2,8", "a @2,19", "a @2,30"}},
        {text_wrapped | text_skip_bottom_lines, "a\ra\ra", {"a @2,8", "a @2,19"}},
    };
    for (const placement_case& test : cases)
        EXPECT_EQ(lines_of(font, test.text, box, test.flags), test.lines) << test.flags;

    // A baseline on the bottom edge is skipped only with 0x40.
    const rectangle2d low = {0, 0, 8, 40};
    // The baseline of 8 equals the bottom edge. In the box above, 19 was kept and 30 dropped, so
    // the edge itself is the first position that is skipped.
    EXPECT_EQ(lines_of(font, "a", low, 0), std::vector<std::string>{"a @2,8"});
    EXPECT_TRUE(lines_of(font, "a", low, text_skip_bottom_lines).empty());
}

TEST_F(Fonts, APenOffsetsTheFirstLineAndReceivesWhereTheTextEnded)
{
    int16_t font = load_fixture_font();
    // The pen is an offset from the usual start, so the line moves from (2, 8) to (7, 9).
    point2d pen = {5, 1};
    EXPECT_EQ(lines_of(font, "aa", {0, 0, 20, 40}, 0, &pen), std::vector<std::string>{"aa @7,9"});
    EXPECT_EQ(pen.x, 13); // 7 + 8 - 2
    EXPECT_EQ(pen.y, 1);
    pen = {0, 0};
    lines_of(font, "a\ra", {0, 0, 60, 40}, text_wrapped, &pen);
    // The pen comes back in the same terms as it went in, with margin and ascent taken off: 2 + 4
    // - 2 = 4 and 19 - 8 = 11. Passed to another call, it continues the text where this one
    // stopped.
    EXPECT_EQ(pen.x, 4);
    EXPECT_EQ(pen.y, 11);
}

TEST_F(Fonts, WrappedHeightsCountTheLinesFitTextToWidthMakes)
{
    int16_t font = load_fixture_font();
    int16_t height = 0;
    get_wrapped_text_height("aa aa aa", font, 20, &height);
    // Two lines of 10. The leading between them is not counted, unlike the baseline steps of
    // draw_text.
    EXPECT_EQ(height, 20); // "aa aa" and " aa"
    get_wrapped_text_height("aaaaaaaa", font, 10, &height);
    EXPECT_EQ(height, 10); // nowhere to break

    // Goes in as the length of the text and comes back as the end of what fits, so it has to be
    // set again before each call. The result is false when the text was cut.
    int32_t end = 8;
    EXPECT_FALSE(fit_text_to_width(font, -1, "aa aa aa", 20, 0, &end));
    EXPECT_EQ(end, 5);
    end = 8;
    // Eight letters take 32 pixels, far over 10, but without a break character the text counts as
    // fitting and end stays as it was.
    EXPECT_TRUE(fit_text_to_width(font, -1, "aaaaaaaa", 10, 0, &end));
    EXPECT_EQ(end, 8);
    // A length above 255, to show that the result is not limited to a byte.
    std::string long_text(300, 'a');
    end = 300;
    EXPECT_TRUE(fit_text_to_width(font, -1, long_text.c_str(), 10, 0, &end));
    EXPECT_EQ(end, 300);
}

// Every font of the demo installation loads with its style fonts, draws the
// characters the interface relies on and measures text.
TEST_F(Fonts, EveryDemoFontLoads)
{
    const std::string file = "international small install";
    // The demo file is copied into the test's own folder, and the tag files are opened again so
    // that its tags can be found.
    folder.write_file("data/tags/" + file, read_file(get_demo_installation() + "/tags/" + file));
    ASSERT_TRUE(open_tag_files(-1));
    begin_map();
    tag_info query;
    initialize_tag_query(&query);
    query.group = 'font';
    // The query is limited to as many fonts as one map can hold, so the loop never writes past
    // this array.
    int32_t indexes[maximum_fonts_per_map];
    int32_t count = query_tags(&query, indexes, maximum_fonts_per_map);
    EXPECT_GE(count, 5);
    EXPECT_LE(count, 12); // well under the 16 a map may load
    for (int32_t i = 0; i < count; i++) {
        SCOPED_TRACE(get_tag_name(indexes[i]));
        int16_t font = get_font_index(get_tag_id(indexes[i]));
        ASSERT_NE(font, -1);
        EXPECT_GT(get_font_line_height(font), 8);
        // 0xC3 is the check mark of the single-byte encoding. The 'V' is converted so that the
        // list has one element type, without which the loop would not compile.
        for (int32_t code : {165, 0xC3, int32_t{'V'}})
            EXPECT_NE(get_font_character(font, -1, code), nullptr) << code;
        EXPECT_GT(get_text_width(font, -1, "Vosk II"), 30);
    }
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();
    int16_t version_font = get_font_index('vers');
    EXPECT_GT(get_text_width(version_font, -1, "|iv1.3|p"), 0);
    // Equal pointers would mean that style 0 had fallen back to the font itself, so this shows
    // that the font has an italic of its own.
    EXPECT_NE(get_font_character(version_font, 0, 'v'), get_font_character(version_font, -1, 'v'));
}

// A bitmap of the format, every pixel set to background.
owned_bitmap make_target(int16_t format, int16_t width, int16_t height, uint32_t background)
{
    // The bitmap may be null if it could not be made. It is then returned as it is, for the caller
    // to check.
    owned_bitmap bitmap = make_bitmap(width, height, format);
    if (bitmap)
        fill_pixels(bitmap.get(), background);
    return bitmap;
}

// Adds the shading tables that blending needs, and loads the fixture font. A map is therefore
// already open when a test body starts.
class GlyphDrawing : public Fonts
{
  protected:
    void SetUp() override
    {
        Fonts::SetUp();
        initialize_shading_tables();
        font = load_fixture_font();
    }

    // The three pixels of the first row of 'a' (coverage 0, 128, 255) drawn
    // at the start of a 10 × 10 rectangle: image top-left (2, 6).
    std::vector<uint32_t> draw_a(int16_t format, uint32_t background, const rgb_color& color,
                                 uint16_t alpha)
    {
        // The image starts at the margin of 2 and at row 8 - 2 = 6, the baseline less the y
        // offset. The fourth pixel read, at x = 5, lies just right of the three-pixel image.
        owned_bitmap      bitmap = make_target(format, 12, 12, background);
        const rectangle2d box = {0, 0, 10, 10};
        draw_text(bitmap.get(), nullptr, &box, nullptr, font, -1, &color, "a", 0, alpha);
        return {read_pixel(bitmap.get(), 2, 6), read_pixel(bitmap.get(), 3, 6),
                read_pixel(bitmap.get(), 4, 6), read_pixel(bitmap.get(), 5, 6)};
    }

    int16_t font = -1;
};

struct glyph_case
{
    int16_t               format;
    uint32_t              background;
    rgb_color             color;
    uint16_t              alpha;
    std::vector<uint32_t> pixels; // coverage 0, 128, 255, then beside the glyph
};

// White on black: level 8 of table 0 gives (7 × 31 + 7) / 15 = 14 of 31 in
// each channel; with alpha 0x8000 (a = 8) coverage 0 blends at level 9 (12
// of 31) and 128 at level 12 (6 of 31). Format 4 keeps the smaller of the
// target and 255 - (((255 - g) × (0xffff - (alpha >> 8))) >> 16).
TEST_F(GlyphDrawing, CoverageWritesBlendsOrLeavesTheTarget)
{
    const rgb_color  white = {65535, 65535, 65535, 0};
    const rgb_color  mixed = {0x8000, 0x4000, 0xC000, 0};
    // Full ink at alpha 0 stores the colour itself. The mixed colour cut to 5 bits is 16, 8 and
    // 24, giving 0x4118. In 32 bits a blended pixel gets 0xFF in its top byte, while a plain or
    // untouched one does not. In the 8-bit format coverage 128 gives 129, which a target of 100
    // keeps out because the smaller value stays.
    const glyph_case cases[] = {
        {pixel_format_16_555, 0, mixed, 0, {0x4118, 0x1C8B, 0, 0}},
        {pixel_format_16_565, 0, mixed, 0, {0x8218, 0x390B, 0, 0}},
        {pixel_format_32, 0, mixed, 0, {0x8040C0, 0xFF382058, 0, 0}},
        {pixel_format_16_555, 0, white, 0, {0x7FFF, 0x39CE, 0, 0}},
        {pixel_format_16_565, 0, white, 0, {0xFFFF, 0x738E, 0, 0}},
        {pixel_format_32, 0, white, 0, {0xFFFFFF, 0xFF707070, 0, 0}},
        {pixel_format_16_555, 0, white, 0x8000, {0x318C, 0x18C6, 0, 0}},
        {pixel_format_16_565, 0, white, 0x8000, {0x630C, 0x3186, 0, 0}},
        {pixel_format_32, 0, white, 0x8000, {0xFF606060, 0xFF303030, 0, 0}},
        {pixel_format_32, 0x123456, white, 0x8000, {0xFF708090, 0xFF405870, 0x123456, 0x123456}},
        {pixel_format_8_index, 255, white, 0, {1, 129, 255, 255}},
        {pixel_format_8_index, 100, white, 0, {1, 100, 100, 100}},
        {pixel_format_8_index, 255, white, 0xFF00, {1, 129, 255, 255}},
    };
    for (const glyph_case& test : cases) {
        SCOPED_TRACE(testing::Message() << "format " << test.format << " alpha " << test.alpha
                                        << " background " << test.background);
        EXPECT_EQ(draw_a(test.format, test.background, test.color, test.alpha), test.pixels);
    }
}

// A small card of text features drawn on a blue-grey background of 5-bit
// channels (8, 12, 16): a shadowed line with style codes (bold, italic), a
// line wrapped in two at an alpha, a bold word cut by a clip.
owned_bitmap draw_text_card(int16_t font, int16_t format)
{
    // Indexed by format, so the order must follow the format numbers 0 to 2. All three are the
    // same colour: green is doubled to 24 for its 6 bits, and the 32-bit channels are 8, 12 and 16
    // times 8.
    const uint32_t    backgrounds[] = {8u << 10 | 12u << 5 | 16u, 8u << 11 | 24u << 5 | 16u,
                                       0x406080u};
    owned_bitmap      card = make_target(format, 64, 32, backgrounds[format]);
    const rgb_color   white = {65535, 65535, 65535, 0};
    const rgb_color   orange = {65535, 40000, 8000, 0};
    const rectangle2d top = {0, 0, 12, 64};
    const rectangle2d wrap_box = {11, 0, 32, 26};
    const rectangle2d word_box = {12, 30, 24, 64};
    const rectangle2d clip = {14, 44, 22, 56};
    // The bar at the end has no letter behind it, so it is not a style code.
    draw_text(card.get(), nullptr, &top, nullptr, font, -1, &white, "ab|ba|ia|p x-.|",
              text_shadowed, 0);
    draw_text(card.get(), nullptr, &wrap_box, nullptr, font, -1, &orange, "aa ab xa", text_wrapped,
              0x6000);
    // Starts in bold by the style argument instead of a code in the text. The clip lies inside the
    // word's box, so the word is cut by the clip and not by its box.
    draw_text(card.get(), nullptr, &word_box, &clip, font, 1, &white, "aaba", 0, 0);
    return card;
}

// Red, green and blue of a pixel in 5 bits each.
uint32_t reduce_to_5_bits(uint32_t pixel, int16_t format)
{
    switch (format) {
    case pixel_format_16_555:
        return pixel & 0x7FFF;
    case pixel_format_16_565:
        // Green has 6 bits here, so its lowest bit is dropped to compare with the other formats.
        return (pixel >> 11) << 10 | ((pixel >> 6) & 31) << 5 | (pixel & 31);
    default:
        // Keeps the top 5 bits of each channel and ignores the highest byte, which differs between
        // blended and plain pixels.
        return ((pixel >> 19) & 31) << 10 | ((pixel >> 11) & 31) << 5 | ((pixel >> 3) & 31);
    }
}

TEST_F(GlyphDrawing, TheThreeScreenFormatsAgreeInFiveBitChannels)
{
    std::vector<uint32_t> reduced[3];
    for (int16_t format = 0; format < 3; format++) {
        owned_bitmap card = draw_text_card(font, format);
        ASSERT_NE(card, nullptr);
        // Whole cards are compared, background included, so a pixel drawn in one format but not in
        // another shows up as well.
        for (uint32_t pixel : read_all_pixels(card.get()))
            reduced[format].push_back(reduce_to_5_bits(pixel, format));
    }
    EXPECT_EQ(reduced[0], reduced[1]);
    EXPECT_EQ(reduced[0], reduced[2]);
}

void write_whole_file(const std::string& path, const std::string& bytes)
{
    // Binary mode matters because the picture data may contain bytes that equal a line end, which
    // text mode would change on some platforms.
    std::ofstream stream(path, std::ios::binary);
    stream << bytes;
}

std::string card_as_ppm(const bitmap_data* card)
{
    std::string picture =
        "P6\n" + std::to_string(card->width) + " " + std::to_string(card->height) + "\n255\n";
    for (int16_t y = 0; y < card->height; y++)
        for (int16_t x = 0; x < card->width; x++) {
            uint32_t pixel = read_pixel(card, x, y);
            // The cast keeps the low 8 bits, so the 0xFF at the top of a blended pixel never gets
            // into the picture. The format wants red, green and blue in this order.
            picture += static_cast<char>(pixel >> 16);
            picture += static_cast<char>(pixel >> 8);
            picture += static_cast<char>(pixel);
        }
    return picture;
}

// The 32-bit card against its golden picture, which a person looked at when
// it was made. VOSK2_UPDATE_GOLDEN=1 rewrites it; a mismatch leaves the
// picture drawn in the build folder.
TEST_F(GlyphDrawing, TheTextCardMatchesItsGoldenPicture)
{
    owned_bitmap card = draw_text_card(font, pixel_format_32);
    ASSERT_NE(card, nullptr);
    std::string       actual = card_as_ppm(card.get());
    const std::string golden_path = std::string(VOSK2_SOURCE_DIR) + "/tests/data/render/text_card.ppm";
    const char*       update = std::getenv("VOSK2_UPDATE_GOLDEN");
    // Written before the comparison, so an updating run then compares the new picture with itself.
    if (update && std::string(update) == "1")
        write_whole_file(golden_path, actual);
    if (read_file(golden_path) != actual) {
        write_whole_file(std::string(VOSK2_BINARY_DIR) + "/text_card_actual.ppm", actual);
        ADD_FAILURE() << "the text card differs from " << golden_path << "; see "
                      << VOSK2_BINARY_DIR << "/text_card_actual.ppm";
    }
}

TEST_F(GlyphDrawing, NothingIsWrittenOutsideTheBitmapOrTheClip)
{
    owned_bitmap      bitmap = make_target(pixel_format_32, 8, 8, 0x010203);
    const rgb_color   white = {65535, 65535, 65535, 0};
    // The rectangle is 60000 wide, more than a signed 16-bit number holds, and its lines start far
    // outside the 8 × 8 target.
    const rectangle2d far_out = {-30000, -30000, 30000, 30000};
    point2d           pen = {-5, 3};
    draw_text(bitmap.get(), &pen, &far_out, nullptr, font, 1, &white, "aaaa\raaaa", text_wrapped,
              0);
    const rectangle2d box = {0, 0, 8, 8};
    // Top equals bottom. The 'b' would put ink in row 8 - 1 = 7, columns 2 to 6, inside both the
    // bitmap and the box, so only the empty clip keeps it out.
    const rectangle2d clip = {7, 3, 7, 5}; // empty
    draw_text(bitmap.get(), nullptr, &box, &clip, font, -1, &white, "b", 0, 0);
    for (int16_t y = 0; y < 8; y++)
        for (int16_t x = 0; x < 8; x++)
            EXPECT_EQ(read_pixel(bitmap.get(), x, y), 0x010203u) << x << "," << y;
}

TEST_F(GlyphDrawing, TheDemoDialogFontInksItsText)
{
    const std::string file = "international small install";
    folder.write_file("data/tags/" + file, read_file(get_demo_installation() + "/tags/" + file));
    ASSERT_TRUE(open_tag_files(-1));
    // SetUp already began a map with the fixture tags. A new one is started so that fonts are
    // looked up in the files just opened.
    end_map();
    begin_map();
    int16_t dialog_font = get_font_index('dial');
    ASSERT_NE(dialog_font, -1);
    owned_bitmap      bitmap = make_target(pixel_format_32, 80, 20, 0);
    const rectangle2d box = {0, 0, 20, 80};
    const rgb_color   white = {65535, 65535, 65535, 0};
    draw_text(bitmap.get(), nullptr, &box, nullptr, dialog_font, -1, &white, "Vosk II", 0, 0);
    int32_t inked = 0;
    for (int16_t y = 0; y < 20; y++)
        for (int16_t x = 0; x < 80; x++)
            inked += read_pixel(bitmap.get(), x, y) != 0;
    EXPECT_GT(inked, 40);
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();
}

} // namespace
} // namespace tag_tests
