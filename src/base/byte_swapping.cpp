/*
 * Reverses the bytes of 16-bit and 32-bit fields in place by interpreting a code program.
 * byte_swap_data and, for counts that fit in a code, byte_swap_array lead to byte_swap_element,
 * which calls walk_block_once for each repetition of a block; the two recurse into each other for
 * nested blocks. A null data pointer runs the same walk without touching memory, which is how
 * sizes are measured. The big-endian readers and writers work byte by byte and so do not depend on
 * the machine's order.
 */
#include "base/byte_swapping.h"

#include <utility>

static void swap_bytes(unsigned char* bytes, int32_t a, int32_t b) { std::swap(bytes[a], bytes[b]); }

// Walks one repetition of the block's codes over bytes (null: measure only);
// returns the bytes covered and, through next_index, the index behind the -101.
static int32_t walk_block_once(const char* name, unsigned char* bytes, const byte_swap_code* block,
                               int32_t* next_index)
{
    int32_t offset = 0;
    // Codes 0 and 1 are the -100 and the repeat count, so the fields start at 2.
    int32_t index = 2;
    for (;;)
    {
        byte_swap_code code = block[index];
        if (code == _end_bs_array)
        {
            *next_index = index + 1;
            return offset;
        }
        // A nested block is handed over from its own -100. It reports the bytes of all its
        // repetitions and its code count, so index lands just behind its -101 while offset moves
        // past its data.
        if (code == _begin_bs_array)
        {
            int32_t inner_size = 0;
            int32_t inner_codes = 0;
            byte_swap_element(name, bytes ? bytes + offset : nullptr, block + index, &inner_size,
                              &inner_codes);
            offset += inner_size;
            index += inner_codes;
            continue;
        }
        if (bytes && code == _4byte)
        {
            swap_bytes(bytes, offset, offset + 3);
            swap_bytes(bytes, offset + 1, offset + 2);
        }
        else if (bytes && code == _2byte)
            swap_bytes(bytes, offset, offset + 1);
        // A positive code is a run of bytes left as they are; 0 or an unknown negative code covers
        // nothing. The codes -4, -2, 3 move offset from 0 to 4, 6 and 9.
        offset += code == _4byte ? 4 : code == _2byte ? 2 : code > 0 ? code : 0;
        index++;
    }
}

void byte_swap_element(const char* name, void* data, const byte_swap_code* block, int32_t* size_out,
                       int32_t* codes_used_out)
{
    unsigned char* bytes = static_cast<unsigned char*>(data);
    int32_t repetitions = block[1];
    int32_t offset = 0;
    int32_t codes_used = 0;
    // A block repeated zero times covers no bytes, but its codes must still be counted, or an
    // enclosing walk could not step over it.
    if (repetitions <= 0)
        walk_block_once(name, nullptr, block, &codes_used);
    // For {-100, 2, -4, -2, 3, -101} each repetition covers 9 bytes, so offset ends at 18 and
    // codes_used at 6.
    for (int32_t repetition = 0; repetition < repetitions; repetition++)
        offset += walk_block_once(name, bytes ? bytes + offset : nullptr, block, &codes_used);
    if (size_out)
        *size_out = offset;
    if (codes_used_out)
        *codes_used_out = codes_used;
}

void byte_swap_data(const char* name, void* data, int32_t element_size, int32_t count,
                    const byte_swap_code* program)
{
    if (!data || !program || count <= 0)
        return;
    unsigned char* bytes = static_cast<unsigned char*>(data);
    // element_size is the stride between records, whatever the program covers; bytes of a record
    // behind the program's end stay unswapped.
    for (int32_t i = 0; i < count; i++)
        byte_swap_element(name, bytes + static_cast<int64_t>(i) * element_size, program, nullptr, nullptr);
}

void byte_swap_array(const char* name, void* data, int32_t count, byte_swap_code code)
{
    if (!data || count <= 0 || (code != _2byte && code != _4byte))
        return;
    // The repeat count is itself a 16-bit code, so larger counts cannot be put in a program and
    // are swapped by the loop below.
    if (count <= 32767)
    {
        const byte_swap_code program[] = {_begin_bs_array, static_cast<byte_swap_code>(count), code,
                                          _end_bs_array};
        byte_swap_element(name, data, program, nullptr, nullptr);
        return;
    }
    unsigned char* bytes = static_cast<unsigned char*>(data);
    int32_t width = code == _2byte ? 2 : 4;
    for (int32_t i = 0; i < count; i++, bytes += width)
    {
        swap_bytes(bytes, 0, width - 1);
        if (width == 4)
            swap_bytes(bytes, 1, 2);
    }
}

void copy_and_byte_swap(const char* name, void* destination, const void* source, int32_t element_size,
                        int32_t count, const byte_swap_code* program)
{
    const unsigned char* from = static_cast<const unsigned char*>(source);
    unsigned char* to = static_cast<unsigned char*>(destination);
    // Every record is copied, not just the first: all count of them are converted.
    for (int64_t i = 0; i < int64_t{element_size} * (count > 0 ? count : 0); i++)
        to[i] = from[i];
    byte_swap_data(name, destination, element_size, count, program);
}

int32_t byte_swap_program_size(const byte_swap_code* program)
{
    int32_t size = 0;
    byte_swap_element("measure", nullptr, program, &size, nullptr);
    return size;
}

uint16_t read_big_endian_16(const void* bytes)
{
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t read_big_endian_32(const void* bytes)
{
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    // The bytes are widened before shifting: as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

void write_big_endian_16(void* bytes, uint16_t value)
{
    unsigned char* b = static_cast<unsigned char*>(bytes);
    b[0] = static_cast<unsigned char>(value >> 8);
    b[1] = static_cast<unsigned char>(value);
}

void write_big_endian_32(void* bytes, uint32_t value)
{
    unsigned char* b = static_cast<unsigned char*>(bytes);
    b[0] = static_cast<unsigned char>(value >> 24);
    b[1] = static_cast<unsigned char>(value >> 16);
    b[2] = static_cast<unsigned char>(value >> 8);
    b[3] = static_cast<unsigned char>(value);
}
