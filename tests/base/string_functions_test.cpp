/*
 * Checks the string helpers: tags to text and back, bounded and appending printf, comparison,
 * length, case and copying, and last the formatter for format strings that come from data. Most
 * tests pin down what happens at a limit, such as a full buffer, a shared result buffer used again
 * or an argument that is missing. The tests share no state of their own, so they can run in any
 * order.
 */
#include "base/string_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(StringFunctions, TagToString)
{
    EXPECT_STREQ(tag_to_string('mesh'), "mesh");
    EXPECT_STREQ(tag_to_string(NONE_TAG), "");
    EXPECT_STREQ(tag_to_string(0x61620000), "  ab"); // "%4.4s": a zero byte ends the text, padded
}

TEST(StringFunctions, SixBuffersInTurn)
{
    // One result more than there are buffers: the seventh call writes over the first result, while
    // the second to sixth stay intact. A caller may therefore hold at most six results at once.
    const char* results[7];
    const tag codes[7] = {'aaaa', 'bbbb', 'cccc', 'dddd', 'eeee', 'ffff', 'gggg'};
    for (int i = 0; i < 7; i++)
        results[i] = tag_to_string(codes[i]);
    EXPECT_EQ(results[6], results[0]);
    EXPECT_STREQ(results[0], "gggg");
    EXPECT_STREQ(results[1], "bbbb");
    EXPECT_STREQ(results[5], "ffff");
}

struct name_case
{
    const char* name;
    uint32_t    code;
};

class StringToTag : public testing::TestWithParam<name_case> {};

TEST_P(StringToTag, WordsLandAtTheirBytes)
{
    EXPECT_EQ(static_cast<uint32_t>(string_to_tag(GetParam().name)), GetParam().code)
        << GetParam().name;
}

// A single word fills up to four bytes, and bytes left over stay 0xFF. With two words the second
// starts at byte 2, so "a b" gives 61 FF 62 FF. A third word supplies byte 3, as in "observer
// physics constants" with ob, p and c, and a fourth is ignored. Letters are lowered, and leading
// spaces and brackets are skipped.
INSTANTIATE_TEST_SUITE_P(
    Names, StringToTag,
    testing::Values(name_case{"game", 'game'}, name_case{"screen preferences", 'scpr'},
                    name_case{"observer physics constants", 'obpc'},
                    name_case{"ab", 0x6162FFFFu}, name_case{"", 0xFFFFFFFFu},
                    name_case{"Input", 'inpu'}, name_case{"a b", 0x61FF62FFu},
                    name_case{"  (network)  [setup] extra", 'nese'},
                    name_case{"one two three four", 'ontt'}));

TEST(StringFunctions, BoundedSprintf)
{
    char buffer[256];
    EXPECT_STREQ(bounded_sprintf(buffer, "%d-%s", 7, "x"), "7-x");
    std::string long_text(300, 'y');
    // Text that does not fit is replaced as a whole by this message, not cut short.
    EXPECT_STREQ(bounded_sprintf(buffer, "%s", long_text.c_str()), "string too long");
    std::string exact(254, 'z');
    EXPECT_EQ(std::string(bounded_sprintf(buffer, "%s", exact.c_str())), exact);
}

TEST(StringFunctions, AppendSprintf)
{
    char buffer[32] = "abc";
    append_sprintf(buffer, "%d", 42);
    EXPECT_STREQ(buffer, "abc42");
}

TEST(StringFunctions, CaseInsensitiveCompare)
{
    EXPECT_EQ(case_insensitive_compare("Sound", "sOUND"), 0);
    // Raw ASCII would put 'B' (0x42) before 'a' (0x61), so this order holds only if case is folded
    // first.
    EXPECT_LT(case_insensitive_compare("apple", "Banana"), 0);
    EXPECT_GT(case_insensitive_compare("b", "A"), 0);
    // The strings differ first at their 64th character, which the comparison no longer looks at.
    std::string a = std::string(63, 'q') + "first";
    std::string b = std::string(63, 'Q') + "second";
    EXPECT_EQ(case_insensitive_compare(a.c_str(), b.c_str()), 0);
}

TEST(StringFunctions, LengthsAndCase)
{
    EXPECT_EQ(bounded_string_length("hello", 3), 3);
    EXPECT_EQ(bounded_string_length("hi", 10), 2);
    EXPECT_EQ(bounded_string_length("hi", 0), 0);
    EXPECT_EQ(bounded_string_length("hi", -5), 0);
    char text[] = "Mixed Case 123";
    EXPECT_STREQ(uppercase_string(text), "MIXED CASE 123");
    EXPECT_STREQ(lowercase_string(text), "mixed case 123");
}

TEST(StringFunctions, CopyStringAlwaysTerminates)
{
    char buffer[4];
    copy_string(buffer, "abcdef", sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
}

} // namespace

namespace {

// Formats from data: only the declared conversion is filled, the rest of the
// format is text, and the result never passes the buffer.
TEST(FormatDataText, SubstitutesOnlyTheDeclaredConversions)
{
    const std::string long_name(300, 'n');
    const struct
    {
        const char* format;
        const char* name;
        std::string expected;
    } cases[] = {
        {"Loading %s", "Arn Valley", "Loading Arn Valley"},
        {"Loading %s", "", "Loading "},
        {"Loading %s", nullptr, "Loading "},
        {"%n", "x", "%n"},
        {"%s%s%s", "ab", "ab%s%s"},
        {"%99999d", "x", "%99999d"},
        {"100%", "x", "100%"},
        {"100%% of %s", "x", "100% of x"},
        {"no conversion", "x", "no conversion"},
        {"%d %s", "x", "%d x"}, // a conversion of another letter stays text
        {"", "x", ""},
        {"Loading %s", long_name.c_str(), "Loading " + std::string(247, 'n')},
        {"%s%s%s", long_name.c_str(), std::string(255, 'n')},
    };
    for (const auto& c : cases) {
        char                       buffer[256];
        // The single argument is of the 's' kind. A conversion of another letter does not use it
        // up, which is why "%d %s" still puts the name at its second place.
        const data_format_argument name = {'s', c.name, 0};
        EXPECT_EQ(format_data_text(buffer, sizeof buffer, c.format, &name, 1), buffer);
        EXPECT_EQ(std::string(buffer), c.expected) << c.format;
    }
}

TEST(FormatDataText, CutsToTheBufferAndReadsNoMissingArgument)
{
    const std::string long_name(300, 'n');
    char              buffer[64];
    // The filler makes a write past the 16 bytes given below show up at buffer[16].
    std::memset(buffer, 'x', sizeof buffer);
    const data_format_argument name = {'s', long_name.c_str(), 0};
    format_data_text(buffer, 16, "Loading %s", &name, 1);
    // Sixteen bytes hold the 8 characters of "Loading ", 7 of the name and the NUL.
    EXPECT_EQ(std::string(buffer), "Loading nnnnnnn");
    EXPECT_EQ(buffer[16], 'x'); // nothing past the given size

    format_data_text(buffer, sizeof buffer, "%s and %s", nullptr, 0);
    EXPECT_EQ(std::string(buffer), "%s and %s");

    const data_format_argument values[] = {{'d', nullptr, -42}, {'s', "end", 0}};
    format_data_text(buffer, sizeof buffer, "%d/%s/%d", values, 2);
    EXPECT_EQ(std::string(buffer), "-42/end/%d");

    format_data_text(buffer, 1, "anything", &name, 1);
    EXPECT_EQ(buffer[0], '\0');
}

} // namespace
