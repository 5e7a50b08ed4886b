/*
 * Runs a writer thread against a reader on the test's own thread, with no lock around the buffer
 * calls. Either side yields and tries again when its call is refused, and both stop at a shared
 * deadline, so a stuck buffer fails the test instead of hanging it.
 */
#include "online/circular_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// One writer and one reader move 4 MB through a small buffer; every byte
// follows a running counter, so a lost or doubled piece shows.
TEST(CircularBufferThreads, WriterAndReaderMoveFourMegabytesAndAgree)
{
    circular_buffer* buffer = new_circular_buffer("autoupdate", 4099);
    ASSERT_NE(buffer, nullptr);
    const int64_t total = 4 << 20;
    const auto    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::thread   writer(
        [&]
        {
            uint8_t piece[1000];
            uint8_t next = 0;
            for (int64_t sent = 0; sent < total && std::chrono::steady_clock::now() < deadline;)
            {
                // Varies the size from 1 to 1000 without random numbers: sent = 0 gives 1, then
                // 7919 % 1000 = 919 gives 920.
                const int32_t count = int32_t(1 + (sent * 7919) % 1000);
                for (int32_t index = 0; index < count; index++)
                    piece[index] = uint8_t(next + index);
                if (!write_circular_buffer(buffer, piece, count))
                {
                    std::this_thread::yield();
                    continue;
                }
                // Both counters move only after a successful write, so a retry builds the same
                // piece again.
                next = uint8_t(next + count);
                sent += count;
            }
        });
    uint8_t piece[700];
    uint8_t expected = 0;
    int64_t received = 0;
    bool    agree = true;
    while (received < total && std::chrono::steady_clock::now() < deadline)
    {
        // The last piece is capped because the writer may overshoot the total by up to 999 bytes.
        const int32_t count = int32_t(std::min<int64_t>(1 + received % 700, total - received));
        if (!read_circular_buffer(buffer, piece, count, true))
        {
            std::this_thread::yield();
            continue;
        }
        for (int32_t index = 0; index < count; index++)
            agree = agree && piece[index] == uint8_t(expected + index);
        expected = uint8_t(expected + count);
        received += count;
    }
    // The writer uses the buffer until it ends, so it is joined before the buffer is disposed of.
    writer.join();
    EXPECT_EQ(received, total);
    EXPECT_TRUE(agree);
    dispose_circular_buffer(buffer);
}
