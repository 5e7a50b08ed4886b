// The test meeting peer's self-test: its writer against the golden fixtures,
// and a scripted login through its protocol core, without sockets.
#include "meeting_peer.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <dirent.h>

#include <string>
#include <vector>

static std::vector<std::string> list_fixtures()
{
    std::vector<std::string> names;
    DIR*                     folder = opendir(golden_fixture_folder().c_str());
    while (dirent* entry = folder ? readdir(folder) : nullptr)
    {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".hex")
            names.push_back(name.substr(0, name.size() - 4));
    }
    if (folder)
        closedir(folder);
    return names;
}

TEST(MeetingPeerFixtures, EveryPacketFixtureParsesAndCarriesItsLength)
{
    const std::vector<std::string> names = list_fixtures();
    EXPECT_GE(names.size(), 19u);
    for (const std::string& name : names)
    {
        const peer_bytes bytes = read_golden_fixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        if (name == "chat_record")
            continue;
        peer_packet_reader reader(bytes.data(), bytes.size());
        EXPECT_EQ(uint16_t(reader.get_s16()), 0xDEAD) << name;
        EXPECT_EQ(peer_packet_length(bytes), int32_t(bytes.size())) << name;
    }
}

TEST(MeetingPeerFixtures, CannedAnswersEqualTheirFixtures)
{
    EXPECT_EQ(format_hex(build_peer_statistics()), format_hex(read_golden_fixture("statistics")));
    EXPECT_EQ(format_hex(build_peer_buddy_list(2)), format_hex(read_golden_fixture("buddy_list")));
    EXPECT_EQ(format_hex(build_peer_order_members(2)),
              format_hex(read_golden_fixture("order_members")));
}

TEST(MeetingPeerFixtures, PlayerDataBlocksOfTheFixturesAreWellFormed)
{
    const peer_bytes login = read_golden_fixture("login");
    std::string      name;
    EXPECT_TRUE(check_peer_player_data(peer_bytes(login.begin() + 152, login.begin() + 152 + 51),
                                       &name));
    EXPECT_EQ(name, "Tester");
    EXPECT_FALSE(check_peer_player_data(peer_bytes(login.begin() + 152, login.begin() + 152 + 52),
                                        &name));
}

class ScriptedPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        options.room_ports = {6331, 6332};
        peer = std::make_unique<meeting_peer>(options);
        peer->connection_opened(meeting, -1);
    }
    void deliver(int connection, const peer_bytes& bytes)
    {
        peer->receive(connection, bytes.data(), bytes.size());
    }
    std::vector<peer_bytes> sent_to(int connection)
    {
        std::vector<peer_bytes> packets;
        for (const meeting_peer_action& action : peer->take_actions())
            if (action.connection == connection && !action.close)
                packets.push_back(action.bytes);
        return packets;
    }
    peer_bytes answer_for(const peer_bytes& challenge, bool right)
    {
        const meeting_peer_account* account = find_meeting_peer_account("Tester");
        uint8_t                     digest[32];
        unsigned int                length = 0;
        HMAC(EVP_sha256(), account->key, 16, challenge.data() + 10, 16, digest, &length);
        digest[0] ^= right ? 0 : 1;
        peer_packet_writer answer(109);
        answer.put_bytes(digest, 16);
        return answer.finish();
    }
    static int32_t message_code(const peer_bytes& packet)
    {
        peer_packet_reader reader(packet.data(), packet.size(), 8);
        return peer_packet_type(packet) == 3 ? reader.get_s32() : -1;
    }
    meeting_peer_options          options;
    std::unique_ptr<meeting_peer> peer;
    const int                     meeting = 1;
    const int                     room = 2;
};

TEST_F(ScriptedPeer, LoginIsChallengedThenAcceptedWithTheRoomList)
{
    deliver(meeting, read_golden_fixture("login"));
    const std::vector<peer_bytes> challenge = sent_to(meeting);
    ASSERT_EQ(challenge.size(), 1u);
    ASSERT_EQ(peer_packet_type(challenge[0]), 6);
    ASSERT_EQ(challenge[0].size(), 26u);
    EXPECT_EQ(challenge[0][9], 1); // type 1

    deliver(meeting, answer_for(challenge[0], true));
    const std::vector<peer_bytes> answers = sent_to(meeting);
    ASSERT_EQ(answers.size(), 2u);
    const peer_bytes fixture = read_golden_fixture("login_accepted");
    EXPECT_EQ(format_hex(peer_bytes(answers[0].begin(), answers[0].begin() + 16)),
              format_hex(peer_bytes(fixture.begin(), fixture.begin() + 16)));
    EXPECT_EQ(format_hex(answers[1]), format_hex(read_golden_fixture("room_list")));

    // The room login with the token gets its answers in order.
    peer->connection_opened(room, 0);
    peer_packet_writer room_login(101);
    room_login.put_bytes(answers[0].data() + 16, 32);
    room_login.put_string("tester");
    deliver(room, room_login.finish());
    std::vector<int16_t> types;
    std::vector<peer_bytes> in_room = sent_to(room);
    for (const peer_bytes& packet : in_room)
        types.push_back(peer_packet_type(packet));
    EXPECT_EQ(types, (std::vector<int16_t>{9, 3, 1, 2, 8, 19, 20}));
    EXPECT_EQ(message_code(in_room[1]), 8);

    // Room data goes to everybody in the room; a keep-alive is answered and counted.
    peer_packet_writer chat(200);
    chat.put_bytes(read_golden_fixture("chat_record").data(), 37);
    deliver(room, chat.finish());
    deliver(room, read_golden_fixture("keepalive"));
    types.clear();
    for (const peer_bytes& packet : sent_to(room))
        types.push_back(peer_packet_type(packet));
    EXPECT_EQ(types, (std::vector<int16_t>{200, 202}));
    EXPECT_EQ(peer->keepalives_received(), 1);
}

TEST_F(ScriptedPeer, WrongAnswerAndBadLoginsGetMessageCodeSix)
{
    deliver(meeting, read_golden_fixture("login"));
    const std::vector<peer_bytes> challenge = sent_to(meeting);
    ASSERT_EQ(challenge.size(), 1u);
    deliver(meeting, answer_for(challenge[0], false));
    std::vector<peer_bytes> answer = sent_to(meeting);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(message_code(answer[0]), 6);

    const size_t corruptions[] = {152 + 50, 24}; // the team name's NUL, the product code
    for (size_t offset : corruptions)
    {
        peer_bytes login = read_golden_fixture("login");
        login[offset] = 'X';
        deliver(meeting, login);
        answer = sent_to(meeting);
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(message_code(answer[0]), 6) << offset;
    }
}

TEST_F(ScriptedPeer, BrokenStreamClosesTheConnection)
{
    deliver(meeting, peer_bytes{0xDE, 0xAD, 0, 202, 0, 0, 0, 7});
    const std::vector<meeting_peer_action> actions = peer->take_actions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0].close);
}
