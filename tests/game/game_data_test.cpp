/*
 * Checks the game setup in two stages: its conversion between the stored big-endian form and
 * machine order, and the game state that is built from it. The conversion tests compare raw bytes
 * against hand-written tables, so a field that moved or changed size shows up there. The later
 * tests take the setup from valid_setup, alter a few fields and pass it to validate_game_setup or
 * initialize_game_data. These tests share current_game_data and the pending error, so they call
 * start_game_modules first and clear the error around refusals.
 */
#include "game/game_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "support/game_modules.h"

namespace {

typedef std::vector<uint8_t> byte_string;

// The offset is passed by value and moves on with each byte, so a list lands in consecutive
// places. at() throws on an offset past the end instead of writing outside the buffer.
void put_bytes(byte_string& bytes, size_t offset, std::initializer_list<uint8_t> values)
{
    for (uint8_t value : values)
        bytes.at(offset++) = value;
}

// Copies the characters without their terminating NUL. The zero-filled buffer supplies it, which
// the string comparisons on the names rely on later.
void put_text(byte_string& bytes, size_t offset, const char* text)
{
    std::memcpy(&bytes.at(offset), text, std::strlen(text));
}

// Sixteen players of 124 bytes fill 560 to 2544 (16 × 124 = 1984). The remaining 12 bytes bring
// the setup to 2556.
constexpr size_t players_offset = 560;
constexpr size_t player_size = 124;

// A stored game setup, big-endian, written field by field from its layout.
byte_string stored_game_setup()
{
    byte_string bytes(2556, 0);
    // The values before the plug-in list take 44 bytes, so the list starts at 44 and, with its 512
    // bytes, ends at 556, where the player count follows.
    put_bytes(bytes, 0, {0x00, 0x01,              // mode 1
                         0x00, 0x04,              // type 4
                         0x00, 0x04, 0x60, 0x34,  // flags: rules version 3, 0x6034
                         0x00, 0x00, 0x46, 0x50,  // time limit 18000
                         'a', 'b', 'c', 'd',      // map
                         0x00, 0x03,              // difficulty 3
                         0x00, 0x10,              // player limit 16
                         0xAB, 0xCD,              // team seed
                         0xFF, 0xFF,              // team limit -1
                         0x12, 0x34, 0x56, 0x78,  // random seed
                         0x00, 0x00, 0x03, 0x84,  // planning time 900
                         'u', 'n', 'u', 's', 'e', 'd', '!', '!', // kept as is
                         0x01, 0x02,              // room
                         0x00, 0x02});            // two required plug-ins
    // Multiplying by 7 gives neighbouring bytes different values, for example 0x34 at 44 and 0x3B
    // at 45, so swapping any two neighbours in the list would be noticed.
    for (size_t i = 44; i < 556; i++)
        bytes[i] = static_cast<uint8_t>(i * 7); // the plug-in list keeps its stored form
    put_bytes(bytes, 556, {0x00, 0x03,            // three players
                           0x00, 0x01});          // local player 1

    size_t first = players_offset;
    // These fields fill the first 44 bytes of the player. Two 32-byte names follow at 44 and 76,
    // then two 8-byte colours at 108 and 116, which ends the player at 124.
    put_bytes(bytes, first, {0x00, 0x02,              // team 2
                             0x00, 0x01,              // run by the computer
                             0x00, 0x41,              // flags
                             0x02, 0x03,              // login value
                             0x00, 0x00, 0x00, 0x07,  // captain 7
                             0x01, 0x02, 0x03, 0x04,  // player id
                             0x00, 0x00, 0x00, 0x0A,  // three values
                             0x00, 0x00, 0x00, 0x0B,
                             0xFF, 0xFF, 0xFF, 0xFE,
                             0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, // 12 bytes kept as is
                             0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB,
                             0x00, 0x05,              // icon frame 5
                             0x03, 0x20});            // badge frame 800
    put_text(bytes, first + 44, "Light");
    put_text(bytes, first + 76, "Sunrise");
    // A colour is four 16-bit values in the order red, green, blue, flags. The secondary colour
    // uses a different value in each, so exchanged components cannot pass.
    put_bytes(bytes, first + 108, {0xE1, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,  // primary
                                   0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x01}); // secondary
    // Player 0 is filled in above, so this starts at 1. The other players get a value at their
    // start, at +12 and in their last two bytes, which is enough to reveal a wrong player size or
    // a conversion that stops early. The counter is a uint8_t because a wider type would be a
    // narrowing conversion inside the braced lists.
    for (uint8_t k = 1; k < 16; k++)
    {
        size_t player = players_offset + k * player_size;
        put_bytes(bytes, player, {0x00, k});                            // team k
        put_bytes(bytes, player + 12, {0x00, 0x00, 0x01, k});           // player id 0x100 + k
        put_bytes(bytes, player + 122, {0x80, k});                      // secondary colour flags
    }
    for (size_t i = 2544; i < 2556; i++)
        bytes[i] = 0xEE;
    return bytes;
}

TEST(GameSetup, StoredSetupConvertsToMachineOrderAndBackByteForByte)
{
    const byte_string stored = stored_game_setup();
    game_setup setup;
    // Copies the bytes into a real structure rather than casting the buffer, which keeps alignment
    // and aliasing rules. The copy and the final comparison use different sizes, so both depend on
    // game_setup being 2556 bytes long.
    std::memcpy(&setup, stored.data(), sizeof setup);

    byte_swap_game_setup(&setup);

    const new_game_parameters& parameters = setup.parameters;
    EXPECT_EQ(parameters.game_mode, 1);
    EXPECT_EQ(parameters.game_type, 4);
    EXPECT_EQ(parameters.game_flags, 0x46034u);
    EXPECT_EQ(parameters.time_limit, 18000);
    EXPECT_EQ(parameters.map, 'abcd');
    EXPECT_EQ(parameters.difficulty, 3);
    EXPECT_EQ(parameters.player_limit, 16);
    // The literal 0xABCD is the int 43981, while the same 16 bits in a signed field read as
    // -21555. Without the cast the comparison would fail on a correct conversion.
    EXPECT_EQ(parameters.team_seed, static_cast<int16_t>(0xABCD));
    EXPECT_EQ(parameters.team_limit, -1);
    EXPECT_EQ(parameters.random_seed, 0x12345678u);
    EXPECT_EQ(parameters.planning_time, 900);
    EXPECT_EQ(std::memcmp(parameters.unused, "unused!!", 8), 0);
    EXPECT_EQ(parameters.room_identifier, 0x0102);
    EXPECT_EQ(parameters.required_plugin_count, 2);
    // The list is compared with the stored bytes directly, since the conversion must leave it as
    // it was.
    EXPECT_EQ(std::memcmp(parameters.required_plugin_list, &stored[44], 512), 0);
    EXPECT_EQ(setup.player_count, 3);
    EXPECT_EQ(setup.local_player, 1);

    const player_information& light = setup.players[0];
    EXPECT_EQ(light.team, 2);
    EXPECT_EQ(light.computer_controlled, 1);
    EXPECT_EQ(light.flags, 0x41);
    EXPECT_EQ(light.login_value, 0x0203);
    EXPECT_EQ(light.captain_identifier, 7);
    EXPECT_EQ(light.player_identifier, 0x01020304);
    EXPECT_EQ(light.status_values[0], 10);
    EXPECT_EQ(light.status_values[1], 11);
    EXPECT_EQ(light.status_values[2], -2);
    EXPECT_EQ(light.unused[0], 0xC0);
    EXPECT_EQ(light.unused[11], 0xCB);
    EXPECT_EQ(light.appearance.icon_frame, 5);
    EXPECT_EQ(light.appearance.badge_frame, 800);
    EXPECT_STREQ(light.appearance.name, "Light");
    EXPECT_STREQ(light.appearance.team_name, "Sunrise");
    EXPECT_EQ(light.appearance.primary_color.red, 0xE146);
    EXPECT_EQ(light.appearance.primary_color.flags, 2);
    EXPECT_EQ(light.appearance.secondary_color.red, 0x1234);
    EXPECT_EQ(light.appearance.secondary_color.green, 0x5678);
    EXPECT_EQ(light.appearance.secondary_color.blue, 0x9ABC);
    EXPECT_EQ(light.appearance.secondary_color.flags, 1);
    for (int16_t k = 1; k < 16; k++)
    {
        EXPECT_EQ(setup.players[k].team, k);
        EXPECT_EQ(setup.players[k].player_identifier, 0x100 + k);
        // With k = 1 the bytes 0x80 0x01 must read as 32769. A signed 16-bit field would give a
        // negative number, so this also fixes the flags as unsigned.
        EXPECT_EQ(setup.players[k].appearance.secondary_color.flags, 0x8000 + k);
    }
    EXPECT_EQ(setup.unused[0], 0xEE);

    // Swapping bytes is its own inverse, so the same call leads back to the stored form. A field
    // that the conversion skipped would survive this round trip unnoticed, which is why the values
    // are checked one by one first.
    byte_swap_game_setup(&setup);
    EXPECT_EQ(std::memcmp(&setup, stored.data(), stored.size()), 0);
}

TEST(GameSetup, ConversionProgramCoversTheWholeParameters)
{
    // The program's size must equal the structure's, 44 + 512 = 556 bytes. If a field were added
    // without a matching code, the two sizes would part here.
    EXPECT_EQ(byte_swap_program_size(new_game_parameters_definition.codes),
              int32_t{sizeof(new_game_parameters)});
}

TEST(GameSetup, TemplateBytes)
{
    new_game_parameters parameters;
    // The filler is non-zero so that a byte which build_new_game_parameters leaves unwritten shows
    // up in the comparisons below.
    std::memset(&parameters, 0x5A, sizeof parameters);
    build_new_game_parameters(&parameters, game_mode_network, 'abcd');
    // Converted to stored order so that the expected bytes can be written down in the order of the
    // layout, independent of the machine.
    byte_swap_new_game_parameters(&parameters);

    const uint8_t expected[44] = {0x00, 0x01,              // mode: network
                                  0x00, 0x02,              // type 2
                                  0x00, 0x00, 0x60, 0x34,  // flags
                                  0x00, 0x00, 0x46, 0x50,  // time limit 18000
                                  'a', 'b', 'c', 'd',      // map
                                  0x00, 0x02,              // difficulty 2
                                  0x00, 0x10,              // 16
                                  0xDE, 0xAD,              // team seed
                                  0xFF, 0xFF,              // team limit -1
                                  0xDE, 0xAD, 0xBE, 0xEF,  // random seed
                                  0x00, 0x00, 0x00, 0x00,  // planning time 0
                                  0, 0, 0, 0, 0, 0, 0, 0,  //
                                  0x00, 0x00,              //
                                  0x00, 0x00};             // no required plug-ins
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&parameters);
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
    // The plug-in list must be cleared too, not just its count. The assertion stops at the first
    // wrong byte instead of reporting up to 512 of them.
    for (size_t i = sizeof expected; i < sizeof parameters; i++)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(GameSetup, ReplaysAndTheBackgroundGameNeverKeepLimitedVisibility)
{
    // The two expected values differ in bit 0x4 alone: 0x6034 without it is 0x6030.
    const struct
    {
        int16_t  mode;
        uint32_t flags;
    } cases[] = {{game_mode_replay, 0x6030},
                 {game_mode_network, 0x6034},
                 {game_mode_single_player, 0x6034},
                 {game_mode_background, 0x6030}};
    for (const auto& c : cases)
    {
        new_game_parameters parameters;
        build_new_game_parameters(&parameters, c.mode, 'thkm');
        EXPECT_EQ(parameters.game_mode, c.mode);
        EXPECT_EQ(parameters.game_flags, c.flags) << "mode " << c.mode;
    }
}

// Gives a setup that passes validation, with three players and the first one local. Tests change
// single fields of it, so a refusal can be traced to the changed field.
game_setup valid_setup()
{
    game_setup setup{};
    build_new_game_parameters(&setup.parameters, game_mode_single_player, 'thkm');
    setup.player_count = 3;
    setup.local_player = 0;
    return setup;
}

TEST(GameSetup, SetupsOutsideTheLimitsAreRefusedAsCorrupted)
{
    start_game_modules();
    // The rows sit on both sides of the limits: 0 to 16 players, a local player from -1 to one
    // below the player count, 0 to 16 plug-ins and modes 0 to 3. With no players, local player -1
    // passes and 0 is refused.
    const struct
    {
        int16_t player_count;
        int16_t local_player;
        int16_t plugin_count;
        int16_t mode;
        bool    valid;
    } cases[] = {
        {0, -1, 0, 2, true},   {16, 15, 16, 2, true},  {3, -1, 0, 3, true},
        {17, 0, 0, 2, false},  {-1, -1, 0, 2, false},  {3, 3, 0, 2, false},
        {3, -2, 0, 2, false},  {0, 0, 0, 2, false},    {3, 0, 17, 2, false},
        {3, 0, -1, 2, false},  {3, 0, 0, 4, false},    {3, 0, 0, -1, false},
    };
    for (const auto& c : cases)
    {
        game_setup setup = valid_setup();
        setup.player_count = c.player_count;
        setup.local_player = c.local_player;
        setup.parameters.required_plugin_count = c.plugin_count;
        setup.parameters.game_mode = c.mode;
        // Cleared for every row, otherwise the error of a refused setup would still be pending
        // when the next valid one is checked.
        clear_error();
        EXPECT_EQ(validate_game_setup(&setup), c.valid)
            << c.player_count << " players, local " << c.local_player << ", " << c.plugin_count
            << " plug-ins, mode " << c.mode;
        EXPECT_EQ(get_pending_error_kind(), c.valid ? error_none : error_data_corrupted);
    }
    clear_error();
}

TEST(GameData, RefusedSetupLeavesGameDataAlone)
{
    start_game_modules();
    // Both values differ from what a new game starts with (time 0, lead 5), so a partly performed
    // initialization would be visible after the refusal.
    current_game_data->game_time = 1234;
    current_game_data->lead = 9;
    game_setup setup = valid_setup();
    setup.player_count = 40;
    EXPECT_FALSE(initialize_game_data(&setup));
    EXPECT_EQ(current_game_data->game_time, 1234);
    EXPECT_EQ(current_game_data->lead, 9);
    clear_error();
}

TEST(GameData, NewGameStartsFromTheSetup)
{
    start_game_modules();
    // The pointer is taken before the initialization and read after it, so the test expects the
    // new game to be written into the same object.
    game_data* game = current_game_data;
    // Leaves the traces of an earlier game in the fields, with values unlike the expected ones, so
    // a field that is not reset fails the test.
    game->runtime_flags = runtime_flag_game_over | runtime_flag_out_of_sync;
    game->real_ticks = 77;
    game->game_time = 500;
    game->ticks_available = 505;
    game->ticks_run = 500;
    game->lead = 9;
    game->stall_state = 1;
    game->stall_count = 4;
    game->stall_window_start = 70000;
    game->winner_team = 2;
    game->outcome = 3;
    game->sync_tick = 512;
    game->speed_index = 9;

    game_setup setup = valid_setup();
    setup.parameters.game_type = 7;
    setup.parameters.game_flags = 0x40084;
    setup.parameters.difficulty = 4;
    setup.parameters.team_seed = 3;
    setup.parameters.team_limit = 2;
    setup.parameters.random_seed = 0xCAFEF00D;
    ASSERT_TRUE(initialize_game_data(&setup));

    EXPECT_EQ(game->runtime_flags, 0u);
    EXPECT_EQ(game->game_mode, game_mode_single_player);
    EXPECT_EQ(game->game_type, 7);
    EXPECT_EQ(game->game_flags, 0x40084u);
    EXPECT_EQ(game->difficulty, 4);
    EXPECT_EQ(game->team_seed, 3);
    EXPECT_EQ(game->team_limit, 2);
    EXPECT_EQ(game->real_ticks, 0);
    EXPECT_EQ(game->game_time, 0);
    EXPECT_EQ(game->ticks_available, 0);
    EXPECT_EQ(game->ticks_run, 0);
    EXPECT_EQ(game->lead, 5);
    EXPECT_EQ(game->stall_state, 0);
    EXPECT_EQ(game->stall_count, 0);
    EXPECT_EQ(game->stall_window_start, 0);
    EXPECT_EQ(game->winner_team, -1);
    EXPECT_EQ(game->outcome, 0);
    EXPECT_EQ(game->sync_tick, 0);
    EXPECT_EQ(game->sync_seed, 0xCAFEF00Du);
    EXPECT_EQ(game->speed_index, 5);
}

TEST(GameData, MostTicksPerFrameFollowTheGameMode)
{
    start_game_modules();
    // Indexed by mode. Index 1 is the network mode, stored as 0x0001 in the template above, and it
    // alone may run 30 ticks in a frame.
    const int16_t expected[number_of_game_modes] = {4, 30, 4, 4};
    for (int16_t mode = 0; mode < number_of_game_modes; mode++)
    {
        game_setup setup = valid_setup();
        setup.parameters.game_mode = mode;
        // The background game is set up without a local player, the other modes with player 0.
        setup.local_player = mode == game_mode_background ? -1 : 0;
        ASSERT_TRUE(initialize_game_data(&setup));
        EXPECT_EQ(current_game_data->maximum_ticks_per_frame, expected[mode]) << "mode " << mode;
    }
}

TEST(GameData, EndStateFollowsTimeLimitAndPlanningTime)
{
    start_game_modules();
    // Planning counts only under a positive time limit: 18000 with 900 starts in planning with a
    // countdown of 900, while a limit of 0 ignores the same 900. A planning time of 0 or less
    // starts the timed state with the whole limit.
    const struct
    {
        int32_t time_limit;
        int32_t planning_time;
        int16_t end_state;
        int32_t countdown;
    } cases[] = {
        {18000, 900, end_state_planning, 900},
        {18000, 0, end_state_timed, 18000},
        {18000, -5, end_state_timed, 18000},
        {0, 900, end_state_no_time_limit, 0},
        {-1, 0, end_state_no_time_limit, 0},
    };
    for (const auto& c : cases)
    {
        // No row expects 4321, so a countdown left over from before would fail, also where 0 is
        // expected.
        current_game_data->countdown = 4321;
        game_setup setup = valid_setup();
        setup.parameters.time_limit = c.time_limit;
        setup.parameters.planning_time = c.planning_time;
        ASSERT_TRUE(initialize_game_data(&setup));
        EXPECT_EQ(current_game_data->end_state, c.end_state)
            << "time limit " << c.time_limit << ", planning " << c.planning_time;
        EXPECT_EQ(current_game_data->countdown, c.countdown);
        EXPECT_EQ(current_game_data->time_limit, c.time_limit);
    }
}

TEST(GameData, RulesVersionComesFromFlagBits18And19)
{
    start_game_modules();
    // The version is 2 plus the two bits read as a number: 0xC0000 gives 3 and so version 5. The
    // last row sets every bit except these two and must still give 2.
    const struct
    {
        uint32_t flags;
        int16_t  version;
    } cases[] = {{0, 2}, {0x40000, 3}, {0x80000, 4}, {0xC0000, 5}, {0xFFF3FFFF, 2}};
    for (const auto& c : cases)
    {
        current_game_data->game_flags = c.flags;
        EXPECT_EQ(get_game_rules_version(), c.version) << std::hex << c.flags;
        EXPECT_TRUE(game_rules_version_at_least(c.version));
        EXPECT_FALSE(game_rules_version_at_least(static_cast<int16_t>(c.version + 1)));
    }
}

TEST(GameData, LimitedVisibilityStaysOnlyInCampaignLevels)
{
    start_game_modules();
    // The second flag is there to show that clearing takes away the one bit and leaves its
    // neighbours.
    current_game_data->game_flags = game_flag_limited_visibility | game_flag_overhead_map_all;
    clear_limited_visibility();
    EXPECT_EQ(current_game_data->game_flags, game_flag_overhead_map_all);

    current_game_data->game_flags = game_flag_limited_visibility | game_flag_campaign_level;
    clear_limited_visibility();
    EXPECT_EQ(current_game_data->game_flags,
              game_flag_limited_visibility | game_flag_campaign_level);
}

} // namespace
