/*
 * Checks the files that the tag file writer and the CD-ROM cache produce, and that the program can
 * open them again. Tests first create local tags, whose indexes are handed to
 * write_monolithic_file, then compare the result with pinned bytes or with a file built separately
 * by the fixture code. Map titles go through an installed reader function that looks up a mesh's
 * string list. The cache tests set up a pretend CD-ROM drive from a temporary mount table. The
 * last test runs the demo data tool a second time and compares its files with the first set.
 */
#include "tags/tag_file_writer.h"

#include "support/child_process.h"
#include "support/demo_installation.h"
#include "tag_test_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

namespace tag_tests {
namespace {

using Writer = TagFilesTest;

// Only names the file; nothing is created. The tests find the written result under the user's
// directory.
file_specification user_file(const std::string& folder_name, const std::string& name)
{
    file_specification file;
    initialize_file_specification(&file, search_root_unchanged);
    append_folder_name(&file, folder_name.c_str());
    set_file_name(&file, name.c_str());
    return file;
}

int32_t make_local_tag(tag group, const std::string& name, const std::string& data)
{
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. The write takes the index by address, so the index returned is
    // the one it leaves there.
    int32_t index = create_local_tag(group, name.c_str(), 1);
    EXPECT_NE(index, -1) << name;
    EXPECT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(data.size()), data.data()));
    return index;
}

TEST_F(Writer, TheHeaderOfAnEmptyFileIsPinned)
{
    // No name is passed to the writer, so the one in the header comes from the file specification.
    // The size is 0x80 = 128, the header alone, and a checksum over no data is all ones.
    const unsigned char expected[128] = {
        0x00, 0x01,                                     // type: plug-in
        0x00, 0x07,                                     // number
        'e', 'm', 'p', 't', 'y', 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0,                                     // name: the file's own
        'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'o', 'r', 'g', '/', 'x', 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // url
        0x00, 0x00,                                     // entry point count
        0x00, 0x00,                                     // tag count
        0xFF, 0xFF, 0xFF, 0xFF,                         // data checksum of no data
        0x00, 0x00, 0x00, 0x00,                         // flags
        0x00, 0x00, 0x00, 0x80,                         // file size
        0x4A, 0xCE, 0x90, 0x51,                         // header checksum
        0x00, 0x00, 0x00, 0x00,                         // reserved
        'd', 'n', 'g', '2'};                            // signature
    file_specification file = user_file("plugins", "empty");
    ASSERT_TRUE(write_monolithic_file(&file, "example.org/x", 1, 7, nullptr, 0));
    EXPECT_EQ(read_file(user("plugins/empty")),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
    // Others may read the file but only its owner may write it.
    EXPECT_EQ(get_permissions(user("plugins/empty")), 0644);
}

TEST_F(Writer, WritesTheListedTagsButNoOwnFolderTags)
{
    // The 'pref' tag is handed over with the others but must not appear in the file, so the
    // expected file has two tags, not three. Their ids come from the names: "alpha" gives 'alph'
    // and "beta" gives 'beta'.
    std::vector<int32_t> tags = {make_local_tag('text', "alpha", "AAAA"),
                                 make_local_tag('pref', "settings", "PP"),
                                 make_local_tag('soun', "beta", "BBBBBB")};
    file_specification file = user_file("plugins", "written");
    ASSERT_TRUE(write_monolithic_file(&file, "", 1, 3, tags.data(), 3));

    fixture_file expected;
    expected.type = 1;
    expected.number = 3;
    expected.name = "written";
    expected.tags = {{"alpha", 'text', 'alph', "AAAA"}, {"beta", 'soun', 'beta', "BBBBBB"}};
    EXPECT_EQ(read_file(user("plugins/written")), expected.bytes());
}

TEST_F(Writer, TagsOfGameChangingGroupsMarkTheFile)
{
    // Both files are written from this one list, the first with a count of 1 and the second with
    // 2, so the 'unit' tag is the only difference in content. The flags field is at byte 108 of
    // the header.
    std::vector<int32_t> tags = {make_local_tag('text', "plain", "x"),
                                 make_local_tag('unit', "soldier", "y")};
    file_specification plain = user_file("plugins", "plain");
    file_specification changing = user_file("plugins", "changing");
    ASSERT_TRUE(write_monolithic_file(&plain, "", 1, 1, tags.data(), 1));
    ASSERT_TRUE(write_monolithic_file(&changing, "", 1, 1, tags.data(), 2));
    EXPECT_EQ(get_big_endian_32(read_file(user("plugins/plain")), 108), 0u);
    EXPECT_EQ(get_big_endian_32(read_file(user("plugins/changing")), 108), 1u);
}

// A 'mesh' tag's header names its string list at byte 140.
std::string mesh_data(tag string_list)
{
    // The other bytes stay zero, as the title code needs nothing else from the header.
    std::string data(1024, '\0');
    put_big_endian_32(data, 140, static_cast<uint32_t>(string_list));
    return data;
}

// The mesh module installs the real header reader at start-up; this one
// reads only the string list field, which is all the titles need.
bool read_map_strings_field(tag mesh_id, tag* map_strings)
{
    // Fails when there is no such mesh or the tag ends before byte 144. The bytes are combined
    // with the high byte first and widened to unsigned before shifting, since a first byte of 0x80
    // or more would overflow a signed int.
    int32_t       index = find_tag('mesh', mesh_id);
    unsigned char field[4];
    if (index == -1 || !tag_file_read(index, 140, 4, field))
        return false;
    *map_strings = static_cast<tag>(uint32_t{field[0]} << 24 | uint32_t{field[1]} << 16 |
                                    uint32_t{field[2]} << 8 | field[3]);
    return true;
}

TEST_F(Writer, WhatIsWrittenOpensAndReadsBackTheSame)
{
    set_mesh_title_reader(read_map_strings_field);
    // The pattern repeats every 251 bytes, a prime, so it never lines up with blocks of a power of
    // two. A block that was lost, repeated or moved while copying would show as a difference.
    std::string large(600000, '\0');
    for (size_t i = 0; i < large.size(); i++)
        large[i] = static_cast<char>(i * 7 % 251);
    const std::vector<std::pair<std::string, std::string>> contents = {
        {"empty", ""}, {"one", "1"}, {"large", large}};
    std::vector<int32_t> tags;
    for (const auto& [name, data] : contents)
        tags.push_back(make_local_tag('text', name, data));
    // The string list is not added to the tags to be written. Its first line, up to the line
    // break, comes back below as the description of the map.
    tag names = get_tag_id(make_local_tag('stli', "map names", "Great Battle\r\nThe description"));
    tags.push_back(make_local_tag('mesh', "great battle", mesh_data(names)));
    // Ids are collected before the tag files are initialized anew, because the indexes belong to
    // the tags known until then while the ids are also stored in the file.
    std::vector<tag> ids;
    for (int32_t index : tags)
        ids.push_back(get_tag_id(index));
    file_specification file;
    initialize_file_specification(&file, search_root_unchanged);
    // The folder and name are those of a base file, so the following open finds it without a
    // plug-in scan.
    append_folder_name(&file, data("tags").c_str());
    set_file_name(&file, "small install");
    ASSERT_TRUE(write_monolithic_file(&file, "", tag_file_type_base_data, 0, tags.data(),
                                      static_cast<int32_t>(tags.size())));

    initialize_tag_files();
    ASSERT_TRUE(open_tag_files(-1));
    for (size_t i = 0; i < contents.size(); i++)
        EXPECT_EQ(read_tag('text', ids[i]), contents[i].second) << contents[i].first;
    EXPECT_EQ(read_tag('mesh', ids.back()), mesh_data(names));
    // One element more than expected leaves room for a wrong extra map to be counted.
    entry_point_info maps[2];
    ASSERT_EQ(list_entry_points(maps), 1);
    EXPECT_EQ(maps[0].tag_id, ids.back());
    EXPECT_STREQ(maps[0].name, "great battle");
    EXPECT_STREQ(maps[0].description, "Great Battle");
}

TEST_F(Writer, MapTitlesComeFromTheMapsStringList)
{
    set_mesh_title_reader(read_map_strings_field);
    tag     titles = get_tag_id(make_local_tag('stli', "titles", "The Dark Forest\nA description"));
    int32_t titled = make_local_tag('mesh', "dark forest", mesh_data(titles));
    // There is no string list 'none', so the title falls back to the tag's own name. The same
    // happens for the next mesh, whose 22 bytes end long before the field at 140.
    int32_t untitled = make_local_tag('mesh', "lonely hill", mesh_data('none'));
    int32_t short_mesh = make_local_tag('mesh', "tiny", "too short for a header");
    int32_t text = make_local_tag('text', "words", "words");
    char    title[64];
    ASSERT_TRUE(get_mesh_title(titled, title));
    EXPECT_STREQ(title, "The Dark Forest");
    ASSERT_TRUE(get_mesh_title(untitled, title));
    EXPECT_STREQ(title, "lonely hill");
    clear_error();
    ASSERT_TRUE(get_mesh_title(short_mesh, title));
    EXPECT_STREQ(title, "tiny");
    // A tag of another group has no title at all, which differs from the fallback to the name.
    EXPECT_FALSE(get_mesh_title(text, title));
    // Without a reader the same mesh still gets a title, its name, so the call succeeds but the
    // string list is not used.
    set_mesh_title_reader(nullptr);
    EXPECT_TRUE(get_mesh_title(titled, title));
    EXPECT_STREQ(title, "dark forest");
}

TEST_F(Writer, AFailedWriteLeavesNoFile)
{
    int32_t shown = make_local_tag('text', "shown", "shown");
    // The index is kept after the tag is deleted. It stands second in the list, behind a tag that
    // can be written, and the failure must leave no partial file under the final name.
    int32_t stale = make_local_tag('text', "gone", "gone");
    ASSERT_TRUE(delete_local_tag(stale));
    int32_t            tags[] = {shown, stale};
    file_specification file = user_file("plugins", "partial");
    EXPECT_FALSE(write_monolithic_file(&file, "", 1, 1, tags, 2));
    EXPECT_EQ(get_permissions(user("plugins/partial")), -1);
}

// Kept outside the class because the drive functions are lambdas without captures, as plain
// function pointers require. The pointer they return stays valid as long as this string is
// unchanged.
std::string cdrom_device;

class Cache : public TagFilesTest
{
  protected:
    void SetUp() override
    {
        // The temporary folder is used by the lines below, so the base class has to be set up
        // first.
        TagFilesTest::SetUp();
        cdrom_device = folder.write_file("sr0", "");
        folder.make_folder("cdrom");
        folder.make_folder("cdrom/tags");
        // A mount table line gives the device, the mount point, the file system type and the
        // options. The device must be the same path that the drive function returns, so that the
        // two can be matched.
        mtab = folder.write_file("mtab", cdrom_device + " " + folder.join("cdrom") +
                                             " iso9660 ro 0 0\n");
        set_mtab_path_for_testing(mtab.c_str());
        set_cdrom_drive_procedures([] { return 1; },
                                   [](int32_t) { return cdrom_device.c_str(); });
        cache_name = std::string("cache.") + get_login_name();
    }

    void TearDown() override
    {
        // The base class is torn down while the pretend drive is still installed; only then are
        // the test functions and the mount table path taken out.
        TagFilesTest::TearDown();
        set_cdrom_drive_procedures(nullptr, nullptr);
        set_mtab_path_for_testing(nullptr);
    }

    std::string mtab; // the mount table's path is kept, not copied
    std::string cache_name;
};

int16_t visible_file_type(tag group, tag tag_id)
{
    tag_info info;
    // Gives -1 when the tag has no information, a value that none of the expected types uses.
    return get_tag_info(find_tag(group, tag_id), &info) ? info.file_type : -1;
}

TEST_F(Cache, HoldsTheMapsCdromTagsInTheUsersDirectory)
{
    // Three tags lie on the CD-ROM and one on the hard disk, so the test can tell which source a
    // tag was taken from.
    fixture_file cdrom;
    cdrom.tags = {{"first", 'text', 'frst', "first"}, {"second", 'unit', 'scnd', "second"},
                  {"third", 'text', 'thrd', "third"}};
    folder.write_file("cdrom/tags/small install", cdrom.bytes());
    fixture_file hard_disk;
    hard_disk.tags = {{"soldier", 'unit', 'sold', "soldier"}};
    write_base_file("medium install", hard_disk);
    ASSERT_TRUE(open_tag_files(-1));
    ASSERT_EQ(visible_file_type('text', 'frst'), 3);

    // The list is made of group and id pairs, four of them in eight elements. 'sold' is on the
    // hard disk already and 'none' does not exist, so only two tags go into the cache.
    const tag preload[] = {'text', 'thrd', 'unit', 'sold', 'text', 'frst', 'text', 'none'};
    ASSERT_TRUE(write_cache_tag_file(preload, 4));
    std::string stored = read_file(user(cache_name));
    // Asserted first because substr throws when it starts past the end. Two tag headers of 64
    // bytes must follow the file header.
    ASSERT_GE(stored.size(), 128u + 2 * 64);
    EXPECT_EQ(stored.substr(0, 4), big_endian_16(4) + big_endian_16(0xFFFF));
    EXPECT_EQ(stored.substr(102, 2), big_endian_16(2));
    // There are no entry points, so the first tag header starts at 128 and its group and id at 128
    // + 36. The next starts at 192. 'frst' comes first although it was asked for after 'thrd'.
    EXPECT_EQ(stored.substr(128 + 36, 8), "textfrst"); // by position on the CD-ROM
    EXPECT_EQ(stored.substr(192 + 36, 8), "textthrd");
    EXPECT_EQ(loading_steps, 1);

    // While the cache is open its copy of a tag, with type 4, hides the one on the CD-ROM. Tags
    // not in the cache still come from the CD-ROM, and closing brings the old view back but leaves
    // the file on disk.
    ASSERT_TRUE(open_cache_tag_file());
    EXPECT_EQ(visible_file_type('text', 'thrd'), 4);
    EXPECT_EQ(read_tag('text', 'thrd'), "third");
    EXPECT_EQ(visible_file_type('unit', 'scnd'), 3);
    close_cache_tag_files();
    EXPECT_EQ(visible_file_type('text', 'thrd'), 3);
    EXPECT_NE(get_permissions(user(cache_name)), -1);
}

TEST_F(Cache, APlantedLinkIsReplacedNotFollowed)
{
    std::string victim = folder.write_file("victim", "precious");
    // The link stands at the cache's own path and points to another file. Writing through it would
    // overwrite that file, so the writer has to put a new regular file in its place.
    ASSERT_EQ(symlink(victim.c_str(), user(cache_name).c_str()), 0);
    ASSERT_TRUE(open_tag_files(-1));
    const tag preload[] = {'text', 'frst'};
    ASSERT_TRUE(write_cache_tag_file(preload, 1));
    EXPECT_EQ(read_file(victim), "precious");
    struct stat status;
    // lstat reports on the path itself; stat would follow a link and describe its target as a
    // regular file.
    ASSERT_EQ(lstat(user(cache_name).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Nothing lay on the CD-ROM: an empty cache, which opens.
    EXPECT_EQ(read_file(user(cache_name)).size(), 128u);
    EXPECT_TRUE(open_cache_tag_file());
}

// Names are sorted because readdir gives them in no fixed order. Entries beginning with a dot are
// skipped, and a folder that cannot be opened gives an empty list.
std::vector<std::string> list_folder(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* folder = opendir(path.c_str())) {
        while (const dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DemoInstallation, IsWrittenTheSameEveryTime)
{
    const std::string& first = get_demo_installation();
    temporary_folder   second;
    child_process_options options;
    options.program = VOSK2_BINARY_DIR "/tools/vosk2-mkdata";
    // By convention the first argument is the program's own name; the output folder comes after
    // it.
    options.arguments = {options.program, second.path()};
    // The instrumented writer is slow on a loaded machine.
    options.timeout_milliseconds = 180000;
    ASSERT_EQ(run_child_process(options).exit_status, 0);

    std::vector<std::string> files = list_folder(first + "/tags");
    const std::vector<std::string> base_files = {
        "international large install", "international small install", "large install",
        "medium install", "small install"};
    // The names are compared before the contents, so a file that is missing or extra in either
    // folder is noticed even though the loop goes only through the first folder's list.
    EXPECT_EQ(files, base_files);
    EXPECT_EQ(list_folder(second.path() + "/tags"), files);
    for (const std::string& name : files)
        EXPECT_EQ(read_file(first + "/tags/" + name), read_file(second.join("tags/" + name)))
            << name;
}

} // namespace
} // namespace tag_tests
