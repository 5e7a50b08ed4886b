/*
 * Checks which tag files are opened, in what order they win, and what the plug-in list, the
 * signature and the map list report about them. Tests write small files into a temporary folder,
 * call open_tag_files for the base files, then rescan_plugins, which fills the plug-in rows and
 * opens patches; ordinary plug-ins are opened later for one game. Rows, open files and the
 * signature are shared state that outlasts each call, so the order of calls within a test matters.
 * The last part covers the list of required plug-ins, encoded from rows and decoded back to rows.
 */
#include "tags/tag_file_opening.h"

#include "support/demo_installation.h"
#include "tag_test_fixture.h"

#include <cstring>

namespace tag_tests {
namespace {

using Opening = TagFilesTest;

fixture_file file_of(int16_t type, int16_t number, std::vector<fixture_tag> tags,
                     std::vector<fixture_entry_point> entry_points = {})
{
    fixture_file file;
    file.type = type;
    file.number = number;
    file.tags = std::move(tags);
    file.entry_points = std::move(entry_points);
    return file;
}

fixture_file text_file(int16_t type, int16_t number, tag tag_id, const std::string& text)
{
    // The tag name contains the numeric value of the id, so tags with different ids also get
    // different names.
    return file_of(type, number, {{"text " + std::to_string(tag_id), 'text', tag_id, text}});
}

// Runs the checksum over the data of the tags joined in file order and returns it as the four
// bytes stored in a file, ready to be compared or put into a plug-in list.
std::string data_checksum_of(const fixture_file& file)
{
    std::string data;
    for (const fixture_tag& entry : file.tags)
        data += entry.data;
    return big_endian_32(running_crc(data));
}

TEST_F(Opening, PlugInsWaitForTheScanAndTheirTagsForAGame)
{
    // In these files type 3 is base data, type 1 a plug-in and type 2 a patch. Before the scan
    // only the base file can be read; the scan lists all three others but opens only the patch.
    write_base_file("small install", text_file(3, 0, 'base', "base"));
    write_plugin("extra", text_file(1, 1, 'plug', "plug-in"));
    write_plugin("patch", text_file(2, 2, 'ptch', "patch"));
    folder.write_file("data/plugins/shared", text_file(1, 1, 'shar', "shared").bytes());
    ASSERT_TRUE(open_tag_files(-1));
    EXPECT_EQ(read_tag('text', 'base'), "base");
    EXPECT_EQ(read_tag('text', 'ptch'), "<none>");
    EXPECT_EQ(list_plugins(nullptr), 0);
    EXPECT_TRUE(progress_calls.empty());

    rescan_plugins();
    EXPECT_EQ(list_plugins(nullptr), 3);
    EXPECT_EQ(find_plugin_row("shared"), 2); // the per-user folder is scanned first
    // One call opens the dialog, then each file gives a pair of calls. The middle values grow as
    // 32 * files done / 3, rounded down: 10, 21, 32.
    const std::vector<progress_call> expected = {{2, 0},  {5, 10}, {7, 0}, {5, 21},
                                                 {7, 0},  {5, 32}, {7, 0}};
    EXPECT_EQ(progress_calls, expected);
    EXPECT_EQ(read_tag('text', 'ptch'), "patch");
    EXPECT_EQ(read_tag('text', 'plug'), "<none>");
    plugin_info info;
    ASSERT_TRUE(get_plugin_info(find_plugin_row("patch"), &info));
    EXPECT_EQ(info.is_patch, 1);
    // The three rows are 0 to 2, so 3 is the first row past the end.
    EXPECT_FALSE(get_plugin_info(3, &info));

    open_game_plugin(find_plugin_row("extra"));
    EXPECT_EQ(read_tag('text', 'plug'), "plug-in");
    // No close comes before this second open: opening a plug-in for a game takes the place of the
    // one opened before it.
    open_game_plugin(find_plugin_row("shared"));
    EXPECT_EQ(read_tag('text', 'plug'), "<none>");
    EXPECT_EQ(read_tag('text', 'shar'), "shared");
    close_game_plugin();
    EXPECT_EQ(read_tag('text', 'shar'), "<none>");
    EXPECT_EQ(read_tag('text', 'base'), "base");
}

TEST_F(Opening, NoPlugInFilesOpenNoDialog)
{
    ASSERT_TRUE(open_tag_files(-1));
    rescan_plugins();
    // With nothing to scan not even the first progress call is made.
    EXPECT_TRUE(progress_calls.empty());
}

TEST_F(Opening, BadPlugInFilesAreLeftOut)
{
    // The first three are left out for a forbidden character, a trailing dot and a type that does
    // not belong among plug-ins. Their headers are otherwise built like that of the good file.
    write_plugin("bad:name", text_file(1, 1, 'badn', "x"));
    write_plugin("trailing.", text_file(1, 1, 'trai', "x"));
    write_plugin("base type", text_file(3, 0, 'base', "x"));
    write_plugin("good", text_file(1, 1, 'good', "x"));
    std::string broken = text_file(1, 1, 'brok', "x").bytes();
    // Byte 120 lies in the header's reserved field. One changed byte there is enough to have the
    // whole file rejected.
    broken[120] = 1;
    folder.write_file(".zorv/vosk2/plugins/broken", broken);
    ASSERT_TRUE(open_tag_files(-1));
    rescan_plugins();
    EXPECT_EQ(list_plugins(nullptr), 1);
    EXPECT_EQ(find_plugin_row("good"), 0);
    EXPECT_NE(collected_errors().find("plugins/bad:name' has a bad name"), std::string::npos);
    EXPECT_NE(collected_errors().find("plugins/broken' had a bad header"), std::string::npos);
}

TEST_F(Opening, PatchesOpenUpToTheLatestUnbrokenNumber)
{
    write_base_file("small install", text_file(3, 0, 'base', "base"));
    // Number 4 is absent on purpose. Patches count on from 1, so the run is 2, 3 and stops there;
    // patch 5 gets a row in the list but its tags stay closed.
    fixture_file patches[] = {text_file(2, 2, 'two ', "two"), text_file(2, 3, 'thre', "three"),
                              text_file(2, 5, 'five', "five")};
    for (const fixture_file& patch : patches)
        write_plugin("patch " + std::to_string(patch.number), patch);
    ASSERT_TRUE(open_tag_files(-1));
    EXPECT_EQ(get_latest_patch_number(), 1);
    rescan_plugins();
    EXPECT_EQ(get_latest_patch_number(), 3);
    EXPECT_EQ(list_plugins(nullptr), 3);
    EXPECT_EQ(read_tag('text', 'thre'), "three");
    EXPECT_EQ(read_tag('text', 'five'), "<none>");
    EXPECT_EQ(big_endian_32(get_patch_checksum(3)), data_checksum_of(patches[1]));
    // A number without a patch gives the checksum 0.
    EXPECT_EQ(get_patch_checksum(4), 0u);

    // A number given here is an upper limit on the patches to open, and -1 means as far as the run
    // goes. The rows of the earlier scan are still in place, so no new scan is needed. Level 5
    // fails because the run ends at 3.
    ASSERT_TRUE(open_tag_files(2));
    EXPECT_EQ(get_tag_files_patch_level(), 2);
    EXPECT_EQ(read_tag('text', 'two '), "two");
    EXPECT_EQ(read_tag('text', 'thre'), "<none>");
    EXPECT_FALSE(open_tag_files(5));
    ASSERT_TRUE(open_tag_files(-1));
    EXPECT_EQ(get_tag_files_patch_level(), 3);
    EXPECT_EQ(read_tag('text', 'thre'), "three");
}

TEST_F(Opening, TheSignatureFollowsTheFilesInUse)
{
    ASSERT_TRUE(open_tag_files(-1));
    uint32_t starting_value = get_tag_data_signature();

    fixture_file small = text_file(3, 0, 'base', "base");
    fixture_file international = text_file(3, 0, 'intl', "international");
    write_base_file("small install", small);
    write_base_file("international small install", international);
    ASSERT_TRUE(open_tag_files(-1));
    // The signature is the starting value XORed with the data checksum of each file in use, so the
    // order of opening does not matter. A file counted twice would cancel itself out, which is
    // what the second scan below would reveal.
    uint32_t base_part = starting_value ^ running_crc("base") ^ running_crc("international");
    EXPECT_EQ(get_tag_data_signature(), base_part);

    write_plugin("patch 2", text_file(2, 2, 'two ', "two"));
    write_plugin("patch 3", text_file(2, 3, 'thre', "three"));
    rescan_plugins();
    uint32_t with_patches = base_part ^ running_crc("two") ^ running_crc("three");
    EXPECT_EQ(get_tag_data_signature(), with_patches);
    // A file found again keeps its row and counts once.
    rescan_plugins();
    EXPECT_EQ(list_plugins(nullptr), 2);
    EXPECT_EQ(get_tag_data_signature(), with_patches);

    write_base_file("small install", text_file(3, 0, 'base', "changed"));
    update_tag_data_signature();
    // The first XOR takes the old contents out of the signature and the second puts the new ones
    // in. The base file is read again without being reopened.
    EXPECT_EQ(get_tag_data_signature(),
              with_patches ^ running_crc("base") ^ running_crc("changed"));
}

TEST_F(Opening, EachMapIsListedOnceFromItsStrongestSource)
{
    // Maps are matched by name without regard to case. The patch wins over the base file for
    // "Great Battle", the base file wins over the plug-in for "Dark Forest", and of two equal
    // names within one file the first is kept.
    write_base_file("small install",
                    file_of(3, 0, {},
                            {{'grba', "Great Battle", "The Great Battle"},
                             {'dkfr', "Dark Forest", "The Dark Forest"},
                             {'twn1', "Twin", "Twin A", 1},
                             {'twn2', "Twin", "Twin B", 2}}));
    write_plugin("patch", file_of(2, 2, {}, {{'grb2', "Great Battle", "Again"}}));
    folder.write_file("data/plugins/maps",
                      file_of(1, 1, {}, {{'dkf2', "dark forest", "Elsewhere"},
                                         {'news', "New Map", "New"}})
                          .bytes());
    ASSERT_TRUE(open_tag_files(-1));
    rescan_plugins();

    // The call takes no array size, so the array must be large enough. Eight rows would hold even
    // all seven entry points written above.
    entry_point_info maps[8];
    int32_t          count = list_entry_points(maps);
    ASSERT_EQ(list_entry_points(nullptr), count);
    std::vector<std::string> listed;
    for (int32_t i = 0; i < count; i++)
        listed.push_back(std::string(tag_to_string(maps[i].tag_id)) + " " +
                         std::to_string(maps[i].plugin_index) + " " + maps[i].description);
    // The middle number is the plug-in row, with -1 for a base file. The patch has row 0 because
    // its folder is scanned before the one holding "maps".
    const std::vector<std::string> expected = {"dkfr -1 The Dark Forest", "twn1 -1 Twin A",
                                               "grb2 0 Again", "news 1 New"};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(maps[1].user_data, 1);
}

TEST_F(Opening, APlugInOpenAsAPatchIsNotEnteredTwice)
{
    write_plugin("patch", text_file(2, 2, 'ptch', "patch"));
    ASSERT_TRUE(open_tag_files(-1));
    rescan_plugins();
    tag_info any;
    initialize_tag_query(&any);
    // The number of matching tags is taken while the file is open as a patch. Opening it for a
    // game must not add its tags again, and closing the game's plug-in must not take the patch
    // away.
    int32_t tags = query_tags(&any, nullptr, -1);
    open_game_plugin(find_plugin_row("patch"));
    EXPECT_EQ(query_tags(&any, nullptr, -1), tags);
    close_game_plugin();
    EXPECT_EQ(read_tag('text', 'ptch'), "patch");
}

std::string plugin_list_entry(const std::string& checksum, const std::string& name,
                              const std::string& url)
{
    // The terminators are added as characters, since adding the literal "\0" would append nothing.
    return checksum + name + '\0' + url + '\0';
}

TEST_F(Opening, RequiredPlugInsAreEncodedAndFoundAgain)
{
    fixture_file maps = text_file(1, 1, 'maps', "maps");
    maps.url = "example.org/maps";
    write_plugin("maps", maps);
    write_plugin("units", text_file(1, 1, 'unit', "units"));
    ASSERT_TRUE(open_tag_files(-1));
    rescan_plugins();
    int16_t rows[2] = {static_cast<int16_t>(find_plugin_row("units")),
                       static_cast<int16_t>(find_plugin_row("maps"))};

    unsigned char list[required_plugin_list_size];
    // The list is a two-byte count followed by the entries in the order of the given rows. Here
    // that is 2 + 11 + 26 = 39 bytes: "units" takes 4 + 6 + 1 and "maps" takes 4 + 5 + 17.
    int32_t       length = encode_required_plugins(rows, 2, list);
    std::string   expected = big_endian_16(2) +
                           plugin_list_entry(data_checksum_of(text_file(1, 1, 'unit', "units")),
                                             "units", "") +
                           plugin_list_entry(data_checksum_of(maps), "maps", "example.org/maps");
    ASSERT_EQ(length, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(list), expected.size()), expected);
    // The unused rest of the list is zeroed, so no leftover memory is passed on with it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(list) + length, 512 - length),
              std::string(512 - length, '\0'));

    int16_t found[maximum_required_plugin_count];
    int32_t count;
    char    missing[256];
    EXPECT_TRUE(decode_required_plugins(found, &count, list, 512, missing, sizeof missing));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(found[0], rows[0]);
    EXPECT_EQ(found[1], rows[1]);
    EXPECT_STREQ(missing, "");

    // "MAPS" is still found although its case and url differ from the file's. The unknown entry
    // makes the call return false, yet the rows found are still delivered and the missing one is
    // described in text.
    std::string with_unknown =
        big_endian_16(2) + plugin_list_entry(data_checksum_of(maps), "MAPS", "anything") +
        plugin_list_entry(big_endian_32(7), "lost maps", "example.org/lost");
    EXPECT_FALSE(decode_required_plugins(found, &count, with_unknown.data(),
                                         static_cast<int32_t>(with_unknown.size()), missing,
                                         sizeof missing));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(found[0], rows[1]);
    EXPECT_STREQ(missing, "lost maps - http://example.org/lost\r");
}

TEST_F(Opening, RequiredPlugInListsThatCannotBeHeldFail)
{
    // Every entry is as long as the fields allow, 4 + 32 + 64 = 100 bytes. Five make 502 and fit
    // into 512; six would need 602.
    for (int i = 0; i < 6; i++) {
        fixture_file plugin = text_file(1, 1, 'aaaa' + i, std::to_string(i));
        plugin.url = std::string(63, 'u');
        write_plugin(std::string(30, 'p') + std::to_string(i), plugin);
    }
    ASSERT_TRUE(open_tag_files(-1));
    rescan_plugins();
    ASSERT_EQ(list_plugins(nullptr), 6);
    // Seventeen elements keep the call with a count of 17 inside the array.
    int16_t       rows[17] = {0, 1, 2, 3, 4, 5};
    unsigned char list[required_plugin_list_size];
    EXPECT_EQ(encode_required_plugins(rows, 5, list), 2 + 5 * (4 + 32 + 64));
    EXPECT_EQ(encode_required_plugins(rows, 6, list), -1);
    // A failed encoding leaves a zeroed list, not the entries that did fit.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(list), 512), std::string(512, '\0'));
    EXPECT_EQ(encode_required_plugins(rows, 17, list), -1);
    rows[0] = 40;
    EXPECT_EQ(encode_required_plugins(rows, 1, list), -1);
}

// Lists from peers: nothing outside the list or the caller's buffers is
// touched, whatever they hold.
TEST_F(Opening, HostileRequiredPlugInListsAreRefused)
{
    // The refused lists are one byte too long, have a count above 16, or are too short to hold a
    // count. In the others an entry's text has no terminator inside the list, so it shows as
    // unknown. One such line is 29 characters, so the 34-byte buffer ends four characters into the
    // second line.
    const struct
    {
        std::string list;
        int32_t     length;
        const char* missing;
    } cases[] = {
        {std::string(513, '\0'), 513, ""},
        {big_endian_16(17), 2, ""},
        {big_endian_16(0xFFFF), 2, ""},
        {"\x01", 1, ""},
        {big_endian_16(16), 2, "<unknown> - http://<unknown>\r<unk"},
        {big_endian_16(1) + big_endian_32(1) + std::string(40, 'n'), 46,
         "<unknown> - http://<unknown>\r"},
        {big_endian_16(1) + big_endian_32(1) + "name", 10, "<unknown> - http://<unknown>\r"},
        {big_endian_16(1) + big_endian_32(1) + "name" + '\0' + "url", 14,
         "name - http://<unknown>\r"},
    };
    int16_t rows[maximum_required_plugin_count];
    for (const auto& entry : cases) {
        // Starting from -1 shows that the count is set to 0 even when decoding fails.
        int32_t count = -1;
        char    missing[34];
        // The copy has exactly the bytes of the list. A std::string keeps a terminator behind its
        // contents, which could hide a read past the end.
        std::vector<char> list(entry.list.begin(), entry.list.end());
        EXPECT_FALSE(decode_required_plugins(rows, &count, list.data(), entry.length, missing,
                                             sizeof missing));
        EXPECT_EQ(count, 0);
        EXPECT_STREQ(missing, entry.missing);
    }
}

TEST_F(Opening, TheDemoInstallationOpens)
{
    // The variable must be set before the paths are initialized from it, and it stays in force
    // until the end of the test.
    scoped_environment_variable demo("VOSK2_DATA", get_demo_installation().c_str());
    zorv_initpaths("vosk2");
    ASSERT_TRUE(open_tag_files(-1));
    EXPECT_EQ(get_pending_error_kind(), error_none);
    EXPECT_EQ(read_tag('text', 'abou'), "vosk2 demo installation");
    EXPECT_EQ(get_tag_kind(find_tag('stli', 'in#1')), 3);
    EXPECT_NE(read_tag('stli', 'inrf'), "<none>");
}

} // namespace
} // namespace tag_tests
