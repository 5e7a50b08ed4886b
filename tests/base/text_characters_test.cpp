/*
 * Checks how text is split into one-byte and two-byte characters under six encodings. The encoding
 * is a setting shared by the whole process: a test selects it with set_text_encoding, and the
 * pairing, stepping and searching functions then go by it. A two-byte character has the code lead
 * byte << 8 | trail byte, and style codes such as "|b" count as such characters too.
 */
#include "base/text_characters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every test leaves the encoding as it found it: single-byte.
class TextCharacters : public testing::Test
{
  protected:
    void TearDown() override { set_text_encoding(text_encoding_single_byte); }
};

struct pair_case
{
    int16_t     encoding;
    std::string bytes;
    bool        two_byte;
};

TEST_F(TextCharacters, EachEncodingPairsItsLeadAndTrailBytes)
{
    // The cases sit on the edges of the lead and trail ranges. A pair counts only if both bytes
    // are in range: in encoding 2, A1 A1 is a pair, but A1 A0 and A0 A1 are not.
    const pair_case cases[] = {
        {0, "\x82\xA0", false}, {0, "\xE0\xE0", false}, {1, "\x82\xA0", true}, // Shift-JIS hiragana
        {1, "\x82\x7F", false},                         // 0x7F is no trail byte
        {1, "\x82\x40", true},                          // lowest trail
        {1, "\x82\xFC", true},                          // highest trail
        {1, "\x82\xFD", false}, {1, "\xA0\xA0", false}, // 0xA0 leads nothing
        {1, "\xE0\x80", true},  {1, "\xFF\x80", false}, {2, "\xA1\xA1", true},
        {2, "\xA1\xA0", false}, {2, "\xA0\xA1", false}, {2, "\xFE\xFE", true},
        {3, "\x81\x40", true},  {3, "\x81\x7F", false}, // between Big5's two trail ranges
        {3, "\x81\xA0", false}, {3, "\x81\xA1", true},  {4, "\x81\x41", true},
        {4, "\x81\x5B", false}, // between UHC's trail ranges
        {4, "\x81\x61", true},  {4, "\x81\x80", false}, {4, "\x81\x81", true},
        {5, "\x84\x41", true},  {5, "\xD4\x41", false}, // a gap in Johab's leads
        {5, "\xD8\x7F", false}, {5, "\xDE\x81", true},  {5, "\xDF\x81", false},
        {5, "\xF9\xFE", true},  {5, "\xFA\xFE", false},
    };
    for (const pair_case& test : cases) {
        SCOPED_TRACE(testing::Message() << "encoding " << test.encoding << " bytes "
                                        << testing::PrintToString(test.bytes));
        set_text_encoding(test.encoding);
        EXPECT_EQ(is_two_byte_character(test.bytes.c_str()), test.two_byte);
    }
}

TEST_F(TextCharacters, StyleCodesAreTwoBytesInEveryEncodingAndNulNeverPairs)
{
    for (int16_t encoding = 0; encoding < number_of_text_encodings; encoding++) {
        SCOPED_TRACE(encoding);
        set_text_encoding(encoding);
        for (const char* code : {"|b", "|B", "|c", "|i", "|l", "|p", "|r", "|s", "|S"})
            EXPECT_TRUE(is_two_byte_character(code)) << code;
        for (const char* other : {"|x", "|1", "||", "b|"})
            EXPECT_FALSE(is_two_byte_character(other)) << other;
        // The explicit length keeps the byte after the NUL. A1 is a valid trail byte in EUC, so
        // the refusal comes from the NUL in front.
        EXPECT_FALSE(is_two_byte_character(std::string("\0\xA1", 2).c_str()));
        EXPECT_FALSE(is_two_byte_character("|"));
    }
    EXPECT_TRUE(is_style_code('|' << 8 | 'p'));
    EXPECT_FALSE(is_style_code('|' << 8 | 'x'));
    // A style code needs the '|' in its upper byte; the letter alone is an ordinary character.
    EXPECT_FALSE(is_style_code('p'));
}

TEST_F(TextCharacters, EncodingsOutsideTheTableAreClamped)
{
    set_text_encoding(9);
    EXPECT_EQ(get_text_encoding(), text_encoding_johab);
    set_text_encoding(-3);
    EXPECT_EQ(get_text_encoding(), text_encoding_single_byte);
}

// The codes and start positions of every character up to the NUL.
static std::vector<std::pair<int32_t, int32_t>> walk_forward(const char* text)
{
    std::vector<std::pair<int32_t, int32_t>> characters;
    // The loop has no step of its own, because get_next_character moves the position by one or two
    // bytes.
    for (int32_t position = 0; text[position];) {
        int32_t start = position;
        int32_t code = get_next_character(text, &position);
        characters.push_back({start, code});
    }
    return characters;
}

TEST_F(TextCharacters, SteppingForwardTakesWholeCharacters)
{
    set_text_encoding(text_encoding_shift_jis);
    const char                                     text[] = "a\x82\xA0|b\x82\x7F|x";
    // 82 7F is no pair in Shift-JIS, so its bytes come out as two characters, and "|x" falls apart
    // in the same way.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {0, 'a'}, {1, 0x82A0}, {3, '|' << 8 | 'b'}, {5, 0x82}, {6, 0x7F}, {7, '|'}, {8, 'x'}};
    EXPECT_EQ(walk_forward(text), expected);

    // Position 9 is the NUL. Stepping over it returns 0 but still moves on, so a caller must test
    // for the end before each step.
    int32_t position = 9;
    EXPECT_EQ(get_next_character(text, &position), 0);
    EXPECT_EQ(position, 10);
}

TEST_F(TextCharacters, SteppingBackLandsOnTheStartOfACharacter)
{
    set_text_encoding(text_encoding_shift_jis);
    const char text[] = "a\x82\xA0\x82\xA2z";
    struct back_case
    {
        int32_t from, start, code;
    };
    // The pairs start at 1 and 3. A position inside a pair is treated as the start of that pair,
    // so stepping back from 4 gives the same result as from 3. At 0 the position stays put and the
    // code is 0.
    const back_case cases[] = {{6, 5, 'z'},    {5, 3, 0x82A2}, {4, 1, 0x82A0}, // 4 is inside
                               {3, 1, 0x82A0}, {2, 0, 'a'},    {1, 0, 'a'},    {0, 0, 0}};
    for (const back_case& test : cases) {
        SCOPED_TRACE(test.from);
        int32_t position = test.from;
        EXPECT_EQ(get_previous_character(text, &position), test.code);
        EXPECT_EQ(position, test.start);
    }
    // Without pairs, the same text steps back by one byte. The byte comes back as 0x82, not as a
    // negative number.
    set_text_encoding(text_encoding_single_byte);
    int32_t position = 4;
    EXPECT_EQ(get_previous_character(text, &position), 0x82);
    EXPECT_EQ(position, 3);
}

TEST_F(TextCharacters, ListsAreSearchedByWholeCharacters)
{
    set_text_encoding(text_encoding_euc);
    const char list[] = "(\xA1\xA2";
    EXPECT_TRUE(text_contains_character('(', list));
    EXPECT_TRUE(text_contains_character(0xA1A2, list));
    // A plain byte search would find A1 and A2 here; the list must be walked by characters
    // instead.
    EXPECT_FALSE(text_contains_character(0xA1, list)); // only a half of a pair
    EXPECT_FALSE(text_contains_character(0xA2, list));
    EXPECT_FALSE(text_contains_character('(', ""));
}

} // namespace
