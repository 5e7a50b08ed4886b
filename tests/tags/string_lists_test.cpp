/*
 * Checks how text tags are loaded into numbered slots and read back by slot and entry. The tests
 * store text as local tags, load it as a string list, a dialog list or a single text, and then ask
 * for entries, counts and lengths. Loaded lists are shared state: a second load of the same tag id
 * returns the slot already in use, until the list is detached, unloaded or the map ends. Bad slots
 * and entries give an empty string rather than an error, so the tests check the pending error
 * separately.
 */
#include "tags/string_lists.h"

#include "base/text_characters.h"
#include "support/demo_installation.h"
#include "tag_test_fixture.h"
#include "tags/definitions.h"

#include <gmock/gmock.h>

namespace tag_tests {
namespace {

using testing::HasSubstr;

// Every test starts with fresh string groups: they are registered and begun after the base fixture
// is ready, and disposed of before it is torn down.
class StringLists : public TagFilesTest
{
  protected:
    void SetUp() override
    {
        TagFilesTest::SetUp();
        clear_definition_groups();
        register_string_definitions();
        begin_string_definitions();
    }

    void TearDown() override
    {
        dispose_string_definitions();
        TagFilesTest::TearDown();
    }

    // A local tag of the group holding text.
    static void add_text_tag(tag group, tag tag_id, const std::string& text)
    {
        int32_t index = create_local_tag_with_id(group, tag_to_string(tag_id), 1, tag_id);
        ASSERT_NE(index, -1);
        ASSERT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(text.size()), text.data()));
    }

    // Reads a list through the public calls alone. An invalid slot counts 0 entries and so gives
    // an empty vector.
    static std::vector<std::string> entries_of(int16_t list)
    {
        std::vector<std::string> entries;
        for (int16_t entry = 0; entry < count_string_list(list); entry++)
            entries.push_back(get_string_list_text(list, entry));
        return entries;
    }
};

// The group also decides which of the two loaders is used.
struct split_case
{
    tag                      group;
    std::string              text;
    std::vector<std::string> entries;
};

// In 'stli' text, a run of line ends or zero bytes is one separator, and empty entries do not
// occur. In 'ditl' text every CR and every LF ends an entry, so "a\r\nb" has an empty entry in the
// middle and empty text still gives one entry. There "|r" and "|R" become a line break within the
// entry, while "|b" and a '|' at the end stay as they are.
TEST_F(StringLists, TagTextIsSplitIntoEntries)
{
    const split_case cases[] = {{'stli', "one\r\n\r\ntwo", {"one", "two"}},
                                {'stli', "", {}},
                                {'stli', std::string("a\0b\n", 4), {"a", "b"}},
                                {'stli', "\n\nlast", {"last"}},
                                {'ditl', "one\n\ntwo", {"one", "", "two"}},
                                {'ditl', "a\r\nb", {"a", "", "b"}},
                                {'ditl', "a\n", {"a", ""}},
                                {'ditl', "", {""}},
                                {'ditl', "left|rright\nx|Ry|bz", {"left\r\nright", "x\r\ny|bz"}},
                                {'ditl', "ends with |", {"ends with |"}}};
    // Each case gets an id of its own. Lists are found by id, so a repeated id would return the
    // list of an earlier case.
    tag              tag_id = 'aaa0';
    for (const split_case& test : cases) {
        SCOPED_TRACE(test.text);
        add_text_tag(test.group, ++tag_id, test.text);
        int16_t list =
            test.group == 'stli' ? load_string_list(tag_id) : load_dialog_string_list(tag_id);
        ASSERT_NE(list, -1);
        EXPECT_EQ(entries_of(list), test.entries);
    }
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

// In a two-byte encoding a '|' that is the second byte of a character starts
// no style code.
TEST_F(StringLists, DialogTextIsSteppedByWholeCharacters)
{
    set_text_encoding(text_encoding_shift_jis);
    // In Shift-JIS, 0x82 starts a two-byte character and the '|' after it is its second byte, so
    // the 'r' that follows is plain text. The next '|' stands alone and forms a line break with
    // its 'r'.
    add_text_tag('ditl', 'sjis', "\x82|r|r\x82\xA0");
    int16_t list = load_dialog_string_list('sjis');
    // The encoding is global, so it is put back at once and does not affect later tests.
    set_text_encoding(text_encoding_single_byte);
    EXPECT_EQ(entries_of(list), std::vector<std::string>{"\x82|r\r\n\x82\xA0"});
}

TEST_F(StringLists, MissingListsAndEntriesGiveTheEmptyString)
{
    add_text_tag('stli', 'word', "first\nsecond");
    int16_t list = load_string_list('word');
    ASSERT_EQ(count_string_list(list), 2);
    // The entry just past the last, a negative one, and one too large for 16 bits.
    for (int32_t entry : {2, -1, 70000})
        EXPECT_STREQ(get_string_list_text(list, entry), "");
    EXPECT_STREQ(get_string_list_text(-1, 0), "");
    EXPECT_STREQ(get_string_list_text(list + 1, 0), "");
    EXPECT_EQ(count_string_list(-1), 0);
    EXPECT_EQ(get_pending_error_kind(), error_none);

    // A missing string list is reported as an error, whereas a missing dialog list and the id
    // NONE_TAG return -1 silently.
    EXPECT_EQ(load_string_list('nope'), -1);
    EXPECT_EQ(get_pending_error_kind(), error_file_read);
    EXPECT_THAT(collected_errors(), HasSubstr("couldn't read tag header for string 'nope'."));
    clear_error();
    EXPECT_EQ(load_dialog_string_list('nope'), -1);
    EXPECT_EQ(load_string_list(NONE_TAG), -1);
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

// A loaded list is found by its id whatever its group: with 'stli' text loaded first, the dialog
// loader returns that same list. Detaching removes it from the search but leaves its slot and text
// usable.
TEST_F(StringLists, AListIsReadOnceAndFoundByTagIdAloneUntilDetached)
{
    add_text_tag('stli', 'shar', "list one\nlist two");
    add_text_tag('ditl', 'shar', "dialog\n\nitems");
    int16_t list = load_string_list('shar');
    ASSERT_NE(list, -1);
    int32_t index = find_tag('stli', 'shar');
    // Changes the stored text after loading. A second reading would show "LIST one", so the old
    // text below proves that the list was not read again.
    ASSERT_TRUE(tag_file_write(&index, 0, 4, "LIST"));
    EXPECT_EQ(load_string_list('shar'), list);
    EXPECT_EQ(load_dialog_string_list('shar'), list);
    EXPECT_EQ(entries_of(list), (std::vector<std::string>{"list one", "list two"}));

    detach_string_list(list);
    int16_t dialog = load_dialog_string_list('shar');
    EXPECT_NE(dialog, list);
    EXPECT_EQ(entries_of(dialog), (std::vector<std::string>{"dialog", "", "items"}));
    EXPECT_EQ(entries_of(list), (std::vector<std::string>{"list one", "list two"}));
    // The same rule the other way round: the dialog list is now the one found under this id.
    EXPECT_EQ(load_string_list('shar'), dialog);
}

// Unloading the middle list leaves its slot empty, and later loads do not fill it. Only a slot at
// the end is used again.
TEST_F(StringLists, UnloadedListsLeaveHolesUntilTheEndOfTheMap)
{
    add_text_tag('stli', 'lst1', "one");
    add_text_tag('stli', 'lst2', "two");
    add_text_tag('stli', 'lst3', "three");
    int16_t first = load_string_list('lst1');
    int16_t second = load_string_list('lst2');
    int16_t third = load_string_list('lst3');
    unload_string_list(second);
    EXPECT_EQ(count_string_list(second), 0);
    EXPECT_STREQ(get_string_list_text(second, 0), "");
    // Unloading an empty slot or slot -1 changes nothing.
    unload_string_list(second);
    unload_string_list(-1);
    unload_string_list(third);
    // The third slot was the last one, so it is handed out again. The next list goes to third + 1,
    // although the second slot is still empty.
    EXPECT_EQ(load_string_list('lst3'), third);
    EXPECT_EQ(load_string_list('lst2'), third + 1);
    EXPECT_STREQ(get_string_list_text(first, 0), "one");
    EXPECT_STREQ(get_string_list_text(third + 1, 0), "two");

    // A new map starts from empty groups; the old lists' memory went with the
    // old map.
    dispose_string_definitions();
    begin_string_definitions();
    // A slot number kept from the old map gives the empty string and does not reach the old text.
    EXPECT_STREQ(get_string_list_text(first, 0), "");
    // Numbering starts again at 0.
    EXPECT_EQ(load_string_list('lst2'), 0);
}

TEST_F(StringLists, TextStringsKeepTheirLength)
{
    // The length of 10 keeps the bytes behind the zero in the tag. The reported length is
    // nevertheless 5, as the text ends at the first zero.
    add_text_tag('text', 'abou', std::string("about\0rest", 10));
    int16_t slot = load_text_string('abou');
    ASSERT_NE(slot, -1);
    EXPECT_EQ(load_text_string('abou'), slot);
    // Starts at a value no text can have, which shows that the call sets it.
    int16_t length = -1;
    EXPECT_STREQ(get_text_string(slot, &length), "about");
    EXPECT_EQ(length, 5);
    // A bad slot sets the length to 0 as well, and the length pointer may be null.
    EXPECT_STREQ(get_text_string(-1, &length), "");
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(get_text_string(slot + 1, nullptr), "");
}

// The counts are signed 16-bit numbers with a maximum of 32767. Stored in one, 40000 would become
// -25536, so both loaders refuse the text instead.
TEST_F(StringLists, TextsTooLongForTheirSixteenBitCountsAreRefused)
{
    std::string many_lines;
    // Each line is one entry, and the line end after the last adds none, so the list has exactly
    // 40000.
    for (int32_t line = 0; line < 40000; line++)
        many_lines += "a\n";
    add_text_tag('stli', 'huge', many_lines);
    add_text_tag('text', 'huge', std::string(40000, 'x'));
    EXPECT_EQ(load_string_list('huge'), -1);
    EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
    EXPECT_THAT(collected_errors(), HasSubstr("string list 'huge' is too long (#40000)."));
    EXPECT_EQ(load_text_string('huge'), -1);
    // The list's message reads "string list 'huge'", so it cannot satisfy this check in place of
    // the text's own message.
    EXPECT_THAT(collected_errors(), HasSubstr("string 'huge' is too long (#40000)."));
}

// Uses a tag file of the demo installation instead of text made up here, so it also covers the
// path from a real base file to the string lists.
TEST_F(StringLists, TheDemoInstallationHoldsTheListsTheStartUpReads)
{
    const std::string file = "international small install";
    // The file is copied into the test folder, where open_tag_files finds it, and the installation
    // itself is only read.
    folder.write_file("data/tags/" + file, read_file(get_demo_installation() + "/tags/" + file));
    ASSERT_TRUE(open_tag_files(-1));
    int16_t localisation = load_string_list('in#1');
    ASSERT_EQ(count_string_list(localisation), 7);
    EXPECT_STREQ(get_string_list_text(localisation, 0), "0");
    EXPECT_STREQ(get_string_list_text(localisation, 1), "...");
    EXPECT_STREQ(get_string_list_text(load_string_list('inrf'), 0), "last recording");
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

} // namespace
} // namespace tag_tests
