// The writer publishes its position with release order after copying the
// bytes in, and the reader acquires it before copying them out; the same holds
// the other way for the read position.
#include "online/circular_buffer.h"

#include "base/memory_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>

static int32_t count_used(int32_t size, int32_t read, int32_t write)
{
    // Equal positions mean empty. With size 8, read 6 and write 1, the difference is -5, so 3
    // bytes are in use.
    const int32_t used = write - read;
    return used < 0 ? used + size : used;
}

circular_buffer* new_circular_buffer(const char* name, int32_t size)
{
    if (size <= 0)
        return nullptr;
    // Header and data share one block, so a single free_block releases both.
    void* block = allocate_block(static_cast<int32_t>(sizeof(circular_buffer)) + size);
    if (!block)
        return nullptr;
    circular_buffer* buffer = new (block) circular_buffer;
    buffer->name = name;
    buffer->signature = circular_buffer_signature;
    buffer->read.store(0, std::memory_order_relaxed);
    buffer->write.store(0, std::memory_order_relaxed);
    buffer->size = size;
    buffer->data = reinterpret_cast<uint8_t*>(buffer + 1);
    return buffer;
}

void dispose_circular_buffer(circular_buffer* buffer)
{
    if (!buffer)
        return;
    // The header was built by placement new, so its destructor is called by hand before the block
    // goes.
    buffer->~circular_buffer();
    free_block(buffer);
}

int32_t circular_buffer_bytes_used(const circular_buffer* buffer)
{
    return count_used(buffer->size, buffer->read.load(std::memory_order_acquire),
                      buffer->write.load(std::memory_order_acquire));
}

// Drops unread bytes. The relaxed stores order nothing, so neither side may be using the buffer
// meanwhile.
void reset_circular_buffer(circular_buffer* buffer)
{
    buffer->read.store(0, std::memory_order_relaxed);
    buffer->write.store(0, std::memory_order_relaxed);
}

bool write_circular_buffer(circular_buffer* buffer, const void* bytes, int32_t count)
{
    // Only the writer moves this position, so its own load can be relaxed.
    const int32_t write = buffer->write.load(std::memory_order_relaxed);
    const int32_t read = buffer->read.load(std::memory_order_acquire);
    // One byte stays free, since a full buffer would otherwise look empty: size 8 holds at most 7.
    // A write that does not fit is refused whole.
    if (count < 0 || count > buffer->size - 1 - count_used(buffer->size, read, write))
        return false;
    // With size 8, write 6 and count 5, 2 bytes go to the end, 3 to the start, and write becomes
    // 3.
    const int32_t  first = std::min(count, buffer->size - write);
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    std::memcpy(buffer->data + write, source, first);
    std::memcpy(buffer->data, source + first, count - first);
    buffer->write.store((write + count) % buffer->size, std::memory_order_release);
    return true;
}

bool read_circular_buffer(circular_buffer* buffer, void* bytes, int32_t count, bool consume)
{
    const int32_t read = buffer->read.load(std::memory_order_relaxed);
    const int32_t write = buffer->write.load(std::memory_order_acquire);
    // Asking for more than is stored fails without copying anything.
    if (count < 0 || count > count_used(buffer->size, read, write))
        return false;
    const int32_t first = std::min(count, buffer->size - read);
    uint8_t*      destination = static_cast<uint8_t*>(bytes);
    std::memcpy(destination, buffer->data + read, first);
    std::memcpy(destination + first, buffer->data, count - first);
    // Without consume the position stays, so the next read returns the same bytes.
    if (consume)
        buffer->read.store((read + count) % buffer->size, std::memory_order_release);
    return true;
}
