/*
 * Checks the online service's packets in both directions: what the builders write, how the byte
 * swap takes it to wire order and back, how a packet is taken from the incoming queue, and how the
 * readers walk a received one. Builders and readers work in the machine's order, so an outgoing
 * packet is swapped last and an incoming one before a reader sees it. Golden fixtures supply the
 * wire bytes. Several tests widen the buffer with the filler 0xEE, which shows whether the swap
 * wrote past the packet.
 */
#include "online/metaserver_packets.h"

#include "network/circular_queue.h"
#include "online/metaserver_client.h"
#include "online_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

typedef std::vector<uint8_t> bytes;

// Runs a builder in a zeroed full-size buffer and returns the packet in wire order. The length has
// to be compared before the swap, while the header still holds it in the machine's order. The cut
// to that length comes last, so the fixture is compared with the packet alone and not with the
// unused rest.
static bytes send_built(const std::function<int32_t(void*)>& build)
{
    bytes   packet(metaserver_packet_buffer_size);
    int32_t length = build(packet.data());
    EXPECT_EQ(length, reinterpret_cast<metaserver_packet_header*>(packet.data())->length);
    byte_swap_metaserver_packet(packet.data(), true);
    packet.resize(length);
    return packet;
}

// Pairs a golden fixture's name with a call that builds the same packet. Arguments such as the
// login payload live only inside the lambda, so the builder must have copied them into the buffer
// by the time it returns.
struct builder_case
{
    const char*                    fixture;
    std::function<int32_t(void*)> build;
};

TEST(MetaserverPackets, EveryBuilderInWireOrderEqualsItsFixture)
{
    static const uint8_t token[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                      11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                      22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    const builder_case cases[] = {
        {"keepalive", [](void* packet) { return build_keepalive_packet(packet); }},
        {"login",
         [](void* packet)
         {
             const metaserver_login_payload payload = make_fixture_login_payload();
             return build_login_packet(packet, &payload);
         }},
        {"room_login", [](void* packet) { return build_room_login_packet(packet, token, "tester"); }},
        {"create_game",
         [](void* packet)
         {
             const network_game_description game = make_fixture_game();
             uint8_t blob[maximum_game_description_blob_size];
             const int16_t length = encode_game_description(&game, 5, blob);
             return build_create_game_packet(packet, 3453, 1, blob, length);
         }},
        {"game_score",
         [](void* packet)
         {
             // The empty braces zero the teams and players not set below, so the packet does not
             // depend on what was on the stack.
             game_results results = {};
             results.game_type = 2;
             results.rules_version = 0x104;
             results.time_limit = 9000;
             results.game_time = 1234;
             results.local_status_value = 5;
             results.player_count = 2;
             results.team_count = 2;
             results.teams[0] = {1, 0, 1, 0, 0x11};
             results.teams[1] = {-1, 1, 1, 1, 0x22};
             results.players[0] = {0, 1, 1234, 3, 1, 2, 4, 9};
             results.players[1] = {1, 1, 99, 0, 0, 0, 0, 0};
             return build_game_score_packet(packet, 7, &results);
         }},
        {"version", [](void* packet) { return build_version_packet(packet, 3, 0x01020304); }},
        {"player_info",
         [](void* packet)
         {
             metaserver_player_info info = {{1, 2, 3, 4, 5, 6, 7, 99}, "Tester", "Hi"};
             return build_player_info_packet(packet, &info);
         }},
        {"directed_data",
         [](void* packet)
         {
             uint8_t record[maximum_chat_message_size];
             const int16_t length = make_fixture_chat_record(record);
             // The record is put in wire order before it is wrapped, so the packet's own swap in
             // send_built has to leave it alone for the fixture to match.
             byte_swap_chat_message(record, length, true);
             return build_directed_data_packet(packet, 42, 1, record, length);
         }}};
    for (const builder_case& test : cases)
    {
        const bytes fixture = read_golden_fixture(test.fixture);
        ASSERT_FALSE(fixture.empty()) << test.fixture;
        EXPECT_EQ(format_hex(send_built(test.build)), format_hex(fixture)) << test.fixture;
    }
}

TEST(MetaserverPackets, EveryFixtureSwappedAsReceivedAndBackGivesItsBytes)
{
    for (const char* name :
         {"keepalive", "login", "room_login", "create_game", "game_score", "version", "player_info",
          "directed_data", "room_list", "player_list", "game_list", "statistics", "buddy_list",
          "order_members", "message_code", "ignored_message", "login_accepted",
          "room_login_accepted"})
    {
        const bytes fixture = read_golden_fixture(name);
        ASSERT_FALSE(fixture.empty()) << name;
        bytes packet = fixture;
        packet.resize(metaserver_packet_buffer_size, 0xEE);
        byte_swap_metaserver_packet(packet.data(), false);
        EXPECT_EQ(reinterpret_cast<metaserver_packet_header*>(packet.data())->length,
                  static_cast<int32_t>(fixture.size()))
            << name;
        // The direction matters for packets with lengths or counts inside: on the way in such a
        // number is usable after it is swapped, on the way out it must be read before.
        byte_swap_metaserver_packet(packet.data(), true);
        EXPECT_EQ(format_hex(bytes(packet.begin(), packet.begin() + fixture.size())),
                  format_hex(fixture))
            << name;
        EXPECT_EQ(packet[fixture.size()], 0xEE) << name << ": nothing past the packet";
    }
}

// Compares each rule's swap codes with the size declared beside them. A field added to a packet
// needs both changed, and the login rule must also match its payload struct behind the 8-byte
// header.
TEST(MetaserverPackets, SwapProgramsCoverTheirPackets)
{
    int32_t count = 0;
    const metaserver_swap_rule* rules = get_metaserver_swap_rules(&count);
    ASSERT_GT(count, 0);
    for (int32_t index = 0; index < count; index++)
        EXPECT_EQ(byte_swap_program_size(rules[index].definition.codes), rules[index].definition.size)
            << rules[index].definition.name;
    for (int32_t index = 0; index < count; index++)
    {
        if (rules[index].type == metaserver_login_packet)
        {
            EXPECT_EQ(rules[index].definition.size, 8 + int32_t(sizeof(metaserver_login_payload)));
        }
    }
}

// Gives each test its own empty queue and a full-size buffer for the packet taken from it. The
// 16384 bytes are the bound that the length of 20000 in the broken header test exceeds.
class PacketQueue : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(new_circular_queue("ms incoming", &queue, 16384)); }
    void TearDown() override { dispose_circular_queue(&queue); }
    circular_queue queue;
    bytes          packet = bytes(metaserver_packet_buffer_size);
};

// Feeds the login packet in three pieces: 5 bytes, less than the 8-byte header, then size - 6 more
// to make all but the last byte, then that byte. The first two reads must answer false and take
// nothing, so a caller can try again when more has come.
TEST_F(PacketQueue, SplitPacketIsTakenOnlyWhenItsLastByteArrived)
{
    const bytes login = read_golden_fixture("login");
    // Starts as true so that the check further down proves the reads cleared it: an incomplete
    // packet is not a broken one.
    bool        broken = true;
    ASSERT_TRUE(circular_queue_put(login.data(), 5, &queue));
    EXPECT_FALSE(read_packet_header(&queue, packet.data(), &broken));
    ASSERT_TRUE(circular_queue_put(login.data() + 5, int32_t(login.size()) - 6, &queue));
    EXPECT_FALSE(read_packet_header(&queue, packet.data(), &broken));
    EXPECT_FALSE(broken);
    EXPECT_EQ(circular_queue_bytes_used(&queue), int32_t(login.size()) - 1);
    ASSERT_TRUE(circular_queue_put(login.data() + login.size() - 1, 1, &queue));
    ASSERT_TRUE(read_packet_header(&queue, packet.data(), &broken));
    // Still in wire order: taking a packet from the queue does not swap it.
    EXPECT_TRUE(std::equal(login.begin(), login.end(), packet.begin()));
    EXPECT_TRUE(circular_queue_is_empty(&queue));
}

// Packets that arrive together are taken one per call, in the order they were put. The third call
// finds nothing left and answers false with broken still false, which tells an empty queue from a
// damaged stream.
TEST_F(PacketQueue, TwoPacketsPutAtOnceAreBothTaken)
{
    bytes both = read_golden_fixture("keepalive");
    const bytes room_list = read_golden_fixture("room_list");
    both.insert(both.end(), room_list.begin(), room_list.end());
    ASSERT_TRUE(circular_queue_put(both.data(), int32_t(both.size()), &queue));
    bool broken = false;
    ASSERT_TRUE(read_packet_header(&queue, packet.data(), &broken));
    // The type is a two-byte number at offset 2, high byte first on the wire, so byte 3 alone
    // holds a type below 256.
    EXPECT_EQ(packet[3], metaserver_keepalive_packet);
    ASSERT_TRUE(read_packet_header(&queue, packet.data(), &broken));
    EXPECT_TRUE(std::equal(room_list.begin(), room_list.end(), packet.begin()));
    EXPECT_FALSE(read_packet_header(&queue, packet.data(), &broken));
    EXPECT_FALSE(broken);
}

// A header that cannot be right has to set broken as soon as its 8 bytes are there, instead of
// waiting for data that may never come. Behind the magic stand two bytes of type and four of
// length; the last case reads as -8.
TEST_F(PacketQueue, BrokenHeadersAreNeverTaken)
{
    const bytes headers[] = {
        {0xBE, 0xEF, 0, 202, 0, 0, 0, 8},      // another magic
        {0xDE, 0xAD, 0, 202, 0, 0, 0, 7},      // shorter than a header
        {0xDE, 0xAD, 0, 202, 0, 0, 0x4E, 0x20}, // 20000, more than the queue holds
        {0xDE, 0xAD, 0, 202, 0xFF, 0xFF, 0xFF, 0xF8}}; // negative
    for (const bytes& header : headers)
    {
        // A refused header is not taken out, so the previous case's bytes would otherwise be read
        // before this one's.
        reset_circular_queue(&queue);
        ASSERT_TRUE(circular_queue_put(header.data(), 8, &queue));
        bool broken = false;
        EXPECT_FALSE(read_packet_header(&queue, packet.data(), &broken));
        EXPECT_TRUE(broken) << format_hex(header);
        EXPECT_EQ(circular_queue_bytes_used(&queue), 8);
    }
}

// The four strings share 432 bytes, terminators included, and the earlier ones are served first.
// With 500 characters in the first, the four terminators leave it 432 - 4 = 428, and the other
// three are emptied.
TEST(MetaserverPackets, PlayerInfoTextKeepsItsStringsWithin432Bytes)
{
    std::string long_text(500, 'x');
    // Writable arrays and not literals, because the builder shortens the caller's strings in
    // place.
    char        first[501], second[] = "abc", third[] = "de", fourth[] = "f";
    std::strcpy(first, long_text.c_str());
    char* strings[4] = {first, second, third, fourth};
    bytes packet(metaserver_packet_buffer_size);
    EXPECT_EQ(build_player_info_text_packet(packet.data(), strings), 8 + 432);
    EXPECT_EQ(std::strlen(first), 428u);
    EXPECT_STREQ(second, "");
    EXPECT_STREQ(third, "");
    EXPECT_STREQ(fourth, "");

    char  a[] = "one", b[] = "two", c[] = "", d[] = "four";
    char* fitting[4] = {a, b, c, d};
    EXPECT_EQ(build_player_info_text_packet(packet.data(), fitting), 8 + 4 + 4 + 1 + 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packet.data()) + 8, 14),
              std::string("one\0two\0\0four\0", 14));
}

// The builders cut input that is too long instead of refusing it. The returned length counts the
// header, so room data is left the buffer size less 8.
TEST(MetaserverPackets, NamesAndCountsAreCutToTheirFields)
{
    bytes             packet(metaserver_packet_buffer_size);
    const std::string long_name(100, 'n');
    static const uint8_t token[32] = {};
    EXPECT_EQ(build_room_login_packet(packet.data(), token, long_name.c_str()), 8 + 32 + 32);
    EXPECT_EQ(build_player_search_packet(packet.data(), long_name.c_str()), 8 + 32);
    const bytes huge(40000, 1);
    EXPECT_EQ(build_room_data_packet(packet.data(), huge.data(), int32_t(huge.size())),
              metaserver_packet_buffer_size);
}

// Reads the fixture's second and last room. An index outside the list answers false, so a caller
// can count up from 0 until the first refusal.
TEST(MetaserverReaders, RoomListItems)
{
    const bytes packet = receive_fixture("room_list");
    metaserver_room_list_entry room;
    ASSERT_TRUE(get_room_list_item(packet.data(), 1, &room));
    EXPECT_EQ(room.room_id, 5);
    EXPECT_EQ(room.room_number, 3);
    EXPECT_EQ(room.address, 0x7F000001);
    EXPECT_EQ(room.port, 6332);
    EXPECT_EQ(room.kind, 1);
    EXPECT_FALSE(get_room_list_item(packet.data(), 2, &room));
    EXPECT_FALSE(get_room_list_item(packet.data(), -1, &room));

    bytes empty(metaserver_packet_buffer_size);
    start_packet(empty.data(), metaserver_room_list_packet);
    EXPECT_FALSE(get_room_list_item(empty.data(), 0, &room));
}

// Data lengths differ between players, so an item's place depends on those before it. The first
// entry has 51 bytes of data, which puts the second at 8 + 24 + 51 = 83, an odd offset where its
// fields are not aligned.
TEST(MetaserverReaders, PlayerListItemsWithOddLengthData)
{
    const bytes packet = receive_fixture("player_list");
    metaserver_player_entry entry;
    int16_t                 length = 0;
    const uint8_t*          data = nullptr;
    ASSERT_TRUE(get_player_list_item(packet.data(), 1, &entry, &length, &data));
    EXPECT_EQ(entry.verb, 2);
    EXPECT_EQ(entry.player_id, 99);
    EXPECT_EQ(entry.second_id, 78);
    EXPECT_EQ(length, 45);
    player_appearance appearance;
    int16_t           state = -1;
    ASSERT_TRUE(decode_metaserver_player_data(data, length, &appearance, &state));
    EXPECT_STREQ(appearance.name, "Bob");
    EXPECT_EQ(state, 1);
    EXPECT_FALSE(get_player_list_item(packet.data(), 2, &entry, &length, &data));
}

// The game's description comes back undecoded, as a pointer and a length. A packet with a single
// text answers nullptr for the second, which a caller must check before using it.
TEST(MetaserverReaders, GameListAndMessageTexts)
{
    const bytes games = receive_fixture("game_list");
    metaserver_game_entry entry;
    int16_t               length = 0;
    const uint8_t*        blob = nullptr;
    ASSERT_TRUE(get_game_list_item(games.data(), 0, &entry, &length, &blob));
    EXPECT_EQ(entry.game_id, 3);
    EXPECT_EQ(entry.port, 3453);
    EXPECT_EQ(length, 579);
    EXPECT_FALSE(get_game_list_item(games.data(), 1, &entry, &length, &blob));

    EXPECT_STREQ(get_message_text(receive_fixture("message_code").data()), "Hello");
    const bytes two = receive_fixture("ignored_message");
    EXPECT_STREQ(get_message_text(two.data()), "One");
    EXPECT_STREQ(get_second_message_text(two.data()), "Two");
    EXPECT_EQ(get_second_message_text(receive_fixture("message_code").data()), nullptr);
}

// Lengths taken from the wire that run past the packet end the walk: the
// readers answer none and the swap changes nothing behind the packet.
TEST(MetaserverReaders, ItemsRunningPastThePacketEndTheWalk)
{
    struct fault_case
    {
        const char* what;
        size_t      offset; // of the first entry's data length in the fixture
        uint8_t     high, low;
    };
    // The data length sits 18 bytes into a 24-byte entry: at 26 for the first and 8 + 24 + 51 + 18
    // = 101 for the second. The values are 0x1000 = 4096, 0xFFFE = -2, and 46 where the fixture
    // has 45 and the packet ends.
    const fault_case cases[] = {{"data past the packet", 8 + 18, 0x10, 0x00},
                                {"negative data length", 8 + 18, 0xFF, 0xFE},
                                {"second item's data one byte too long", 8 + 24 + 51 + 18, 0, 46}};
    for (const fault_case& test : cases)
    {
        bytes packet = read_golden_fixture("player_list");
        packet[test.offset] = test.high;
        packet[test.offset + 1] = test.low;
        const size_t size = packet.size();
        packet.resize(metaserver_packet_buffer_size, 0xEE);
        byte_swap_metaserver_packet(packet.data(), false);
        EXPECT_EQ(packet[size], 0xEE) << test.what;
        metaserver_player_entry entry;
        int16_t                 length;
        const uint8_t*          data;
        // Asks for the damaged item itself: index 0 in the first two cases, 1 in the third, where
        // the first item is still whole.
        const int32_t           last = test.offset == 8 + 18 ? 0 : 1;
        EXPECT_FALSE(get_player_list_item(packet.data(), last, &entry, &length, &data)) << test.what;
    }
    // A player list cut inside its second entry.
    bytes cut = read_golden_fixture("player_list");
    // A packet length of 93 leaves 10 of the second entry's 24 bytes. Byte 7 is the low byte of
    // the length; the higher ones are zero already, as the whole fixture is 152 bytes long.
    cut[7] = 8 + 24 + 51 + 10;
    // The rest of the second entry is still in the buffer, so it is the header's length alone that
    // makes the reader refuse it.
    cut.resize(metaserver_packet_buffer_size);
    byte_swap_metaserver_packet(cut.data(), false);
    metaserver_player_entry entry;
    int16_t                 length;
    const uint8_t*          data;
    EXPECT_TRUE(get_player_list_item(cut.data(), 0, &entry, &length, &data));
    EXPECT_FALSE(get_player_list_item(cut.data(), 1, &entry, &length, &data));
}

// The count is bounded by the packet's length: with 1000 claimed, the members present are still
// swapped and the byte behind them stays 0xEE.
TEST(MetaserverReaders, OrderMembersAreSwappedOnlyUpToWhatThePacketHolds)
{
    bytes packet = read_golden_fixture("order_members");
    packet[10] = 0x03; // count 1000
    packet[11] = 0xE8;
    const size_t size = packet.size();
    packet.resize(metaserver_packet_buffer_size, 0xEE);
    byte_swap_metaserver_packet(packet.data(), false);
    EXPECT_EQ(packet[size], 0xEE);
    int32_t second_member;
    std::memcpy(&second_member, packet.data() + 20, 4);
    EXPECT_EQ(second_member, 99);
}

// Puts the packet together in the machine's order, as the reader expects it, so no swap is needed.
// Then the header's length drops by one, and the reader must refuse data of 51 bytes of which 50
// are counted.
TEST(MetaserverReaders, OwnPlayerDataAndShortPackets)
{
    bytes packet(metaserver_packet_buffer_size);
    start_packet(packet.data(), metaserver_own_player_data_packet);
    metaserver_player_entry written = {};
    written.player_id = 7;
    uint8_t block[maximum_metaserver_player_data_size];
    const player_appearance appearance = make_fixture_appearance();
    written.data_length = encode_metaserver_player_data(&appearance, 0, block);
    append_to_packet(packet.data(), &written, sizeof(written));
    append_to_packet(packet.data(), block, written.data_length);

    metaserver_player_entry entry;
    int16_t                 length = 0;
    const uint8_t*          data = nullptr;
    ASSERT_TRUE(get_own_player_data(packet.data(), &entry, &length, &data));
    EXPECT_EQ(entry.player_id, 7);
    EXPECT_EQ(length, 51);
    EXPECT_EQ(std::memcmp(data, block, 51), 0);
    reinterpret_cast<metaserver_packet_header*>(packet.data())->length -= 1;
    EXPECT_FALSE(get_own_player_data(packet.data(), &entry, &length, &data));

    // A fixed-size packet shorter than its type's fields has only its header swapped.
    bytes short_packet = {0xDE, 0xAD, 0, 7, 0, 0, 0, 12, 1, 2, 3, 4};
    short_packet.resize(metaserver_packet_buffer_size, 0xEE);
    byte_swap_metaserver_packet(short_packet.data(), false);
    // Swapped as part of a field of two or four bytes, this byte would hold 2 or 4.
    EXPECT_EQ(short_packet[8], 1);
    EXPECT_EQ(short_packet[12], 0xEE);
}

// An item is a four-byte room id, a player entry and that player's data. The player ids are twice
// the room ids, 10 and 600, so the items can be told apart.
TEST(MetaserverReaders, RoomPlayerListItemsCarryTheirRoomIds)
{
    bytes packet(metaserver_packet_buffer_size);
    // The type one above the constant has the same layout, and both the swap and the reader must
    // accept it.
    start_packet(packet.data(), metaserver_room_player_list_packet + 1);
    uint8_t                 block[maximum_metaserver_player_data_size];
    const player_appearance appearance = make_fixture_appearance();
    for (int32_t room_id : {5, 300})
    {
        metaserver_player_entry entry = {};
        entry.player_id = room_id * 2;
        entry.data_length = encode_metaserver_player_data(&appearance, 0, block);
        append_to_packet(packet.data(), &room_id, 4);
        append_to_packet(packet.data(), &entry, sizeof(entry));
        append_to_packet(packet.data(), block, entry.data_length);
    }
    byte_swap_metaserver_packet(packet.data(), true);
    EXPECT_EQ(packet[8 + 3], 5); // the room id went out big-endian
    byte_swap_metaserver_packet(packet.data(), false);

    int32_t                 room_id = 0;
    metaserver_player_entry entry;
    int16_t                 length;
    const uint8_t*          data;
    ASSERT_TRUE(get_room_player_list_item(packet.data(), 1, &room_id, &entry, &length, &data));
    EXPECT_EQ(room_id, 300); // as read: the room table refuses it
    EXPECT_EQ(entry.player_id, 600);
    EXPECT_EQ(std::memcmp(data, block, length), 0);
    EXPECT_FALSE(get_room_player_list_item(packet.data(), 2, &room_id, &entry, &length, &data));
}

// The builders without a fixture: their length, their header on the wire, and
// their way back from wire order to the bytes they built.
TEST(MetaserverPackets, EveryOtherBuilderGoesToTheWireAndBack)
{
    static const int32_t identifier[4] = {1, 2, 3, 4};
    static const int32_t players[3] = {1234, 99, -1};
    static const uint8_t answer[16] = {9, 8, 7};
    struct length_case
    {
        int16_t                        type;
        int32_t                        length;
        std::function<int32_t(void*)> build;
    };
    // The lengths count the 8-byte header. Type 111 is 8 + 4 for the 7 + 3 * 4 for the players =
    // 24, and type 117 is 8 + 4 for "Bob" with its terminator.
    const length_case cases[] = {
        {102, 8, [](void* p) { return build_unused_header_packet(p); }},
        {103, 8 + 5, [](void* p) { return build_player_data_packet(p, "abcde", 5); }},
        {105, 8, [](void* p) { return build_remove_game_packet(p); }},
        {106, 10, [](void* p) { return build_unused_short_packet(p, 0x1234); }},
        {107, 10, [](void* p) { return build_player_mode_packet(p, 1); }},
        {108, 24, [](void* p) { return build_data_chunk_request_packet(p, identifier); }},
        {109, 24, [](void* p) { return build_password_answer_packet(p, answer); }},
        {110, 8, [](void* p) { return build_lobby_entered_packet(p); }},
        {111, 24, [](void* p) { return build_game_player_list_packet(p, 7, players, 3); }},
        {113, 8, [](void* p) { return build_game_player_list_follows_packet(p); }},
        {114, 20, [](void* p) { return build_start_game_packet(p, 0x01020304); }},
        {117, 8 + 4, [](void* p) { return build_player_search_packet(p, "Bob"); }},
        {118, 8, [](void* p) { return build_buddy_list_request_packet(p); }},
        {119, 8, [](void* p) { return build_order_list_request_packet(p); }},
        {120, 16, [](void* p) { return build_buddy_update_packet(p, 99, 1); }},
        {121, 12, [](void* p) { return build_player_info_request_packet(p, 99); }},
        {200, 8 + 3, [](void* p) { return build_room_data_packet(p, "xyz", 3); }}};
    for (const length_case& test : cases)
    {
        bytes packet(metaserver_packet_buffer_size);
        EXPECT_EQ(test.build(packet.data()), test.length) << test.type;
        const bytes built = packet;
        byte_swap_metaserver_packet(packet.data(), true);
        // One byte each is enough for type and length, because no type here is above 200 and no
        // length above 24.
        EXPECT_EQ(format_hex(bytes(packet.begin(), packet.begin() + 8)),
                  format_hex({0xDE, 0xAD, 0, uint8_t(test.type), 0, 0, 0, uint8_t(test.length)}))
            << test.type;
        // This one is also compared by content, as four-byte numbers: 7, 1234 = 0x4d2, 99 = 0x63,
        // and -1 as eight f digits.
        if (test.type == 111)
        {
            EXPECT_EQ(format_hex(bytes(packet.begin() + 8, packet.begin() + 24)),
                      "00000007000004d200000063ffffffff");
        }
        byte_swap_metaserver_packet(packet.data(), false);
        // Compares the full buffer, so the bytes behind the packet must survive both swaps as
        // well.
        EXPECT_EQ(packet, built) << test.type;
    }
}
