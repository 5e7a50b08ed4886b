// The test meeting peer's self-test: its writer against the golden fixtures,
// and a scripted login through its protocol core, without sockets.
#include "meeting_peer.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <dirent.h>

#include <functional>

#include <string>
#include <vector>

// Checks the packet writer and reader against fixture bytes, then plays a login against a
// meeting_peer held in memory. Tests hand packets to receive, collect the replies with
// take_actions and compare types, sizes or single bytes. The usual path is login, challenge, HMAC
// answer, acceptance with a token, then a second connection that presents this token to enter a
// room. The scenario table repeats that path with one option group changed per case, and stops
// early when no challenge or acceptance comes. The fixture list is read from the folder itself, so
// a new .hex file is checked without being registered.
static std::vector<std::string> list_fixtures()
{
    std::vector<std::string> names;
    DIR*                     folder = opendir(golden_fixture_folder().c_str());
    // A folder that can't be opened ends the loop at once and yields an empty list, which the
    // caller's minimum count turns into a failure.
    while (dirent* entry = folder ? readdir(folder) : nullptr)
    {
        // Copied at once, because the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        // The size test comes first so that size() - 4 can't wrap around; it also leaves out a
        // file called just ".hex".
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
    // Without this floor an unreadable folder would give no names, and the loop below would pass
    // without checking anything.
    EXPECT_GE(names.size(), 19u);
    for (const std::string& name : names)
    {
        const peer_bytes bytes = read_golden_fixture(name);
        // An empty result stands for a missing file as well as for a token that doesn't parse, so
        // both stop the test here with the fixture's name.
        ASSERT_FALSE(bytes.empty()) << name;
        // This fixture is a bare record without the packet header; the login test wraps it in a
        // type 200 packet itself.
        if (name == "chat_record")
            continue;
        peer_packet_reader reader(bytes.data(), bytes.size());
        // 0xDEAD is negative as an s16, so it must go back to unsigned before the comparison.
        EXPECT_EQ(uint16_t(reader.get_s16()), 0xDEAD) << name;
        // The length field counts the header too, so it must equal the whole file's size, and a
        // fixture can hold only one packet.
        EXPECT_EQ(peer_packet_length(bytes), int32_t(bytes.size())) << name;
    }
}

TEST(MeetingPeerFixtures, CannedAnswersEqualTheirFixtures)
{
    // Comparing hex text instead of byte vectors makes a mismatch readable in the test output.
    EXPECT_EQ(format_hex(build_peer_statistics()), format_hex(read_golden_fixture("statistics")));
    EXPECT_EQ(format_hex(build_peer_buddy_list(2)), format_hex(read_golden_fixture("buddy_list")));
    EXPECT_EQ(format_hex(build_peer_order_members(2)),
              format_hex(read_golden_fixture("order_members")));
}

TEST(MeetingPeerFixtures, PlayerDataBlocksOfTheFixturesAreWellFormed)
{
    const peer_bytes login = read_golden_fixture("login");
    std::string      name;
    // The block starts at byte 152 of the login and is 51 bytes long, so its last byte is at
    // offset 202. The check must accept exactly this range.
    EXPECT_TRUE(check_peer_player_data(peer_bytes(login.begin() + 152, login.begin() + 152 + 51),
                                       &name));
    EXPECT_EQ(name, "Tester");
    // One byte more must be refused: the block has to end where its last string ends, with nothing
    // left over.
    EXPECT_FALSE(check_peer_player_data(peer_bytes(login.begin() + 152, login.begin() + 152 + 52),
                                        &name));
}

// Fixture for tests that talk to one peer step by step. GoogleTest builds a new object for each
// test, so no login state or queued action passes from one test to the next.
class ScriptedPeer : public ::testing::Test
{
protected:
    // The options must be filled in before the peer is built from them. The meeting connection is
    // opened with -1, while the tests open a room connection with 0.
    void SetUp() override
    {
        options.room_ports = {6331, 6332};
        peer = std::make_unique<meeting_peer>(options);
        peer->connection_opened(meeting, -1);
    }
    // Only feeds the peer; the replies wait in its action queue until sent_to or take_actions
    // fetches them.
    void deliver(int connection, const peer_bytes& bytes)
    {
        peer->receive(connection, bytes.data(), bytes.size());
    }
    // Takes the waiting actions and keeps the packets for one connection. Packets for other
    // connections and closes are dropped for good, so a test that expects a close must call
    // take_actions itself. Tests rely on each call returning only what was queued since the last
    // one.
    std::vector<peer_bytes> sent_to(int connection)
    {
        std::vector<peer_bytes> packets;
        for (const meeting_peer_action& action : peer->take_actions())
            if (action.connection == connection && !action.close)
                packets.push_back(action.bytes);
        return packets;
    }
    // Answers a challenge with the first 16 bytes of an HMAC-SHA256 over its salt, under the
    // account's 16-byte key. The salt starts at byte 10, after the 8-byte header and the s16
    // challenge type.
    peer_bytes answer_for(const peer_bytes& challenge, bool right)
    {
        const meeting_peer_account* account = find_meeting_peer_account("Tester");
        uint8_t                     digest[32];
        unsigned int                length = 0;
        HMAC(EVP_sha256(), account->key, 16, challenge.data() + 10, 16, digest, &length);
        // Flipping one bit is enough for a wrong answer, and it must be in the first 16 bytes
        // because the rest of the digest isn't sent. A first byte of 0x3A would go out as 0x3B.
        digest[0] ^= right ? 0 : 1;
        peer_packet_writer answer(109);
        answer.put_bytes(digest, 16);
        return answer.finish();
    }
    // Reads the s32 behind the header of a type 3 packet. Other types give -1, so a comparison
    // with an expected code such as 6 fails instead of reading unrelated data.
    static int32_t message_code(const peer_bytes& packet)
    {
        peer_packet_reader reader(packet.data(), packet.size(), 8);
        return peer_packet_type(packet) == 3 ? reader.get_s32() : -1;
    }
    meeting_peer_options          options;
    std::unique_ptr<meeting_peer> peer;
    // Connection numbers are picked by the test; they only have to differ so that replies can be
    // told apart.
    const int                     meeting = 1;
    const int                     room = 2;
};

TEST_F(ScriptedPeer, LoginIsChallengedThenAcceptedWithTheRoomList)
{
    deliver(meeting, read_golden_fixture("login"));
    const std::vector<peer_bytes> challenge = sent_to(meeting);
    ASSERT_EQ(challenge.size(), 1u);
    ASSERT_EQ(peer_packet_type(challenge[0]), 6);
    // 8 bytes of header, 2 of challenge type and 16 of salt.
    ASSERT_EQ(challenge[0].size(), 26u);
    EXPECT_EQ(challenge[0][9], 1); // type 1

    deliver(meeting, answer_for(challenge[0], true));
    const std::vector<peer_bytes> answers = sent_to(meeting);
    ASSERT_EQ(answers.size(), 2u);
    const peer_bytes fixture = read_golden_fixture("login_accepted");
    // Only the first 16 bytes can match the fixture; the 32 bytes after them are the token, which
    // the room login below sends back.
    EXPECT_EQ(format_hex(peer_bytes(answers[0].begin(), answers[0].begin() + 16)),
              format_hex(peer_bytes(fixture.begin(), fixture.begin() + 16)));
    EXPECT_EQ(format_hex(answers[1]), format_hex(read_golden_fixture("room_list")));

    // The room login with the token gets its answers in order.
    peer->connection_opened(room, 0);
    peer_packet_writer room_login(101);
    // The token must come from this peer's own acceptance, at bytes 16 to 47, and goes before the
    // name.
    room_login.put_bytes(answers[0].data() + 16, 32);
    room_login.put_string("tester");
    deliver(room, room_login.finish());
    std::vector<int16_t> types;
    std::vector<peer_bytes> in_room = sent_to(room);
    for (const peer_bytes& packet : in_room)
        types.push_back(peer_packet_type(packet));
    // The order matters as much as the set: the scenario checks further down pick packets by their
    // place in this sequence, such as index 2 for type 1 and index 6 for type 20.
    EXPECT_EQ(types, (std::vector<int16_t>{9, 3, 1, 2, 8, 19, 20}));
    EXPECT_EQ(message_code(in_room[1]), 8);

    // Room data goes to everybody in the room; a keep-alive is answered and counted.
    peer_packet_writer chat(200);
    // The record is 37 bytes, so the finished packet is 45 bytes with its header.
    chat.put_bytes(read_golden_fixture("chat_record").data(), 37);
    deliver(room, chat.finish());
    deliver(room, read_golden_fixture("keepalive"));
    types.clear();
    for (const peer_bytes& packet : sent_to(room))
        types.push_back(peer_packet_type(packet));
    // The sender gets its own room data back, as it is in the room too, and then the reply to its
    // keep-alive.
    EXPECT_EQ(types, (std::vector<int16_t>{200, 202}));
    EXPECT_EQ(peer->keepalives_received(), 1);
}

// A wrong answer and a malformed login end in the same code, 6. All three attempts use one
// connection, so the test also shows that a refusal leaves it open for another login.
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
        // A fresh copy each time, so that exactly one byte is wrong and the refusal can be put
        // down to it.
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
    // A type 202 packet whose length field says 7, less than the 8-byte header itself. No packet
    // can be that short, so the peer can't find where the next one starts and has to close.
    deliver(meeting, peer_bytes{0xDE, 0xAD, 0, 202, 0, 0, 0, 7});
    // Read directly rather than through sent_to, which would filter the close out.
    const std::vector<meeting_peer_action> actions = peer->take_actions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0].close);
}

// Each scenario switch, through a scripted login: what the meeting port sends
// after the login and after the answer, and whether a room login is refused
// or dropped.
struct scenario_case
{
    // Shown with each failure of the case through SCOPED_TRACE.
    const char*                          what;
    // Runs before the peer is built, since the peer is constructed from the changed options.
    std::function<void(meeting_peer_options&)> set;
    // Gets the replies of the three stages. A stage that wasn't reached is passed as an empty
    // list, so a check may index only the stages its switch lets happen.
    std::function<void(const std::vector<peer_bytes>& after_login,
                       const std::vector<meeting_peer_action>& after_answer,
                       const std::vector<meeting_peer_action>& after_room_login)>
        check;
};

// Lists the packet types in sending order, with -1 for a close, so one comparison covers contents
// and order. The close is tested first, so its bytes are never read as a packet.
static std::vector<int16_t> types_of(const std::vector<meeting_peer_action>& actions)
{
    std::vector<int16_t> types;
    for (const meeting_peer_action& action : actions)
        types.push_back(action.close ? int16_t(-1) : peer_packet_type(action.bytes));
    return types;
}

TEST(MeetingPeerScenarios, EverySwitchChangesWhatThePeerSends)
{
    typedef std::vector<int16_t> types;
    const scenario_case cases[] = {
        {"refuse 14", [](meeting_peer_options& o) { o.refuse_code = 14; },
         [](auto& login, auto&, auto&)
         {
             ASSERT_EQ(login.size(), 1u);
             // The code is an s32 at bytes 8 to 11, so a small value such as 14 sits in the last
             // of them.
             EXPECT_EQ(login[0][11], 14);
         }},
        {"challenge type 5", [](meeting_peer_options& o) { o.challenge_type = 5; },
         [](auto& login, auto& answer, auto&)
         {
             EXPECT_EQ(login[0][9], 5);
             EXPECT_EQ(types_of(answer), (types{7, 0})); // any answer passes
         }},
        {"no rooms", [](meeting_peer_options& o) { o.no_rooms = true; },
         [](auto&, auto& answer, auto&)
         {
             ASSERT_EQ(answer.size(), 2u);
             // Just the header: the room list is still sent, but with no entries.
             EXPECT_EQ(answer[1].bytes.size(), 8u);
         }},
        {"refusing room", [](meeting_peer_options& o) { o.refusing_room = 0; },
         [](auto&, auto&, auto& room)
         {
             ASSERT_EQ(room.size(), 1u);
             EXPECT_EQ(room[0].bytes[11], 13);
         }},
        {"drop in room", [](meeting_peer_options& o) { o.drop_in_room = true; },
         [](auto&, auto&, auto& room) { EXPECT_TRUE(room.back().close); }},
        {"extras after login",
         [](meeting_peer_options& o)
         {
             // All three switches and the message are set together so that the order of the extra
             // packets is checked as well.
             o.send_keepalive = o.send_version_query = o.send_update = true;
             o.update_address = 0x0A000001;
             o.update_port = 749;
             o.server_message = "Welcome";
         },
         [](auto&, auto& answer, auto&)
         {
             // The update (18) has to come between the acceptance (7) and the room list (0); the
             // other extras follow the list.
             EXPECT_EQ(types_of(answer), (types{7, 18, 0, 202, 12, 10}));
             // Read in fields: magic dead, type 0012, length 00000014 for 20 bytes, then 00001000,
             // the address 0a000001, port 749 as 02ed and two zero bytes.
             EXPECT_EQ(format_hex(answer[1].bytes), "dead001200000014000010000a00000102ed0000");
         }},
        {"listed game",
         [](meeting_peer_options& o)
         {
             o.list_game = true;
             o.game_address = 0x7F000001;
             o.game_port = 3453;
             const peer_bytes game_list = read_golden_fixture("game_list");
             // The blob is what the fixture holds from byte 40 on, so the tail comparison below
             // also covers its bytes.
             o.game_blob.assign(game_list.begin() + 40, game_list.end());
         },
         [](auto&, auto&, auto& room)
         {
             // Index 3 is the type 2 packet of the room login's sequence.
             ASSERT_GE(room.size(), 4u);
             const peer_bytes fixture = read_golden_fixture("game_list");
             // Game id and lobby value are the peer's own; the rest is the fixture's.
             EXPECT_EQ(format_hex(peer_bytes(room[3].bytes.begin() + 8, room[3].bytes.begin() + 12)),
                       "00000064");
             // Bytes 19 to 27 are left out of both comparisons.
             EXPECT_EQ(format_hex(peer_bytes(room[3].bytes.begin() + 12, room[3].bytes.begin() + 19)),
                       format_hex(peer_bytes(fixture.begin() + 12, fixture.begin() + 19)));
             EXPECT_EQ(format_hex(peer_bytes(room[3].bytes.begin() + 28, room[3].bytes.end())),
                       format_hex(peer_bytes(fixture.begin() + 28, fixture.end())));
         }},
        {"bad magic", [](meeting_peer_options& o) { o.fault = peer_byte_fault::bad_magic; },
         [](auto& login, auto&, auto&) { EXPECT_EQ(format_hex(login[0]).substr(0, 4), "beef"); }},
        {"length 7", [](meeting_peer_options& o) { o.fault = peer_byte_fault::length_7; },
         [](auto& login, auto&, auto&)
         { EXPECT_EQ(format_hex(login[0]).substr(0, 16), "dead000600000007"); }},
        {"length 20000", [](meeting_peer_options& o) { o.fault = peer_byte_fault::length_20000; },
         [](auto& login, auto&, auto&)
         { EXPECT_EQ(format_hex(login[0]).substr(0, 16), "dead000600004e20"); }},
        {"two packets in one write", [](meeting_peer_options& o) { o.fault = peer_byte_fault::two_packets; },
         [](auto&, auto& answer, auto&)
         {
             ASSERT_EQ(answer.size(), 1u);
             // One write holds the 48-byte acceptance and the 56-byte room list, an 8-byte header
             // with two entries of 24 bytes: 104 in all.
             EXPECT_EQ(answer[0].bytes.size(), 48u + 8 + 2 * 24);
         }},
        {"room id 300", [](meeting_peer_options& o) { o.fault = peer_byte_fault::room_id_300; },
         [](auto&, auto& answer, auto&)
         { EXPECT_EQ(format_hex(answer[1].bytes).substr(16, 4), "012c"); }},
        {"item overrun", [](meeting_peer_options& o) { o.fault = peer_byte_fault::item_overrun; },
         [](auto&, auto&, auto& room)
         {
             const peer_bytes& players = room[2].bytes;
             ASSERT_EQ(peer_packet_type(players), 1);
             // Skips the header and 18 bytes of the first entry to reach its s16 data length,
             // which must claim more bytes than the whole packet has.
             peer_packet_reader reader(players.data(), players.size(), 8 + 18);
             EXPECT_GT(size_t(reader.get_s16()), players.size());
         }},
        {"order count 1000",
         [](meeting_peer_options& o) { o.fault = peer_byte_fault::order_count_1000; },
         [](auto&, auto&, auto& room)
         { EXPECT_EQ(format_hex(room[6].bytes), format_hex(build_peer_order_members(1000))); }}};
    for (const scenario_case& test : cases)
    {
        SCOPED_TRACE(test.what);
        meeting_peer_options options;
        options.room_ports = {6331, 6332};
        test.set(options);
        // A new peer for each case, so a fault or a login can't leak into the next one.
        meeting_peer peer(options);
        peer.connection_opened(1, -1);
        const peer_bytes login = read_golden_fixture("login");
        peer.receive(1, login.data(), login.size());
        std::vector<peer_bytes> after_login;
        for (const meeting_peer_action& action : peer.take_actions())
            after_login.push_back(action.bytes);
        ASSERT_FALSE(after_login.empty());
        // A challenge is recognised by its 26 bytes and not by its header, whose magic or length
        // some cases falsify on purpose. Anything else, such as a refusal, ends the script here
        // with two empty stages.
        if (after_login[0].size() != 26)
        {
            test.check(after_login, {}, {});
            continue;
        }
        // The answer, right for type 1 (the salt follows the s16 type).
        const meeting_peer_account* account = find_meeting_peer_account("tester");
        uint8_t                     digest[32];
        unsigned int                length = 0;
        HMAC(EVP_sha256(), account->key, 16, after_login[0].data() + 10, 16, digest, &length);
        peer_packet_writer answer(109);
        answer.put_bytes(digest, 16);
        const peer_bytes answer_packet = answer.finish();
        peer.receive(1, answer_packet.data(), answer_packet.size());
        const std::vector<meeting_peer_action> after_answer = peer.take_actions();
        std::vector<meeting_peer_action>       after_room_login;
        // Only an acceptance carries the token for the room login. With two packets in one write
        // it still comes first, so the token stays at byte 16.
        if (!after_answer.empty() && peer_packet_type(after_answer[0].bytes) == 7)
        {
            peer.connection_opened(2, 0);
            peer_packet_writer room_login(101);
            room_login.put_bytes(after_answer[0].bytes.data() + 16, 32);
            room_login.put_string("tester");
            const peer_bytes room_packet = room_login.finish();
            peer.receive(2, room_packet.data(), room_packet.size());
            after_room_login = peer.take_actions();
        }
        test.check(after_login, after_answer, after_room_login);
    }
}

// With challenge type 0 the answer holds the password itself in a 16-byte field instead of a
// digest. The two passwords differ only in the case of one letter: "secret" must lead to type 7
// and "Secret" to a type 3 message.
TEST(MeetingPeerScenarios, TypeZeroChallengeTakesThePasswordAndChecksItsKey)
{
    for (const char* password : {"secret", "Secret"})
    {
        meeting_peer_options options;
        options.room_ports = {6331};
        options.challenge_type = 0;
        meeting_peer peer(options);
        peer.connection_opened(1, -1);
        const peer_bytes login = read_golden_fixture("login");
        peer.receive(1, login.data(), login.size());
        const std::vector<meeting_peer_action> challenge = peer.take_actions();
        ASSERT_EQ(challenge.size(), 1u);
        EXPECT_EQ(challenge[0].bytes[9], 0);
        peer_packet_writer answer(109);
        answer.put_field(password, 16);
        const peer_bytes answer_packet = answer.finish();
        peer.receive(1, answer_packet.data(), answer_packet.size());
        const std::vector<meeting_peer_action> result = peer.take_actions();
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(peer_packet_type(result[0].bytes), password[0] == 's' ? 7 : 3) << password;
    }
}
