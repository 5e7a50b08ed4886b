#include "base/string_functions.h"

#include <gtest/gtest.h>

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
    EXPECT_LT(case_insensitive_compare("apple", "Banana"), 0);
    EXPECT_GT(case_insensitive_compare("b", "A"), 0);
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
