// A named byte ring, signature 'circ', into which the updater downloads: the
// network select thread writes and the main thread reads, without a lock, as
// each moves only its own position. One byte always stays free, so a buffer
// of size bytes holds at most size - 1.
#pragma once

#include <atomic>
#include <cstdint>

struct circular_buffer
{
    const char*          name;
    uint32_t             signature; // 'circ'
    std::atomic<int32_t> read;      // moved only by the reader
    std::atomic<int32_t> write;     // moved only by the writer
    int32_t              size;      // of the data area
    uint8_t*             data;      // right behind the head, in the same block
};

constexpr uint32_t circular_buffer_signature = 'circ';

// Allocates head and data area in one block; null when that fails.
circular_buffer* new_circular_buffer(const char* name, int32_t size);
void             dispose_circular_buffer(circular_buffer* buffer);

int32_t circular_buffer_bytes_used(const circular_buffer* buffer);
// Both positions to 0; only while neither thread uses the buffer.
void reset_circular_buffer(circular_buffer* buffer);

// All or nothing: false, nothing changed, when count bytes do not fit in the
// free space (size - 1 - used).
bool write_circular_buffer(circular_buffer* buffer, const void* bytes, int32_t count);

// Copies count bytes out; false, nothing consumed, when fewer are held. The
// read position moves only when consume is set.
bool read_circular_buffer(circular_buffer* buffer, void* bytes, int32_t count, bool consume);
