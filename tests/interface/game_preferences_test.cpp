// The "game" preferences: the stored record's layout and conversion, its
// defaults and validation, and the launch count and reached scenarios kept
// from one run to the next.
#include "interface/game_preferences.h"

#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace game_preferences_file {
namespace {

// Puts the high byte first. The braces build the string from a list of two characters, so zero
// bytes count: 3 gives the bytes 00 03 and a length of 2.
std::string big_endian_16(uint16_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

// Writes the high half and then the low one, so 0x00000131 becomes 00 00 01 31.
std::string big_endian_32(uint32_t value)
{
    return big_endian_16(static_cast<uint16_t>(value >> 16)) +
           big_endian_16(static_cast<uint16_t>(value));
}

TEST(GamePreferencesRecord, ConvertsItsStoredBytes)
{
    // The codes must add up to the stored record: 4 for the flags, 2 + 2, 300 tags of 4, 2 + 2 and
    // 64 for the password make 1276.
    EXPECT_EQ(byte_swap_program_size(game_preferences_byte_swap.codes), 1276);

    // The parts follow the record's fields in order and width, as they are copied over it byte for
    // byte. The two tags and the 298 empty ones fill the list of 300, and the password's 6 letters
    // and 58 zeros its 64 bytes.
    std::string stored = big_endian_32(0x00000131) +           // flags
                         big_endian_16(3) +                    // difficulty
                         big_endian_16(2) +                    // scenarios reached
                         big_endian_32('ab01') + big_endian_32('ab02') +
                         std::string(298 * 4, '\0') +          // the rest of the list
                         big_endian_16(0x0102) +               // launch count
                         big_endian_16(7) +                    // current tip
                         std::string("secret") + std::string(58, '\0'); // lock password
    // A wrong length stops the test here, before the copy reads sizeof record bytes out of the
    // string.
    ASSERT_EQ(stored.size(), 1276u);
    game_preferences record;
    std::memcpy(&record, stored.data(), sizeof record);
    byte_swap_data(game_preferences_byte_swap.name, &record, sizeof record, 1,
                   game_preferences_byte_swap.codes);
    EXPECT_EQ(record.flags, 0x131u);
    EXPECT_EQ(record.difficulty, 3);
    EXPECT_EQ(record.reached_count, 2);
    EXPECT_EQ(record.reached_scenarios[0], static_cast<tag>('ab01'));
    EXPECT_EQ(record.reached_scenarios[1], static_cast<tag>('ab02'));
    // The two bytes differ, so a swap left out would show as 0x0201.
    EXPECT_EQ(record.launch_count, 0x0102);
    EXPECT_EQ(record.current_tip, 7);
    EXPECT_STREQ(record.lock_password, "secret");

    // Swapping is its own inverse. Comparing the whole record with the stored bytes also covers
    // the empty tags and the password's tail, which the checks above pass over.
    byte_swap_data(game_preferences_byte_swap.name, &record, sizeof record, 1,
                   game_preferences_byte_swap.codes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record), sizeof record), stored);
}

TEST(GamePreferencesRecord, DefaultsToTheFirstScenarioAndNoBackgroundGame)
{
    game_preferences record;
    // Filled with a pattern that is no default, so a field that the defaults leave unset fails,
    // even one that should be zero.
    std::memset(&record, 0xA5, sizeof record);
    set_default_game_preferences(&record);
    EXPECT_EQ(record.flags, 0x13eu);
    EXPECT_EQ(record.difficulty, 2);
    EXPECT_EQ(record.reached_count, 1);
    EXPECT_EQ(record.reached_scenarios[0], static_cast<tag>('thkm'));
    EXPECT_EQ(record.launch_count, 0);
    EXPECT_EQ(record.current_tip, 0);
    EXPECT_EQ(record.lock_password[0], '\0');
}

TEST(GamePreferencesRecord, ValidationKeepsEveryFieldInRange)
{
    // Each row gives three stored values and then what validation makes of them. Bit 0x02 is set
    // if it was missing, as 0x10 becomes 0x12. The difficulty is clamped to 0 to 4, so -3 gives 0
    // and 9 gives 4. A count outside 0 to 300 is not clamped but dropped to 0: 300 stays, 301 does
    // not.
    const struct
    {
        uint32_t flags;
        int16_t  difficulty;
        int16_t  reached_count;
        uint32_t valid_flags;
        int16_t  valid_difficulty;
        int16_t  valid_count;
    } cases[] = {
        {0x10, 2, 1, 0x12, 2, 1},
        {0x02, -3, 300, 0x02, 0, 300},
        {0x00, 9, 301, 0x02, 4, 0},
        {0x80, 4, -1, 0x82, 4, 0}, // a negative count would index outside the list
    };
    for (const auto& c : cases) {
        game_preferences record = {};
        record.flags = c.flags;
        record.difficulty = c.difficulty;
        record.reached_count = c.reached_count;
        // True is expected of the corrected records as well, so the result does not tell whether
        // anything was changed.
        EXPECT_TRUE(validate_game_preferences(&record));
        EXPECT_EQ(record.flags, c.valid_flags);
        EXPECT_EQ(record.difficulty, c.valid_difficulty);
        EXPECT_EQ(record.reached_count, c.valid_count);
    }
}

TEST(GamePreferences, CountLaunchesAndReachedScenariosFromRunToRun)
{
    // Both runs use this one folder, which is how the second finds what the first one kept.
    temporary_folder home;
    auto             describe = [] {
        const game_preferences* record = get_game_preferences();
        return std::to_string(record->launch_count) + " " +
               std::to_string(record->reached_count);
    };
    started_program_result first = run_in_started_program({"-s", "-c", "-w"}, home.path(), [&] {
        // The defaults already hold 'thkm', so of these three calls only the first adds an entry
        // and the count goes from 1 to 2.
        mark_scenario_reached('abcd');
        mark_scenario_reached('abcd');
        mark_scenario_reached('thkm');
        return describe();
    });
    ASSERT_EQ(first.exit_status, 0) << first.standard_error;
    EXPECT_EQ(first.body_result, "1 2");

    // This run marks nothing itself: 'abcd' in the second place can only come from the first run,
    // and the launch count goes on from 1 to 2.
    started_program_result second = run_in_started_program({"-s", "-c", "-w"}, home.path(), [&] {
        const game_preferences* record = get_game_preferences();
        return describe() +
               (record->reached_scenarios[1] == static_cast<tag>('abcd') ? " abcd" : "");
    });
    ASSERT_EQ(second.exit_status, 0) << second.standard_error;
    EXPECT_EQ(second.body_result, "2 2 abcd");
}

TEST(GamePreferences, AFullListOfReachedScenariosTakesNoMore)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        game_preferences* record = get_game_preferences();
        record->reached_count = maximum_reached_scenarios;
        // An append without a limit would make the count 301 and write past the list's end.
        mark_scenario_reached('last');
        return std::to_string(record->reached_count);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "300");
}

} // namespace
} // namespace game_preferences_file
