/*
 * Checks the outgoing and incoming command queues through their public calls, then replays a
 * recorded block of commands through the incoming one. Most tests build a command with
 * make_command, whose payload is one repeated mark byte, so that expect_command can tell which
 * command came back and whether a byte of it was lost or overwritten. Both queues are global state
 * shared by the tests, which is why the fixture resets them before each test. The replay test
 * follows the longer path: header swapped to native order, command enqueued, dequeued by tick,
 * then payload decoded by a command_reader.
 */
#include "game/command_queues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/game_modules.h"

namespace {

typedef std::vector<uint8_t> byte_string;

class CommandQueues : public testing::Test
{
protected:
    void SetUp() override
    {
        start_game_modules();
        reset_command_queues();
        // FullIncomingQueueLosesTheCommandAndMarksTheGameOutOfSync expects the out-of-sync flag to
        // start clear, so a flag raised by an earlier test must not survive.
        current_game_data->runtime_flags = 0;
        clear_error();
    }
};

// A command of size bytes whose payload bytes are all mark.
const command_header* make_command(command_buffer* buffer, int16_t size, uint8_t mark,
                                   int32_t time = 0)
{
    // size must be at least sizeof(command_header): the subtraction below is unsigned, so a
    // smaller size would wrap to a huge memset length. The result points into buffer and lives
    // only as long as it does. With the default time of 0 a command is due at tick 0 already.
    buffer->header = {size, 0, command_player_none, time};
    std::memset(buffer->bytes + sizeof(command_header), mark, size - sizeof(command_header));
    return &buffer->header;
}

// Checks that command is the one make_command built with size and mark.
void expect_command(const command_header* command, int16_t size, uint8_t mark)
{
    // A failed ASSERT returns from this helper only, which keeps the null pointer from being read
    // below; the calling test carries on.
    ASSERT_NE(command, nullptr) << "no command of mark " << int{mark};
    EXPECT_EQ(command->size, size);
    const uint8_t* payload = reinterpret_cast<const uint8_t*>(command) + sizeof(command_header);
    for (int i = 0; i < size - int{sizeof(command_header)}; i++)
        ASSERT_EQ(payload[i], mark) << "byte " << i << " of mark " << int{mark};
}

// One step on the outgoing ring: put a command of size bytes marked mark and
// expect it queued or refused, or take one and expect that size and mark, or
// expect the ring empty.
struct ring_step
{
    enum
    {
        put,
        take,
        empty
    } action;
    // For a put this is the size to enqueue, for a take the size expected back; the empty step
    // ignores it.
    int16_t size   = 0;
    uint8_t mark   = 0;
    // Only a put reads this, so the take and empty steps leave it out.
    bool    queued = false;
};

TEST_F(CommandQueues, OutgoingRingEdges)
{
    // The sizes count from an empty ring of 2048 bytes with both offsets at 0. In the first case
    // the 8-byte command ends at 8 and unread data starts at 100. Another 92 bytes would bring the
    // write offset to 100, equal to the read offset and so the same as an empty ring, hence the
    // refusal; 91 bytes stop at 99. In the second case 100 + 1948 is exactly 2048, so that command
    // needs no wrap and the next one starts at 0.
    const struct
    {
        const char*            what;
        std::vector<ring_step> steps;
    } cases[] = {
        // Write offset at capacity - 4, read offset at 100: an 8-byte command
        // goes to 0, and the room left ends at the unread data.
        {"wrap at the end",
         {{ring_step::put, 100, 1, true}, {ring_step::put, 1944, 2, true},
          {ring_step::take, 100, 1}, {ring_step::put, 8, 3, true},
          {ring_step::put, 92, 4, false}, {ring_step::put, 91, 5, true},
          {ring_step::take, 1944, 2}, {ring_step::take, 8, 3}, {ring_step::take, 91, 5},
          {ring_step::empty}}},
        {"a command ending exactly at the end stays there",
         {{ring_step::put, 100, 1, true}, {ring_step::take, 100, 1},
          {ring_step::put, 1948, 2, true}, {ring_step::put, 8, 3, true},
          {ring_step::take, 1948, 2}, {ring_step::take, 8, 3}, {ring_step::empty}}},
        {"no room before the unread data",
         {{ring_step::put, 2044, 1, true}, {ring_step::put, 8, 2, false},
          {ring_step::take, 2044, 1}, {ring_step::empty}}},
        {"one byte always stays free",
         {{ring_step::put, 2048, 1, false}, {ring_step::put, 2047, 2, true},
          {ring_step::put, 8, 3, false}, {ring_step::take, 2047, 2}, {ring_step::empty}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The offsets worked out for each case hold only if the one before leaves nothing behind.
        reset_command_queues();
        for (const ring_step& step : c.steps)
        {
            command_buffer buffer;
            if (step.action == ring_step::put)
                EXPECT_EQ(enqueue_outgoing_command(make_command(&buffer, step.size, step.mark)),
                          step.queued)
                    << step.size << " bytes";
            else if (step.action == ring_step::take)
                expect_command(dequeue_outgoing_command(), step.size, step.mark);
            else
                EXPECT_EQ(dequeue_outgoing_command(), nullptr);
        }
    }
}

TEST_F(CommandQueues, LaterCommandHoldsBackTheOnesBehindIt)
{
    // One buffer serves both commands, so the queue has to copy at enqueue; a stored pointer would
    // return mark 2 twice.
    command_buffer buffer;
    ASSERT_TRUE(enqueue_incoming_command(make_command(&buffer, 12, 1, 12)));
    ASSERT_TRUE(enqueue_incoming_command(make_command(&buffer, 12, 2, 3)));

    // The second command has been due since tick 3, but the one ahead of it is due at 12. The
    // queue looks only at its head, which keeps commands in arrival order whatever their times.
    EXPECT_EQ(dequeue_incoming_command(10), nullptr);
    EXPECT_EQ(dequeue_incoming_command(11), nullptr);
    expect_command(dequeue_incoming_command(12), 12, 1);
    expect_command(dequeue_incoming_command(12), 12, 2);
    EXPECT_EQ(dequeue_incoming_command(12), nullptr);
}

TEST_F(CommandQueues, OddSizedCommandsComeBackWholeAndAligned)
{
    command_buffer buffer;
    // Packed without gaps, commands of 13 bytes would start at 0, 13, 26, 39 and 52, mostly off
    // the alignment of a header with a 32-bit time. The size read back must still be 13, without
    // any padding.
    for (uint8_t mark = 1; mark <= 5; mark++)
        ASSERT_TRUE(enqueue_incoming_command(make_command(&buffer, 13, mark, mark)));
    for (uint8_t mark = 1; mark <= 5; mark++)
    {
        const command_header* command = dequeue_incoming_command(5);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(command) % alignof(command_header), 0u);
        EXPECT_EQ(command->time, mark);
        expect_command(command, 13, mark);
    }
}

TEST_F(CommandQueues, IncomingRoomKeepsAReserve)
{
    command_buffer buffer;
    EXPECT_EQ(incoming_queue_room(), 8192);
    ASSERT_TRUE(enqueue_incoming_command(make_command(&buffer, 1000, 1)));
    EXPECT_EQ(incoming_queue_room(), 7192);
    // After 1000 + 3 * 2000 bytes the reported room is 1192, yet the fourth command of 2000 is
    // still taken. Reported room is thus a limit for callers that ask first, not the point where
    // enqueueing fails, and it stops at 0 instead of going negative.
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(enqueue_incoming_command(make_command(&buffer, 2000, 2)));
    EXPECT_EQ(incoming_queue_room(), 0);

    drain_incoming_commands();
    // With the highest possible tick no command can be held back for its time, so null means the
    // queue is really empty.
    EXPECT_EQ(dequeue_incoming_command(INT32_MAX), nullptr);
    EXPECT_EQ(incoming_queue_room(), 8192);
}

TEST_F(CommandQueues, FullIncomingQueueLosesTheCommandAndMarksTheGameOutOfSync)
{
    command_buffer buffer;
    // Six commands make 12000 bytes, well past the 8192 that incoming_queue_room reports for an
    // empty queue, and are accepted without the flag. The 500 bytes after them no longer fit.
    for (int i = 0; i < 6; i++)
        ASSERT_TRUE(enqueue_incoming_command(make_command(&buffer, 2000, 1)));
    EXPECT_FALSE(current_game_data->runtime_flags & runtime_flag_out_of_sync);

    EXPECT_FALSE(enqueue_incoming_command(make_command(&buffer, 500, 2)));
    EXPECT_TRUE(current_game_data->runtime_flags & runtime_flag_out_of_sync);

    // The refused command must not damage what was queued before it: all six come back whole, and
    // nothing follows them.
    for (int i = 0; i < 6; i++)
        expect_command(dequeue_incoming_command(0), 2000, 1);
    EXPECT_EQ(dequeue_incoming_command(0), nullptr);
}

TEST_F(CommandQueues, MalformedCommandsLeaveTheirNeighboursAlone)
{
    // A header takes 8 bytes, so 0 and 7 are too short to be commands, while 9 is a header with
    // one payload byte and is valid.
    const struct
    {
        const char* what;
        int16_t     size;
        bool        queued;
    } cases[] = {
        {"size 0", 0, false},     {"size 7", 7, false},          {"size 9", 9, true},
        {"huge", 0x7FFF, false},  {"negative", -2, false},       {"larger than the ring", 12288, false},
    };
    for (const auto& c : cases)
    {
        reset_command_queues();
        command_buffer neighbour;
        // One intact command goes in before the odd one and one after it. If a refused command
        // moved an offset or wrote some bytes, the 0xA1 or 0xB2 payload would not come back as
        // expected.
        ASSERT_TRUE(enqueue_incoming_command(make_command(&neighbour, 40, 0xA1)));

        // A source of 16 bytes whatever the command claims.
        std::vector<uint8_t> source(16, 0x5C);
        command_header header = {c.size, 7, 0, 0};
        std::memcpy(source.data(), &header, sizeof header);
        // The refusal has to come from the size in the header alone, since copying the claimed
        // 32767 or 12288 bytes would read far past the 16 that exist.
        EXPECT_EQ(enqueue_incoming_command(source.data()), c.queued)
            << c.what;

        ASSERT_TRUE(enqueue_incoming_command(make_command(&neighbour, 40, 0xB2)));
        expect_command(dequeue_incoming_command(0), 40, 0xA1);
        if (c.queued)
            expect_command(dequeue_incoming_command(0), c.size, 0x5C);
        expect_command(dequeue_incoming_command(0), 40, 0xB2);
        EXPECT_EQ(dequeue_incoming_command(0), nullptr) << c.what;
    }
}

// A recorded block of two commands, all big-endian: a chat message from
// player 2 at tick 40 and a sync check at tick 170.
const byte_string recorded_block = {
    0x00, 0x0D, 0x0A, 0x02, 0x00, 0x00, 0x00, 0x28, // chat, 13 bytes
    0x00, 0x01,                                     // to the team only
    'h', 'i', 0x00,
    0x00, 0x14, 0x01, 0xFF, 0x00, 0x00, 0x00, 0xAA, // sync check, 20 bytes
    0x00, 0x00, 0x00, 0x00,
    0x01, 0x02, 0x03, 0x04,                         // seed
    0x00, 0x00, 0x02, 0x00};                        // its tick 512

const byte_swap_code word_codes[] = {_begin_bs_array, 1, _2byte, _end_bs_array};
// Describes 12 bytes: a 2-byte value, 2 bytes left as they are, then two 4-byte values. That puts
// the seed at offset 4 and its tick at offset 8, where replay copies them from.
const byte_swap_code sync_check_codes[] = {_begin_bs_array, 1, _2byte, 2, _4byte, _4byte,
                                           _end_bs_array};

struct replayed_values
{
    int16_t     chat_flags = 0;
    std::string text;
    uint8_t     chat_player = 0;
    uint32_t    seed = 0;
    int32_t     seed_tick = 0;
};

// Feeds the block through the incoming queue as a replay does and reads the
// commands back with their readers.
replayed_values replay(const byte_string& block)
{
    // The header swap below works in place, so it needs a copy; swapping the shared block would
    // leave the second pass with headers already in native order.
    byte_string buffer = block;
    for (size_t offset = 0; offset < buffer.size();)
    {
        // Must come before the header is copied out, because the native size both tells the queue
        // how much to take and moves offset on to the next command, from 0 to 13 to 33.
        byte_swap_command_header(&buffer[offset]);
        command_header header; // commands lie back to back, at any alignment
        std::memcpy(&header, &buffer[offset], sizeof header);
        EXPECT_TRUE(enqueue_incoming_command(&buffer[offset]));
        offset += static_cast<size_t>(header.size);
    }
    replayed_values values;
    command_reader reader;
    // Tick 170 is the time of the later command, 0xAA, so both are due and come out in recorded
    // order.
    const command_header* chat = dequeue_incoming_command(170);
    char text[50];
    // The reader moves through the payload, so the reads must follow its layout: the 2-byte flags
    // first, then the text. The && stops at the first failure.
    EXPECT_TRUE(begin_reading_command(&reader, chat) &&
                read_command_data(&reader, 2, word_codes, &values.chat_flags) &&
                read_command_string(&reader, 49, text));
    values.text = text;
    values.chat_player = chat->player;
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(chat) + 8, &block[8], 5), 0)
        << "the payload stays big-endian in the queue";

    const command_header* sync_check = dequeue_incoming_command(170);
    uint8_t data[12];
    EXPECT_TRUE(begin_reading_command(&reader, sync_check) &&
                read_command_data(&reader, sizeof data, sync_check_codes, data));
    std::memcpy(&values.seed, data + 4, 4);
    std::memcpy(&values.seed_tick, data + 8, 4);
    return values;
}

TEST_F(CommandQueues, FilmReplayedTwiceGivesTheSameValues)
{
    // The queues are not reset between passes, so the second one also shows that the first left no
    // command or reader state behind that changes the result.
    for (int pass = 0; pass < 2; pass++)
    {
        replayed_values values = replay(recorded_block);
        EXPECT_EQ(values.chat_flags, 1) << "pass " << pass;
        EXPECT_EQ(values.text, "hi");
        EXPECT_EQ(values.chat_player, 2);
        EXPECT_EQ(values.seed, 0x01020304u);
        EXPECT_EQ(values.seed_tick, 512);
    }
}

} // namespace
