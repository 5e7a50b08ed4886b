// Records and strings written one after another into a byte buffer in their
// stored big-endian form, and read back with bounds checks: small
// variable-length blocks embedded in other records (the list of plug-ins a
// game needs).
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"

struct packed_stream
{
    char*   buffer;
    int16_t position; // bytes written or read so far
    int16_t size;     // bytes available
};

void begin_packing(packed_stream* stream, void* buffer, int16_t size);
void begin_unpacking(packed_stream* stream, void* buffer, int16_t size);

// Copies count records of element_size bytes behind the position and converts
// them there to stored order with the definition's codes. False, with nothing
// written, when they do not fit in what remains.
bool pack_array(packed_stream* stream, const void* elements, int16_t count, int16_t element_size,
                const byte_swap_definition* definition);

// Stores at most maximum characters of text and a NUL. False, with nothing
// written, when they do not fit.
bool pack_string(packed_stream* stream, const char* text, int16_t maximum);

// The next count records inside the buffer, converted in place to machine
// order; null, with the position kept, when fewer bytes remain.
void* unpack_array(packed_stream* stream, int16_t count, int16_t element_size,
                   const byte_swap_definition* definition);

// The next string inside the buffer; null, with the position kept, when no NUL
// follows within maximum characters or within the bytes that remain.
const char* unpack_string(packed_stream* stream, int16_t maximum);
