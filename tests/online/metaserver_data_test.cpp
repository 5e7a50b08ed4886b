/*
 * Checks that player appearances and game descriptions survive being packed into the byte blocks
 * sent to the service and read back. Each test encodes a fixture, decodes the result and compares
 * it with what should remain, since some values are shortened or replaced on the way. The game
 * blob is also compared with a stored packet, which pins its byte layout and not only the
 * agreement of encoder and decoder. Blocks with a wrong length or a missing NUL must be refused.
 */
#include "online/metaserver_data.h"

#include "online_fixtures.h"

#include <gtest/gtest.h>

#include <string>

TEST(MetaserverPlayerData, LengthAndRoundTripOverNamesOfZeroOneAnd31Characters)
{
    const std::string names[] = {"", "A", std::string(31, 'z')};
    for (const std::string& name : names)
        for (const std::string& team : names)
        {
            player_appearance appearance = make_fixture_appearance();
            std::strcpy(appearance.name, name.c_str());
            std::strcpy(appearance.team_name, team.c_str());
            appearance.icon_frame = 0x1203; // only the low bytes travel
            appearance.badge_frame = 0x00FE;
            uint8_t       block[maximum_metaserver_player_data_size];
            const int16_t length = encode_metaserver_player_data(&appearance, 1, block);
            // 40 fixed bytes, then both names, each with its NUL. For "A" and a team name of 31
            // characters that is 40 + 1 + 31 + 2 = 74.
            EXPECT_EQ(length, int16_t(40 + name.size() + team.size() + 2));

            player_appearance decoded;
            int16_t           state = 0;
            ASSERT_TRUE(decode_metaserver_player_data(block, length, &decoded, &state))
                << name << "/" << team;
            EXPECT_EQ(state, 1);
            EXPECT_EQ(decoded.icon_frame, 0x03);
            EXPECT_EQ(decoded.badge_frame, 0xFE);
            EXPECT_EQ(std::string(decoded.name), name);
            EXPECT_EQ(std::string(decoded.team_name), team);
            EXPECT_EQ(std::memcmp(&decoded.primary_color, &appearance.primary_color, 8), 0);
            EXPECT_EQ(std::memcmp(&decoded.secondary_color, &appearance.secondary_color, 8), 0);

            // The length has to match the contents exactly; one byte more or less is refused even
            // though the block itself is intact.
            EXPECT_FALSE(decode_metaserver_player_data(block, length + 1, &decoded, &state));
            EXPECT_FALSE(decode_metaserver_player_data(block, length - 1, &decoded, &state));
        }
}

TEST(MetaserverPlayerData, BlockWithoutItsNulsIsRefused)
{
    player_appearance appearance = make_fixture_appearance();
    uint8_t           block[maximum_metaserver_player_data_size];
    const int16_t     length = encode_metaserver_player_data(&appearance, 0, block);
    block[length - 1] = 'x'; // the team name's NUL
    player_appearance decoded;
    int16_t           state;
    EXPECT_FALSE(decode_metaserver_player_data(block, length, &decoded, &state));
    // 39 bytes cannot hold even the fixed part of 40.
    EXPECT_FALSE(decode_metaserver_player_data(block, 39, &decoded, &state));
}

TEST(GameDescriptionBlob, EncodedBlobEqualsTheFixtureAndDecodesBack)
{
    const network_game_description game = make_fixture_game();
    uint8_t                        blob[maximum_game_description_blob_size];
    const int16_t                  length = encode_game_description(&game, 5, blob);
    const std::vector<uint8_t>     fixture = read_golden_fixture("create_game");
    // The stored packet has 12 bytes before the blob, the 8-byte header and four more, which the
    // comparison skips.
    ASSERT_EQ(size_t(length) + 12, fixture.size());
    EXPECT_EQ(format_hex(std::vector<uint8_t>(blob, blob + length)),
              format_hex(std::vector<uint8_t>(fixture.begin() + 12, fixture.end())));

    metaserver_game_entry entry = {};
    entry.game_id = 3;
    entry.address = 0x7F000001;
    entry.port = 3453;
    // Only the low half, 5, is expected in the decoded lobby_value.
    entry.lobby_value = 0x00010005;
    network_game_description decoded = {};
    ASSERT_TRUE(decode_game_list_entry(&entry, blob, length, &decoded));
    network_game_description expected = game;
    expected.parameters.room_identifier = 5;
    // The decoded game holds "a" whatever the fixture's password is: a reader learns that there is
    // one, not what it says.
    std::strcpy(expected.password, "a");
    // Bit 1 marks a game with a password and bit 0 is set as well; the test below expects 1
    // without a password.
    expected.flags = 3;
    expected.host_address = 0x7F000001;
    expected.port = 3453;
    expected.online_value = 3;
    expected.lobby_value = 5;
    // The whole structure is compared, so a field changed by the decoder but not listed above
    // makes this fail.
    EXPECT_EQ(std::memcmp(&decoded, &expected, sizeof(expected)), 0);

    EXPECT_FALSE(decode_game_list_entry(&entry, blob, 567, &decoded));
    EXPECT_FALSE(decode_game_list_entry(&entry, blob, length - 1, &decoded));
}

TEST(GameDescriptionBlob, GameWithoutPasswordLeavesFlagBitOneClear)
{
    network_game_description game = make_fixture_game();
    // An empty password is what makes a game open; no separate flag is set here.
    game.password[0] = 0;
    uint8_t blob[maximum_game_description_blob_size];
    const int16_t length = encode_game_description(&game, 0, blob);
    metaserver_game_entry    entry = {};
    network_game_description decoded = {};
    ASSERT_TRUE(decode_game_list_entry(&entry, blob, length, &decoded));
    EXPECT_EQ(decoded.flags, 1);
    EXPECT_STREQ(decoded.password, "");
}
