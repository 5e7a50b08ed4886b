/*
 * Drives the local tag functions against real files in a test folder and checks both the bytes on
 * disk and what the tag lookups return. A test creates a tag, or writes a base file and opens it
 * with open_tag_files, then passes an index to the write, update, rename and delete calls. Several
 * of these take the index by pointer, because writing to a base file's tag moves the caller to a
 * new local copy. Stored files are compared after close_local_tag_file, and offsets into them
 * count a 64-byte header before the data.
 */
#include "tags/local_tags.h"

#include "tag_test_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

namespace tag_tests {
namespace {

using LocalTags = TagFilesTest;

// The 'pref' tag "game2" holding "abc", as a local tag file is laid out.
const unsigned char stored_local_tag[] = {
    0x00, 0x00,                                     // identifier (run time)
    0x00,                                           // flags
    0x00,                                           // file type: local
    'g', 'a', 'm', 'e', '2', 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0,                                     // name
    'p', 'r', 'e', 'f',                             // group
    'g', 'a', 'm', '2',                             // tag id
    0x00, 0x00, 0x00, 0x40,                         // data offset 64
    0x00, 0x00, 0x00, 0x03,                         // data size
    0x00, 0x00, 0x01, 0x00,                         // user data
    0x00, 0x02,                                     // version
    0x00,                                           // kind: small install
    0xFF,                                           // file index: local
    'v', 's', 'k', '2',                             // signature
    'a', 'b', 'c'};                                 // data

// The length is passed explicitly because the bytes begin with zeros: built as a C string, this
// would come out empty.
const std::string stored_local_tag_bytes(reinterpret_cast<const char*>(stored_local_tag),
                                         sizeof stored_local_tag);

// Pins the byte layout from the writing side. Name, group, id and version come from the create
// call, the size from the three bytes written, and the user data from the header update.
TEST_F(LocalTags, ALocalTagFileIsWrittenAsLaidOut)
{
    int32_t index = create_local_tag_with_id('pref', "game2", 2, 'gam2');
    ASSERT_NE(index, -1);
    ASSERT_TRUE(tag_file_write(&index, 0, 3, "abc"));
    tag_info info;
    ASSERT_TRUE(get_tag_info(index, &info));
    // 0x100 is stored as 00 00 01 00, so a field written in little-endian order would show up in
    // the comparison.
    info.user_data = 0x100;
    ASSERT_TRUE(update_local_tag(&index, &info));
    close_local_tag_file();
    EXPECT_EQ(read_file(user("preferences/game2")), stored_local_tag_bytes);
}

// The same bytes taken the other way: the file exists before the tag files are opened, and
// rewriting its header with the values just read must reproduce it exactly. A field lost or
// altered in either direction breaks the final comparison.
TEST_F(LocalTags, ALocalTagFileIsReadAndWrittenBackUnchanged)
{
    folder.make_folder(".zorv/vosk2/preferences");
    folder.write_file(".zorv/vosk2/preferences/game2", stored_local_tag_bytes);
    ASSERT_TRUE(open_tag_files(-1));
    int32_t  index = find_tag('pref', 'gam2');
    tag_info info;
    ASSERT_TRUE(get_tag_info(index, &info));
    EXPECT_STREQ(info.name, "game2");
    EXPECT_EQ(info.size, 3);
    EXPECT_EQ(info.user_data, 0x100);
    EXPECT_EQ(info.version, 2);
    EXPECT_EQ(info.file_type, 0);
    EXPECT_EQ(read_tag('pref', 'gam2'), "abc");
    // The info goes back unmodified, so this rewrites the header without changing what it means.
    ASSERT_TRUE(update_local_tag(&index, &info));
    close_local_tag_file();
    EXPECT_EQ(read_file(user("preferences/game2")), stored_local_tag_bytes);
}

// A base file's tag is copied on the first write. The copy takes over the group and id, so lookups
// by id find it from then on, and it carries the version and user data along with the patched
// bytes.
TEST_F(LocalTags, WritingAMonolithicTagCopiesItToALocalTag)
{
    fixture_file file;
    // After the data come version 11, user data 42 and kind 0. The first two are checked again on
    // the copy.
    file.tags = {{"great battle", 'mesh', 'grba', "0123456789", 11, 42, 0}};
    write_base_file("small install", file);
    ASSERT_TRUE(open_tag_files(-1));
    int32_t original = find_tag('mesh', 'grba');
    // The write replaces the index it is given, so the original is kept apart for the comparison
    // below.
    int32_t index = original;
    // Three bytes at offset 2 replace "234" in "0123456789", giving "01xyz56789". The seven
    // untouched bytes must have been copied from the base file.
    ASSERT_TRUE(tag_file_write(&index, 2, 3, "xyz"));
    EXPECT_NE(index, original);
    EXPECT_EQ(find_tag('mesh', 'grba'), index);
    EXPECT_EQ(read_tag('mesh', 'grba'), "01xyz56789");
    tag_info info;
    ASSERT_TRUE(get_tag_info(index, &info));
    EXPECT_EQ(info.file_type, 0);
    EXPECT_EQ(info.user_data, 42);
    EXPECT_EQ(info.version, 11);
    close_local_tag_file();
    std::string stored = read_file(user("local/meshes/great battle"));
    // 64 header bytes plus 10 data bytes. The group starts at 36, after the 4 leading bytes and
    // the 32-byte name, with the id right behind it.
    ASSERT_EQ(stored.size(), 74u);
    EXPECT_EQ(stored.substr(36, 8), "meshgrba");
    EXPECT_EQ(stored.substr(64), "01xyz56789");
}

// The size is the furthest end written so far: 50 after the first write, then 100 + 10 = 110. The
// skipped bytes 50 to 99 read as zeros, and a later short write at the start leaves the size at
// 110.
TEST_F(LocalTags, WritesPastTheEndGrowTheTag)
{
    int32_t index = create_local_tag('text', "notes", 1);
    ASSERT_TRUE(tag_file_write(&index, 0, 50, std::string(50, 'a').data()));
    ASSERT_TRUE(tag_file_write(&index, 100, 10, std::string(10, 'b').data()));
    tag_info info;
    ASSERT_TRUE(get_tag_info(index, &info));
    EXPECT_EQ(info.size, 110);
    ASSERT_TRUE(tag_file_write(&index, 0, 5, "short"));
    ASSERT_TRUE(get_tag_info(index, &info));
    EXPECT_EQ(info.size, 110);
    EXPECT_EQ(read_tag('text', info.tag_id),
              "short" + std::string(45, 'a') + std::string(50, '\0') + std::string(10, 'b'));
}

// Names are matched without regard to case, so "Game" replaces "game" instead of standing beside
// it. The new tag starts empty under the old id, and the old index no longer names a tag.
TEST_F(LocalTags, CreatingATagAgainReplacesItAndKeepsItsId)
{
    int32_t first = create_local_tag('pref', "game", 1);
    ASSERT_TRUE(tag_file_write(&first, 0, 4, "old!"));
    int32_t second = create_local_tag('pref', "Game", 1);
    ASSERT_NE(second, -1);
    EXPECT_EQ(get_tag_id(second), 'game');
    EXPECT_STREQ(get_tag_name(first), "<unknown>");
    EXPECT_EQ(read_tag('pref', 'game'), "");
    tag_info query;
    initialize_tag_query(&query);
    // The query has no output array and is used for its count alone: one tag, not two, remains
    // after the replacement.
    EXPECT_EQ(query_tags(&query, nullptr, -1), 1);
    EXPECT_NE(create_local_tag('pref', "game over", 1), -1);
    // The id comes from the name, here two letters from each word, which keeps this tag apart from
    // 'game'.
    EXPECT_NE(find_tag('pref', 'gaov'), -1);
}

// Follows one file through creation, a refused rename, a successful rename and deletion. A second
// tag stays in place throughout, both to cause the name clash and to show that its own index
// survives the changes.
TEST_F(LocalTags, NamesWithBlanksAreRenamedAndDeleted)
{
    int32_t other = create_local_tag('text', "first", 1);
    int32_t index = create_local_tag('text', "my great map", 1);
    ASSERT_TRUE(tag_file_write(&index, 0, 4, "text"));
    EXPECT_EQ(get_permissions(user("local/text/my great map")) & 0777, 0600);

    // "FIRST" clashes with "first" because case is ignored. The refusal must leave the file under
    // its old name with its data whole.
    EXPECT_FALSE(rename_local_tag(&index, "FIRST"));
    EXPECT_EQ(read_file(user("local/text/my great map")).substr(64), "text");

    // The colon is replaced by an underscore, in the tag's name and in the file name alike.
    ASSERT_TRUE(rename_local_tag(&index, "another map:"));
    EXPECT_STREQ(get_tag_name(index), "another map_");
    // A result of -1 means there is no such file, so the rename moved the file and left no copy
    // behind.
    EXPECT_EQ(get_permissions(user("local/text/my great map")), -1);
    // The name stored in the header, at offset 4, must change too. The 13 bytes are the 12
    // characters and the zero that ends them.
    EXPECT_EQ(read_file(user("local/text/another map_")).substr(4, 13),
              std::string("another map_") + '\0');
    EXPECT_EQ(read_tag('text', get_tag_id(index)), "text");

    ASSERT_TRUE(delete_local_tag(index));
    EXPECT_EQ(get_permissions(user("local/text/another map_")), -1);
    EXPECT_STREQ(get_tag_name(other), "first");
}

// Names made up of nothing but dots and blanks are refused on creation and on renaming, and a
// refused rename keeps the old name.
TEST_F(LocalTags, NamesThatLeaveNothingAreRefused)
{
    const char* refused[] = {"", "...", " . ", ".."};
    for (const char* name : refused)
        EXPECT_EQ(create_local_tag('text', name, 1), -1) << name;
    int32_t index = create_local_tag('text', "kept", 1);
    EXPECT_FALSE(rename_local_tag(&index, ". ."));
    EXPECT_STREQ(get_tag_name(index), "kept");

    // A slash cannot lead out of the group's folder.
    ASSERT_NE(create_local_tag('text', "../../escape", 1), -1);
    EXPECT_NE(get_permissions(user("local/text/.._.._escape")), -1);
    // This is where "local/text/../../escape" would lead if the slashes were kept.
    EXPECT_EQ(get_permissions(user("escape")), -1);
}

// Deleting works on local tags alone. A base file's tag gives a warning and stays, while deleting
// a local tag that covers it brings the base data back into view.
TEST_F(LocalTags, OnlyLocalTagsAreDeleted)
{
    fixture_file file;
    file.tags = {{"base text", 'text', 'base', "base"}};
    write_base_file("small install", file);
    ASSERT_TRUE(open_tag_files(-1));
    EXPECT_FALSE(delete_local_tag(find_tag('text', 'base')));
    EXPECT_EQ(get_pending_error_kind(), error_warning);
    EXPECT_NE(collected_errors().find("can't delete 'base text' because it is not a local tag."),
              std::string::npos);

    // The id is not given, yet the next read finds this tag under 'base': a local tag created with
    // the group and name of an existing tag takes over its id.
    int32_t local = create_local_tag('text', "base text", 1);
    ASSERT_TRUE(tag_file_write(&local, 0, 5, "local"));
    EXPECT_EQ(read_tag('text', 'base'), "local");
    ASSERT_TRUE(delete_local_tag(local));
    EXPECT_EQ(read_tag('text', 'base'), "base");
}

// Local files are named after their tags, so copying "Soldier" would land on the file of
// "soldier", a different tag with the id 'othr'. The write fails, and both the caller's index and
// the base data stay as they were.
TEST_F(LocalTags, AMonolithicTagIsNotCopiedOverALocalTagOfItsName)
{
    fixture_file file;
    file.tags = {{"Soldier", 'unit', 'sold', "base"}};
    write_base_file("small install", file);
    ASSERT_TRUE(open_tag_files(-1));
    ASSERT_NE(create_local_tag_with_id('unit', "soldier", 1, 'othr'), -1);
    int32_t index = find_tag('unit', 'sold');
    EXPECT_FALSE(tag_file_write(&index, 0, 5, "local"));
    EXPECT_EQ(index, find_tag('unit', 'sold'));
    EXPECT_NE(collected_errors().find("can't copy monolithic tag 'Soldier' to local folder because "
                                      "a local tag already has the same name."),
              std::string::npos);
    EXPECT_EQ(read_tag('unit', 'sold'), "base");
}

// Descriptors of this process open on files below folder.
int count_open_files_below(const std::string& folder)
{
    // Each entry in /proc/self/fd is a symbolic link to what the descriptor has open. The
    // directory stream opened here is listed as well, but its target lies in /proc and does not
    // match the folder.
    int  count = 0;
    DIR* descriptors = opendir("/proc/self/fd");
    while (const dirent* entry = readdir(descriptors)) {
        char target[PATH_MAX];
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminating zero, so the string below is built from the returned
        // length. For "." and "..", which are not links, it returns -1 and the entry is skipped.
        ssize_t     length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<size_t>(length)).rfind(folder, 0) == 0)
            count++;
    }
    closedir(descriptors);
    return count;
}

// Reading from another local tag closes the file that was open before. The count stays at 1 after
// the switch from the first tag to the second, and drops to 0 only on the explicit close.
TEST_F(LocalTags, OneLocalTagFileIsOpenAtATime)
{
    int32_t first = create_local_tag('text', "one", 1);
    int32_t second = create_local_tag('text', "two", 1);
    ASSERT_TRUE(tag_file_write(&first, 0, 3, "one"));
    ASSERT_TRUE(tag_file_write(&second, 0, 3, "two"));
    char buffer[3];
    ASSERT_TRUE(tag_file_read(first, 0, 3, buffer));
    EXPECT_EQ(count_open_files_below(user("local")), 1);
    ASSERT_TRUE(tag_file_read(second, 0, 3, buffer));
    EXPECT_EQ(count_open_files_below(user("local")), 1);
    // The buffer has no room for a terminating zero, so its length is given.
    EXPECT_EQ(std::string(buffer, 3), "two");
    close_local_tag_file();
    EXPECT_EQ(count_open_files_below(user("local")), 0);
}

// A second tag is in the file too, so a read that runs past the first one must be stopped by the
// tag's size, not by the end of the file.
TEST_F(LocalTags, ReadsStayInsideTheTag)
{
    fixture_file file;
    file.tags = {{"first", 'text', 'frst', "0123456789"}, {"second", 'text', 'scnd', "abcdef"}};
    write_base_file("small install", file);
    ASSERT_TRUE(open_tag_files(-1));
    int32_t first = find_tag('text', 'frst');
    char    buffer[16];
    // Ends exactly at the tag's size, 6 + 4 = 10, and is still allowed.
    EXPECT_TRUE(tag_file_read(first, 6, 4, buffer));
    EXPECT_EQ(get_pending_error_kind(), error_none);
    // In turn: one byte too many (6 + 5 = 11), a negative offset, a negative size, an empty read
    // that starts past the end, and an offset whose sum with the size overflows 32 bits. Wrapped
    // to a negative number, that last sum would pass a plain comparison with the size.
    const struct
    {
        int32_t offset;
        int32_t size;
    } outside[] = {{6, 5}, {-1, 2}, {0, -1}, {11, 0}, {0x7FFFFFFF, 2}};
    for (const auto& entry : outside) {
        clear_error();
        EXPECT_FALSE(tag_file_read(first, entry.offset, entry.size, buffer)) << entry.offset;
        EXPECT_FALSE(tag_file_read_ahead(first, entry.offset, entry.size, buffer)) << entry.offset;
        EXPECT_EQ(get_pending_error_kind(), error_out_of_bounds) << entry.offset;
    }
}

// The window is checked by changing the file under it: bytes served from the
// window are the ones read when it was loaded.
TEST_F(LocalTags, ReadAheadServesAReadThatStraddlesTheWindow)
{
    // Lower-case letters in a repeating pattern, so a byte shows its position and cannot be
    // mistaken for the 'N' written later.
    std::string old_data(40000, '\0');
    for (size_t i = 0; i < old_data.size(); i++)
        old_data[i] = static_cast<char>('a' + i % 26);
    fixture_file file;
    file.tags = {{"big", 'text', 'big ', old_data}};
    write_base_file("small install", file);
    ASSERT_TRUE(open_tag_files(-1));
    int32_t index = find_tag('text', 'big ');
    int32_t data_offset = get_tag_data_offset(index);
    char    buffer[100];
    // Loads the window from the start of the tag while the file still holds the old data.
    ASSERT_TRUE(tag_file_read_ahead(index, 0, 100, buffer));
    EXPECT_EQ(std::string(buffer, 100), old_data.substr(0, 100));

    // The open file sees the change: it is written in place.
    std::string new_data(old_data.size(), 'N');
    FILE*       stream = std::fopen(data("tags/small install").c_str(), "r+b");
    ASSERT_NE(stream, nullptr);
    std::fseek(stream, data_offset, SEEK_SET);
    std::fwrite(new_data.data(), 1, new_data.size(), stream);
    std::fclose(stream);

    // The window ends at 16384, and 16384 - 16300 = 84. The first 84 bytes must therefore be the
    // old ones kept in memory, and the other 16 come from the changed file.
    ASSERT_TRUE(tag_file_read_ahead(index, 16300, 100, buffer));
    EXPECT_EQ(std::string(buffer, 84), old_data.substr(16300, 84));
    EXPECT_EQ(std::string(buffer + 84, 16), std::string(16, 'N'));
}

// The caller's records are in machine order and must read the same after the call, although the
// stored bytes are big-endian.
TEST_F(LocalTags, ByteSwappedWritesStoreBigEndianAndRestoreTheBuffer)
{
    int32_t index = create_local_tag('pref', "numbers", 1);
    // One record is a 2-byte field followed by a 4-byte field. The struct is packed to match: with
    // normal alignment, padding would make it 8 bytes instead of 6.
    static const byte_swap_code codes[] = {_begin_bs_array, 1, _2byte, _4byte, _end_bs_array};
    struct record
    {
        uint16_t small;
        uint32_t large;
    } __attribute__((packed)) records[2] = {{0x0102, 0x03040506}, {0x0708, 0x090A0B0C}};
    ASSERT_TRUE(tag_file_write_byte_swapped(&index, 0, sizeof(record), 2, records, codes));
    // The last field of the last record shows that the restoring covers the whole array.
    EXPECT_EQ(records[1].large, 0x090A0B0Cu);
    // None of the 12 bytes is zero, so comparing with a plain literal covers them all.
    EXPECT_EQ(read_tag('pref', 'numb'), "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C");
}

} // namespace
} // namespace tag_tests
