/*
 * Exercises NMGetConfigValue and NMPutConfigValue on text made of key=value fields with a tab
 * between them. The read tests go through the value types one by one, and the write tests then
 * compare the whole text after a put. The size argument works in both directions: it goes in as
 * the room the caller offers and comes back as the bytes delivered, so it is set again before a
 * call that depends on it.
 */
#include "network/configuration_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// A key has to match a whole field name: "IPpor" is a mere beginning of "IPport" and "port" a mere
// end, so neither is found. The second text shows that empty fields and a field without an equals
// sign are stepped over, and that mode=2 hides the later mode=3.
TEST(ConfigurationStrings, KeysMatchExactlyWithCaseAndTheFirstFieldWins)
{
    const char* ports = "type=1\tIPport=3453\t";
    const char* modes = "\t\tmode=2\t\tnoequals\tmode=3";
    const struct
    {
        const char* text;
        const char* key;
        bool        found;
        int32_t     number;
    } cases[] = {
        {ports, "IPport", true, 3453}, {ports, "IPpor", false, 0},    {ports, "iPport", false, 0},
        {ports, "IPport=", false, 0},  {ports, "port", false, 0},     {ports, "", false, 0},
        {modes, "mode", true, 2},      {modes, "noequals", false, 0},
    };
    for (const auto& c : cases) {
        int32_t number = 0;
        int32_t size = 4;
        EXPECT_EQ(NMGetConfigValue(c.text, c.key, kNMNumberValue, &number, &size), c.found)
            << c.key;
        if (c.found) {
            EXPECT_EQ(number, c.number) << c.key;
            EXPECT_EQ(size, 4);
        }
    }
}

// The room counts characters without the terminator. With size 4 "abcd" is accepted although five
// bytes are written, and size comes back as 5; the untouched 'x' at index 5 shows the write ended
// there. A caller's buffer therefore needs one byte more than the size it states.
TEST(ConfigurationStrings, StringValuesMustFitTheStatedRoom)
{
    const char* text = "gameName=abcd\tIPaddr=\t";
    char        value[8];
    std::memset(value, 'x', sizeof(value));
    int32_t size = 4;
    ASSERT_TRUE(NMGetConfigValue(text, "gameName", kNMStringValue, value, &size));
    EXPECT_STREQ(value, "abcd");
    EXPECT_EQ(size, 5);
    EXPECT_EQ(value[5], 'x');

    size = 3;
    EXPECT_FALSE(NMGetConfigValue(text, "gameName", kNMStringValue, value, &size));

    size = 7;
    ASSERT_TRUE(NMGetConfigValue(text, "IPaddr", kNMStringValue, value, &size));
    EXPECT_STREQ(value, "");
    EXPECT_EQ(size, 1);
}

// Characters that are not digits are dropped, the minus sign included, so -12 reads as 12. The sum
// is kept in 32 bits: 99999999999 less 23 times 4294967296 leaves 1215752191, and 4294967295 has
// all bits set, which is -1.
TEST(ConfigurationStrings, NumbersTakeEveryDigitAndSkipTheRest)
{
    const struct
    {
        const char* text;
        int32_t     number;
    } cases[] = {
        {"n=-12", 12},
        {"n=3x4", 34},
        {"n=", 0},
        {"n=4294967295", -1},
        {"n=99999999999", 1215752191},
    };
    for (const auto& c : cases) {
        int32_t number = 7;
        int32_t size = 4;
        ASSERT_TRUE(NMGetConfigValue(c.text, "n", kNMNumberValue, &number, &size)) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
    }
    int32_t number = 0;
    int32_t size = 3;
    EXPECT_FALSE(NMGetConfigValue("n=1", "n", kNMNumberValue, &number, &size));
}

TEST(ConfigurationStrings, BooleansAreTrueWhenTheyBeginWithT)
{
    const struct
    {
        const char* text;
        uint8_t     value;
    } cases[] = {{"b=false", 0}, {"b=yes", 0}, {"b=", 0}, {"b=true", 1}, {"b=t", 1}};
    for (const auto& c : cases) {
        // Starting from 9 shows that a false result is really written and not just left over.
        uint8_t value = 9;
        int32_t size = 1;
        ASSERT_TRUE(NMGetConfigValue(c.text, "b", kNMBooleanValue, &value, &size)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(size, 1);
    }
}

TEST(ConfigurationStrings, UnknownTypesFindNothing)
{
    char    value[8];
    int32_t size = 8;
    EXPECT_FALSE(NMGetConfigValue("a=1", "a", 4, value, &size));
    EXPECT_FALSE(NMPutConfigValue(value, 8, "a", 4, "1", 0));
}

TEST(ConfigurationStrings, HexDataRoundTrips)
{
    char          text[64] = "";
    const uint8_t data[] = {0x0A, 0xFF};
    ASSERT_TRUE(NMPutConfigValue(text, sizeof(text), "enumData", kNMHexDataValue, data, 2));
    EXPECT_STREQ(text, "enumData=0AFF");

    uint8_t read[4] = {};
    int32_t size = 4;
    ASSERT_TRUE(NMGetConfigValue(text, "enumData", kNMHexDataValue, read, &size));
    EXPECT_EQ(size, 2);
    EXPECT_EQ(read[0], 0x0A);
    EXPECT_EQ(read[1], 0xFF);

    size = 1;
    // Two bytes were stored, so a room of 1 is refused. An odd count of digits is refused as well,
    // while the stray 'g' further down does not fail the read and leaves the byte after it intact.
    EXPECT_FALSE(NMGetConfigValue(text, "enumData", kNMHexDataValue, read, &size));
    size = 4;
    EXPECT_FALSE(NMGetConfigValue("d=0AF", "d", kNMHexDataValue, read, &size));
    size = 4;
    ASSERT_TRUE(NMGetConfigValue("d=0g1B", "d", kNMHexDataValue, read, &size));
    EXPECT_EQ(read[1], 0x1B);

    const uint8_t too_long[257] = {};
    EXPECT_FALSE(NMPutConfigValue(text, sizeof(text), "d", kNMHexDataValue, too_long, 257));
}

// The new value may be longer or shorter than the old one: the fields behind it move, and a tab at
// the end stays. A key that is not there is appended, with a separating tab only when the text
// already holds something.
TEST(ConfigurationStrings, PutReplacesInPlaceOrAppends)
{
    const struct
    {
        const char* before;
        const char* key;
        int32_t     number;
        const char* after;
    } cases[] = {
        {"type=1\tmode=2", "mode", 3, "type=1\tmode=3"},
        {"", "mode", 3, "mode=3"},
        {"mode=2\tIPport=1", "mode", 12345, "mode=12345\tIPport=1"},
        {"mode=12345\tIPport=1\t", "mode", 7, "mode=7\tIPport=1\t"},
        {"type=1", "IPport", 3453, "type=1\tIPport=3453"},
    };
    for (const auto& c : cases) {
        char text[64];
        std::strcpy(text, c.before);
        ASSERT_TRUE(NMPutConfigValue(text, sizeof(text), c.key, kNMNumberValue, &c.number, 0))
            << c.before;
        EXPECT_STREQ(text, c.after);
    }
    char          text[64] = "b=true";
    const uint8_t no = 0;
    ASSERT_TRUE(NMPutConfigValue(text, sizeof(text), "b", kNMBooleanValue, &no, 0));
    EXPECT_STREQ(text, "b=false");
}

TEST(ConfigurationStrings, PutThatDoesNotFitLeavesTheString)
{
    char          text[16] = "type=1\tmode=2";
    const int32_t big = 123456;
    // The replaced text would be 18 characters and a terminator, 19 bytes for a room of 16.
    // Appending IPport needs 28 bytes, so both ways of writing have to check the room before they
    // touch the text.
    EXPECT_FALSE(NMPutConfigValue(text, sizeof(text), "mode", kNMNumberValue, &big, 0));
    EXPECT_STREQ(text, "type=1\tmode=2");
    EXPECT_FALSE(NMPutConfigValue(text, sizeof(text), "IPport", kNMNumberValue, &big, 0));
    EXPECT_STREQ(text, "type=1\tmode=2");
    const int32_t fits = 12; // "type=1\tmode=12" and its terminator take 15 bytes
    EXPECT_TRUE(NMPutConfigValue(text, 15, "mode", kNMNumberValue, &fits, 0));
}

// A tab inside a value would start a field of the writer's choosing, such as
// another IPaddr.
TEST(ConfigurationStrings, ValuesHoldingATabAreRefused)
{
    char text[128] = "gameName=a\tIPaddr=10.0.0.1";
    EXPECT_FALSE(
        NMPutConfigValue(text, sizeof(text), "gameName", kNMStringValue, "x\tIPaddr=6.6.6.6", 0));
    // This key is absent, so the tab has to be refused on the appending path too.
    EXPECT_FALSE(NMPutConfigValue(text, sizeof(text), "other", kNMStringValue, "\t", 0));
    EXPECT_STREQ(text, "gameName=a\tIPaddr=10.0.0.1");
}
