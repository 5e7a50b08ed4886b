#include "game/players.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// The record itself is converted field by field in the game setup's fixture.
TEST(PlayerInformation, ConversionProgramsCoverTheRecord)
{
    EXPECT_EQ(byte_swap_program_size(player_information_definition.codes),
              int32_t{offsetof(player_information, appearance)});
    EXPECT_EQ(byte_swap_program_size(player_appearance_definition.codes),
              int32_t{sizeof(player_appearance)});
    EXPECT_EQ(player_information_definition.size + player_appearance_definition.size,
              int32_t{sizeof(player_information)});
}

} // namespace
