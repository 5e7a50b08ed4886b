#include "network/circular_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

// A writer thread puts packets of varying length whose bytes follow one
// running counter; the reader takes them whole and checks every byte.
TEST(CircularQueueThreads, WriterAndReaderMoveMegabytesWithoutLoss)
{
    circular_queue queue;
    ASSERT_TRUE(new_circular_queue("threads", &queue, 1000));
    // A megabyte wraps the 1000-byte queue thousands of times; the deadline
    // only keeps a lost packet from hanging the test, so it is generous for
    // a loaded machine under the thread checker.
    const int64_t total_bytes = 1 << 20;
    const auto    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);

    std::thread writer([&] {
        std::vector<uint8_t> packet(300);
        uint8_t              next = 0;
        int64_t              sent = 0;
        uint16_t             length = 8;
        while (sent < total_bytes && std::chrono::steady_clock::now() < deadline) {
            length = uint16_t(8 + (length * 37 + 11) % 290);
            packet[0] = 0;
            packet[1] = 0;
            packet[2] = uint8_t(length >> 8);
            packet[3] = uint8_t(length);
            for (uint16_t i = 4; i < length; i++)
                packet[i] = next++;
            while (!circular_queue_put(packet.data(), length, &queue)) {
                if (std::chrono::steady_clock::now() >= deadline)
                    return;
                std::this_thread::yield();
            }
            sent += length;
        }
    });

    std::vector<uint8_t> packet(300);
    uint8_t              expected = 0;
    int64_t              received = 0;
    bool                 intact = true;
    while (received < total_bytes && intact && std::chrono::steady_clock::now() < deadline) {
        if (!circular_queue_get_packet(&queue, packet.data(), 300, true)) {
            std::this_thread::yield();
            continue;
        }
        const uint16_t length = uint16_t(packet[2] << 8 | packet[3]);
        for (uint16_t i = 4; i < length && intact; i++)
            intact = packet[i] == expected++;
        received += length;
    }
    writer.join();
    EXPECT_TRUE(intact);
    EXPECT_GE(received, total_bytes);
    EXPECT_TRUE(circular_queue_is_empty(&queue));
    dispose_circular_queue(&queue);
}
