/*
 * Wraps the C heap so that each block remembers the size it was requested with. Callers hold a
 * pointer 16 bytes past the raw allocation, so a block must be released through free_block and not
 * std::free. Resizing reads the stored size to know how much to copy. The atomic counter only
 * grows: freeing a block does not lower it.
 */
#include "base/memory_blocks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// The size sits in the last 8 bytes of a 16-byte header, right in front of
// the block; the header keeps the block 16-byte aligned.
static constexpr int64_t block_header_size = 16;

static int64_t* size_slot(const void* block)
{
    return reinterpret_cast<int64_t*>(const_cast<char*>(static_cast<const char*>(block)) - 8);
}

static void* header_of(void* block) { return static_cast<char*>(block) - block_header_size; }

static std::atomic<int64_t> allocated_blocks{0};

int64_t count_allocated_blocks() { return allocated_blocks.load(std::memory_order_relaxed); }

void* allocate_block(int64_t size)
{
    if (size < 0)
        return nullptr;
    // aligned_alloc wants a multiple of the alignment, so header and size are rounded up to 16: a
    // request of 20 takes 48 bytes, and a request of 0 still takes the 16 of the header.
    void* raw = std::aligned_alloc(16, static_cast<size_t>(size + block_header_size + 15) & ~size_t{15});
    if (!raw)
        return nullptr;
    allocated_blocks.fetch_add(1, std::memory_order_relaxed);
    void* block = static_cast<char*>(raw) + block_header_size;
    *size_slot(block) = size;
    return block;
}

void free_block(void* block) { std::free(header_of(block)); }

int64_t get_block_size(const void* block) { return *size_slot(block); }

void* resize_block(void* block, int64_t size)
{
    // The new block is taken before the old one is freed, so a failure leaves the old block
    // intact, but both exist at once during the copy.
    void* resized = allocate_block(size);
    if (!resized)
        return nullptr;
    int64_t old_size = get_block_size(block);
    std::memcpy(resized, block, static_cast<size_t>(old_size < size ? old_size : size));
    free_block(block);
    return resized;
}

void* reallocate_block(void* block, int64_t size)
{
    if (!block)
        return size > 0 ? allocate_block(size) : nullptr;
    if (size == 0)
    {
        free_block(block);
        return nullptr;
    }
    if (size == get_block_size(block))
        return block;
    return resize_block(block, size);
}

void free_and_clear_block(void** block)
{
    if (*block)
    {
        free_block(*block);
        *block = nullptr;
    }
}
