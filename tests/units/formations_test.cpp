// The "formations" group: its record's conversion, its built-in default and
// a map that has no formation definition of its own.
#include "units/formations.h"

#include "base/errors.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(FormationDefinition, ConvertsNineteenValuesAndKeepsTheReservedBytes)
{
    EXPECT_EQ(byte_swap_program_size(formation_definition_byte_swap.codes), 40);
    formation_definition record = {};
    record.values[0] = 0x0102;
    record.values[18] = 0x0304;
    record.reserved = 0x0506;
    byte_swap_data(formation_definition_byte_swap.name, &record, sizeof record, 1,
                   formation_definition_byte_swap.codes);
    EXPECT_EQ(record.values[0], 0x0201);
    EXPECT_EQ(record.values[18], 0x0403);
    EXPECT_EQ(record.reserved, 0x0506);
}

TEST(FormationDefinition, TheDefaultHasTheBuiltInSizesAndSpacings)
{
    const auto* formations = static_cast<const formation_definition*>(
        get_default_definition(&formations_definition_group));
    ASSERT_NE(formations, nullptr);
    const int16_t expected[19] = {4,   640,  8,    640,   4,     1024, 4,   1024, 640, 768,
                                  384, 1536, 768, 16384, 21845, 256,  512, 512,  768};
    for (int i = 0; i < 19; i++)
        EXPECT_EQ(formations->values[i], expected[i]) << i;
}

TEST(Formations, AMapWithoutItsOwnDefinitionLoadsWithoutAnError)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [] {
        initialize_formations_for_new_map('info');
        return std::string(is_definition_group_in_use(&formations_definition_group) ? "in use"
                                                                                     : "unused") +
               " pending " + std::to_string(get_pending_error_kind()) + " slot " +
               std::to_string(find_definition_index(&formations_definition_group, 'info'));
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "in use pending 0 slot -1");
}

TEST(FormationGroupIdentifiers, CountUpAndFollowTheLastWithZero)
{
    EXPECT_EQ(get_default_formation_index(), 0);
    int16_t previous = new_formation_group_identifier();
    EXPECT_GE(previous, 0);
    int32_t calls = 0;
    while (previous != 0x7fff && calls++ <= 0x8000) {
        int16_t next = new_formation_group_identifier();
        EXPECT_EQ(next, previous + 1);
        if (next != previous + 1)
            break;
        previous = next;
    }
    EXPECT_EQ(new_formation_group_identifier(), 0);
    EXPECT_EQ(new_formation_group_identifier(), 1);
}

// The counter starts below 0 with the program: a fresh process (the
// threadsafe style runs the test anew) gets 0 first.
TEST(FormationGroupIdentifiers, TheFirstOfAProgramIsZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(new_formation_group_identifier() == 0 ? 0 : 1),
                testing::ExitedWithCode(0), "");
}

} // namespace
