/*
 * Keeps a CRC-32 that can be fed in pieces: crc32_start, then crc32_update for each piece in
 * order, then an inversion to finish. The buffer and file functions run this whole sequence
 * themselves, the file one through a temporary block, so its memory use does not grow with the
 * file.
 */
#include "base/crc.h"

#include "base/files.h"
#include "base/memory_blocks.h"

#include <zlib.h>

// zlib keeps its value inverted between calls; the running value is its
// inverse, so each update inverts on the way in and on the way out.
void crc32_start(uint32_t* crc)
{
    *crc = 0xFFFFFFFF;
}

void crc32_update(uint32_t* crc, const void* bytes, int64_t count)
{
    // Also keeps a negative count from turning into a huge unsigned one in the cast.
    if (count <= 0)
        return;
    uLong finished = crc32_z(*crc ^ 0xFFFFFFFFul, static_cast<const Bytef*>(bytes),
                             static_cast<z_size_t>(count));
    *crc = static_cast<uint32_t>(finished) ^ 0xFFFFFFFF;
}

uint32_t crc32_buffer(const void* bytes, int64_t count)
{
    uint32_t crc;
    crc32_start(&crc);
    crc32_update(&crc, bytes, count);
    return crc ^ 0xFFFFFFFF;
}

uint32_t crc32_file(file_specification* file)
{
    constexpr int64_t chunk_size = 0x20000;
    int64_t start = file_get_position(file);
    int64_t length = file_get_length(file);
    if (start < 0 || length < start)
        return 0;
    void* buffer = allocate_block(chunk_size);
    if (!buffer)
        return 0;

    uint32_t crc;
    crc32_start(&crc);
    bool read_all = true;
    for (int64_t remaining = length - start; remaining > 0 && read_all;)
    {
        int64_t count = remaining < chunk_size ? remaining : chunk_size;
        read_all = file_read(file, count, buffer);
        crc32_update(&crc, buffer, count);
        remaining -= count;
    }
    free_block(buffer);
    file_set_position(file, start);
    // An empty rest also gives 0, since 0xFFFFFFFF inverted is 0, so 0 alone does not prove a
    // failure.
    return read_all ? crc ^ 0xFFFFFFFF : 0;
}
