/*
 * Tests a ring buffer of bytes where it is full, where it wraps and where it is read without
 * consuming. The fixture gives each test a new buffer of size 16. Writes and reads are all or
 * nothing: when space or data falls short they return false and the number of bytes used stays the
 * same.
 */
#include "online/circular_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

class CircularBuffer : public ::testing::Test
{
protected:
    void SetUp() override { buffer = new_circular_buffer("autoupdate", 16); ASSERT_NE(buffer, nullptr); }
    void TearDown() override { dispose_circular_buffer(buffer); }
    circular_buffer* buffer = nullptr;
    uint8_t          bytes[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(CircularBuffer, SizeSixteenHoldsFifteenBytes)
{
    EXPECT_EQ(buffer->signature, circular_buffer_signature);
    EXPECT_TRUE(write_circular_buffer(buffer, bytes, 15));
    EXPECT_FALSE(write_circular_buffer(buffer, bytes, 1));
    EXPECT_EQ(circular_buffer_bytes_used(buffer), 15);
    reset_circular_buffer(buffer);
    EXPECT_FALSE(write_circular_buffer(buffer, bytes, 16));
    EXPECT_EQ(circular_buffer_bytes_used(buffer), 0);
}

TEST_F(CircularBuffer, WriteWrappingOverUnreadDataFailsAndChangesNothing)
{
    uint8_t out[16];
    ASSERT_TRUE(write_circular_buffer(buffer, bytes, 12));
    ASSERT_TRUE(read_circular_buffer(buffer, out, 4, true));
    ASSERT_TRUE(write_circular_buffer(buffer, bytes, 6)); // wraps: 4 at the end, 2 at the start
    // 14 of the 15 usable bytes are taken, so one more byte would fit but two do not.
    EXPECT_FALSE(write_circular_buffer(buffer, bytes, 2));
    EXPECT_EQ(circular_buffer_bytes_used(buffer), 14);
    ASSERT_TRUE(read_circular_buffer(buffer, out, 14, true));
    // The eight bytes left of the first write, then the six of the second.
    const uint8_t expected[14] = {5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(out, expected, 14), 0);
}

TEST_F(CircularBuffer, ReadWithoutConsumeReturnsTheSameBytesTwice)
{
    uint8_t first[8], second[8];
    ASSERT_TRUE(write_circular_buffer(buffer, bytes, 8));
    ASSERT_TRUE(read_circular_buffer(buffer, first, 8, false));
    ASSERT_TRUE(read_circular_buffer(buffer, second, 8, false));
    EXPECT_EQ(std::memcmp(first, second, 8), 0);
    // Asks for nine of eight bytes: a refused read consumes nothing, even with consume set.
    EXPECT_FALSE(read_circular_buffer(buffer, first, 9, true));
    EXPECT_EQ(circular_buffer_bytes_used(buffer), 8);
}
