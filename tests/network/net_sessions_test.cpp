/*
 * Tests the parts of net sessions that need no peer: the byte order of library packets, finding
 * data inside notices, waiting to join, and the text that describes a connection. The join tests
 * run a session without connections on a clock that advances with each reading, so thirty seconds
 * pass almost at once. The status procedure records its calls and can ask for a cancel. Clock,
 * record and cancel code are globals because the library calls plain functions, and the fixture
 * resets them before each join test.
 */
#include "network/net_connections.h"
#include "network/net_sessions.h"

#include "base/machine.h"
#include "net_session_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace session_test;

namespace {

// Copies what is queued without consuming it. Positions wrap at the end of the buffer: with size 8
// and read at 6, i = 2 lands on index 0.
std::vector<uint8_t> queued_bytes(circular_queue* queue)
{
    std::vector<uint8_t> bytes(circular_queue_bytes_used(queue));
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = queue->buffer[(queue->read.load() + i) % queue->size];
    return bytes;
}

TEST(NetPacketByteOrder, LibraryPacketsGoOutAsWrittenByHand)
{
    // Eight header bytes and twelve of payload hold the longest row, the 20-byte new player
    // notice.
    struct
    {
        net_packet_header header;
        uint8_t           payload[12];
    } packet = {};
    // Payload ids are spelled low byte first, so the rows hold for a little-endian machine.
    const struct
    {
        const char*          name;
        net_packet_header    header;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> wire;
    } rows[] = {
        {"player data changed",
         {0x8001, 14, 254, 2, 0},
         {0x02, 0x00, 'G', 'R', 'N', 0}, // id 2 in machine order, then the data
         {0x80, 0x01, 0x00, 0x0E, 0xFE, 0x02, 0x00, 0x00, 0x00, 0x02, 'G', 'R', 'N', 0}},
        {"new player",
         {0x8003, 20, 1, 254, 0},
         {0x01, 0x00, 0x01, 0x00, 'B', 'o', 'b', 0, 'R', 'E', 'D', 0}, // id 1, flags 1
         {0x80, 0x03, 0x00, 0x14, 0x01, 0xFE, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'B', 'o', 'b', 0,
          'R', 'E', 'D', 0}},
        {"player left",
         {0x8005, 10, 3, 254, 0},
         {0x07, 0x00}, // id 7
         {0x80, 0x05, 0x00, 0x0A, 0x03, 0xFE, 0x00, 0x00, 0x00, 0x07}},
        {"session closed", {0x8007, 8, 3, 254, 0}, {}, {0x80, 0x07, 0x00, 0x08, 0x03, 0xFE, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what a longer row left behind.
        packet = {};
        packet.header = row.header;
        std::copy(row.payload.begin(), row.payload.end(), packet.payload);
        // True converts to network order, false back again. Only two-byte fields turn round:
        // length 14 becomes 0x00, 0x0E, while receiver, sender and text stay as they are.
        byteswap_library_packet(&packet.header, true);
        EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&packet),
                                       reinterpret_cast<uint8_t*>(&packet) + row.wire.size()),
                  row.wire);
        byteswap_library_packet(&packet.header, false);
        EXPECT_EQ(std::memcmp(&packet.header, &row.header, sizeof(row.header)), 0);
        EXPECT_TRUE(std::equal(row.payload.begin(), row.payload.end(), packet.payload));
    }
}

TEST(NetPacketByteOrder, TheProgramsCoverTheirRecords)
{
    // The header's fields add up to 2 + 2 + 1 + 1 + 2 = 8 bytes. The library's swap programs
    // compared here must have this sequence from their third code on.
    const byte_swap_code header[] = {_2byte, _2byte, 1, 1, _2byte};
    for (const byte_swap_definition* definition :
         {&header_only_byteswap_packet, &full_byteswap_packet,
          &player_data_changed_byteswap_packet, &new_player_byteswap_packet}) {
        SCOPED_TRACE(definition->name);
        EXPECT_EQ(byte_swap_program_size(definition->codes), definition->size);
        EXPECT_EQ(std::memcmp(definition->codes + 2, header, sizeof(header)), 0);
    }
    // Eight bytes of header plus two for each swapped field behind it: one field gives 10, and the
    // id and flags of a new player give 12. Text that follows is not swapped and not counted.
    EXPECT_EQ(header_only_byteswap_packet.size, 8);
    EXPECT_EQ(full_byteswap_packet.size, 10);
    EXPECT_EQ(player_data_changed_byteswap_packet.size, 10);
    EXPECT_EQ(new_player_byteswap_packet.size, 12);
}

TEST(NetNotices, TheirDataIsFoundOnlyWithinTheNotice)
{
    struct
    {
        net_packet_header header;
        uint8_t           payload[8];
    } notice = {{net_player_data_changed_notice, 16, 0, 254, 0}, {}};
    // The data ends exactly where the notice does: 8 for the header, 2 for the id, 2 for the
    // length and 4 of data make 16.
    const int16_t id = 3, length = 4;
    std::memcpy(notice.payload, &id, 2);
    std::memcpy(notice.payload + 2, &length, 2);
    // Four bytes include the terminating zero, which the string comparison below relies on.
    std::memcpy(notice.payload + 4, "GRN", 4);
    int16_t found = 0;
    EXPECT_STREQ(static_cast<const char*>(get_notice_player_data(&notice.header, &found)), "GRN");
    EXPECT_EQ(found, 4);
    EXPECT_EQ(get_notice_game_data(&notice.header, &found), nullptr); // another kind
    // Five bytes would end at 17, one past the notice's length of 16. The lookup must then return
    // null and set the found length to 0.
    const int16_t too_long = 5;
    std::memcpy(notice.payload + 2, &too_long, 2);
    EXPECT_EQ(get_notice_player_data(&notice.header, &found), nullptr);
    EXPECT_EQ(found, 0);
}

// A clock the test steps: every reading is 100 ms later.
uint32_t stepped_time;
// Reading moves the clock, so elapsed time depends on how often the code looks. The first reading
// after a reset is 100.
uint32_t read_stepped_clock()
{
    return stepped_time += 100;
}

struct status_call
{
    int16_t     code;
    std::string text;
    int32_t     value;
};
std::vector<status_call> status_calls;
// The value -1 matches none of the codes the tests expect, so no call asks for a cancel.
int16_t                  cancel_on_code = -1;

// A nonzero result asks the join to stop. The call is recorded first, so the cancelling one is in
// the list too.
int32_t record_status(int16_t code, const char* text, int32_t value)
{
    status_calls.push_back({code, text ? text : "", value});
    return code == cancel_on_code;
}

class NetJoinWait : public testing::Test
{
  protected:
    net_session* session = nullptr;

    void SetUp() override
    {
        stepped_time = 0;
        status_calls.clear();
        cancel_on_code = -1;
        clear_inboxes();
        // Installed before the session exists, so a time taken during creation would come from the
        // stepped clock too.
        set_machine_tick_count_for_testing(read_stepped_clock);
        session = create_net_session(net_session_without_connections, 16384, 16384, handlers[1],
                                     swap_game_packet, test_data_size, record_status,
                                     session_string, nullptr);
        ASSERT_NE(session, nullptr);
    }

    void TearDown() override
    {
        // The session goes first, while the stepped clock is still in place.
        dispose_net_session(session);
        set_machine_tick_count_for_testing(nullptr);
    }
};

// A session without connections never sends its request: the join runs out.
TEST_F(NetJoinWait, ASessionWithoutConnectionsTimesOutAndReportsItsProgress)
{
    char error[64] = {};
    EXPECT_FALSE(join_net_session(session, nullptr, "Ann", "pw", "RED", test_data_size, error,
                                  sizeof(error), false));
    EXPECT_STREQ(error, "join timed out");
    EXPECT_EQ(get_local_player_id(session), -1);
    EXPECT_GE(stepped_time, 30000u);

    // Guards front(), back() and the unsigned arithmetic of the loop below.
    ASSERT_GE(status_calls.size(), 4u);
    EXPECT_EQ(status_calls.front().code, 0);
    EXPECT_EQ(status_calls.front().text, "waiting for the host");
    EXPECT_EQ(status_calls.back().code, 3);
    // Each pass after the first second: progress from the elapsed time, then a poll.
    int32_t elapsed = 1100;
    // Calls come in pairs, progress (5) then poll (4), between the opening message and the closing
    // call (3), which the bound leaves out. The first pair belongs to 1100 ms, the first reading
    // past one second.
    for (size_t i = 1; i + 2 < status_calls.size(); i += 2, elapsed += 100) {
        EXPECT_EQ(status_calls[i].code, 5);
        // Progress runs up to 256 in whole numbers: 1100 * 256 / 30000 gives 9, and the last pass
        // at 29900 gives 255.
        EXPECT_EQ(status_calls[i].value, elapsed * 256 / 30000) << "pass " << i / 2;
        EXPECT_EQ(status_calls[i + 1].code, 4);
    }
    // Reaching exactly 30000 shows that no pass was missing or extra.
    EXPECT_EQ(elapsed, 30000);

    // The join request stays queued, as it would go out: name, password, data.
    const std::vector<uint8_t> wire = {0x80, 0x00, 0x00, 0x13, 0xFE, 0xFF, 0x00, 0x00, 'A', 'n',
                                       'n',  0,    'p',  'w',  0,    'R',  'E',  'D',  0};
    EXPECT_EQ(queued_bytes(&session->client_outgoing), wire);
}

TEST_F(NetJoinWait, CancellingFromTheStatusDisplayEndsTheJoin)
{
    // Code 0 cancels at the opening message, code 4 at the first poll. The second round reuses the
    // session, so a cancelled join must leave it able to try again.
    for (int16_t code : {int16_t{0}, int16_t{4}}) {
        SCOPED_TRACE(code);
        status_calls.clear();
        cancel_on_code = code;
        char error[64] = {};
        EXPECT_FALSE(join_net_session(session, nullptr, "Ann", "", "RED", test_data_size, error,
                                      sizeof(error), false));
        EXPECT_STREQ(error, "join cancelled");
        EXPECT_LT(stepped_time, 30000u);
        // The closing call comes after a cancel just as after a timeout.
        EXPECT_EQ(status_calls.back().code, 3);
        // Restarts the clock so the next round's limit measures that round alone.
        stepped_time = 0;
    }
}

TEST(NetConnections, TheConfigurationStringNamesTheAddressFromItsHighByte)
{
    char text[256];
    write_protocol_config_string(text, sizeof(text), 'Inet', "G", 0x7F000001, 3453);
    // The type and game ID are four characters read as one number, first character highest: 'Inet'
    // is 0x496E6574, or 1231971700.
    EXPECT_STREQ(text, "type=1231971700\tversion=256\tgameID=1987015531\tgameName=G\tmode=2\t"
                       "IPaddr=127.0.0.1\tIPport=3453\t");
    // Four different address bytes would reveal a swapped order, and the highest port would print
    // as -1 if taken as a signed 16-bit number.
    write_protocol_config_string(text, sizeof(text), 'Inet', "G", 0xC0A80A02, 65535);
    EXPECT_NE(std::string(text).find("IPaddr=192.168.10.2\tIPport=65535\t"), std::string::npos);

    ASSERT_TRUE(NMInitialize());
    // Takes the text through the library and back: a real config is built from the same values and
    // asked for its string.
    NMConfig* config = build_protocol_config('Inet', "G", 0x7F000001, 3453);
    ASSERT_NE(config, nullptr);
    ASSERT_EQ(ProtocolGetConfigString(config, text, sizeof(text)), 0);
    EXPECT_NE(std::string(text).find("IPaddr=127.0.0.1\tIPport=3453"), std::string::npos) << text;
    ProtocolDisposeConfig(config);

    char     name[32];
    uint32_t type = 0;
    EXPECT_TRUE(get_protocol_name(0, name, &type));
    EXPECT_EQ(type, uint32_t{'Inet'});
    EXPECT_STREQ(name, "TCP/IP (Internet)");
    // Index 0 is the only protocol, so index 1 ends the list.
    EXPECT_FALSE(get_protocol_name(1, name, &type));
    NMShutdown();
}

} // namespace
