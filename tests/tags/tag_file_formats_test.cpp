/*
 * Pins the big-endian records of tag files byte by byte, along with the region arithmetic, the
 * group table and the rules for tag names and ids. The record tests send hand-written byte arrays
 * through one helper, which swaps them to machine order, keeps that copy for the field checks,
 * then swaps again and compares with the original bytes. The name tests run tables of input,
 * result and return value through a function that cleans names in place. What counts as a
 * character there depends on the current text encoding, which is shared state that one test
 * changes.
 */
#include "tags/tag_file_formats.h"

#include "base/text_characters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts a stored record to machine order and back, as reading and writing
// do; the bytes must come back unchanged.
template <typename Record>
Record parse_and_restore(const unsigned char (&stored)[sizeof(Record)],
                         const byte_swap_definition& definition)
{
    // The array parameter has exactly sizeof(Record) elements, so a byte table of the wrong length
    // does not compile. Copying it into a record, instead of casting the array, keeps the record
    // properly aligned.
    Record record;
    std::memcpy(&record, stored, sizeof record);
    byte_swap_data(definition.name, &record, sizeof record, 1, definition.codes);
    // The copy has to be taken between the two swaps, because the second one puts the record back
    // into file order for the comparison.
    Record parsed = record;
    byte_swap_data(definition.name, &record, sizeof record, 1, definition.codes);
    EXPECT_EQ(std::memcmp(&record, stored, sizeof record), 0) << definition.name;
    return parsed;
}

// The codes of a swap program must add up to the size of its record. With a field left out, the
// fields behind it would be swapped at the wrong offsets.
TEST(TagFileFormats, ByteSwapProgramsCoverTheirRecords)
{
    for (const byte_swap_definition* definition :
         {&tag_header_definition, &tag_file_header_definition, &tag_file_entry_point_definition})
        EXPECT_EQ(byte_swap_program_size(definition->codes), definition->size) << definition->name;
}

TEST(TagFileFormats, TagHeaderReadsAndWritesBackByteForByte)
{
    // Offsets that follow from this table: name at 4, group at 36, tag id at 40, data offset at
    // 44, data size at 48, user data at 52, version at 56, signature at 60. Strings and single
    // bytes keep their order when swapped; the wider numbers are stored with the high byte first.
    const unsigned char stored[64] = {
        0x00, 0x00,                                     // identifier (run time)
        0x00,                                           // flags
        0x03,                                           // file type: base data
        'g', 'r', 'e', 'a', 't', ' ', 'b', 'a', 't', 't', 'l', 'e', 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // name
        'm', 'e', 's', 'h',                             // group
        'g', 'r', 'b', 'a',                             // tag id
        0x00, 0x00, 0x12, 0x34,                         // data offset
        0x00, 0x00, 0x04, 0x00,                         // data size
        0x80, 0x00, 0x00, 0x05,                         // user data
        0x00, 0x0B,                                     // version 11
        0x04,                                           // kind: international large install
        0xFF,                                           // file index: local
        'v', 's', 'k', '2'};                            // signature
    tag_header header = parse_and_restore<tag_header>(stored, tag_header_definition);
    EXPECT_EQ(header.file_type, 3);
    EXPECT_STREQ(header.name, "great battle");
    EXPECT_EQ(header.group, 'mesh');
    EXPECT_EQ(header.tag_id, 'grba');
    EXPECT_EQ(header.data_offset, 0x1234);
    EXPECT_EQ(header.data_size, 1024);
    // The top bit of the stored value is set, so the field is compared as an unsigned bit pattern.
    EXPECT_EQ(static_cast<uint32_t>(header.user_data), 0x80000005u);
    EXPECT_EQ(header.version, 11);
    EXPECT_EQ(header.kind, 4);
    EXPECT_EQ(header.file_index, 255);
    EXPECT_EQ(header.signature, tag_header_signature);
}

TEST(TagFileFormats, MonolithicHeaderReadsAndWritesBackByteForByte)
{
    // The offsets here are number at 2, name at 4, url at 36, entry point count at 100, tag count
    // at 102, data checksum at 104, flags at 108, file size at 112, header checksum at 116,
    // reserved at 120 and signature at 124.
    const unsigned char stored[128] = {
        0x00, 0x01,                                     // type: plug-in
        0x00, 0x07,                                     // number
        'f', 'i', 'x', 't', 'u', 'r', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // name
        'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'o', 'r', 'g', '/', 'm', 'a', 'p', 's',
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // url
        0x00, 0x01,                                     // entry point count
        0x00, 0x02,                                     // tag count
        0x11, 0x22, 0x33, 0x44,                         // data checksum
        0x00, 0x00, 0x00, 0x01,                         // flags: game-changing
        0x00, 0x00, 0x04, 0xD2,                         // file size 1234
        0xAA, 0xBB, 0xCC, 0xDD,                         // header checksum
        0x00, 0x00, 0x00, 0x00,                         // reserved
        'd', 'n', 'g', '2'};                            // signature
    tag_file_header header = parse_and_restore<tag_file_header>(stored, tag_file_header_definition);
    EXPECT_EQ(header.type, 1);
    EXPECT_EQ(header.number, 7);
    EXPECT_STREQ(header.name, "fixture");
    EXPECT_STREQ(header.url, "example.org/maps");
    EXPECT_EQ(header.entry_point_count, 1);
    EXPECT_EQ(header.tag_count, 2);
    EXPECT_EQ(header.data_checksum, 0x11223344u);
    EXPECT_EQ(header.flags, tag_file_game_changing_flag);
    EXPECT_EQ(header.file_size, 1234u);
    EXPECT_EQ(header.header_checksum, 0xAABBCCDDu);
    EXPECT_EQ(header.signature, tag_file_signature);
}

TEST(TagFileFormats, EntryPointReadsAndWritesBackByteForByte)
{
    // The name starts at byte 16 and has 32 bytes, the description starts at 48 and has 64, which
    // gives the 112 bytes that the region test counts per entry point.
    const unsigned char stored[112] = {
        't', 'h', 'd', 'f',                             // tag id
        0, 0, 0, 0, 0, 0, 0, 0,                         // reserved
        0x00, 0x00, 0x01, 0x02,                         // user data
        't', 'h', 'e', ' ', 'd', 'a', 'r', 'k', ' ', 'f', 'o', 'r', 'e', 's', 't', 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // name
        'T', 'h', 'e', ' ', 'D', 'a', 'r', 'k', ' ', 'F', 'o', 'r', 'e', 's', 't', 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // description
    tag_file_entry_point point =
        parse_and_restore<tag_file_entry_point>(stored, tag_file_entry_point_definition);
    EXPECT_EQ(point.tag_id, 'thdf');
    EXPECT_EQ(point.user_data, 0x102);
    EXPECT_STREQ(point.name, "the dark forest");
    EXPECT_STREQ(point.description, "The Dark Forest");
}

TEST(TagFileFormats, RegionsFollowEachOther)
{
    // Each region starts where the one before it ends: a 128-byte header, then 2 * 112 = 224 bytes
    // of entry points, then 3 * 64 = 192 bytes of tag headers, then data from 544 to the file
    // size, 1000 - 544 = 456.
    tag_file_header header = {};
    header.entry_point_count = 2;
    header.tag_count = 3;
    header.file_size = 1000;
    const struct
    {
        int16_t region;
        int64_t offset;
        int64_t size;
    } cases[] = {{0, 0, 128}, {1, 128, 224}, {2, 352, 192}, {3, 544, 456}};
    for (const auto& entry : cases) {
        int64_t offset;
        int64_t size;
        get_tag_file_region(&header, entry.region, &offset, &size);
        EXPECT_EQ(offset, entry.offset) << entry.region;
        EXPECT_EQ(size, entry.size) << entry.region;
    }
    // With no entry points their region is empty, so the tag headers start directly behind the
    // file header.
    header.entry_point_count = 0;
    int64_t offset;
    int64_t size;
    get_tag_file_region(&header, tag_file_tag_header_region, &offset, &size);
    EXPECT_EQ(offset, 128);
}

TEST(TagFileFormats, GroupTableRows)
{
    EXPECT_EQ(get_tag_group_definition('xxxx'), nullptr);
    const tag_group* collections = get_tag_group_definition('.256');
    ASSERT_NE(collections, nullptr);
    EXPECT_STREQ(collections->folder_name, "collections");
    EXPECT_EQ(collections->kind, 2);
    EXPECT_EQ(get_tag_group_flags('reco'), 6u);
    EXPECT_EQ(get_tag_group_flags('lopr'), 0u);

    int rows = 0;
    const tag_group* last = nullptr;
    // Passing null starts the walk and a null result ends it. The fourth row must be the very
    // pointer that the lookup returned, so both ways of reaching a group give the same table row.
    for (const tag_group* row = next_tag_group(nullptr); row; row = next_tag_group(row)) {
        if (rows == 3) {
            EXPECT_EQ(row, collections);
        }
        last = row;
        rows++;
    }
    // The row count and the last group are fixed here, so a group added to the table or moved to
    // its end must be matched in this test.
    EXPECT_EQ(rows, 38);
    EXPECT_EQ(last->group, 'form');
}

struct name_case
{
    std::string name;
    std::string cleaned;
    // Expected return value: true when a character was replaced or the name was cut. Losing only
    // trailing dots and spaces gives false, although the text differs.
    bool        changed;
};

static void expect_cleaned_names(const std::vector<name_case>& cases)
{
    for (const name_case& entry : cases) {
        // The zero fill supplies the terminator that memcpy does not copy, so a test name may have
        // at most 63 bytes. The buffer is larger than a 32-byte name field to let overlong names
        // in.
        char name[64] = {};
        std::memcpy(name, entry.name.data(), entry.name.size());
        EXPECT_EQ(sanitize_tag_name(name), entry.changed) << entry.name;
        EXPECT_EQ(std::string(name), entry.cleaned) << entry.name;
    }
}

TEST(TagFileFormats, NamesAreMadeValid)
{
    // The cut to 31 characters comes before the trailing dots and spaces are dropped: 30 x's and
    // ". x" are cut to 30 x's and a dot, then lose the dot. That case returns true because of the
    // cut, while "..." becomes empty and still returns false.
    expect_cleaned_names({
        {"great battle", "great battle", false},
        {"forest.", "forest", false},
        {"forest . .", "forest", false},
        {"a:b", "a_b", true},
        {"\\/|\"<>*?:", "_________", true},
        {std::string(40, 'x'), std::string(31, 'x'), true},
        {std::string(30, 'x') + ". x", std::string(30, 'x'), true},
        {"...", "", false},
    });
}

// A trail byte that looks like a forbidden character belongs to its
// character and stays; a pair that would not fit in the field is dropped.
TEST(TagFileFormats, NamesAreCheckedByWholeCharacters)
{
    set_text_encoding(text_encoding_shift_jis);
    // In Shift-JIS, 0x95 0x5C is one character whose second byte equals a backslash. In the last
    // case 30 bytes are taken and only one more fits before the terminator, so the pair goes as a
    // whole and no half character stays behind.
    expect_cleaned_names({
        {"\x95\x5C", "\x95\x5C", false},
        {"\x95\x5C\\:", "\x95\x5C__", true},
        {"\x95\x5C.", "\x95\x5C", false},
        {std::string(30, 'x') + "\x95\x5C", std::string(30, 'x'), true},
    });
    // The same two bytes are now two characters, so the second one is a real backslash and is
    // replaced.
    set_text_encoding(text_encoding_single_byte);
    char single[] = "\x95\x5C";
    EXPECT_TRUE(sanitize_tag_name(single));
    EXPECT_EQ(std::string(single), "\x95_");
}

TEST(TagFileFormats, AFullNameFieldWithoutEndIsCutInsideIt)
{
    // The field holds 32 bytes and no terminator. The cleaning has to stop at the field's end by
    // itself and put the terminator in the last byte, leaving 31 characters.
    char field[32];
    std::memset(field, 'y', sizeof field);
    EXPECT_TRUE(sanitize_tag_name(field));
    EXPECT_EQ(std::string(field), std::string(31, 'y'));
}

TEST(TagFileFormats, ExactNamesAreNamesThatNeedNoCleaning)
{
    EXPECT_TRUE(is_exact_tag_name("small install"));
    EXPECT_TRUE(is_exact_tag_name(std::string(31, 'z').c_str()));
    EXPECT_FALSE(is_exact_tag_name(std::string(32, 'z').c_str()));
    // For a trailing dot alone the cleaning function returns false, as "forest." shows above, so
    // its return value is not enough to tell an exact name. The empty name is refused too.
    EXPECT_FALSE(is_exact_tag_name("plug-in."));
    EXPECT_FALSE(is_exact_tag_name("a:b"));
    EXPECT_FALSE(is_exact_tag_name(""));
}

TEST(TagFileFormats, TagIdsComeFromTheWordsOfTheName)
{
    // One word gives its first four letters, two words give two each, and three give two, one and
    // one: "the dark forest" becomes th, d, f. Short words are padded with spaces, capitals become
    // small and the parentheses are skipped, so "a (b)" gives "a " and "b ".
    const struct
    {
        const char* name;
        tag         id;
    } cases[] = {
        {"great battle", 'grba'},
        {"the dark forest", 'thdf'},
        {"forest", 'fore'},
        {"", '    '},
        {"ab", 'ab  '},
        {"a (b)", 'a b '},
        {"Screen Preferences", 'scpr'},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(make_tag_id_from_name(entry.name), entry.id) << entry.name;
}

} // namespace
