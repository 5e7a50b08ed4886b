/*
 * Checks a byte ring buffer through its raw puts and three ways of reading: packets with a length
 * in their header, frames between marker bytes, and text reply lines. Each test makes a queue of a
 * chosen size, puts bytes in, takes them out and compares the result with the queue's own
 * positions and counts. Puts move the write position and reads move the read position, both
 * wrapping at the buffer's size. Refused puts must leave the queue as it was, while a refused read
 * either keeps the bytes for later or drops them, depending on the case.
 */
#include "network/circular_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A queue made and disposed with the test.
class CircularQueue : public testing::Test
{
  protected:
    // Also runs after tests that have disposed the queue themselves, so disposing twice has to be
    // harmless.
    void TearDown() override { dispose_circular_queue(&queue); }

    // The size is that of the buffer, so the queue holds one byte less. A failed assertion here
    // leaves only this helper, not the calling test.
    void make(int32_t size) { ASSERT_TRUE(new_circular_queue("test queue", &queue, size)); }

    void put(const std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(circular_queue_put(bytes.data(), static_cast<int32_t>(bytes.size()), &queue));
    }

    circular_queue queue;
};

// A packet whose header holds its length big-endian, then payload bytes 1, 2, 3...
std::vector<uint8_t> make_packet(uint16_t length)
{
    // The length counts the 8 header bytes too: 12 gives 0x00, 0x0C and four payload bytes.
    std::vector<uint8_t> packet = {0x80, 0x01, uint8_t(length >> 8), uint8_t(length), 254, 1, 0, 0};
    for (uint16_t i = 8; i < length; i++)
        packet.push_back(uint8_t(i - 7));
    return packet;
}

} // namespace

TEST_F(CircularQueue, NewQueueIsEmptyValidAndFilled)
{
    make(16);
    EXPECT_STREQ(queue.name, "test queue");
    EXPECT_TRUE(circular_queue_is_empty(&queue));
    EXPECT_TRUE(circular_queue_is_valid(&queue));
    EXPECT_EQ(circular_queue_bytes_free(&queue), 15);
    for (int32_t i = 0; i < 16; i++)
        EXPECT_EQ(queue.buffer[i], 0xFE);
    dispose_circular_queue(&queue);
    EXPECT_EQ(queue.buffer, nullptr);
    EXPECT_FALSE(circular_queue_is_valid(&queue));
}

TEST_F(CircularQueue, OneByteAlwaysStaysFree)
{
    make(16);
    const std::vector<uint8_t> sixteen(16, 7);
    EXPECT_FALSE(circular_queue_put(sixteen.data(), 16, &queue));
    EXPECT_TRUE(circular_queue_is_empty(&queue));
    // The refused put must not have moved the write position, not even for the 15 bytes that would
    // have fitted.
    EXPECT_EQ(queue.write.load(), 0);

    EXPECT_TRUE(circular_queue_put(sixteen.data(), 15, &queue));
    EXPECT_EQ(circular_queue_bytes_used(&queue), 15);
    EXPECT_EQ(circular_queue_bytes_free(&queue), 0);
    EXPECT_FALSE(circular_queue_is_empty(&queue));
    EXPECT_FALSE(circular_queue_put(sixteen.data(), 1, &queue));
    // Putting nothing succeeds even on a full queue, since no free byte is needed.
    EXPECT_TRUE(circular_queue_put(sixteen.data(), 0, &queue));
    EXPECT_EQ(circular_queue_bytes_used(&queue), 15);
}

TEST_F(CircularQueue, PacketsWrapAroundTheEnd)
{
    make(32);
    std::vector<uint8_t> packet(32);
    put(make_packet(20));
    ASSERT_TRUE(circular_queue_get_packet(&queue, packet.data(), 32, true));
    EXPECT_EQ(queue.read.load(), 20);

    const std::vector<uint8_t> wrapped = make_packet(24);
    put(wrapped);
    // The write position went from 20 by 24 to 44, which wraps at 32 to 12.
    EXPECT_EQ(queue.write.load(), 12);
    // From the read position 20 to the buffer's end at 32 are 12 bytes; the packet's other 12 lie
    // at the start.
    EXPECT_EQ(circular_queue_contiguous_bytes(&queue), 12);
    EXPECT_EQ(circular_queue_bytes_used(&queue), 24);
    ASSERT_TRUE(circular_queue_get_packet(&queue, packet.data(), 32, true));
    EXPECT_TRUE(std::equal(wrapped.begin(), wrapped.end(), packet.begin()));
    EXPECT_TRUE(circular_queue_is_empty(&queue));
}

TEST_F(CircularQueue, IncompletePacketStaysUntilTheRestArrives)
{
    make(64);
    std::vector<uint8_t>       packet(64, 0);
    const std::vector<uint8_t> whole = make_packet(12);

    // Seven bytes already include the length field but not the whole 8-byte header, so the packet
    // has to wait.
    put({whole.begin(), whole.begin() + 7});
    EXPECT_FALSE(circular_queue_get_packet(&queue, packet.data(), 64, true));
    // Now the header is complete and says 12, but only 10 bytes have arrived.
    put({whole.begin() + 7, whole.begin() + 10});
    EXPECT_FALSE(circular_queue_get_packet(&queue, packet.data(), 64, true));
    EXPECT_EQ(circular_queue_bytes_used(&queue), 10);
    EXPECT_EQ(queue.read.load(), 0);

    put({whole.begin() + 10, whole.end()});
    ASSERT_TRUE(circular_queue_get_packet(&queue, packet.data(), 64, true));
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), packet.begin()));
    EXPECT_TRUE(circular_queue_is_empty(&queue));
}

TEST_F(CircularQueue, LengthIsReadInTheOrderTheFlagSays)
{
    make(64);
    std::vector<uint8_t> packet(64);
    put({0, 1, 0x0C, 0x00, 1, 2, 0, 0, 9, 9, 9, 9}); // length 12 in machine order on x86
    EXPECT_FALSE(
        circular_queue_get_packet(&queue, packet.data(), 64, true)); // 3072 bytes big-endian
    EXPECT_TRUE(circular_queue_is_empty(&queue));

    // The bytes are put again because the read in the wrong order emptied the queue.
    put({0, 1, 0x0C, 0x00, 1, 2, 0, 0, 9, 9, 9, 9});
    ASSERT_TRUE(circular_queue_get_packet(&queue, packet.data(), 64, false));
    EXPECT_EQ(packet[11], 9);
}

// A length no packet can have would be taken forever (0) or overrun the
// caller's buffer; the waiting bytes are dropped instead.
TEST_F(CircularQueue, ImpossibleLengthsAreDropped)
{
    // 0 and 7 are shorter than the header, 65 is one more than the caller's buffer takes, and
    // 0xFFFF would be negative as a signed 16-bit number.
    const struct
    {
        uint16_t length;
        int32_t  capacity;
    } cases[] = {{0, 64}, {7, 64}, {65, 64}, {0xFFFF, 64}};
    for (const auto& c : cases) {
        make(128);
        std::vector<uint8_t> bytes = make_packet(16);
        bytes[2] = uint8_t(c.length >> 8);
        bytes[3] = uint8_t(c.length);
        put(bytes);
        // The 16 extra bytes stand guard: the first one past the capacity must still be 0xAA after
        // the read.
        std::vector<uint8_t> packet(c.capacity + 16, 0xAA);
        EXPECT_FALSE(circular_queue_get_packet(&queue, packet.data(), c.capacity, true))
            << c.length;
        EXPECT_TRUE(circular_queue_is_empty(&queue)) << c.length;
        EXPECT_EQ(packet[c.capacity], 0xAA) << c.length;
        dispose_circular_queue(&queue);
    }
}

TEST_F(CircularQueue, CopyIsAllOrNothing)
{
    circular_queue small;
    ASSERT_TRUE(new_circular_queue("small", &small, 8));
    make(32);
    put(make_packet(12));
    // The small queue has room for 7 bytes and the packet needs 12, so neither queue may change.
    EXPECT_FALSE(circular_queue_copy(&queue, &small));
    EXPECT_EQ(circular_queue_bytes_used(&queue), 12);
    EXPECT_TRUE(circular_queue_is_empty(&small));

    circular_queue large;
    ASSERT_TRUE(new_circular_queue("large", &large, 64));
    // After the first packet is taken, the next two lie across the buffer's end.
    put(make_packet(8));
    std::vector<uint8_t> packet(32);
    ASSERT_TRUE(circular_queue_get_packet(&queue, packet.data(), 32, true));
    // This packet starts at 20 in the 32-byte buffer, so its last 4 bytes land at the start and
    // the copy has to join both pieces in order.
    put(make_packet(16));
    ASSERT_TRUE(circular_queue_copy(&queue, &large));
    EXPECT_TRUE(circular_queue_is_empty(&queue));
    ASSERT_TRUE(circular_queue_get_packet(&large, packet.data(), 32, true));
    EXPECT_EQ(packet[3], 8);
    ASSERT_TRUE(circular_queue_get_packet(&large, packet.data(), 32, true));
    EXPECT_EQ(packet[3], 16);
    EXPECT_EQ(packet[15], 8);
    dispose_circular_queue(&small);
    dispose_circular_queue(&large);
}

TEST_F(CircularQueue, ResetEmptiesAndRefills)
{
    make(16);
    put({1, 2, 3, 4, 5});
    reset_circular_queue(&queue);
    EXPECT_TRUE(circular_queue_is_empty(&queue));
    EXPECT_EQ(queue.read.load(), 0);
    EXPECT_EQ(queue.write.load(), 0);
    // Byte 2 held 3 before the reset, so this shows that the buffer is filled anew and not just
    // the positions cleared.
    EXPECT_EQ(queue.buffer[2], 0xFE);
}

TEST_F(CircularQueue, FramesEscapeTheirMarkers)
{
    make(32);
    const uint8_t data[] = {0xC0, 0x01, 0xDB};
    ASSERT_TRUE(circular_queue_put_framed(&queue, data, 3));
    // 0xC0 marks both ends of a frame. Inside it 0xC0 becomes 0xDB 0xDC and 0xDB becomes 0xDB
    // 0xDD, so three data bytes take 2 + 1 + 2 plus two markers, 7 in total.
    const uint8_t framed[] = {0xC0, 0xDB, 0xDC, 0x01, 0xDB, 0xDD, 0xC0};
    ASSERT_EQ(circular_queue_bytes_used(&queue), 7);
    EXPECT_EQ(std::memcmp(queue.buffer, framed, sizeof(framed)), 0);

    uint8_t decoded[8];
    int32_t count = 0;
    ASSERT_TRUE(circular_queue_get_framed(&queue, decoded, sizeof(decoded), &count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(decoded, data, 3), 0);
    EXPECT_TRUE(circular_queue_is_empty(&queue));
}

TEST_F(CircularQueue, FrameReadingSkipsNoiseAndWaitsForTheEnd)
{
    make(32);
    uint8_t decoded[4];
    int32_t count = -1;
    put({0x55, 0x66, 0xC0, 0xDC, 0x02});
    EXPECT_FALSE(circular_queue_get_framed(&queue, decoded, sizeof(decoded), &count));
    EXPECT_EQ(circular_queue_bytes_used(&queue), 3); // the noise is gone, the frame waits
    // The first marker ends the waiting frame; the other two form an empty frame, which the second
    // read returns with a count of 0.
    put({0xC0, 0xC0, 0xC0});
    ASSERT_TRUE(circular_queue_get_framed(&queue, decoded, sizeof(decoded), &count));
    ASSERT_EQ(count, 2); // a lone ESC_END is taken literally
    EXPECT_EQ(decoded[0], 0xDC);
    ASSERT_TRUE(circular_queue_get_framed(&queue, decoded, sizeof(decoded), &count));
    EXPECT_EQ(count, 0); // END END
}

TEST_F(CircularQueue, FramesThatDoNotFitAreRefused)
{
    make(8);
    const uint8_t six[6] = {1, 2, 3, 4, 5, 0xC0};
    // Five plain bytes, two for the escaped 0xC0 and two markers make the 9, against 7 usable
    // bytes.
    EXPECT_FALSE(circular_queue_put_framed(&queue, six, 6)); // needs 9 bytes
    EXPECT_TRUE(circular_queue_is_empty(&queue));

    // Without the 0xC0 the frame takes exactly 7 bytes and fills the queue, but its five data
    // bytes exceed the four of the reading buffer.
    ASSERT_TRUE(circular_queue_put_framed(&queue, six, 5));
    uint8_t decoded[4];
    int32_t count = -1;
    EXPECT_FALSE(circular_queue_get_framed(&queue, decoded, sizeof(decoded), &count));
    EXPECT_TRUE(circular_queue_is_empty(&queue)); // dropped, not left to block the queue
}

TEST_F(CircularQueue, ReplyLinesTrackMultiLineReplies)
{
    make(128);
    const struct
    {
        const char* text;
        int32_t     code;
        bool        more;
    } lines[] = {
        {"211-first\n", 211, true},
        {"150 inside\n", 150, true},
        {"211 last\n", 211, false},
        {"200 ok\n", 200, false},
    };
    for (const auto& line : lines)
        put({line.text, line.text + std::strlen(line.text)});
    for (const auto& line : lines) {
        char    text[64];
        int32_t code = 0;
        // These start afresh for each line, so that a reply is still open must be remembered
        // between the calls, not by the caller.
        bool    more = false;
        ASSERT_TRUE(circular_queue_get_reply_line(&queue, &code, text, sizeof(text), &more));
        EXPECT_STREQ(text, line.text);
        EXPECT_EQ(code, line.code);
        EXPECT_EQ(more, line.more) << line.text;
    }
}

TEST_F(CircularQueue, ReplyLineWaitsForItsNewlineAndFitsTheBuffer)
{
    make(64);
    char    text[6];
    int32_t code = 0;
    bool    more = true;
    put({'2', '2', '0', ' ', 'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(circular_queue_get_reply_line(&queue, &code, text, sizeof(text), &more));
    EXPECT_EQ(circular_queue_bytes_used(&queue), 9);
    put({'\n'});
    ASSERT_TRUE(circular_queue_get_reply_line(&queue, &code, text, sizeof(text), &more));
    // Five characters and the closing zero fill the buffer; the rest of the line is dropped with
    // its newline, so it can't be taken for the next reply.
    EXPECT_STREQ(text, "220 h");
    EXPECT_EQ(code, 220);
    EXPECT_FALSE(more);
    EXPECT_TRUE(circular_queue_is_empty(&queue));
}
