/*
 * Puts tag files on disk or creates local tags, opens the table through its public calls and
 * checks which tags are visible and what they answer. Data goes from a fixture_file through the
 * fixture's writers to open_tag_files, and comes back through find_tag, get_tag_info and read_tag.
 * Files have to be written before open_tag_files runs, since that call is what takes them in. The
 * expected offsets, and the byte positions the corruption cases patch, follow from the layout in
 * fixture_file::bytes, so changing that layout means changing the numbers here.
 */
#include "tags/tag_files.h"

#include "tag_test_fixture.h"

#include <functional>

namespace tag_tests {
namespace {

// Leaves type 3 and number 0 from fixture_file's defaults, which is what the tests write into the
// data directory as base files.
fixture_file base_file_with(std::vector<fixture_tag> tags)
{
    fixture_file file;
    file.tags = std::move(tags);
    return file;
}

// The group and id stay 'unit' and 'sold' whatever the type, so files built here compete for one
// tag. The data string then tells which file won.
fixture_file soldier_file(int16_t type, int16_t number, const std::string& data)
{
    fixture_file file = base_file_with({{"soldier", 'unit', 'sold', data}});
    file.type = type;
    file.number = number;
    return file;
}

using TagTable = TagFilesTest;

TEST_F(TagTable, FindsTagsAndDescribesThem)
{
    write_base_file("small install",
                    base_file_with({{"great battle", 'mesh', 'grba', "map data", 11, 7, 0},
                                    {"Soldier", 'unit', 'sold', "soldier data", 1, 0, 3}}));
    ASSERT_TRUE(open_tag_files(-1));

    // Both halves of the key have to match: the two lookups further down pair a group and an id
    // that exist, but in different tags, and expect -1.
    int32_t index = find_tag('unit', 'sold');
    ASSERT_NE(index, -1);
    EXPECT_EQ(find_tag('unit', 'mesh'), -1);
    EXPECT_EQ(find_tag('mesh', 'sold'), -1);
    tag_info info;
    ASSERT_TRUE(get_tag_info(index, &info));
    EXPECT_STREQ(info.name, "Soldier");
    EXPECT_EQ(info.group, 'unit');
    EXPECT_EQ(info.tag_id, 'sold');
    EXPECT_EQ(info.size, 12);
    EXPECT_EQ(info.version, 1);
    EXPECT_EQ(info.kind, 3);
    // The file type is not set per tag in this test. The 3 comes from the file's default type,
    // which the builder copies into the tag headers.
    EXPECT_EQ(info.file_type, 3);
    EXPECT_STREQ(get_tag_name(index), "Soldier");
    EXPECT_EQ(get_tag_id(index), 'sold');
    EXPECT_EQ(get_tag_kind(index), 3);
    // The offset counts from the start of the file: 128 bytes of header, two tag headers of 64,
    // then the 8 bytes of "map data" that precede this tag's data, which makes 264.
    EXPECT_EQ(get_tag_data_offset(index), 128 + 2 * 64 + 8);
    EXPECT_EQ(read_tag('mesh', 'grba'), "map data");
    EXPECT_EQ(read_tag('unit', 'sold'), "soldier data");
}

TEST_F(TagTable, QueriesMatchEachFieldOrAny)
{
    // "Three" and "three" differ in case and group, and versions, sizes and user data overlap, so
    // a filter that ignored its field or compared it wrongly would return another list.
    write_base_file("small install",
                    base_file_with({{"two", 'unit', 'aaaa', "12", 2, 0, 0},
                                    {"Three", 'unit', 'bbbb', "123", 3, 5, 1},
                                    {"four", 'unit', 'cccc', "1234", 4, 5, 0},
                                    {"three", 'scen', 'dddd', "123", 3, 0, 0}}));
    ASSERT_TRUE(open_tag_files(-1));
    // Version is a lower bound: asking for 3 also returns "four" with version 4, but not "two"
    // with version 2. The name is compared without regard to case. A file type of 0 is a real
    // value and not a wildcard, so it matches nothing among tags of type 3.
    const struct
    {
        std::function<void(tag_info*)> narrow;
        std::vector<std::string>       names;
    } cases[] = {
        {[](tag_info*) {}, {"two", "Three", "four", "three"}},
        {[](tag_info* q) { q->version = 3; }, {"Three", "four", "three"}},
        {[](tag_info* q) { q->group = 'unit'; }, {"two", "Three", "four"}},
        {[](tag_info* q) { copy_string(q->name, "THREE", 32); }, {"Three", "three"}},
        {[](tag_info* q) { q->user_data = 5; }, {"Three", "four"}},
        {[](tag_info* q) { q->kind = 1; }, {"Three"}},
        {[](tag_info* q) { q->size = 4; }, {"four"}},
        {[](tag_info* q) { q->tag_id = 'dddd'; }, {"three"}},
        {[](tag_info* q) { q->file_type = 0; }, {}},
    };
    for (const auto& entry : cases) {
        tag_info query;
        // Sets the fields to match anything, so that each row narrows just the one it names. The
        // first row leaves the query untouched and gets the four tags.
        initialize_tag_query(&query);
        entry.narrow(&query);
        // A limit of -1 means no limit, so the array has to hold every match. Eight places are
        // enough for the four tags written above.
        int32_t indexes[8];
        int32_t count = query_tags(&query, indexes, -1);
        // With a null array the call only counts, and the count has to agree with the one that
        // filled the array.
        ASSERT_EQ(query_tags(&query, nullptr, -1), count);
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; i++)
            names.push_back(get_tag_name(indexes[i]));
        // Vector equality also checks order, so matches have to come back in the order the tags
        // have in the file.
        EXPECT_EQ(names, entry.names);
    }
    tag_info any;
    initialize_tag_query(&any);
    // The limit caps the returned count even when nothing is stored: four tags match, but 2 is the
    // answer.
    EXPECT_EQ(query_tags(&any, nullptr, 2), 2);
}

// Which of several tags with one group and id is seen, and what is seen again
// once the winner goes (the game plug-in closes, or the local tag is deleted).
TEST_F(TagTable, TheOverrideRuleDecidesWhichTagIsSeen)
{
    // The rows bear out this precedence: local, plug-in, patch, medium, small. With all of them
    // present, deleting the local tag uncovers the plug-in's, and closing the plug-in in the fifth
    // row uncovers the patch, not the base files.
    const struct
    {
        bool        medium;
        bool        patch;
        bool        plugin;
        bool        local;
        const char* seen;
        const char* seen_after_removal;
    } cases[] = {
        {false, false, false, false, "small", "small"},
        {true, false, false, false, "medium", "medium"},
        {false, true, false, false, "patch", "patch"},
        {false, false, true, false, "plugin", "small"},
        {true, true, true, false, "plugin", "patch"},
        {false, false, false, true, "local", "small"},
        {true, true, true, true, "local", "plugin"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.seen);
        // The rows share one temporary folder, so optional files of an earlier row would still be
        // there and could win. "small install" is overwritten in every row and needs no removal.
        std::remove(data("tags/medium install").c_str());
        std::remove(user("plugins/patch two").c_str());
        std::remove(user("plugins/extra units").c_str());
        write_base_file("small install", soldier_file(3, 0, "small"));
        if (entry.medium)
            write_base_file("medium install", soldier_file(3, 0, "medium"));
        if (entry.patch)
            write_plugin("patch two", soldier_file(2, 2, "patch"));
        // Written in every row, even where it is not opened. The first row therefore also shows
        // that a plug-in merely lying in the folder does not override the base file.
        write_plugin("extra units", soldier_file(1, 9, "plugin"));
        initialize_tag_files();
        ASSERT_TRUE(open_tag_files(-1));
        // Refreshes the plug-in list before find_plugin_row looks for the file just written. The
        // patch needs no opening call of its own to be seen.
        rescan_plugins();
        if (entry.plugin)
            open_game_plugin(find_plugin_row("extra units"));
        int32_t local = -1;
        if (entry.local) {
            // The new tag is found as 'sold' although only the name "soldier" is passed, so it
            // competes with the tags from the files.
            local = create_local_tag('unit', "soldier", 1);
            ASSERT_TRUE(tag_file_write(&local, 0, 5, "local"));
        }
        EXPECT_EQ(read_tag('unit', 'sold'), entry.seen);
        // Removes only the current winner. In the last row the plug-in stays open, which is why
        // "plugin" is expected after the local tag goes.
        if (entry.local)
            EXPECT_TRUE(delete_local_tag(local));
        else
            close_game_plugin();
        EXPECT_EQ(read_tag('unit', 'sold'), entry.seen_after_removal);
    }
}

// The small file's tag is still in the table but overridden by the medium file's. Its index must
// not work as a back door to the overridden data.
TEST_F(TagTable, HiddenTagsAnswerNothing)
{
    write_base_file("small install", soldier_file(3, 0, "small"));
    write_base_file("medium install", soldier_file(3, 0, "medium"));
    ASSERT_TRUE(open_tag_files(-1));
    int32_t visible = find_tag('unit', 'sold');
    tag_info query;
    initialize_tag_query(&query);
    int32_t all[4];
    ASSERT_EQ(query_tags(&query, all, -1), 1);
    EXPECT_EQ(all[0], visible);
    // The hidden one came first: slot 0.
    int32_t hidden = static_cast<int32_t>(0x80000000u);
    // The low 16 bits of an index are the slot, here 0. If the visible tag had this index, the
    // checks below would test the wrong tag.
    ASSERT_NE(hidden, visible);
    tag_info info;
    char     buffer[8];
    EXPECT_FALSE(get_tag_info(hidden, &info));
    EXPECT_EQ(get_tag_id(hidden), NONE_TAG);
    EXPECT_EQ(get_tag_kind(hidden), -1);
    // The offset is the exception and is still answered for a hidden tag: 128 bytes of file header
    // plus one tag header of 64 gives 192.
    EXPECT_EQ(get_tag_data_offset(hidden), 128 + 64);
    EXPECT_FALSE(tag_file_read(hidden, 0, 5, buffer));
    // Asking for a hidden tag is an ordinary miss, so the failed read must not leave an error
    // pending.
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

// Deleting and creating again reuses the slot, so the low 16 bits are equal. The old index must
// still fail, which works only if the remaining bits differ between the two uses.
TEST_F(TagTable, AFreedAndReusedSlotNamesNoTag)
{
    int32_t first = create_local_tag('text', "first", 1);
    ASSERT_NE(first, -1);
    ASSERT_TRUE(delete_local_tag(first));
    int32_t second = create_local_tag('text', "second", 1);
    ASSERT_EQ(second & 0xFFFF, first & 0xFFFF);
    EXPECT_STREQ(get_tag_name(first), "<unknown>");
    EXPECT_STREQ(get_tag_name(second), "second");
    EXPECT_STREQ(get_tag_name(-1), "<unknown>");
}

// Each file is refused with the kind and text its fault calls for, and the
// other files stay open.
TEST_F(TagTable, UnsoundMonolithicFilesAreRefused)
{
    // The medium file has no entry points, so its first tag header directly follows the file
    // header. Within it the name is at 4, the data offset at 44, the size at 48 and the signature
    // at 60.
    const size_t first_tag = 128;
    // Sealing again after the change keeps the header checksum valid, so the refusal comes from
    // the field under test. For fields past byte 128 it changes nothing, as the checksum covers
    // only the header.
    const auto   set_16 = [](std::string& bytes, size_t at, uint16_t value) {
        bytes.replace(at, 2, big_endian_16(value));
        bytes = fixture_file::seal(bytes);
    };
    const auto set_32 = [](std::string& bytes, size_t at, uint32_t value) {
        put_big_endian_32(bytes, at, value);
        bytes = fixture_file::seal(bytes);
    };
    const char* no_header = "has no header";
    const char* bad_header = "had a bad header";
    const char* bad_tag = "found an invalid tag in the monolithic file";
    // The intact file is 268 bytes: 128 of header, two tag headers of 64 and 12 of data. Twenty
    // tags would need 1408 bytes for headers alone, and a data size of 1000 at offset 256 would
    // end at 1256. In the wrapping case 0x7FFFFFF0 plus 0x20 gives 0x80000010, which is negative
    // as a signed 32-bit sum.
    const struct
    {
        const char*                       fault;
        std::function<void(std::string&)> corrupt;
        const char*                       message;
    } cases[] = {
        {"shorter than a header", [](std::string& b) { b.resize(100); }, no_header},
        {"wrong signature", [&](std::string& b) { set_32(b, 124, 'dng3'); }, bad_header},
        {"wrong header checksum", [](std::string& b) { b[117] ^= 1; }, bad_header},
        {"too many tags", [&](std::string& b) { set_16(b, 102, 10000); }, bad_header},
        {"tag headers past the end", [&](std::string& b) { set_16(b, 102, 20); }, bad_header},
        {"entry points past the end", [&](std::string& b) { set_16(b, 100, 100); }, bad_header},
        {"negative entry point count", [&](std::string& b) { set_16(b, 100, 0xFFFF); }, bad_header},
        {"longer than its size", [](std::string& b) { b += 'x'; }, bad_header},
        {"truncated data", [](std::string& b) { b.pop_back(); }, bad_header},
        {"data past the end", [&](std::string& b) { set_32(b, first_tag + 48, 1000); }, bad_tag},
        {"data over the headers", [&](std::string& b) { set_32(b, first_tag + 44, 64); }, bad_tag},
        {"negative data offset", [&](std::string& b) { set_32(b, first_tag + 44, 0xFFFFFFF0); },
         bad_tag},
        {"data offset and size wrap",
         [&](std::string& b) {
             set_32(b, first_tag + 44, 0x7FFFFFF0);
             set_32(b, first_tag + 48, 0x20);
         },
         bad_tag},
        {"oversized tag", [&](std::string& b) { set_32(b, first_tag + 48, 0xC00001); }, bad_tag},
        {"negative tag size", [&](std::string& b) { set_32(b, first_tag + 48, 0xFFFFFFFF); },
         bad_tag},
        {"name without end",
         [&](std::string& b) {
             b.replace(first_tag + 4, 32, std::string(32, 'n'));
             b = fixture_file::seal(b);
         },
         bad_tag},
        {"wrong tag signature", [&](std::string& b) { set_32(b, first_tag + 60, 'vsk3'); }, bad_tag},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.fault);
        // A sound file next to the damaged one shows that one refusal does not stop the opening,
        // which still returns true.
        write_base_file("small install", base_file_with({{"good", 'unit', 'good', "good data"}}));
        std::string bytes =
            base_file_with({{"medium", 'unit', 'medi', "medium data"}, {"other", 'unit', 'othr', "x"}})
                .bytes();
        entry.corrupt(bytes);
        folder.write_file("data/tags/medium install", bytes);
        // Drops the error of the previous row, which would otherwise satisfy the checks below.
        clear_error();
        ASSERT_TRUE(open_tag_files(-1));
        EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
        EXPECT_NE(collected_errors().find(entry.message), std::string::npos) << collected_errors();
        EXPECT_NE(collected_errors().find(data("tags/medium install")), std::string::npos);
        EXPECT_EQ(read_tag('unit', 'good'), "good data");
        EXPECT_EQ(read_tag('unit', 'medi'), "<none>");
        // The tag cases damage only the first tag, yet the intact second one must be missing too:
        // a file is taken whole or not at all.
        EXPECT_EQ(read_tag('unit', 'othr'), "<none>");
    }
}

// A local tag file as the format lays it out: header, then data.
std::string local_tag_file(tag group, tag tag_id, int32_t data_offset, uint8_t file_index,
                           uint8_t file_type, const std::string& signature,
                           const std::string& data)
{
    // The name "ignored" and the size 999 are wrong on purpose. The scan has to take the name from
    // the file's name and the size from its length, so "abc" is expected to read back as three
    // bytes.
    return std::string(2, '\0') + '\0' + static_cast<char>(file_type) + padded("ignored", 32) +
           big_endian_32(static_cast<uint32_t>(group)) +
           big_endian_32(static_cast<uint32_t>(tag_id)) +
           big_endian_32(static_cast<uint32_t>(data_offset)) + big_endian_32(999) +
           big_endian_32(0) + big_endian_16(1) + '\0' + static_cast<char>(file_index) + signature +
           data;
}

TEST_F(TagTable, TheLocalScanTakesSoundFilesOfTheOwnFolders)
{
    folder.make_folder(".zorv/vosk2/preferences");
    folder.make_folder(".zorv/vosk2/recordings");
    folder.make_folder(".zorv/vosk2/local/text");
    // A file is taken when its group fits its folder, its data offset is 64, its index 255, its
    // type 0 and its signature "vsk2". A trailing dot, a name of 32 characters and a file of 63
    // bytes, one short of the header, are refused.
    const struct
    {
        std::string path;
        std::string bytes;
        tag         group;
        tag         found_as;
    } cases[] = {
        {"preferences/game", local_tag_file('pref', 'game', 64, 255, 0, "vsk2", "abc"), 'pref', 'game'},
        {"preferences/wrong group", local_tag_file('reco', 'wrgr', 64, 255, 0, "vsk2", "x"), 'reco', 'wrgr'},
        {"preferences/wrong offset", local_tag_file('pref', 'wrof', 60, 255, 0, "vsk2", "x"), 'pref', 'wrof'},
        {"preferences/wrong index", local_tag_file('pref', 'wrin', 64, 3, 0, "vsk2", "x"), 'pref', 'wrin'},
        {"preferences/wrong type", local_tag_file('pref', 'wrty', 64, 255, 3, "vsk2", "x"), 'pref', 'wrty'},
        {"preferences/wrong signature", local_tag_file('pref', 'wrsi', 64, 255, 0, "vsk3", "x"), 'pref', 'wrsi'},
        {"preferences/name.", local_tag_file('pref', 'name', 64, 255, 0, "vsk2", "x"), 'pref', 'name'},
        {"preferences/" + std::string(32, 'l'), local_tag_file('pref', 'long', 64, 255, 0, "vsk2", "x"), 'pref', 'long'},
        {"preferences/short", std::string(63, '\0'), 'pref', 'shor'},
        {"recordings/first", local_tag_file('reco', 'mygm', 64, 255, 0, "vsk2", "one"), 'reco', 'mygm'},
        {"recordings/second", local_tag_file('reco', 'mygm', 64, 255, 0, "vsk2", "two"), 'reco', 'mygn'},
        {"local/text/not scanned", local_tag_file('text', 'nosc', 64, 255, 0, "vsk2", "x"), 'text', 'nosc'},
    };
    for (const auto& entry : cases)
        folder.write_file(".zorv/vosk2/" + entry.path, entry.bytes);
    ASSERT_TRUE(open_tag_files(-1));

    EXPECT_EQ(read_tag('pref', 'game'), "abc");
    EXPECT_STREQ(get_tag_name(find_tag('pref', 'game')), "game");
    std::vector<std::string> recordings = {read_tag('reco', 'mygm'), read_tag('reco', 'mygn')};
    // Both recordings carry the id 'mygm', and the one scanned second gets the next id, 'mygn'.
    // Directory order is not fixed, so either file may come first and the contents are sorted
    // before comparing.
    std::sort(recordings.begin(), recordings.end());
    EXPECT_EQ(recordings, (std::vector<std::string>{"one", "two"}));
    for (const auto& entry : cases) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        bool taken = entry.path == "preferences/game" || entry.path.rfind("recordings/", 0) == 0;
        EXPECT_EQ(find_tag(entry.group, entry.found_as) != -1, taken) << entry.path;
    }
}

// Writing to a tag from a base file needs a local copy, and a group without a folder has no place
// for one. Reading is not affected.
TEST_F(TagTable, GroupsWithoutAFolderAreReadButNotCopied)
{
    write_base_file("small install", base_file_with({{"render", 'reva', 'rend', "variables"},
                                                     {"points", 'poin', 'pnts', "points"}}));
    ASSERT_TRUE(open_tag_files(-1));
    EXPECT_EQ(read_tag('reva', 'rend'), "variables");
    int32_t index = find_tag('poin', 'pnts');
    EXPECT_FALSE(tag_file_write(&index, 0, 1, "p"));
    // The index is passed by pointer because a write may replace it. After a failure it must still
    // name the original tag.
    EXPECT_EQ(index, find_tag('poin', 'pnts'));
    EXPECT_EQ(create_local_tag('lopr', "new", 1), -1);
    EXPECT_NE(collected_errors().find("there is no folder for local tags of group 'lopr'"),
              std::string::npos);
    EXPECT_EQ(read_tag('poin', 'pnts'), "points");
}

} // namespace
} // namespace tag_tests
