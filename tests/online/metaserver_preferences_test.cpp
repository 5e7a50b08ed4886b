// The "quorvinet" record: its defaults as stored bytes, its validation, the
// crossed settings of the service's player record, and a saved file that
// keeps the account key but never a password.
#include "online/metaserver_preferences.h"

#include "base/machine.h"
#include "game/preferences.h"
#include "game/shell.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string padded(const std::string& text, size_t size)
{
    std::string bytes = text.substr(0, size);
    bytes.resize(size, '\0');
    return bytes;
}

std::string big_endian_16(uint16_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

// Takes the record by value because the swap works in place, and the caller's record has to stay
// in the machine's order.
std::string stored_bytes(metaserver_preferences record)
{
    byte_swap_data(metaserver_preferences_byte_swap.name, &record, sizeof record, 1,
                   metaserver_preferences_byte_swap.codes);
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

std::string hex(const std::string& bytes)
{
    std::string text;
    char        digits[4];
    // unsigned char keeps a byte such as 0xFF from being widened to a negative int, which would
    // not print as ff.
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// Runs a test's body inside the started program, with home as its folder, and hands back the
// string the body returns. The bodies below therefore gather what they saw as text, and the checks
// are made on that text afterwards.
std::string run_started(const std::function<std::string()>& body, const std::string& home)
{
    // String lists load once a map is loaded: the menus' empty map.
    started_program_result result = run_in_started_program({"-s", "-c"}, home, [&] {
        load_empty_map_or_exit();
        return body();
    });
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.body_result;
}

TEST(MetaserverPreferencesRecord, DefaultsAreStoredAsWrittenByHand)
{
    // 436 is the sum of the fields spelled out below: 256 + 32 + 16 + 16 + 2 + 2 + 4 + 2 + 5 * 2 +
    // 32 + 64.
    EXPECT_EQ(byte_swap_program_size(metaserver_preferences_byte_swap.codes), 436);
    temporary_folder home;
    const std::string text = run_started(
        [] {
            metaserver_preferences record;
            // Filled with a pattern first, so that a field the initialisation leaves out shows as
            // a5 in the stored bytes instead of passing as zero.
            std::memset(&record, 0xA5, sizeof record);
            initialize_metaserver_preferences(&record);
            std::string expected = padded("127.0.0.1", 256) +         // host, 'inms' 11
                                   padded(get_login_name(), 32) +     // login name
                                   std::string(16, '\0') +            // account key
                                   std::string(16, '\0') +            // not used
                                   big_endian_16(3) +                 // flags
                                   big_endian_16(0) +                 // last room
                                   std::string(4, '\xFF') +           // user id -1
                                   big_endian_16(0xFFFF) +            // icon -1
                                   big_endian_16(2) + big_endian_16(2) + big_endian_16(2) +
                                   big_endian_16(2) + big_endian_16(2) + // settings
                                   std::string(32, '\0') + std::string(64, '\0'); // name, text
            const std::string stored = stored_bytes(record);
            return stored == expected ? std::string("same") : hex(stored) + "\n" + hex(expected);
        },
        home.path());
    EXPECT_EQ(text, "same");
}

TEST(MetaserverPreferencesRecord, ValidationRepairsEveryField)
{
    temporary_folder home;
    const std::string text = run_started(
        [] {
            std::string seen;
            char        node[32];
            get_machine_name(node, sizeof node);
            const std::string key(16, '\x7F');
            const struct
            {
                bool        long_host;
                bool        long_login;
                int16_t     flags;
                const char* expected;
            } cases[] = {
                {true, false, 3, "host 127.0.0.1 login player flags 3 key 0"},
                {false, true, 3, "host service login NODE flags 3 key 0"},
                {false, false, 16, "host service login player flags 3 key 0"},
                {false, false, -1, "host service login player flags 3 key 0"},
                {false, false, 0x3, "host service login player flags 3 key 0"},
                // A remembered key is raw bytes: kept whole, NULs and all.
                {false, false, 0x7, "host service login player flags 7 key 16"},
            };
            for (const auto& c : cases) {
                metaserver_preferences record = {};
                std::memset(record.host, c.long_host ? 'h' : 0, sizeof record.host);
                if (!c.long_host)
                    std::strcpy(record.host, "service");
                std::memset(record.login_name, c.long_login ? 'l' : 0, sizeof record.login_name);
                if (!c.long_login)
                    std::strcpy(record.login_name, "player");
                std::memcpy(record.account_key, key.data(), 16);
                // A NUL inside the key catches a copy made as text, which would stop after three
                // bytes.
                record.account_key[3] = 0;
                record.flags = c.flags;
                const bool accepted = validate_metaserver_preferences(&record);
                int kept = 0;
                // Counts the key bytes that are still as put in, provided flag 4 is set after
                // validation: flags 7 give 16, flags 3 give 0.
                for (int n = 0; n < 16; n++)
                    kept += record.account_key[n] == (n == 3 ? 0 : 0x7F) && (record.flags & 4);
                std::string login = record.login_name;
                // The name differs between machines, so a fixed word stands in for it. A 32-byte
                // field holds 31 characters beside its terminator.
                if (login == std::string(node).substr(0, 31))
                    login = "NODE";
                seen += std::string(accepted ? "" : "refused ") + "host " + record.host +
                        " login " + login + " flags " + std::to_string(record.flags) + " key " +
                        std::to_string(kept) + " / " + c.expected + "\n";
            }
            return seen;
        },
        home.path());
    for (const std::string& line : split_lines(text)) {
        const size_t separator = line.find(" / ");
        ASSERT_NE(separator, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, separator), line.substr(separator + 3));
    }
    // Without this, a body that returned too few lines could pass, since the loop checks just the
    // lines it gets.
    EXPECT_EQ(split_lines(text).size(), 6u);
}

TEST(MetaserverPreferencesRecord, SettingsFourAndFiveAreStoredCrossed)
{
    metaserver_preferences preferences = {};
    const int16_t stored[6] = {11, 12, 13, 14, 15, 16}; // +328 ... +338
    std::memcpy(preferences.player_settings, stored, sizeof stored);
    std::strcpy(preferences.player_name, "Name");
    std::strcpy(preferences.player_text, "Text");
    metaserver_player_info info;
    get_stored_player_info(&preferences, &info);
    // Record offsets 0 to 14: the marker, then +328, +330, +332, +336, +334, +338.
    const int16_t expected[8] = {-1, 11, 12, 13, 15, 14, 16, 0};
    // values[4] comes from the fifth setting, 15, and values[5] from the fourth, 14. info was not
    // initialised, so the -1 in front and the 0 at the end have to be written by the call too.
    for (int n = 0; n < 8; n++)
        EXPECT_EQ(info.values[n], expected[n]) << n;
    EXPECT_STREQ(info.name, "Name");
    EXPECT_STREQ(info.text, "Text");

    // Storing has to cross the same pair again; copied straight, the settings would read 11, 12,
    // 13, 15, 14, 16.
    metaserver_preferences back = {};
    store_player_info(&back, &info);
    EXPECT_EQ(std::memcmp(back.player_settings, stored, sizeof stored), 0);
    EXPECT_STREQ(back.player_name, "Name");
}

TEST(MetaserverPreferences, TheSavedFileKeepsTheKeyAndTheRoomButNoPassword)
{
    temporary_folder home;
    const std::string text = run_started(
        [] {
            metaserver_preferences* preferences = load_metaserver_preferences();
            if (!preferences)
                return std::string("not loaded");
            preferences->flags = metaserver_flag_remember_password;
            // The key has no zero byte, because the search in the file below takes its first eight
            // bytes as a C string.
            std::memcpy(preferences->account_key, "\x01\x02\x03\x04\x05\x06\x07\x08"
                                                  "\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16);
            metaserver_player_info info = {};
            // values[1] is the first stored setting, so this 5 is the icon read back below.
            info.values[1] = 5;
            std::strcpy(info.name, "Shown");
            const bool saved = save_metaserver_preferences(9, "service.example", &info);
            // The flow's copy comes back and goes in whole.
            metaserver_preferences copy;
            const bool copied = load_metaserver_preferences(&copy) && copy.last_room == 9;
            copy.user_id = 77;
            store_metaserver_preferences(&copy);
            // Disposed of before the file is read and loaded again, so that the values seen below
            // do not come from the record in memory.
            dispose_metaserver_preferences();
            std::ifstream     file("preferences/quorvinet", std::ios::binary);
            // Reads the file raw, NULs and whitespace included. The extra parentheses keep the
            // line from being taken as a function declaration.
            const std::string stored((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
            // The record is looked for in the last 436 bytes of the file. The key follows the host
            // and the login name in it, at 256 + 32 = 288.
            const size_t record = stored.size() >= 436 ? stored.size() - 436 : 0;
            preferences = load_metaserver_preferences();
            std::string seen = std::string(saved ? "saved" : "not saved") +
                               (copied ? " copied" : " not copied") + " user " +
                               std::to_string(preferences->user_id) +
                               (stored.find("\x01\x02\x03\x04\x05\x06\x07\x08") ==
                                        record + 288
                                    ? " key at 288"
                                    : " key missing") +
                               " room " + std::to_string(preferences->last_room) + " host " +
                               preferences->host + " icon " +
                               std::to_string(preferences->player_settings[0]) + " name " +
                               preferences->player_name;
            dispose_metaserver_preferences();
            return seen;
        },
        home.path());
    EXPECT_EQ(text, "saved copied user 77 key at 288 room 9 host service.example icon 5 name Shown");
}

} // namespace
