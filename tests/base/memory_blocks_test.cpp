/*
 * Checks the block allocator: the stored size, the 16-byte alignment, the rules for resizing, and
 * the null results for freed pointers and refused sizes.
 */
#include "base/memory_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(MemoryBlocks, SizeIsKeptInFrontAndBlocksAreAligned)
{
    // 15, 16 and 17 straddle the alignment step, and a size of 0 must still give a real block.
    for (int64_t size : {0, 1, 15, 16, 17, 4096, 100000})
    {
        void* block = allocate_block(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(get_block_size(block), size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        std::memset(block, 0xAB, static_cast<size_t>(size));
        free_block(block);
    }
}

TEST(MemoryBlocks, ReallocateFollowsItsRules)
{
    EXPECT_EQ(reallocate_block(nullptr, 0), nullptr);

    char* block = static_cast<char*>(reallocate_block(nullptr, 8));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdefg", 8);
    // An unchanged size returns the same block. After a call that changes the size, only the
    // returned pointer may be used.
    EXPECT_EQ(reallocate_block(block, 8), block);

    char* grown = static_cast<char*>(reallocate_block(block, 1000));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(get_block_size(grown), 1000);
    EXPECT_STREQ(grown, "abcdefg");

    char* shrunk = static_cast<char*>(resize_block(grown, 4));
    ASSERT_NE(shrunk, nullptr);
    // The four bytes that remain no longer include the NUL, so they are compared as memory and not
    // as a string.
    EXPECT_EQ(std::memcmp(shrunk, "abcd", 4), 0);

    // Size 0 releases the block and answers null, so no free_block follows.
    EXPECT_EQ(reallocate_block(shrunk, 0), nullptr);
}

TEST(MemoryBlocks, FreeAndClear)
{
    int32_t* numbers = static_cast<int32_t*>(allocate_block(16));
    free_and_clear_block(&numbers);
    EXPECT_EQ(numbers, nullptr);
    free_and_clear_block(&numbers); // nothing to free
}

TEST(MemoryBlocks, RefusedAllocationGivesNull)
{
    EXPECT_EQ(allocate_block(-1), nullptr);
    // Positive, but far more than can be allocated, unlike the negative size above.
    EXPECT_EQ(allocate_block(INT64_C(1) << 62), nullptr);
}

} // namespace
