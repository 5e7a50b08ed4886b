// Conversion of stored records between their big-endian stored order and the
// machine's order, in place, driven by a small program of byte-swap codes that
// sits beside each record's struct. Swapping is its own inverse.
#pragma once

#include <cstdint>

typedef int16_t byte_swap_code;

enum : byte_swap_code
{
    _begin_bs_array = -100, // followed by a repeat count
    _end_bs_array   = -101,
    _2byte          = -2,
    _4byte          = -4
};

struct byte_swap_definition
{
    const char*           name;
    int32_t               size;
    const byte_swap_code* codes;
};

// Converts count records of element_size bytes at data by program; nothing
// when data or program is null or count <= 0.
void byte_swap_data(const char* name, void* data, int32_t element_size, int32_t count,
                    const byte_swap_code* program);

// Walks one block (from its -100) over data; null data only measures. Returns
// through the optional outputs the bytes the block covers (all repetitions)
// and the number of codes up to just behind its closing -101.
void byte_swap_element(const char* name, void* data, const byte_swap_code* block,
                       int32_t* size_out, int32_t* codes_used_out);

// Converts count consecutive 16-bit (_2byte) or 32-bit (_4byte) values.
void byte_swap_array(const char* name, void* data, int32_t count, byte_swap_code code);

// Copies count records of element_size bytes from source to destination, then
// converts the destination.
void copy_and_byte_swap(const char* name, void* destination, const void* source,
                        int32_t element_size, int32_t count, const byte_swap_code* program);

// The number of bytes a program covers for one record; tests compare it with
// the record's size.
int32_t byte_swap_program_size(const byte_swap_code* program);

// Reads and writes big-endian integers from and to byte buffers.
uint16_t read_big_endian_16(const void* bytes);
uint32_t read_big_endian_32(const void* bytes);
void     write_big_endian_16(void* bytes, uint16_t value);
void     write_big_endian_32(void* bytes, uint32_t value);
