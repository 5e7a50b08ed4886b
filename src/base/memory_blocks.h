// Every allocation of the program goes through allocate_block/free_block,
// which keep the requested size right in front of the block. The header is
// 16 bytes so that blocks keep the 16-byte alignment SSE and the sanitizers
// expect. Safe from any thread (as the process heap is).
#pragma once

#include <cstddef>
#include <cstdint>

// A new block of size bytes (contents not cleared), or null when the heap
// refuses. The caller reports out-of-memory itself.
void* allocate_block(int64_t size);

// Returns a block from allocate_block to the heap; null is not accepted.
void free_block(void* block);

// The size requested for the block.
int64_t get_block_size(const void* block);

// Resizes keeping the contents; null when the heap refuses (the old block
// then stays valid).
void* resize_block(void* block, int64_t size);

// Null block: a new one; size 0: frees and returns null; the same size: the
// same block; otherwise resize_block.
void* reallocate_block(void* block, int64_t size);

// How many blocks allocate_block has handed out since start-up; tests count
// what a piece of code allocates by the difference.
int64_t count_allocated_blocks();

// Frees *block when it holds one and sets it to null.
void free_and_clear_block(void** block);

template <typename T> void free_and_clear_block(T** block)
{
    void* raw = *block;
    free_and_clear_block(&raw);
    *block = nullptr;
}
