// The byte ring through which network bytes pass between threads: the select
// thread writes what arrives and the main thread takes whole packets out; the
// main thread queues outgoing packets and drains them into the sockets. One
// writer and one reader at a time, no lock: each moves only its own position.
#pragma once

#include <atomic>
#include <cstdint>

struct circular_queue
{
    char                 name[32]; // for messages
    int32_t              size;     // capacity of the buffer in bytes
    std::atomic<int32_t> read;     // next byte to read, moved only by the reader
    std::atomic<int32_t> write;    // next byte to write, moved only by the writer
    uint8_t*             buffer;   // from allocate_block; null when not allocated
};

// Clears the record, names it, and allocates a buffer of size bytes filled
// with 0xFE; false when the allocation fails (the buffer stays null).
bool new_circular_queue(const char* name, circular_queue* queue, int32_t size);

// Frees the buffer, if any, and sets it to null.
void dispose_circular_queue(circular_queue* queue);

// Empties the queue (both positions 0) and refills an existing buffer with 0xFE.
void reset_circular_queue(circular_queue* queue);

bool    circular_queue_is_empty(const circular_queue* queue);
int32_t circular_queue_bytes_used(const circular_queue* queue);
// size - 1 - used: one byte always stays free, so a full queue never looks empty.
int32_t circular_queue_bytes_free(const circular_queue* queue);
// Bytes that can be read from the read position without wrapping.
int32_t circular_queue_contiguous_bytes(const circular_queue* queue);
// True when the queue and its buffer exist and both positions lie in the buffer.
bool circular_queue_is_valid(const circular_queue* queue);

// All or nothing: false, and nothing written, when fewer than count bytes are
// free; else copies the bytes in, wrapping. A count of 0 succeeds.
bool circular_queue_put(const void* data, int32_t count, circular_queue* queue);

// Takes one whole packet led by an 8-byte header whose second 16-bit field is
// the total length (big-endian when swap is set, else in machine order) into
// packet, unchanged. False when the packet is not complete yet (nothing is
// consumed). A length below 8 or above capacity can never be taken and the
// stream cannot be resynchronised: the waiting bytes are dropped with a warning
// and corrupt, when given, is set (else it is cleared).
bool circular_queue_get_packet(circular_queue* queue, void* packet, int32_t capacity, bool swap,
                               bool* corrupt = nullptr);

// Copies the first count waiting bytes without consuming them; false, nothing
// copied, when fewer are waiting.
bool circular_queue_peek(const circular_queue* queue, void* data, int32_t count);

// Moves the read position past count waiting bytes (at most all of them).
void circular_queue_skip(circular_queue* queue, int32_t count);

// All or nothing: moves every waiting byte of source into destination (source
// ends empty); false when destination has too little free space.
bool circular_queue_copy(circular_queue* source, circular_queue* destination);

// Writes data as one SLIP frame (END, escaped bytes, END); false and nothing
// written when the frame does not fit.
bool circular_queue_put_framed(circular_queue* queue, const void* data, int32_t count);

// Drops the bytes before the next END, then decodes one complete frame into
// buffer and stores its length in count. False when no complete frame waits
// (it stays queued), or when the frame exceeds capacity (it is dropped).
bool circular_queue_get_framed(circular_queue* queue, void* buffer, int32_t capacity,
                               int32_t* count);

// Takes one text line up to and including its newline into line (truncated to
// capacity - 1 characters, always terminated), stores its leading decimal
// number in code and whether a multi-line reply continues in more_lines. False,
// consuming nothing, when no newline is waiting.
bool circular_queue_get_reply_line(circular_queue* queue, int32_t* code, char* line,
                                   int32_t capacity, bool* more_lines);
