// Byte rings between one writer thread and one reader thread. The writer
// publishes its position with release order after copying the bytes in; the
// reader acquires it before copying them out, and the same holds the other way
// for the read position, so no byte is seen before it is written.
#include "network/circular_queue.h"

#include "base/byte_swapping.h"
#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"

#include <algorithm>
#include <cstring>

// The frame bytes are those of SLIP: 0xC0 bounds a frame, and inside it 0xC0 is sent as 0xDB 0xDC
// and 0xDB as 0xDB 0xDD. Nine digits keep a reply code at 999999999 or less, which fits 32 bits.
enum
{
    packet_header_size = 8,
    empty_queue_fill = 0xFE,
    frame_end = 0xC0,
    frame_escape = 0xDB,
    frame_escaped_end = 0xDC,
    frame_escaped_escape = 0xDD,
    no_open_reply = -1,
    maximum_code_digits = 9
};

// The code of the multi-line reply being read, shared by every queue as the
// reply protocol has one conversation at a time.
static int32_t open_reply_code = no_open_reply;

// Equal positions mean empty. In a ring of 16 with read at 12 and write at 3, the second case
// gives 16 - 12 + 3 = 7.
static int32_t count_used(const circular_queue* queue, int32_t read, int32_t write)
{
    return write >= read ? write - read : queue->size - read + write;
}

// Adds in 64 bits so that a large size cannot overflow before the modulo. In a ring of 16,
// position 14 moved by 5 becomes 3.
static int32_t advance_position(const circular_queue* queue, int32_t position, int32_t count)
{
    return static_cast<int32_t>((int64_t{position} + count) % queue->size);
}

// Copies count waiting bytes, starting offset bytes behind the read position,
// without consuming them. The caller has checked that they are waiting.
static void peek_bytes(const circular_queue* queue, int32_t offset, void* destination,
                       int32_t count)
{
    // A relaxed load is enough, because the read position is changed by the reader's own side. The
    // bytes themselves became visible through the caller's acquire of the write position.
    const int32_t start =
        advance_position(queue, queue->read.load(std::memory_order_relaxed), offset);
    // Splits the copy where the buffer ends: 7 bytes from position 12 of 16 are 4 at the end and 3
    // from the start. Without a wrap the second copy has length 0.
    const int32_t first = std::min(count, queue->size - start);
    uint8_t*      bytes = static_cast<uint8_t*>(destination);
    std::memcpy(bytes, queue->buffer + start, first);
    std::memcpy(bytes + first, queue->buffer, count - first);
}

static uint8_t peek_byte(const circular_queue* queue, int32_t offset)
{
    uint8_t byte;
    peek_bytes(queue, offset, &byte, 1);
    return byte;
}

// Gives the space back to the writer. The release store must follow the copying, or the writer
// could overwrite bytes still being read. Callers keep the count within what is waiting.
static void consume_bytes(circular_queue* queue, int32_t count)
{
    const int32_t read = queue->read.load(std::memory_order_relaxed);
    queue->read.store(advance_position(queue, read, count), std::memory_order_release);
}

// Sets the fields before the early returns, so after a failure the buffer is null and the
// functions that test for it refuse the queue. A ring of a given size holds one byte less than
// that.
bool new_circular_queue(const char* name, circular_queue* queue, int32_t size)
{
    copy_string(queue->name, name, sizeof(queue->name));
    queue->size = size;
    queue->read.store(0, std::memory_order_relaxed);
    queue->write.store(0, std::memory_order_relaxed);
    queue->buffer = nullptr;
    if (size <= 0)
        return false;
    queue->buffer = static_cast<uint8_t*>(allocate_block(size));
    if (!queue->buffer)
        return false;
    std::memset(queue->buffer, empty_queue_fill, size);
    return true;
}

void dispose_circular_queue(circular_queue* queue)
{
    free_and_clear_block(&queue->buffer);
}

// Writes both positions, which otherwise belong to different threads, and without ordering.
// Neither the reader nor the writer may be using the queue meanwhile.
void reset_circular_queue(circular_queue* queue)
{
    queue->read.store(0, std::memory_order_relaxed);
    queue->write.store(0, std::memory_order_relaxed);
    if (queue->buffer)
        std::memset(queue->buffer, empty_queue_fill, queue->size);
}

bool circular_queue_is_empty(const circular_queue* queue)
{
    return queue->read.load(std::memory_order_acquire) ==
           queue->write.load(std::memory_order_acquire);
}

int32_t circular_queue_bytes_used(const circular_queue* queue)
{
    return count_used(queue, queue->read.load(std::memory_order_acquire),
                      queue->write.load(std::memory_order_acquire));
}

// One byte stays unused, since a completely full ring would have equal positions and look empty. A
// ring of 16 therefore takes at most 15.
int32_t circular_queue_bytes_free(const circular_queue* queue)
{
    return queue->size - 1 - circular_queue_bytes_used(queue);
}

// How many waiting bytes can be read from the read position without wrapping. With read at 12 and
// write at 3 in a ring of 16 this is 4, though 7 are waiting.
int32_t circular_queue_contiguous_bytes(const circular_queue* queue)
{
    const int32_t read = queue->read.load(std::memory_order_acquire);
    const int32_t write = queue->write.load(std::memory_order_acquire);
    return write >= read ? write - read : queue->size - read;
}

bool circular_queue_is_valid(const circular_queue* queue)
{
    if (!queue || !queue->buffer)
        return false;
    const int32_t read = queue->read.load(std::memory_order_acquire);
    const int32_t write = queue->write.load(std::memory_order_acquire);
    return read >= 0 && read < queue->size && write >= 0 && write < queue->size;
}

// Takes the whole block or nothing. A count of 0 succeeds even without a buffer, while a negative
// one is refused.
bool circular_queue_put(const void* data, int32_t count, circular_queue* queue)
{
    if (count == 0)
        return true;
    if (count < 0 || !queue->buffer || circular_queue_bytes_free(queue) < count)
        return false;
    const int32_t  write = queue->write.load(std::memory_order_relaxed);
    const int32_t  first = std::min(count, queue->size - write);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    std::memcpy(queue->buffer + write, bytes, first);
    std::memcpy(queue->buffer, bytes + first, count - first);
    // Published last, so a reader that sees the new position also sees the bytes copied above.
    queue->write.store(advance_position(queue, write, count), std::memory_order_release);
    return true;
}

// Takes one whole packet, whose 16-bit length lies at byte 2 and counts the 8-byte header. An
// incomplete packet stays queued for a later call, but its header may already have been copied
// into the caller's buffer. The corrupt flag tells that wait apart from a dropped queue.
bool circular_queue_get_packet(circular_queue* queue, void* packet, int32_t capacity, bool swap,
                               bool* corrupt)
{
    if (corrupt)
        *corrupt = false;
    const int32_t used = circular_queue_bytes_used(queue);
    if (used < packet_header_size || capacity < packet_header_size)
        return false;
    peek_bytes(queue, 0, packet, packet_header_size);
    const uint8_t* header = static_cast<const uint8_t*>(packet);
    uint16_t       length;
    // Swapping concerns just the length read here; the packet is handed over with its bytes as
    // they were queued.
    if (swap) {
        length = read_big_endian_16(header + 2);
    } else {
        std::memcpy(&length, header + 2, sizeof(length));
    }
    if (length < packet_header_size || length > capacity) {
        // A zero length would be taken forever and a long one would overrun the
        // caller's buffer; what follows cannot be framed again, so drop it.
        print_warning("### packet length %d in queue %s does not fit %d bytes; dropped %d bytes",
                      length, queue->name, capacity, used);
        // Drops the bytes counted at the start of the call; those arriving since then stay in the
        // queue.
        consume_bytes(queue, used);
        if (corrupt)
            *corrupt = true;
        return false;
    }
    if (used < length)
        return false;
    peek_bytes(queue, 0, packet, length);
    consume_bytes(queue, length);
    return true;
}

// Copies without consuming, so the same bytes are there for the next read. With fewer waiting than
// asked for, nothing is copied.
bool circular_queue_peek(const circular_queue* queue, void* data, int32_t count)
{
    if (count < 0 || !queue->buffer || circular_queue_bytes_used(queue) < count)
        return false;
    peek_bytes(queue, 0, data, count);
    return true;
}

void circular_queue_skip(circular_queue* queue, int32_t count)
{
    // A negative count skips nothing, and one beyond the waiting bytes skips them all, so the read
    // position cannot pass the write position.
    consume_bytes(queue, std::clamp(count, 0, circular_queue_bytes_used(queue)));
}

// Moves all waiting bytes, acting as reader of the source and writer of the destination. The room
// is checked for the total first, so the source is not consumed for a part that did not fit.
bool circular_queue_copy(circular_queue* source, circular_queue* destination)
{
    const int32_t used = circular_queue_bytes_used(source);
    if (circular_queue_bytes_free(destination) < used)
        return false;
    const int32_t read = source->read.load(std::memory_order_relaxed);
    const int32_t first = std::min(used, source->size - read);
    // The bytes go over in up to two pieces, each published by itself, so the destination's reader
    // may see the first before the second. Without a wrap the second piece is 0 bytes.
    circular_queue_put(source->buffer + read, first, destination);
    circular_queue_put(source->buffer, used - first, destination);
    consume_bytes(source, used);
    return true;
}

bool circular_queue_put_framed(circular_queue* queue, const void* data, int32_t count)
{
    if (count < 0 || !queue->buffer)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Counts the two end markers and one more byte per escaped one. The data 01 C0 02 becomes C0
    // 01 DB DC 02 C0, which is 3 + 2 + 1 = 6. At worst this is twice the count plus 2, hence 64
    // bits.
    int64_t        needed = int64_t{count} + 2;
    for (int32_t i = 0; i < count; i++) {
        if (bytes[i] == frame_end || bytes[i] == frame_escape)
            needed++;
    }
    if (circular_queue_bytes_free(queue) < needed)
        return false;
    // Works on a private copy of the position. write_byte does not look for room, so the check
    // above has to cover the whole encoded frame.
    int32_t write = queue->write.load(std::memory_order_relaxed);
    auto    write_byte = [&](uint8_t byte) {
        queue->buffer[write] = byte;
        write = advance_position(queue, write, 1);
    };
    write_byte(frame_end);
    for (int32_t i = 0; i < count; i++) {
        if (bytes[i] == frame_end) {
            write_byte(frame_escape);
            write_byte(frame_escaped_end);
        } else if (bytes[i] == frame_escape) {
            write_byte(frame_escape);
            write_byte(frame_escaped_escape);
        } else {
            write_byte(bytes[i]);
        }
    }
    write_byte(frame_end);
    // Published once for the whole frame, so the reader does not see one that is half written.
    queue->write.store(write, std::memory_order_release);
    return true;
}

bool circular_queue_get_framed(circular_queue* queue, void* buffer, int32_t capacity,
                               int32_t* count)
{
    int32_t used = circular_queue_bytes_used(queue);
    // Bytes in front of the first marker belong to no frame and are consumed, even when the call
    // then returns false.
    int32_t skipped = 0;
    while (skipped < used && peek_byte(queue, skipped) != frame_end)
        skipped++;
    consume_bytes(queue, skipped);
    used -= skipped;

    // Offset 0 is the opening marker, so the search starts at 1. Without a closing one the frame
    // stays queued and is scanned again next time. Two adjacent markers give an empty frame,
    // returned as true with a count of 0.
    int32_t closing = 1;
    while (closing < used && peek_byte(queue, closing) != frame_end)
        closing++;
    if (closing >= used)
        return false;

    uint8_t* decoded = static_cast<uint8_t*>(buffer);
    int32_t  length = 0;
    for (int32_t i = 1; i < closing; i++) {
        uint8_t byte = peek_byte(queue, i);
        if (byte == frame_escape) {
            // An escape right before the closing marker has no partner and is left out. A partner
            // that is neither of the two known codes is kept as it is.
            if (++i == closing)
                break;
            byte = peek_byte(queue, i);
            if (byte == frame_escaped_end)
                byte = frame_end;
            else if (byte == frame_escaped_escape)
                byte = frame_escape;
        }
        // Tested before storing, so a frame of exactly the capacity fits. A longer one is consumed
        // whole, leaving the queue at what follows it; the buffer then holds its beginning and the
        // count is not set.
        if (length == capacity) {
            print_warning("### frame in queue %s is longer than %d bytes; dropped", queue->name,
                          capacity);
            consume_bytes(queue, closing + 1);
            return false;
        }
        decoded[length++] = byte;
    }
    consume_bytes(queue, closing + 1);
    *count = length;
    return true;
}

// Takes one line up to its newline, reads the number in front and reports whether the reply goes
// on. An incomplete line stays queued.
bool circular_queue_get_reply_line(circular_queue* queue, int32_t* code, char* line,
                                   int32_t capacity, bool* more_lines)
{
    const int32_t used = circular_queue_bytes_used(queue);
    int32_t       length = 0;
    while (length < used && peek_byte(queue, length) != '\n')
        length++;
    if (length == used || capacity <= 0)
        return false;
    length++;

    // The newline is part of the line, and one byte is kept for the terminator. A longer line is
    // cut to fit, and since its full length is consumed below, the rest is dropped.
    const int32_t kept = std::min(length, capacity - 1);
    peek_bytes(queue, 0, line, kept);
    line[kept] = 0;
    // Looked at before the line is consumed, and in the queue, so a small capacity does not hide
    // the dash.
    const bool continued_reply = length > 3 && peek_byte(queue, 3) == '-';
    consume_bytes(queue, length);

    // A line that does not begin with a digit gives 0, which is how free text inside a longer
    // reply comes out.
    int32_t value = 0;
    for (int32_t i = 0; i < kept && i < maximum_code_digits && line[i] >= '0' && line[i] <= '9';
         i++)
        value = value * 10 + (line[i] - '0');
    *code = value;

    // The lines "220-a", "b" and "220 c" report true, true and false: the first opens code 220,
    // the second has value 0 and leaves it open, and the third repeats 220 and closes it.
    if (open_reply_code == no_open_reply) {
        *more_lines = continued_reply;
        if (continued_reply)
            open_reply_code = value;
    } else if (value == open_reply_code) {
        open_reply_code = no_open_reply;
        *more_lines = false;
    } else {
        *more_lines = true;
    }
    return true;
}
