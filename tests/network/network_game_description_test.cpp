/*
 * Checks the stored form of a network game: how many bytes the preferences record takes, what
 * saving writes to disk, what loading gives back and which spoiled fields validation puts right.
 * The tests of the name check and the rules version work on plain values, while those on the
 * preferences use the demo installation and a per-user folder. Saved data is looked at twice,
 * through the loading function and as raw bytes of the file, because only the bytes show the
 * layout and what was left out.
 */
#include "network/network_game_description.h"

#include "base/machine.h"
#include "game/preferences.h"
#include "platform/zorv_paths.h"
#include "network_game_test_support.h"
#include "support/demo_installation.h"
#include "support/environment.h"
#include "support/game_modules.h"
#include "support/temporary_folder.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace network_game_test;

namespace {

// Opened as binary so that the bytes arrive untouched. A file that cannot be opened gives an empty
// string, so callers have to check the size or the content they expect.
std::string read_whole_file(const std::string& path)
{
    std::ifstream     in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(NetworkDescription, TheRecordsProgramCoversItsSize)
{
    // The size is checked both as the sum of the byte-swapping program and as the number recorded
    // beside it. The two must agree, and the byte-by-byte test below relies on the same 1356.
    EXPECT_EQ(byte_swap_program_size(network_preferences_byte_swap.codes), 1356);
    EXPECT_EQ(network_preferences_byte_swap.size, 1356);
}

TEST(NetworkDescription, AVisibleCharacterIsPrintableAndNotASpace)
{
    // One visible character anywhere is enough, as in " x". The bytes beyond plain ASCII matter:
    // 0xC9 is visible, while 0xA0 counts as a space and 0x7F, a control character, does not count
    // at all.
    const struct
    {
        const char* text;
        bool        visible;
    } cases[] = {{"", false},     {"   ", false}, {"\t", false}, {"\xA0", false},
                 {" x", true},    {"\xC9", true}, {"~", true},   {"\x7F", false}};
    for (const auto& c : cases)
        EXPECT_EQ(name_has_visible_character(c.text), c.visible) << '"' << c.text << '"';
}

TEST(NetworkDescription, TheRulesVersionComesFromTheGameFlags)
{
    network_game_description game = {};
    // No flags give version 2, 0x40000 gives 3, and 0x40000 together with 0x80000, which is
    // 0xC0000, gives 5. The program's own version, 3, is asked for without a game and does not
    // depend on these flags.
    EXPECT_EQ(get_game_network_version(&game), 2);
    game.parameters.game_flags = 0x40000;
    EXPECT_EQ(get_game_network_version(&game), 3);
    game.parameters.game_flags = 0xC0000;
    EXPECT_EQ(get_game_network_version(&game), 5);
    EXPECT_EQ(get_network_version(), 3);
}

// The demo installation's texts and maps, and a per-user folder for the
// stored record: the per-user directory ".zorv/vosk2" is the working
// directory, as after start-up.
class NetworkPreferences : public network_game_test::DemoDataTest
{
  protected:
    // Reads the file anew on each call, so it has to be called after the save whose result is
    // wanted.
    std::string stored_record() const
    {
        return read_whole_file(demo.folder.join(".zorv/vosk2/preferences/networking"));
    }
};

TEST_F(NetworkPreferences, ValidationMendsWhatItFinds)
{
    const std::string login = get_login_name();
    // Each case names what it spoils, spoils it and checks that field. Some values are meant to
    // survive: game type 13 and flags 0x1fffff are the last accepted ones, while 14 and 0x200000
    // are the first that are not.
    const struct
    {
        const char*                              name;
        std::function<void(network_preferences*)> spoil;
        std::function<void(const network_preferences&)> check;
    } cases[] = {
        {"a game name of 32 characters is cut",
         [](network_preferences* p) { std::memset(p->description.game_name, 'g', 32); },
         [](const network_preferences& p) {
             EXPECT_EQ(std::string(p.description.game_name), std::string(31, 'g'));
         }},
        {"a password of 32 characters is cut",
         [](network_preferences* p) { std::memset(p->description.password, 'p', 32); },
         [](const network_preferences& p) {
             EXPECT_EQ(std::strlen(p.description.password), 31u);
         }},
        {"the mode is the network's",
         [](network_preferences* p) { p->description.parameters.game_mode = 3; },
         [](const network_preferences& p) { EXPECT_EQ(p.description.parameters.game_mode, 1); }},
        {"game type 14 becomes 2",
         [](network_preferences* p) { p->description.parameters.game_type = 14; },
         [](const network_preferences& p) { EXPECT_EQ(p.description.parameters.game_type, 2); }},
        {"game type 13 stays",
         [](network_preferences* p) { p->description.parameters.game_type = 13; },
         [](const network_preferences& p) { EXPECT_EQ(p.description.parameters.game_type, 13); }},
        {"game flags 0x200000 become 0",
         [](network_preferences* p) { p->description.parameters.game_flags = 0x200000; },
         [](const network_preferences& p) {
             EXPECT_EQ(p.description.parameters.game_flags, 0u);
         }},
        {"game flags 0x1fffff stay",
         [](network_preferences* p) { p->description.parameters.game_flags = 0x1fffff; },
         [](const network_preferences& p) {
             EXPECT_EQ(p.description.parameters.game_flags, 0x1fffffu);
         }},
        {"difficulty 5 becomes 2",
         [](network_preferences* p) { p->description.parameters.difficulty = 5; },
         [](const network_preferences& p) { EXPECT_EQ(p.description.parameters.difficulty, 2); }},
        {"the player's fields are reset",
         [](network_preferences* p) {
             p->player.team = 3;
             p->player.computer_controlled = 1;
             p->player.flags = 0x40;
         },
         [](const network_preferences& p) {
             EXPECT_EQ(p.player.team, -1);
             EXPECT_EQ(p.player.computer_controlled, 0);
             EXPECT_EQ(p.player.flags, 1);
         }},
        {"an overlong player name becomes the login name",
         [](network_preferences* p) { std::memset(p->player.appearance.name, 'n', 32); },
         [login](const network_preferences& p) {
             EXPECT_EQ(std::string(p.player.appearance.name), login);
         }},
        {"a plug-in count beyond the list is dropped",
         [](network_preferences* p) {
             // The two counts are separate fields and are spoiled in opposite directions, one far
             // too large and one negative. Both must end at 0.
             p->required_plugin_count = 9999;
             p->description.parameters.required_plugin_count = -1;
         },
         [](const network_preferences& p) {
             EXPECT_EQ(p.required_plugin_count, 0);
             EXPECT_EQ(p.description.parameters.required_plugin_count, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        network_preferences record;
        // Every case starts from fresh defaults, so one case's damage cannot hide or cause
        // another's result.
        set_network_preferences_defaults(&record);
        c.spoil(&record);
        // Validation is expected to return true in every case, including those where the spoiled
        // value is acceptable and stays. The result therefore does not tell whether something was
        // changed.
        EXPECT_TRUE(validate_network_preferences(&record));
        c.check(record);
    }
}

TEST_F(NetworkPreferences, TheDefaultRecordIsStoredAsWrittenByHand)
{
    ASSERT_TRUE(save_network_preferences(nullptr, nullptr, nullptr, nullptr));
    const std::string stored = stored_record();
    // Stops the test before the subtraction below if the file is too short; the unsigned
    // difference would wrap around and substr() would throw.
    ASSERT_GE(stored.size(), 1356u);
    // The record is the last 1356 bytes of the file. What stands before it is not examined.
    const std::string record = stored.substr(stored.size() - 1356);

    bytes b;
    put_text(&b, "Untitled Game", 32); // 'inmn' 24
    put_text(&b, "", 64);              // the menu's map has no entry-point name
    b.resize(b.size() + 32, 0);        // no password
    // The parameters of a network game on '85gi'.
    new_game_parameters parameters;
    // The values come from the same function that makes the parameters of a new game, so this part
    // of the test is about the order and width of the fields, not about which defaults are chosen.
    build_new_game_parameters(&parameters, game_mode_network, '85gi');
    put16(&b, 1), put16(&b, static_cast<uint16_t>(parameters.game_type));
    put32(&b, parameters.game_flags), put32(&b, static_cast<uint32_t>(parameters.time_limit));
    put32(&b, '85gi');
    put16(&b, static_cast<uint16_t>(parameters.difficulty));
    put16(&b, static_cast<uint16_t>(parameters.player_limit));
    put16(&b, static_cast<uint16_t>(parameters.team_seed));
    put16(&b, static_cast<uint16_t>(parameters.team_limit));
    put32(&b, parameters.random_seed), put32(&b, static_cast<uint32_t>(parameters.planning_time));
    b.insert(b.end(), parameters.unused, parameters.unused + 8);
    put16(&b, static_cast<uint16_t>(parameters.room_identifier));
    put16(&b, static_cast<uint16_t>(parameters.required_plugin_count));
    b.insert(b.end(), parameters.required_plugin_list, parameters.required_plugin_list + 512);
    put32(&b, 0);          // host address
    put32(&b, 0x7fffffff); // ping not measured
    put16(&b, 3453);       // port
    put16(&b, 0);          // flags
    put32(&b, 0), put32(&b, 0), put32(&b, 0); // online value, signature, reserved
    b.push_back(1), b.push_back(0);           // one player
    put16(&b, 0);
    // The local player.
    put16(&b, 0xFFFF), put16(&b, 0), put16(&b, 1), put16(&b, 0); // side -1, flags 1
    put32(&b, 0xFFFFFFFF);                                       // no team
    b.resize(b.size() + 4 + 12 + 12 + 4, 0);                     // id, status, unused, frames
    const std::string login = get_login_name();
    put_text(&b, login.c_str(), 32);
    // The name is cut to 31 characters to leave room for the final zero in a field of 32. The
    // suffix has 7, so a login name of 24 still fits whole and one of 25 loses the last letter.
    put_text(&b, (login + "'s Team").substr(0, 31).c_str(), 32);
    put16(&b, 22936), put16(&b, 2291), put16(&b, 12107), put16(&b, 0);
    put16(&b, 50212), put16(&b, 36018), put16(&b, 6695), put16(&b, 0);
    put32(&b, 0), put16(&b, 0), put16(&b, 0); // protocol, 0, no plug-ins
    // Everything after the fields written so far is expected to be zero, up to the full size of
    // the record.
    b.resize(1356, 0);
    ASSERT_EQ(b.size(), 1356u);
    // The comparison stops at the first difference and gives its position, from which the field
    // can be found: the two names and the password take 32 + 64 + 32 bytes, so the parameters
    // begin at byte 128. The cast is needed because char may be signed.
    for (size_t i = 0; i < b.size(); i++)
        ASSERT_EQ(static_cast<uint8_t>(record[i]), b[i]) << "at byte " << i;
}

TEST_F(NetworkPreferences, APasswordIsNeverWrittenAndAMissingMapLoadsTheDefault)
{
    network_game_description description;
    player_information       player;
    // Loading first gives a complete description and player, so that only the three fields changed
    // below differ from the defaults.
    ASSERT_TRUE(load_network_preferences(&description, &player, nullptr, nullptr));
    std::strcpy(description.password, "hunter2");
    description.parameters.map = 'gone';
    std::strcpy(player.appearance.name, "Zed");
    const uint32_t protocol = 'Inet';
    ASSERT_TRUE(save_network_preferences(&description, &player, nullptr, &protocol));
    EXPECT_EQ(std::strcmp(description.password, "hunter2"), 0) << "the caller's copy stays";
    const std::string stored = stored_record();
    // The whole file is searched, not just the record at its end, so the password may not turn up
    // in front of it either.
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);

    network_game_description loaded;
    player_information       loaded_player;
    uint32_t                 loaded_protocol = 0;
    ASSERT_TRUE(load_network_preferences(&loaded, &loaded_player, nullptr, &loaded_protocol));
    EXPECT_STREQ(loaded.password, "");
    // The save succeeded with a map that does not exist; it is on loading that '85gi', the map of
    // the default record, is given back. The player's name and the protocol come back as saved, so
    // the fallback touches neither of them.
    EXPECT_EQ(loaded.parameters.map, static_cast<tag>('85gi'));
    EXPECT_STREQ(loaded_player.appearance.name, "Zed");
    EXPECT_EQ(loaded_protocol, protocol);
}

} // namespace
