/*
 * Packs records and strings one after another into a caller's buffer and reads them back through
 * the same kind of cursor. The buffer holds no counts or types, so unpacking must repeat the
 * order, counts and definitions of the packing. A call that does not fit fails without moving the
 * position, and the stream never frees the buffer.
 */
#include "base/packed_streams.h"

#include <cstring>

#include "base/string_functions.h"

static void begin_stream(packed_stream* stream, void* buffer, int16_t size)
{
    stream->buffer = static_cast<char*>(buffer);
    stream->position = 0;
    stream->size = size;
}

void begin_packing(packed_stream* stream, void* buffer, int16_t size)
{
    begin_stream(stream, buffer, size);
}

void begin_unpacking(packed_stream* stream, void* buffer, int16_t size)
{
    begin_stream(stream, buffer, size);
}

static int32_t remaining_bytes(const packed_stream* stream)
{
    return int32_t{stream->size} - stream->position;
}

// The bytes of count records, or -1 for a negative count or size.
static int32_t array_bytes(int16_t count, int16_t element_size)
{
    // Widening before the product matters: two int16_t factors give at most 32767 * 32767, which
    // fits in int32_t.
    return count < 0 || element_size < 0 ? -1 : int32_t{count} * element_size;
}

bool pack_array(packed_stream* stream, const void* elements, int16_t count, int16_t element_size,
                const byte_swap_definition* definition)
{
    int32_t bytes = array_bytes(count, element_size);
    if (bytes < 0 || bytes > remaining_bytes(stream))
        return false;
    char* destination = stream->buffer + stream->position;
    std::memcpy(destination, elements, static_cast<size_t>(bytes));
    // The swap works on the copy in the buffer, so the caller's elements keep their byte order.
    byte_swap_data(definition->name, destination, element_size, count, definition->codes);
    // The narrowing loses nothing, because the check above keeps the new position within size.
    stream->position = static_cast<int16_t>(stream->position + bytes);
    return true;
}

bool pack_string(packed_stream* stream, const char* text, int16_t maximum)
{
    int32_t length = bounded_string_length(text, maximum);
    // The extra byte is for the terminator: a length of 5 needs 6 bytes.
    if (length + 1 > remaining_bytes(stream))
        return false;
    char* destination = stream->buffer + stream->position;
    std::memcpy(destination, text, static_cast<size_t>(length));
    destination[length] = '\0';
    stream->position = static_cast<int16_t>(stream->position + length + 1);
    return true;
}

void* unpack_array(packed_stream* stream, int16_t count, int16_t element_size,
                   const byte_swap_definition* definition)
{
    int32_t bytes = array_bytes(count, element_size);
    if (bytes < 0 || bytes > remaining_bytes(stream))
        return nullptr;
    char* elements = stream->buffer + stream->position;
    // Elements are swapped where they lie and returned as a pointer into the buffer. They last
    // only as long as it does, and reading the same bytes a second time would swap them again.
    byte_swap_data(definition->name, elements, element_size, count, definition->codes);
    stream->position = static_cast<int16_t>(stream->position + bytes);
    return elements;
}

const char* unpack_string(packed_stream* stream, int16_t maximum)
{
    int32_t searched = remaining_bytes(stream);
    if (maximum < 0 || searched <= 0)
        return nullptr;
    // One byte beyond maximum is searched so that a text of exactly maximum characters still finds
    // its terminator.
    if (searched > maximum + 1)
        searched = maximum + 1;
    const char* text = stream->buffer + stream->position;
    // Without a terminator in reach the text is rejected, so a returned string ends inside the
    // buffer.
    const void* end = std::memchr(text, '\0', static_cast<size_t>(searched));
    if (!end)
        return nullptr;
    // Steps past the terminator too: a text of 3 characters at position 10 moves the position to
    // 14.
    stream->position =
        static_cast<int16_t>(stream->position + (static_cast<const char*>(end) - text) + 1);
    return text;
}
